#pragma once
#include <QString>
#include <cstdio>

namespace varno {

// System event log entry types.
enum class TEventType { Error = 1, Information = 4 };

// Writes one entry to the systemd journal: SYSLOG_IDENTIFIER "VarnoAgent",
// PRIORITY 3 for an error and 6 for information, MESSAGE the text, and
// VARNO_EVENT "VarnoAgent error: N" (N the error number the thread had when
// called) or "VarnoAgent". Where no journal takes it, the same goes as one
// line to `fallback`.
void ReportServiceEvent(const QString& text, TEventType type, std::FILE* fallback = stderr);

}  // namespace varno
