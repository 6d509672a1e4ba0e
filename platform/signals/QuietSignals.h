#pragma once

namespace varno {

// Signals whose default action would end the agent over a failed write:
// SIGPIPE (standard error is a pipe whose reader has gone) and SIGXFSZ (a
// file reached the process's size limit). Both are ignored, so that the
// write reports EPIPE or EFBIG and the writer handles it like any failure.
void IgnoreWriteFailureSignals();

}  // namespace varno
