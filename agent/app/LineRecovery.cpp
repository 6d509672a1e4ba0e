/*
 * Handles a lost serial line once per loss. LineLost closes the port, logs the loss and declares a
 * line failure. When ReopenInterval is above zero, it also starts a repeating timer that calls
 * TryReopen. TryReopen ends the search once the port is enabled or opens, then restarts the
 * conversation. LineLost sets the shared lost_ flag; TryReopen and Stop clear it.
 */
#include "agent/app/LineRecovery.h"

#include "agent/core/Conversation.h"
#include "agent/serial/CommPax.h"
#include "agent/serial/PortCommands.h"

namespace varno {

TLineRecovery::TLineRecovery(const TAgentContext& context, TPortCommands& commands, TCommPax& port,
                             TConversation& conversation, QObject* parent)
    : QObject(parent), context_(context), commands_(commands), port_(port), conversation_(conversation)
{
    connect(&reopen_, &QTimer::timeout, this, &TLineRecovery::TryReopen);
}

void TLineRecovery::LineLost(const QString& message)
{
    // Reads and writes may both find the device gone; the first tells.
    if (lost_)
        return;
    lost_ = true;
    const QString device = port_.DeviceName();
    commands_.ClosePort();
    const int interval = context_.Config.Timer.ReopenInterval;
    context_.LogLine(QStringLiteral("!Err"),
                     interval > 0 ? QStringLiteral("Serial line %1 lost: %2; it is opened again every %3 s")
                                        .arg(device, message.trimmed())
                                        .arg(interval)
                                  : QStringLiteral("Serial line %1 lost: %2; it is not opened again (ReopenInterval=0)")
                                        .arg(device, message.trimmed()));
    conversation_.DeclareLineFailure();
    // The interval is in seconds: ReopenInterval=5 gives a 5000 ms timer that repeats until
    // stopped.
    if (interval > 0)
        reopen_.start(interval * 1000);
}

// A port that is already enabled counts as back, without another open attempt.
void TLineRecovery::TryReopen()
{
    // A port chosen anew by the user meanwhile ends the search.
    if (!port_.Enabled() && !commands_.OpenPort().Ok)
        return;
    reopen_.stop();
    // Cleared so that the next loss is reported again.
    lost_ = false;
    context_.LogLine(QStringLiteral("-OK-"), QStringLiteral("Serial line %1 open again").arg(port_.DeviceName()));
    conversation_.Restart();
}

void TLineRecovery::Stop()
{
    reopen_.stop();
    lost_ = false;
}

}  // namespace varno
