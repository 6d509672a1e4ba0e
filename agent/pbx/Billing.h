#pragma once
#include <QByteArray>
#include <QString>
#include <QTimer>
#include <deque>
#include <optional>

#include "agent/core/Config.h"
#include "agent/pbx/BillingState.h"

namespace varno {

class TData;
class TEventLog;
class TNLS;

// The billing download: every record the PBX hands over is appended to the
// billing file once, in the order the PBX handed them out, and kept in a
// list of the newest records for TCP/IP clients.
//
// A billing read is not idempotent: the PBX moves on to its next record as
// it answers. So whenever the PBX may have handed out a record that is not
// on file (an answer lost, cut or late on the line, a failed append, an
// agent that died while an answer was on its way), the next request asks
// for the previous record again (command 5), and the answer is written only
// when it is not the record written last. What was written last is kept in
// a state file beside the billing file (BillingState.h), so a new run of the
// agent picks up where the last one stopped.
class TBilling {
public:
    static constexpr int MaxListed = 201;

    TBilling(TConfig& config, TData& data, TEventLog& log, const TNLS& nls, QTimer& timerUR);
    TBilling(const TBilling&) = delete;
    TBilling& operator=(const TBilling&) = delete;
    ~TBilling();

    // At start-up: where the last run stopped, from the state file and the
    // billing file's last record; a record that may have been on its way is
    // asked for again with the first request.
    void Resume();

    // The reply to a billing request (status byte first, then the record
    // text), the answer to the newest request sent.
    void BillingReply(const uint8_t* payload, int length);

    // After the billing settings were confirmed: the download follows ReadUct
    // and the three settings are written with writeIni.
    template <typename WriteIni>
    void ApplySettings(bool readUct, bool sendUct, const QString& uctFile, WriteIni writeIni);
    // The settings into the configuration and its file, without the timer:
    // also where no download runs (a monitor of the running service).
    template <typename WriteIni>
    static void StoreSettings(TConfig& config, bool readUct, bool sendUct, const QString& uctFile, WriteIni writeIni);
    // Whether a file of that name exists as a file the agent may write, or
    // can be made (a test file is made and removed again).
    static bool CanCreate(const QString& fileName);

    // Record number n is at list position n - BillingBase.
    const std::deque<QByteArray>& List() const { return list_; }
    int32_t BillingBase = 0;
    int32_t BillingNext = 0;
    // The record on file last.
    const QByteArray& LastWritten() const { return lastWritten_; }

private:
    void SetInterval(int ms);
    // A billing request is about to go out with this command.
    void BeforeRequest(uint8_t command);
    // Appends the record; on success it is the last written, on failure it
    // is held for the next answer.
    bool Append(const QByteArray& record);
    void SaveState(bool askAgain);
    QString StatePath() const;

    TConfig& config_;
    TData& data_;
    TEventLog& log_;
    const TNLS& nls_;
    QTimer& timerUR_;
    std::deque<QByteArray> list_;
    QByteArray lastWritten_;              // the newest record on file
    QByteArray held_;                     // received and listed, not yet taken by the file
    std::optional<TBillingState> saved_;  // the state file as last written or read
    bool stateProblem_ = false;           // a failed state write has been logged
};

template <typename WriteIni>
void TBilling::StoreSettings(TConfig& config, bool readUct, bool sendUct, const QString& uctFile, WriteIni writeIni)
{
    config.ReadUct = readUct;
    config.SendUct = sendUct;
    config.UctFile = uctFile;
    writeIni(QStringLiteral("Set"), QStringLiteral("ReadUct"), readUct ? QStringLiteral("1") : QStringLiteral("0"));
    writeIni(QStringLiteral("Set"), QStringLiteral("SendUct"), sendUct ? QStringLiteral("1") : QStringLiteral("0"));
    writeIni(QStringLiteral("Set"), QStringLiteral("UctFile"), uctFile);
}

template <typename WriteIni>
void TBilling::ApplySettings(bool readUct, bool sendUct, const QString& uctFile, WriteIni writeIni)
{
    // Another file: its state file holds nothing yet.
    if (uctFile != config_.UctFile)
        saved_.reset();
    if (readUct)
        timerUR_.start();
    else
        timerUR_.stop();
    StoreSettings(config_, readUct, sendUct, uctFile, writeIni);
}

}  // namespace varno
