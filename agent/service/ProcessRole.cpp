#include "agent/service/ProcessRole.h"

namespace varno {

TProcessRole DecideProcessRole(const QStringList& arguments)
{
    // The command-line tail as one text, the way the system hands it over.
    const QString tail = arguments.mid(1).join(QLatin1Char(' '));
    TProcessRole role;
    role.ServiceMode = tail.contains(QStringLiteral("/service"), Qt::CaseSensitive);
    role.ServiceActive = false;
    return role;
}

bool RunsHeadless(const TProcessRole& role)
{
    return role.ServiceMode ||
           (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
}

}  // namespace varno
