#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <unistd.h>

#include "agent/app/MainForm.h"
#include "agent/core/UserPrompt.h"
#include "agent/service/ProcessRole.h"
#include "agent/service/ServiceControl.h"
#include "agent/service/ServiceEvents.h"
#include "agent/service/ServiceNotifier.h"
#include "agent/ui/MainWindow.h"
#include "agent/ui/WindowPrompt.h"
#include "platform/profile/IniFile.h"
#include "platform/signals/TerminationSignals.h"

using namespace varno;

namespace {

// A text of the configured language before start-up has loaded them; read
// only for the rare box of a failed service query.
QString configuredText(const QString& programPath, int number)
{
    TNLS texts(QFileInfo(programPath).absolutePath());
    texts.SetLanguage(TIniFile(TMainForm::IniPathFor(programPath))
                          .ReadString(QStringLiteral("Set"), QStringLiteral("Lang"), TConfig().Lang));
    texts.OpenLanguageFile();
    texts.LoadTexts();
    texts.CloseLanguageFile();
    return texts.GetText(number);
}

// Whether the service already works the line, so that this window instance
// only watches it. A failed query is shown and the instance then runs as if
// there were no service.
bool serviceAlreadyRuns(const QString& programPath, TUserPrompt& prompt)
{
    TServiceControl control(programPath, prompt,
                            [&programPath](int number) { return configuredText(programPath, number); });
    return control.IsNTServiceActive();
}

}  // namespace

int main(int argc, char** argv)
{
    // The role decides the kind of application: only a window instance needs
    // the display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    TProcessRole role = DecideProcessRole(arguments);
    bool headless = RunsHeadless(role);
    QString unreachable;
    if (!headless && !DisplayReachable(&unreachable)) {
        std::fprintf(stderr, "The display cannot be reached (%s); the agent runs without its window.\n",
                     qPrintable(unreachable));
        headless = true;
    }
    std::unique_ptr<QCoreApplication> app;
    if (headless)
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);
    const QString programPath = QCoreApplication::applicationFilePath();
    THeadlessPrompt headlessPrompt;
    TWindowPrompt windowPrompt;
    TUserPrompt& prompt = headless ? static_cast<TUserPrompt&>(headlessPrompt) : windowPrompt;
    if (!headless)
        role.ServiceActive = serviceAlreadyRuns(programPath, prompt);

    TMainForm form(programPath, arguments, role, prompt);
    // Without a window the log goes to standard error (the journal, for the service).
    std::unique_ptr<TMainWindow> window;
    if (headless)
        form.Log().SetEcho(STDERR_FILENO);
    else
        window = std::make_unique<TMainWindow>(form);
    QObject::connect(&form, &TMainForm::serviceEvent, [](const QString& text, bool error) {
        ReportServiceEvent(text, error ? TEventType::Error : TEventType::Information);
    });

    // systemd hears of the service's life only from the service itself.
    std::unique_ptr<TServiceNotifier> notifier;
    if (role.ServiceMode) {
        notifier = std::make_unique<TServiceNotifier>(form.Log(), form.TimerTick);
        notifier->Starting();
    }

    // SIGTERM (systemd's stop) and SIGINT close the agent the way its close
    // command does.
    TerminationSignals termination([&form, &notifier](int) {
        if (notifier)
            notifier->Stopping();
        form.FormClose();
    });
    QObject::connect(&form, &TMainForm::destroyed_, app.get(), &QCoreApplication::quit, Qt::QueuedConnection);

    // Start-up runs inside the event loop, as the window's creation would;
    // then the service is running.
    QTimer::singleShot(0, &form, [&form, &notifier]() {
        form.FormCreate();
        if (notifier)
            notifier->Ready();
    });
    // Hiding the window into the tray leaves no window open; the agent
    // ends only through its close command.
    if (!headless)
        QApplication::setQuitOnLastWindowClosed(false);
    const int rc = QCoreApplication::exec();
    form.FormDestroy();
    window.reset();
    return rc;
}
