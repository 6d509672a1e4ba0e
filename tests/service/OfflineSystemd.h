#pragma once
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include "agent/core/UserPrompt.h"
#include "agent/nls/Nls.h"
#include "agent/service/ServiceControl.h"
#include "tests/support/CoreApplication.h"

namespace varno::test {

// A prompt that remembers its boxes as "caption|text".
class RecordingPrompt : public TUserPrompt {
public:
    void MessageBox(const QString& text, const QString& caption, Icon) override { boxes << caption + "|" + text; }
    bool AskYesNo(const QString&, const QString&) override { return true; }
    QStringList boxes;
};

// The English texts of the built language file.
inline TNLS& EnglishTexts()
{
    static TNLS* nls = [] {
        auto* n = new TNLS(QStringLiteral(VARNO_BIN_DIR));
        n->SetLanguage("Eng");
        n->LoadTexts();
        n->CloseLanguageFile();
        return n;
    }();
    return *nls;
}

// A folder that the real systemctl takes as an offline root (--root): unit
// files, enabling and disabling are real; nothing runs there.
struct OfflineSystemd {
    QTemporaryDir dir;
    QString root = dir.path();
    QString program = QStringLiteral("/opt/varno agent/agent");
    RecordingPrompt prompt;
    TServiceControl control{program, prompt, [](int n) { return EnglishTexts().GetText(n); }, TSystemctl(root)};

    OfflineSystemd()
    {
        EnsureCoreApplication();
        // Reachable by an unprivileged user too.
        QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        // As on an installed system: the target the units are wanted by.
        QDir().mkpath(root + "/etc/systemd/system/multi-user.target.wants");
        QDir().mkpath(root + "/usr/lib/systemd/system");
        QFile target(root + "/usr/lib/systemd/system/multi-user.target");
        target.open(QIODevice::WriteOnly);
        target.write("[Unit]\nDescription=Multi-User System\n");
    }
    QString unitPath() const { return root + "/etc/systemd/system/varno-agent.service"; }
    QString wantsLink() const { return root + "/etc/systemd/system/multi-user.target.wants/varno-agent.service"; }
    QString readUnit() const
    {
        QFile f(unitPath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // systemctl's own answer, asked directly.
    QString isEnabled() const
    {
        QProcess p;
        p.start("systemctl", {"--root=" + root, "is-enabled", "varno-agent.service"});
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    // A unit that came with a package, not written by the agent.
    void installPackagedUnit(const QByteArray& install = "[Install]\nWantedBy=multi-user.target\n")
    {
        QFile f(root + "/usr/lib/systemd/system/varno-agent.service");
        f.open(QIODevice::WriteOnly);
        f.write("[Unit]\nDescription=Varno Agent\n[Service]\nType=notify\nExecStart=/usr/lib/varno-agent/agent "
                "/service\n" +
                install);
    }
};

}  // namespace varno::test
