#include "agent/pbx/Billing.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <cstring>

#include "agent/core/EventLog.h"
#include "agent/nls/Nls.h"
#include "agent/nls/TextIds.h"
#include "agent/pbx/BillingFile.h"
#include "agent/pbx/Data.h"

namespace varno {
namespace {

const QString kErr = QStringLiteral("!Err");

}  // namespace

TBilling::TBilling(TConfig& config, TData& data, TEventLog& log, const TNLS& nls, QTimer& timerUR)
    : config_(config), data_(data), log_(log), nls_(nls), timerUR_(timerUR)
{
    data_.OnBillingRequest = [this](uint8_t command) { BeforeRequest(command); };
}

TBilling::~TBilling() { data_.OnBillingRequest = nullptr; }

QString TBilling::StatePath() const { return BillingStatePath(config_.UctFile); }

void TBilling::Resume()
{
    QString problem;
    std::optional<TBillingState> state = LoadBillingState(StatePath(), &problem);
    const std::optional<QByteArray> fileLast = LastRecordInFile(config_.UctFile);
    saved_ = state;
    if (!problem.isEmpty())
        log_.LogLine(kErr, QStringLiteral("Billing state not readable (%1); the PBX is asked for its last record "
                                          "again, which is written unless the billing file ends with it")
                               .arg(problem));
    if (!state) {
        // No state, or none to trust: start where the billing file ends. A
        // file of an earlier run also means that run may have had a record
        // on its way.
        state.emplace();
        state->LastWritten = fileLast.value_or(QByteArray());
        state->AskAgain = fileLast.has_value() || !problem.isEmpty();
    } else if (fileLast && *fileLast != state->LastWritten) {
        // The record reached the file and the run ended before its state was
        // saved: the file knows better.
        if (*fileLast == state->Held)
            state->Held.clear();
        state->LastWritten = *fileLast;
        state->AskAgain = true;
    }
    lastWritten_ = state->LastWritten;
    held_ = state->Held;
    data_.BillingUnanswered = state->AskAgain ? 1 : 0;
    data_.BillingWriteFailed = held_.isEmpty() ? 0 : 1;
    if (!held_.isEmpty())
        log_.LogLine(QStringLiteral("<LOC"), QStringLiteral("A billing record the file did not take in the last run "
                                                            "is written with the next answer"));
    // Nothing is written for a download that is off.
    if (config_.ReadUct)
        SaveState(state->AskAgain);
}

void TBilling::SetInterval(int ms)
{
    // A new interval starts a new period; the same interval changes nothing.
    if (timerUR_.interval() != ms)
        timerUR_.setInterval(ms);
}

void TBilling::BeforeRequest(uint8_t command)
{
    // A request for the next record may hand one out that never reaches
    // the file (the agent dies while the answer is on its way): the next run
    // must know to ask for it again. Noted once; it stays noted, as a note
    // that outlives its read costs only one request at the next start.
    if (command == TData::NextBillingRecord && !(saved_ && saved_->AskAgain))
        SaveState(true);
}

void TBilling::SaveState(bool askAgain)
{
    TBillingState state{lastWritten_, held_, askAgain};
    if (saved_ && *saved_ == state)
        return;  // a file that stays unwritable is retried every request
    QString error;
    if (!SaveBillingState(StatePath(), state, &error)) {
        saved_.reset();
        if (!stateProblem_)
            log_.LogLine(kErr, QStringLiteral("Billing state not saved (%1): a record on its way when the agent "
                                              "stops may be missed or written twice")
                                   .arg(error));
        stateProblem_ = true;
        return;
    }
    if (stateProblem_)
        log_.LogLine(QStringLiteral("-OK-"), QStringLiteral("Billing state saved again: %1").arg(StatePath()));
    stateProblem_ = false;
    saved_ = state;
}

bool TBilling::Append(const QByteArray& record)
{
    QString error;
    bool endedCutLine = false;
    if (!data_.AppendBillingRecord(config_.UctFile, record, &error, &endedCutLine)) {
        // Logged once per record; the PBX is asked for it again (5) until
        // the file takes it.
        if (held_ != record)
            log_.LogLine(kErr, QStringLiteral("Billing record not written to %1 (%2); it is asked for again")
                                   .arg(config_.UctFile, error));
        held_ = record;
        SaveState(true);
        return false;
    }
    if (endedCutLine)
        log_.LogLine(kErr, QStringLiteral("The last line of %1 had no line end (cut short); it was ended so that "
                                          "the next record stands on a line of its own")
                               .arg(config_.UctFile));
    lastWritten_ = record;
    held_.clear();
    // The next request asks for the next record: noted with this save.
    SaveState(true);
    return true;
}

void TBilling::BillingReply(const uint8_t* payload, int length)
{
    // The record runs from byte 1 to the end or to its first zero byte. A
    // record is kept whole, however long: cutting it would corrupt it.
    QByteArray text;
    if (payload && length >= 2) {
        const uint8_t* start = payload + 1;
        const void* zero = std::memchr(start, 0, static_cast<size_t>(length - 1));
        const int n = zero ? static_cast<int>(static_cast<const uint8_t*>(zero) - start) : length - 1;
        text = QByteArray(reinterpret_cast<const char*>(start), n);
    }
    if (text.isEmpty()) {
        if (config_.Log.Com_PureIn)
            log_.LogLine(QStringLiteral("<COM"), nls_.GetText(Txt::NoBillingRecord));
        SetInterval(config_.Timer.URIntervalBezDat);
    } else {
        SetInterval(config_.Timer.URInterval);
    }

    // A record the file did not take goes first: the PBX may have forgotten
    // it meanwhile (its answer is then empty), the agent has not.
    if (!held_.isEmpty() && !Append(held_))
        return;

    if (text.isEmpty()) {
        // Nothing was handed out, nor is anything on its way. Before this
        // agent's first record, the PBX's "previous record" is not one of its
        // own, so a new run must not ask for it.
        if (lastWritten_.isEmpty() && saved_ && saved_->AskAgain)
            SaveState(false);
        return;
    }
    // On file already: the PBX sent the same record twice in a row, or
    // repeated, when asked again, a record whose first answer did arrive.
    // A held record is on file by now, so what remains is new: listed
    // whether or not the file takes it.
    if (text == lastWritten_)
        return;
    if (config_.Log.Com_In)
        log_.LogLine(QStringLiteral("<COM"), QString::fromUtf8(text));
    if (static_cast<int>(list_.size()) >= MaxListed) {
        list_.pop_front();
        ++BillingBase;
    }
    list_.push_back(text);
    ++BillingNext;
    Append(text);
}

bool TBilling::CanCreate(const QString& fileName)
{
    // A folder or a file the agent may not write would take no record ever.
    const QFileInfo existing(fileName);
    if (existing.exists())
        return existing.isFile() && existing.isWritable();
    QFile probe(fileName);
    if (!probe.open(QIODevice::WriteOnly))
        return false;
    probe.close();
    probe.remove();
    return true;
}

}  // namespace varno
