#pragma once
#include <QString>

namespace varno {

// The unit the service dialog writes when no unit of the agent is installed:
// the running program with "/service", in its own folder (where its
// configuration and billing file are), as root, restarted on failure and
// watched by systemd's watchdog. Its first line marks it as the agent's own,
// so that removing the service deletes only a file the agent wrote.
QString UnitFileText(const QString& programPath);
bool IsUnitWrittenByAgent(const QString& unitFileText);

// A path as one word of a unit's command line: "%" doubled, and quoted when
// it holds blanks, quotes or backslashes.
QString UnitCommandWord(const QString& path);

}  // namespace varno
