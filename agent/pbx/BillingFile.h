#pragma once
#include <QByteArray>
#include <QFile>
#include <QString>
#include <optional>

namespace varno {

// Appends one billing record and CR LF to the file, creating it when it is
// missing. The record is on disk (written and synced) when this returns
// true. On failure the file is put back to the length it had, so that a
// half-written record never stands in it; error says why.
//
// A file whose last line has no line end (an append cut short by a power
// failure, or another program's half line) first gets one, so that the
// record starts a line of its own; endedCutLine then tells the caller.
bool AppendRecordToFile(const QString& path, const QByteArray& record, QString* error, bool* endedCutLine = nullptr);

// Writes all the bytes, through interrupted and partial writes; false with
// errno set when the file takes no more.
bool WriteAllTo(int fd, const char* data, qsizetype length);

// The last complete line of the file without its CR LF: the record written
// last. None when the file is missing, unreadable or holds no complete line.
std::optional<QByteArray> LastRecordInFile(const QString& path);

}  // namespace varno
