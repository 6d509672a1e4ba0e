#pragma once
#include <QByteArray>
#include <QString>
#include <optional>

namespace varno {

// What the billing download must remember across runs of the agent, also
// when another program has taken the billing file away between appends:
// the record written last, a record received that the file did not take
// (empty when none), and whether the PBX may have handed out a record that
// is not on file (a read was on its way when the agent stopped), so that the
// next run asks for the previous record again before it asks for the next.
struct TBillingState {
    QByteArray LastWritten;
    QByteArray Held;
    bool AskAgain = false;

    bool operator==(const TBillingState&) const = default;
};

// The state file of a billing file: beside it, hidden, named after it
// (".DATA.NEW.state" for "DATA.NEW"), so that a program that collects the
// billing file leaves it alone.
QString BillingStatePath(const QString& billingFile);

// None when there is no state file (error empty) or when it cannot be read
// or is damaged (error says why).
std::optional<TBillingState> LoadBillingState(const QString& path, QString* error);

// Replaces the state file whole: a crash at any instant leaves either the
// old state or the new one (a synced temporary file renamed over it).
bool SaveBillingState(const QString& path, const TBillingState& state, QString* error);

}  // namespace varno
