#pragma once
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>

#include "agent/app/MainForm.h"
#include "agent/ui/MainWindow.h"
#include "platform/profile/IniFile.h"
#include "platform/serial/PtyPair.h"
#include "tests/support/WidgetApplication.h"

namespace varno::test {

// A prompt that remembers the boxes it was asked to show.
class RememberingPrompt : public TUserPrompt {
public:
    void MessageBox(const QString& text, const QString& caption, Icon) override { Boxes << caption + "|" + text; }
    bool AskYesNo(const QString&, const QString&) override { return true; }
    QStringList Boxes;
};

// The agent's core and its window in a program folder of their own (the
// language files and the help beside the program, its own agent.INI), the
// serial port on a pty at 19200 baud, the TCP server on a free port.
struct AgentWindow {
    explicit AgentWindow(const QByteArray& extraIni = {}, QStringList arguments = {}, TProcessRole role = {})
    {
        EnsureWidgetApplication();
        for (const char* code : {"Cz", "De", "Eng"})
            QFile::copy(QString(VARNO_BIN_DIR "/Language.") + code, dir.filePath(QString("Language.") + code));
        QFile::link(VARNO_BIN_DIR "/help", dir.filePath("help"));
        QFile ini(dir.filePath("agent.INI"));
        if (ini.open(QIODevice::WriteOnly))
            ini.write("[Set]\nLang=Cz\nIPPort=0\nPort=" + pty.SlavePath().toUtf8() + ":19200,N,8,1\n" + extraIni);
        ini.close();
        arguments.prepend(dir.filePath("agent"));
        form = std::make_unique<TMainForm>(dir.filePath("agent"), arguments, role, prompt);
        window = std::make_unique<TMainWindow>(*form);
        form->FormCreate();
        // The tick runs, but comes later than any test ends; no setting
        // takes so long a tick.
        form->TimerTick.setInterval(1000000);
    }
    ~AgentWindow()
    {
        window.reset();
        form.reset();
    }
    QString IniValue(const QString& section, const QString& key) const
    {
        return TIniFile(dir.filePath("agent.INI")).ReadString(section, key, QStringLiteral("<none>"));
    }
    // The language file of a code, as the window reads it.
    QString LanguageValue(const QString& code, const QString& section, int key) const
    {
        return TIniFile(dir.filePath("Language." + code)).ReadString(section, QString::number(key), QString());
    }

    QTemporaryDir dir;
    PtyPair pty;
    RememberingPrompt prompt;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<TMainWindow> window;
};

// Runs handler, which opens a modal dialog, and hands that dialog to answer
// once it is open; the result is the dialog's class name.
inline QString WithModalDialog(const std::function<void()>& handler, const std::function<void(QDialog*)>& answer)
{
    QString seen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll.stop();
        seen = QString::fromLatin1(dialog->metaObject()->className());
        answer(dialog);
    });
    poll.start();
    handler();
    poll.stop();
    return seen;
}

}  // namespace varno::test
