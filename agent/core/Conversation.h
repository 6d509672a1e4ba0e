#pragma once
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "agent/core/AgentContext.h"
#include "agent/core/ClientQueue.h"
#include "agent/core/PendingTable.h"
#include "agent/core/RequestBuilder.h"
#include "agent/core/RequestQueue.h"

namespace varno {

class ECommError;
class TCommPax;

// The conversation with the PBX: one request at a time. The agent's own
// requests and the clients' wait in two queues that take turns, so that the
// agent's requests never wait behind more than one client's; every tick
// sends at most one and waits for its reply, counts missing replies, sends
// again, and declares the line failed after too many in a row.
//
// The conversation alone changes the tick state, its counters, the queue and
// the pending table; the receive side and the gateway use the operations
// below, named after what they mean.
class TConversation : public QObject {
    Q_OBJECT
public:
    enum TickStates { Idle = 0, AwaitAgent = 1, ErrorPause = 2, AwaitClient = 20 };
    TConversation(const TAgentContext& context, TCommPax& port, TRequestBuilder& builder);

    // A # request given bytes is sent with exactly those bytes; kind T is a
    // client's request, `value` its connection's handle.
    bool QueueRequest(char kind, int32_t value, const uint8_t* data = nullptr, int length = 0);
    // One request of `kind` per `key` (a line's party lookup): a newer one
    // replaces what the waiting one carries. The reply's request carries the
    // argument it was sent with.
    void QueueKeyedRequest(char kind, int32_t key, int32_t argument);
    void QueueStartupRequests();  // C, I, V
    void AddPending(char kind, const uint8_t* data, int length, int32_t value, uint32_t queueEntry = 0,
                    int32_t argument = 0);
    std::unique_ptr<TRequest> TakePending(uint8_t seq) { return pending_.Take(seq); }
    // Reports the send and writes one packet with the next sequence number
    // (nothing is written without data or while the port is closed). Throws
    // ECommError when the line refuses the packet.
    void SendPacket(const QString& tag, const QString& text, const uint8_t* data, int length);
    void TimerTickTimer();
    void CommPax1RxChr(uint8_t chr);

    // A request of ours was answered: ends a reported line failure. True
    // when there was one, so that the recovery is reported once.
    bool EndLinkFailure();
    // A matched reply: the time-outs in a row start again from none, and
    // the queue head goes when it is the request this reply answers.
    void ReplyMatched(const TRequest& request);
    // The reply has been handled: the line is free for the next request.
    void ReplyHandled();
    // After a handled reply: with SendOnReply the next request in turn
    // goes out now rather than at the next tick.
    void SendWaitingRequest();
    // A TCP/IP client's request: queued in the client's turn (a newer
    // request of the same client replaces the one waiting); when the line
    // is free the next request in turn goes at once.
    // `rendered` is the request as the log shows it, when the gateway has
    // made it already (empty: made when it is sent).
    void ForwardClientRequest(int32_t handle, const uint8_t* data, int length, const QString& rendered = {});
    // The client with `handle` has gone: its waiting request is never sent,
    // and replies to what it asked go to `noClient` (nobody).
    void ForgetClient(int32_t handle, int32_t noClient);
    // Port selection and the like: idle state, C, I, V, no errors counted.
    void Restart();
    // The line is gone (its device vanished): counted as a failure of the
    // line, reported once like one after MaxError time-outs; the first
    // packet after it reports the recovery.
    void DeclareLineFailure();
    // Shutdown: every waiting and pending request is dropped.
    void Clear();

    // The mail gateway's check before the counters write at the head of the
    // queue: true when counters changed and the write is to be sent. Without
    // a check there is nothing to write.
    std::function<bool()> MailboxCheck;

    const TRequestQueue& RequestQueue() const { return queue_; }
    const TClientQueue& ClientQueue() const { return clients_; }
    const TPendingTable& PendingTable() const { return pending_; }
    uint8_t SequenceNumber() const { return sequenceNumber_; }
    bool TickBusy() const { return tickBusy_; }
    int TickState() const { return tickState_; }
    int TickCounter() const { return tickCounter_; }
    int ErrorCount() const { return errorCount_; }
    bool LinkFailure() const { return linkFailure_; }

signals:
    // At the start of every tick, before the line is looked at.
    void tickStarted();
    // An idle tick, before the head of the queue goes out.
    void idleTick();
    // MaxError replies in a row are missing: the line has failed (once per
    // failure).
    void lineFailed();
    // A write found the device gone (see ECommError::DeviceGone).
    void lineLost(const QString& message);

private:
    // Sends the next request in turn, if any; a refusal of the line is logged.
    void SendNext();
    bool ClientsTurn();
    // A client's request into its queue; a refusal is logged (a full queue
    // once while it stays full).
    bool QueueClientRequest(int32_t handle, const uint8_t* data, int length, const QString& rendered);
    void SendClientRequest(const TClientRequest& waiting);
    // A send the line refused: logged, or reported as a lost line.
    void SendFailed(const ECommError& error);
    void SendHead(TRequestQueue::Entry& head);
    void LogLocal(int text);
    // The line has failed: reported unless this outage was reported already.
    void ReportFailure();
    // Every change of the tick state goes through here; the tick counter
    // starts again with it.
    void EnterState(TickStates state);
    QString Text(int number) const { return context_.Text(number); }

    const TAgentContext& context_;
    TCommPax& port_;
    TRequestBuilder& builder_;
    TRequestQueue queue_;
    TClientQueue clients_;
    TPendingTable pending_;
    uint8_t sequenceNumber_ = 1;
    bool tickBusy_ = false;
    int tickState_ = Idle;
    int tickCounter_ = 0;
    int errorCount_ = 0;
    bool linkFailure_ = false;
    int takenCount_ = 0;
    bool clientQueueFull_ = false;
    // The agent's own requests still to go before the next client's; -1:
    // a client's request went last, and what waits now is counted at the
    // next choice.
    int agentTurn_ = 0;
};

}  // namespace varno
