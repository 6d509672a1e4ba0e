#pragma once
#include <QString>

namespace varno {

// Starting the agent with the desktop: the XDG autostart entry
// "$XDG_CONFIG_HOME/autostart/varno-agent.desktop" (~/.config when the
// variable is unset) runs the program with "/hide", so that it comes up in
// the tray. Under an offline root (VARNO_SYSTEMD_ROOT) the folder lies
// beneath that root.
class TAutoStart {
public:
    explicit TAutoStart(QString programPath, QString root = QString());

    QString EntryPath() const;
    // An entry that starts something: it exists, is not hidden and names a
    // command.
    bool Query9xAutoStart() const;
    // On writes the entry, off deletes it; a failure is returned (the
    // dialog ignores it, as a user switching it off twice would expect).
    bool Set9xAutoStart(bool on) const;

    // The program's path as the first word of an entry's Exec key.
    static QString ExecWord(const QString& path);

private:
    QString programPath_;
    QString root_;
};

}  // namespace varno
