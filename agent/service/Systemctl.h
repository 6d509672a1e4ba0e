#pragma once
#include <QString>
#include <QStringList>

namespace varno {

// What one systemctl call gave.
struct TSystemctlResult {
    bool Ran = false;  // the program started and ended within its time
    int ExitCode = -1;
    QString Out;    // standard output, trimmed
    QString Error;  // standard error, trimmed; or why it did not run
    bool Ok() const { return Ran && ExitCode == 0; }
};

// Runs systemctl for the service operations. While a call runs the agent's
// event loop goes on (its tick, its clients), as it does under a modal box.
// With VARNO_SYSTEMD_ROOT set, every operation goes to that folder as an
// offline root (systemctl --root): the unit files, enabling and disabling are
// real, and nothing runs there, so the verbs that need a running manager
// are not sent.
class TSystemctl {
public:
    static constexpr const char* RootVariable = "VARNO_SYSTEMD_ROOT";
    static constexpr int CallTimeoutMs = 120000;

    // root: the offline root, empty for the running system.
    explicit TSystemctl(QString root = RootFromEnvironment());
    static QString RootFromEnvironment();

    const QString& Root() const { return root_; }
    bool Offline() const { return !root_.isEmpty(); }
    // The machine runs systemd as its service manager (or an offline root
    // stands in for it).
    bool Available() const;
    // Where units written by the agent go.
    QString UnitFolder() const;

    TSystemctlResult Run(const QStringList& arguments, int timeoutMs = CallTimeoutMs) const;
    // Waits while the event loop runs on.
    static void Wait(int ms);

private:
    QString root_;
};

}  // namespace varno
