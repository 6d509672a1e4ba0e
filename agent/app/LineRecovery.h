#pragma once
#include <QObject>
#include <QString>
#include <QTimer>

#include "agent/core/AgentContext.h"

namespace varno {

class TCommPax;
class TConversation;
class TPortCommands;

// A serial device that vanishes (a USB adapter pulled, the PBX side of a
// pseudo-terminal hung up) is closed and reported once as a failure of the
// line, then opened again every [Timer] ReopenInterval seconds without a log
// line per attempt. Once it is open the conversation starts again with C,
// I, V, as after a port change, and the PBX's first packet reports the
// recovery.
class TLineRecovery : public QObject {
public:
    TLineRecovery(const TAgentContext& context, TPortCommands& commands, TCommPax& port, TConversation& conversation,
                  QObject* parent = nullptr);

    void LineLost(const QString& message);
    // Shutdown: no more attempts.
    void Stop();

private:
    void TryReopen();

    const TAgentContext& context_;
    TPortCommands& commands_;
    TCommPax& port_;
    TConversation& conversation_;
    QTimer reopen_;
    bool lost_ = false;
};

}  // namespace varno
