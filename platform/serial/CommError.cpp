/*
 * Builds the serial component's error. The constructor composes what() from the text and the
 * system error number with the same helper that Message() uses, so both always give the same
 * string. DeviceGone decides from the text and errno whether the port must be opened again.
 */
#include "platform/serial/CommError.h"

#include <cerrno>

namespace varno {
namespace {

QString Compose(const QString& text, int systemError)
{
    return QStringLiteral("%1 (Error: %2) ").arg(text).arg(systemError);
}

}  // namespace

// Compose runs before the members are set, on the constructor's arguments, because the base class
// must be built first.
ECommError::ECommError(const QString& text, int systemError, const QString& detail)
    : std::runtime_error(Compose(text, systemError).toStdString()),
      text_(text),
      systemError_(systemError),
      detail_(detail)
{
}

QString ECommError::Message() const { return Compose(text_, systemError_); }

bool ECommError::DeviceGone() const
{
    // Reads and writes only; a device that cannot be opened is another matter.
    const bool transfer = text_ == QLatin1String(CommErrorText::Read) || text_ == QLatin1String(CommErrorText::Write);
    // Only these three errno values count as a vanished device; any other number, such as EAGAIN
    // on a read, leaves the port usable.
    return transfer && (systemError_ == EIO || systemError_ == ENODEV || systemError_ == ENXIO);
}

// Message() ends in a space, so the detail follows it with no separator added here.
QString ECommError::FullMessage() const { return detail_.isEmpty() ? Message() : Message() + detail_; }

}  // namespace varno
