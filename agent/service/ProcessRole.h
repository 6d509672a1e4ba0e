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

// Whether the display that DISPLAY or WAYLAND_DISPLAY names answers: a
// local X server's or the Wayland compositor's socket takes a connection. A
// display on another host is taken on trust. A window instance whose display
// does not answer runs headless rather than ending at the first window.
// why: an empty text when it answers, else the reason.
bool DisplayReachable(QString* why = nullptr);

}  // namespace varno
