#include "agent/service/ServiceEvents.h"

#include <cerrno>
#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

namespace varno {

void ReportServiceEvent(const QString& text, TEventType type, std::FILE* fallback)
{
    // Taken first: whatever runs below may change it.
    const int lastError = errno;
    const bool error = type == TEventType::Error;
    const QByteArray source = error ? QByteArrayLiteral("VarnoAgent error: ") + QByteArray::number(lastError)
                                    : QByteArrayLiteral("VarnoAgent");
    const QByteArray message = text.toUtf8();
    // The library drops an entry silently where no journal listens; its
    // socket tells whether one does.
    const bool journal = access("/run/systemd/journal/socket", W_OK) == 0;
    const int sent =
        journal ? sd_journal_send("MESSAGE=%s", message.constData(), "PRIORITY=%i", error ? LOG_ERR : LOG_INFO,
                                  "SYSLOG_IDENTIFIER=VarnoAgent", "VARNO_EVENT=%s", source.constData(), nullptr)
                : -ENOENT;
    if (sent < 0 && fallback) {
        // No journal (a container, a machine without systemd): the entry is
        // not lost but goes where the operator reads the agent's output.
        std::fprintf(fallback, "%s: %s\n", source.constData(), message.constData());
        std::fflush(fallback);
    }
    errno = lastError;
}

}  // namespace varno
