#include "agent/core/Conversation.h"

#include <algorithm>
#include <cstring>

#include "agent/nls/TextIds.h"
#include "agent/serial/CommPax.h"
#include "platform/serial/CommError.h"

namespace varno {
namespace {

const QString kLoc = QStringLiteral("<LOC");
const QString kCom = QStringLiteral(">COM");
const QString kErr = QStringLiteral("!Err");

// The kinds of the catalogue; anything else would sit at the head for ever.
bool knownKind(char kind) { return std::strchr("CIVAXSMUY#T", kind) != nullptr && kind != '\0'; }

// The language text that reports the send of each request the agent makes itself.
int sendText(char kind)
{
    switch (kind) {
    case 'C': return Txt::PbxConfiguration;
    case 'I': return Txt::PbxIdentification;
    case 'V': return Txt::LineListQuery;
    case 'A': return Txt::LineStateQuery;
    case 'X': return Txt::Command14Data;
    case 'U': return Txt::BillingQuery;
    case 'S': return Txt::SlotQuery;
    default: return 0;
    }
}

}  // namespace

TConversation::TConversation(const TAgentContext& context, TCommPax& port, TRequestBuilder& builder)
    : context_(context), port_(port), builder_(builder)
{
}

void TConversation::EnterState(TickStates state)
{
    tickState_ = state;
    tickCounter_ = 0;
}

bool TConversation::QueueRequest(char kind, int32_t value, const uint8_t* data, int length)
{
    if (!knownKind(kind)) {
        context_.LogLine(kErr, QStringLiteral("Request of unknown kind %1 not queued").arg(int(kind)));
        return false;
    }
    if (kind == 'T')
        return QueueClientRequest(value, data, length, {});
    if (kind == '#' && data && (length < 1 || length > TRequest::MaxPayload)) {
        context_.LogLine(kErr, QStringLiteral("Key request of %1 bytes not queued (1 to %2 bytes fit)")
                                   .arg(length)
                                   .arg(TRequest::MaxPayload));
        return false;
    }
    return queue_.QueueRequest(kind, value, data, length);
}

bool TConversation::QueueClientRequest(int32_t handle, const uint8_t* data, int length, const QString& rendered)
{
    if (!data || length < 1 || length > TRequest::MaxPayload) {
        context_.LogLine(kErr, QStringLiteral("Client request of %1 bytes not queued (1 to %2 bytes fit)")
                                   .arg(length)
                                   .arg(TRequest::MaxPayload));
        return false;
    }
    // With its bytes in order, the only refusal left is a full queue.
    if (!clients_.Put(handle, data, length, rendered)) {
        // Once while the client queue stays full.
        if (!clientQueueFull_)
            context_.LogLine(kErr, QStringLiteral("Client requests not queued: %1 clients wait for the line already")
                                       .arg(clients_.Count()));
        clientQueueFull_ = true;
        return false;
    }
    clientQueueFull_ = false;
    return true;
}

void TConversation::QueueKeyedRequest(char kind, int32_t key, int32_t argument)
{
    if (!knownKind(kind) || kind == 'T' || kind == '#') {
        context_.LogLine(kErr, QStringLiteral("Request of kind %1 cannot be keyed").arg(int(kind)));
        return;
    }
    queue_.QueueKeyed(kind, key, argument);
}

void TConversation::QueueStartupRequests()
{
    QueueRequest('C', 0);
    QueueRequest('I', 0);
    QueueRequest('V', 0);
}

void TConversation::AddPending(char kind, const uint8_t* data, int length, int32_t value, uint32_t queueEntry,
                               int32_t argument)
{
    auto request = std::make_unique<TRequest>();
    request->Kind = kind;
    request->Argument = argument;
    const int n = std::clamp(length, 0, TRequest::MaxPayload);
    request->FirstByte = n > 0 ? data[0] : 0;
    request->Handle = value;
    if (n > 0)
        std::memcpy(request->Payload, data, static_cast<size_t>(n));
    request->PayloadLen = n;
    request->QueueEntry = queueEntry;
    // A billing read hands a record out as the PBX answers it, so only the
    // newest one sent may be answered: a late answer to an earlier copy
    // would write its record after records that came after it. The newest
    // asks for the previous record again and so brings what the earlier
    // copy handed out.
    if (kind == 'U')
        pending_.DropKind('U');
    pending_.Add(sequenceNumber_, std::move(request));
}

void TConversation::SendPacket(const QString& tag, const QString& text, const uint8_t* data, int length)
{
    context_.Log.ShowStatus(tag, text);
    if (context_.Config.Log.Com_LocOut)
        context_.LogLine(tag, text);
    if (!data || !port_.Enabled())
        return;
    const uint8_t seq = sequenceNumber_++;
    port_.WritePacket(seq, data, length);
}

void TConversation::LogLocal(int text)
{
    if (context_.Config.Log.Com_LocOut && errorCount_ == 0)
        context_.LogLine(kLoc, Text(text));
    context_.Log.ShowStatus(kLoc, Text(text));
}

void TConversation::TimerTickTimer()
{
    // A tick entered again from a message loop inside an earlier tick.
    if (tickBusy_)
        return;
    tickBusy_ = true;
    struct Release {
        bool& busy;
        ~Release() { busy = false; }
    } release{tickBusy_};

    emit tickStarted();
    if (!port_.Enabled())
        return;

    const TTimerSettings& timer = context_.Config.Timer;
    switch (tickState_) {
    case AwaitAgent:
        if (++tickCounter_ >= timer.MaxTick) {
            ++errorCount_;
            if (errorCount_ < timer.MaxError) {
                EnterState(Idle);  // the head goes out again at the next tick
            } else {
                EnterState(ErrorPause);
                ReportFailure();
            }
        }
        return;
    case ErrorPause:
        // At the end of the pause the PBX is asked who it is again.
        if (++tickCounter_ >= timer.MaxErrorTick) {
            EnterState(Idle);
            QueueStartupRequests();
            errorCount_ = 0;
        }
        return;
    case AwaitClient:
        if (++tickCounter_ >= timer.MaxTick)
            EnterState(Idle);  // a silent client request counts no error
        return;
    default: break;
    }

    emit idleTick();
    SendNext();
}

bool TConversation::ClientsTurn()
{
    if (clients_.Empty())
        return false;
    if (queue_.Empty())
        return true;
    // While the PBX is asked who it is (start-up, after a pause or a port
    // change) clients wait: their requests would only find a line that may
    // not be ours or not be there.
    if (queue_.Contains(QStringLiteral("C")) || queue_.Contains(QStringLiteral("I")) ||
        queue_.Contains(QStringLiteral("V")))
        return false;
    // Turns: after a client's request every request of the agent's own that
    // waits by then, after those the next client's; so the agent's requests
    // never wait behind more than one client request, and clients never
    // behind more than one round of the agent's.
    // (Entries that left unsent, an overflow say, no longer hold a turn.)
    agentTurn_ = agentTurn_ < 0 ? queue_.Count() : std::min(agentTurn_, queue_.Count());
    return agentTurn_ == 0;
}

void TConversation::SendNext()
{
    try {
        if (ClientsTurn()) {
            SendClientRequest(*clients_.Front());
            return;
        }
        if (TRequestQueue::Entry* head = queue_.Head()) {
            if (agentTurn_ > 0)
                --agentTurn_;
            SendHead(*head);
        }
    } catch (const ECommError& e) {
        // The pending entry is filed and the request stays: it is taken
        // again at the next tick.
        SendFailed(e);
    }
}

void TConversation::SendClientRequest(const TClientRequest& waiting)
{
    const TRequest& request = waiting.Request;
    const QString rendered = waiting.Rendered.isEmpty()
                                 ? builder_.DescribeRequest(request.Payload, request.PayloadLen, false)
                                 : waiting.Rendered;
    AddPending('T', request.Payload, request.PayloadLen, request.Handle);
    SendPacket(kCom, rendered, request.Payload, request.PayloadLen);
    const TLogFlags& log = context_.Config.Log;
    if (log.Com_Out && !log.Com_LocOut)
        context_.LogLine(kCom, rendered);
    // Written once: a client request is never repeated behind the client's back.
    clients_.PopFront();
    agentTurn_ = -1;  // counted at the next choice: what waits by then goes first
    EnterState(AwaitClient);
}

void TConversation::SendFailed(const ECommError& error)
{
    if (error.DeviceGone())
        emit lineLost(error.FullMessage());
    else
        context_.LogLine(kErr, error.FullMessage());
}

void TConversation::SendWaitingRequest()
{
    // Not from inside a tick (its own send decides), not while anything is
    // awaited or the error pause runs.
    if (!context_.Config.Timer.SendOnReply || tickBusy_ || tickState_ != Idle || (queue_.Empty() && clients_.Empty()) ||
        !port_.Enabled())
        return;
    tickBusy_ = true;
    SendNext();
    tickBusy_ = false;
}

void TConversation::SendHead(TRequestQueue::Entry& head)
{
    uint8_t buf[500];
    static_assert(sizeof buf >= TRequestBuilder::BufferSize);
    const char kind = head.Kind();
    const uint32_t id = head.Id;
    const TLogFlags& log = context_.Config.Log;
    QString text;

    switch (kind) {
    case 'C':
    case 'I':
    case 'V':
        LogLocal(sendText(kind));
        text = Text(sendText(kind));
        break;
    case 'A':
    case 'X':
    case 'U':
    case 'S':
        text = Text(sendText(kind));
        context_.Log.ShowStatus(kLoc, text);
        break;
    case 'M':
        context_.Log.ShowStatus(kLoc, Text(Txt::MailboxCheck));
        if (!MailboxCheck || !MailboxCheck()) {
            if (log.Extent)
                context_.LogLine(QStringLiteral("<602"), Text(Txt::MailboxUnchanged));
            // Nothing to write: the entry leaves the queue, so that it cannot
            // hold up the requests behind it.
            queue_.RemoveHead();
            tickCounter_ = 0;
            return;
        }
        text = Text(Txt::CountersWriting);
        break;
    case '#': text = QStringLiteral("COMM"); break;
    case 'Y': text = QStringLiteral("UDATA"); break;
    default: queue_.RemoveHead(); return;
    }

    // A command's key request carries the bytes it was queued with.
    int len = 0;
    if (head.Record) {
        len = head.Record->PayloadLen;
        std::memcpy(buf, head.Record->Payload, static_cast<size_t>(len));
    } else {
        len = builder_.BuildRequest(kind, head.Argument, buf);
    }
    if (kind == 'M')
        context_.LogLine(QStringLiteral("<602"), log.Extent ? builder_.DescribeRequest(buf, len, true) : text);
    AddPending(kind, buf, len, 0, id, head.Argument);
    SendPacket(kCom, text, buf, len);
    EnterState(AwaitAgent);
    ++takenCount_;
}

void TConversation::CommPax1RxChr(uint8_t chr)
{
    // The PBX's stray 0xE0 says it will not answer: the wait ends as a time-out.
    if (chr == 0xE0)
        tickCounter_ = context_.Config.Timer.MaxTick;
}

void TConversation::ReportFailure()
{
    // One report per outage: the line stays failed until a request of ours
    // is answered, whatever the pause or stray packets do meanwhile.
    if (!linkFailure_) {
        context_.LogLine(kErr, Text(Txt::LinkFailed));
        emit lineFailed();
    }
    linkFailure_ = true;
}

bool TConversation::EndLinkFailure()
{
    const bool wasFailed = linkFailure_;
    linkFailure_ = false;
    return wasFailed;
}

void TConversation::ReplyMatched(const TRequest& request)
{
    // The PBX answers: only time-outs in a row make a failure, so slow
    // answers spread over hours never add up to one.
    errorCount_ = 0;
    // Only the reply to the request at the head removes it: a late reply to
    // an earlier copy must not take a request that was never sent.
    if (takenCount_ > 0 && request.QueueEntry != 0 && queue_.RemoveHeadIf(request.QueueEntry))
        takenCount_ = 0;
}

void TConversation::ReplyHandled() { EnterState(Idle); }

void TConversation::ForwardClientRequest(int32_t handle, const uint8_t* data, int length, const QString& rendered)
{
    if (!QueueClientRequest(handle, data, length, rendered))
        return;
    // The line is free: the next request in turn goes now.
    if (tickState_ == Idle && !tickBusy_ && port_.Enabled()) {
        tickBusy_ = true;
        SendNext();
        tickBusy_ = false;
    }
}

void TConversation::ForgetClient(int32_t handle, int32_t noClient)
{
    clients_.Drop(handle);
    pending_.OrphanClient(handle, noClient);
}

void TConversation::Restart()
{
    EnterState(Idle);
    QueueStartupRequests();
    errorCount_ = 0;
}

void TConversation::DeclareLineFailure()
{
    ReportFailure();
    errorCount_ = 0;
    EnterState(Idle);
}

void TConversation::Clear()
{
    pending_.Clear();
    queue_.Clear();
    clients_.Clear();
}

}  // namespace varno
