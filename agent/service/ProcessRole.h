#pragma once
#include <QStringList>

#include "agent/app/MainForm.h"

namespace varno {

// "/service" anywhere in the command line after the program, even inside
// another argument, makes this process the service; the word is
// case-sensitive. ServiceActive is left false: whether this instance only
// watches a running service is asked of systemd separately.
TProcessRole DecideProcessRole(const QStringList& arguments);

// No window: the service, or no display to show one on.
bool RunsHeadless(const TProcessRole& role);

}  // namespace varno
