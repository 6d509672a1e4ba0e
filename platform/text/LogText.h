#pragma once
#include <QString>

namespace varno {

// A text read from outside (a settings file, a port string) made fit for
// one log line: control and other unprintable characters become \xNN (byte
// values) or \uNNNN, and at most limit characters are kept, with "..." after
// a cut.
QString Printable(const QString& text, int limit = 60);

}  // namespace varno
