// varno-screenshots: takes pictures of the agent's window, its settings menu,
// its tray icon with the tray menu, every dialog and the help window, in
// each language, from a running agent that works the demo PBX.
//
//   varno-screenshots --program-dir DIR --out OUTDIR [--settle SECONDS]
//
// DIR is a demo copy of the agent (agent.INI, the language files, help/);
// the agent's program path is DIR/agent. It needs an X display with a tray
// host. Every file written is printed; the first picture that cannot be
// taken or written ends the run with a message and a non-zero status, after
// the agent has been closed through its close command.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>

#include "agent/app/MainForm.h"
#include "agent/service/AutoStart.h"
#include "agent/service/ServiceControl.h"
#include "agent/service/ServiceDialogLogic.h"
#include "agent/ui/MainWindow.h"
#include "agent/ui/dialogs/AboutBox.h"
#include "agent/ui/dialogs/InfoDialog.h"
#include "agent/ui/dialogs/SetDirDialog.h"
#include "agent/ui/dialogs/SetM602Dialog.h"
#include "agent/ui/dialogs/SetPisDialog.h"
#include "agent/ui/dialogs/SetPortDialog.h"
#include "agent/ui/dialogs/SetServDialog.h"
#include "agent/ui/dialogs/SetTrapDialog.h"
#include "agent/ui/dialogs/SetUctDialog.h"
#include "agent/ui/help/HelpWindow.h"

using namespace varno;

namespace {

// How long a window may take to appear, become active or fill, and how long
// the whole run may take before it is given up as hung.
constexpr int kAppearMs = 5000;
constexpr int kPaintMs = 300;
constexpr int kWatchdogMs = 100000;
constexpr int kShutdownMs = 20000;
// A picture with fewer colours than this shows nothing (a blank or a bare
// frame); any line of text brings in far more.
constexpr int kMinColours = 3;
constexpr int kMinLogLines = 3;

struct TFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const QString& text) { throw TFailure(text.toStdString()); }

void Print(const QString& text)
{
    std::fprintf(stdout, "%s\n", qPrintable(text));
    std::fflush(stdout);
}
void Warn(const QString& text) { std::fprintf(stderr, "varno-screenshots: %s\n", qPrintable(text)); }

// Lets the event loop run for a while: the agent's tick, the serial line and
// the window's painting go on meanwhile.
void Run(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until done() holds or the time is up.
bool RunUntil(const std::function<bool()>& done, int ms = kAppearMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        Run(20);
    }
    return true;
}

// The message and question boxes of the run: a box means the demo did not
// go as it should, so each is printed and the run fails at its end. A
// question is answered Yes, as a headless agent would.
class TRecordingPrompt : public TUserPrompt {
public:
    void MessageBox(const QString& text, const QString& caption, Icon) override { Record(caption, text); }
    bool AskYesNo(const QString& text, const QString& caption) override
    {
        Record(caption, text);
        return true;
    }
    QStringList Boxes;

private:
    void Record(const QString& caption, const QString& text)
    {
        Boxes << caption + ": " + text;
        Warn(QStringLiteral("the agent showed a box: %1: %2").arg(caption, text));
    }
};

// The number of distinct colours, counted up to limit.
int Colours(const QImage& image, int limit)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    QSet<QRgb> seen;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            seen.insert(line[x]);
            if (seen.size() >= limit)
                return limit;
        }
    }
    return static_cast<int>(seen.size());
}

// The picture of a top-level widget with a caption bar of our own above it:
// the virtual display has no window manager to draw the title, and the
// caption is part of what each language translates.
QImage WithCaption(const QWidget& widget, const QImage& content)
{
    constexpr int kBar = 24;
    QImage framed(content.width() + 2, content.height() + kBar + 1, QImage::Format_RGB32);
    framed.fill(QColor(0x3a, 0x3f, 0x4b));
    QPainter p(&framed);
    p.drawImage(1, kBar, content);
    const QIcon icon = widget.windowIcon();
    int textLeft = 6;
    if (!icon.isNull()) {
        p.drawPixmap(4, 4, icon.pixmap(16, 16));
        textLeft = 26;
    }
    QFont font = widget.font();
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(textLeft, 0, framed.width() - textLeft - 4, kBar), Qt::AlignVCenter | Qt::AlignLeft,
               widget.windowTitle());
    p.end();
    return framed;
}

class TShooter {
public:
    TShooter(TMainForm& form, TMainWindow& window, const QDir& out, QString programDir)
        : form_(form), window_(window), out_(out), programDir_(std::move(programDir))
    {
    }

    void TakeAll()
    {
        if (!RunUntil([]() { return QSystemTrayIcon::isSystemTrayAvailable(); }))
            Fail(QStringLiteral("no tray host on this display (start trayer first)"));
        // The demo traffic fills the log before the first picture.
        if (!RunUntil([this]() { return window_.isVisible(); }))
            Fail(QStringLiteral("the window did not show after start-up"));
        Run(settleMs);
        if (form_.Log().Count() < kMinLogLines)
            Fail(QStringLiteral("the log has %1 lines after %2 ms; is the PBX simulator on the port agent.INI names?")
                     .arg(form_.Log().Count())
                     .arg(settleMs));
        const std::pair<const char*, QAction*> languages[] = {
            {"Cz", window_.Cz1}, {"De", window_.De1}, {"Eng", window_.Eng1}};
        for (const auto& [code, action] : languages)
            TakeLanguage(QString::fromLatin1(code), action);
    }

    int settleMs = 4000;

private:
    void TakeLanguage(const QString& code, QAction* action)
    {
        window_.LanguageClick(action);
        if (form_.Nls().Language() != code)
            Fail(QStringLiteral("switching to %1 left the language at %2").arg(code, form_.Nls().Language()));
        lang_ = code;
        ShowMainWindow();

        Save(QStringLiteral("main-window"), WithCaption(window_, window_.grab().toImage()));
        TakeSettingsMenu();
        TakeTray();

        ShootDialog(QStringLiteral("about"), window_.AboutBox);
        TakeSettingsDialogs();
        TakeInfo();
        TakeServices();
        TakeHelp();
    }

    void ShowMainWindow()
    {
        window_.ShowOnClick();
        if (!RunUntil([this]() {
                return window_.isVisible() && window_.windowHandle() && window_.windowHandle()->isExposed();
            }))
            Fail(QStringLiteral("the main window did not show"));
        // The log list takes the log's lines in batches.
        window_.LogModel().Sync();
        Run(kPaintMs);
    }

    // The settings menu opened from the menu bar, as a click on it opens it,
    // taken from the screen with the window below it.
    void TakeSettingsMenu()
    {
        QMenu* menu = window_.Nastaven1;
        window_.menuBar()->setActiveAction(menu->menuAction());
        if (!RunUntil([menu]() { return menu->isVisible(); }))
            Fail(QStringLiteral("the settings menu did not open"));
        Run(kPaintMs);
        const QRect area = window_.frameGeometry().united(menu->geometry());
        const QImage picture = GrabScreen(area);
        menu->hide();
        RunUntil([menu]() { return !menu->isVisible(); });
        Save(QStringLiteral("menu-settings"), picture);
    }

    // The window hidden into the tray, the tray menu opened at the icon, and
    // the window shown again.
    void TakeTray()
    {
        window_.ShowOnTrayClickClick();
        if (!window_.Tray.Visible() || !RunUntil([this]() { return !window_.isVisible(); }))
            Fail(QStringLiteral("the window did not hide into the tray (is the tray host running?)"));
        QSystemTrayIcon* icon = window_.Tray.Icon();
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        if (!RunUntil([icon, screen]() {
                const QRect at = icon->geometry();
                return !at.isEmpty() && screen.contains(at);
            }))
            Fail(QStringLiteral("the tray icon has no place on the screen (%1,%2 %3x%4)")
                     .arg(icon->geometry().x())
                     .arg(icon->geometry().y())
                     .arg(icon->geometry().width())
                     .arg(icon->geometry().height()));
        // The tray host paints the icon once it has embedded it.
        Run(kPaintMs);
        const QRect iconArea = icon->geometry();
        // A right click on the icon's lower right corner: the menu then
        // opens beside the icon, which stays in the picture.
        window_.TrayMenuAt(iconArea.bottomRight());
        QMenu* menu = window_.PopupMenu1;
        if (!RunUntil([menu]() { return menu->isVisible(); }))
            Fail(QStringLiteral("the tray menu did not open"));
        Run(kPaintMs);
        constexpr int kMargin = 32;
        const QRect area = iconArea.united(menu->geometry()).adjusted(-kMargin, -kMargin, kMargin, kMargin);
        const QImage picture = GrabScreen(area);
        menu->hide();
        RunUntil([menu]() { return !menu->isVisible(); });
        Save(QStringLiteral("tray-menu"), picture);
        ShowMainWindow();
    }

    // The settings dialogs as their menu commands make them, each on copies
    // of the settings, so that nothing is stored.
    void TakeSettingsDialogs()
    {
        TNLS& nls = form_.Nls();
        {
            TMail602& mail = form_.Mail602();
            QString config = mail.ConfigPath, workDir = mail.WorkDir, user = mail.UserName, password = mail.Password;
            form_.PauseTick(true);
            TFSetM602 dialog(nls, config, workDir, user, password, &window_);
            ShootDialog(QStringLiteral("mail602"), &dialog);
            form_.PauseTick(false);
        }
        {
            // The folder choice of the mail dialog, on the program's folder.
            QString directory = programDir_;
            TFSetDir dialog(nls, directory, &window_);
            ShootDialog(QStringLiteral("directory"), &dialog);
        }
        {
            // Through the port command, so that the dialog gets the entry
            // the port string preselects; it is closed without a choice.
            std::optional<QString> failure;
            form_.PortCommands.Volbasriovhoportu1Click([&](int preselected) -> std::optional<int> {
                auto entry = static_cast<uint8_t>(preselected < 0 ? 0xFF : preselected);
                TFSetPort dialog(nls, entry, &window_);
                try {
                    ShootDialog(QStringLiteral("port"), &dialog);
                } catch (const TFailure& error) {
                    failure = QString::fromStdString(error.what());
                }
                return std::nullopt;
            });
            if (failure)
                Fail(*failure);
            if (!Saved(QStringLiteral("port")))
                Fail(QStringLiteral("the port command did not open its dialog (see the log for why)"));
        }
        {
            TMail602& mail = form_.Mail602();
            QString off = mail.TrapTextOff, on = mail.TrapTextOn, subject = mail.TrapSubject,
                    address = mail.TrapAddress;
            char type = mail.TrapAddressType;
            form_.PauseTick(true);
            TFSetTrap dialog(nls, off, on, subject, type, address, &window_);
            ShootDialog(QStringLiteral("traps"), &dialog);
            form_.PauseTick(false);
        }
        {
            TLogFlags flags = form_.Config().Log;
            form_.PauseTick(true);
            TFSetPis dialog(nls, flags, &window_);
            ShootDialog(QStringLiteral("log"), &dialog);
            form_.PauseTick(false);
        }
        {
            bool readUct = form_.Config().ReadUct, sendUct = form_.Config().SendUct;
            QString uctFile = form_.Config().UctFile;
            form_.PauseTick(true);
            TFSetUct dialog(nls, form_.Prompt(), programDir_, uctFile, sendUct, readUct, &window_);
            ShootDialog(QStringLiteral("billing"), &dialog);
            form_.PauseTick(false);
        }
    }

    // The info dialog on the longest line of the log, selected in the list
    // as a double click would find it.
    void TakeInfo()
    {
        TEventLog& log = form_.Log();
        // The list follows new lines only while its last line is selected.
        const bool followed = log.Selected() == log.Count() - 1;
        const int previous = log.Selected();
        int longest = 0;
        for (int i = 1; i < log.Count(); ++i)
            if (log.Line(i).size() > log.Line(longest).size())
                longest = i;
        log.Select(longest);
        window_.LogModel().Sync();
        TFInfo dialog(form_.Nls(), log.Line(longest), &window_);
        ShootDialog(QStringLiteral("info"), &dialog);
        log.Select(followed ? log.Count() - 1 : previous);
    }

    void TakeServices()
    {
        TServiceControl control(form_.ProgramPath(), form_.Prompt(),
                                [this](int number) { return form_.GetText(number); });
        TAutoStart autoStart(form_.ProgramPath(), qEnvironmentVariable("VARNO_SYSTEMD_ROOT"));
        TServiceDialogLogic logic(control, autoStart);
        TFSetServ dialog(form_.Nls(), logic, &window_);
        ShootDialog(QStringLiteral("services"), &dialog);
    }

    // The help window on the mail gateway's topic, in the agent's language.
    void TakeHelp()
    {
        THelpWindow& help = window_.Help();
        help.SetLanguage(form_.Nls().Language());
        help.ShowTopic(TFSetM602::HelpTopic);
        if (!RunUntil([&help]() { return help.isVisible() && !help.PageText().isEmpty(); }))
            Fail(QStringLiteral("the help window did not show topic %1").arg(TFSetM602::HelpTopic));
        Run(kPaintMs);
        const QImage picture = WithCaption(help, help.grab().toImage());
        help.hide();
        Save(QStringLiteral("help"), picture);
    }

    // Shows a dialog without a nested modal loop, lets it become the active
    // window (some translate themselves then), takes its picture and closes
    // it as Cancel would.
    void ShootDialog(const QString& name, QDialog* dialog)
    {
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
        const bool active = RunUntil([dialog]() { return dialog->isActiveWindow(); });
        if (!active) {
            dialog->reject();
            Fail(QStringLiteral("the dialog for %1-%2.png never became the active window").arg(lang_, name));
        }
        // A folder tree fills itself in the background.
        Run(kPaintMs);
        const QImage picture = WithCaption(*dialog, dialog->grab().toImage());
        dialog->reject();
        RunUntil([dialog]() { return !dialog->isVisible(); });
        Save(name, picture);
    }

    QImage GrabScreen(const QRect& area) const
    {
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect inside = area.intersected(screen->geometry());
        return screen->grabWindow(0, inside.x(), inside.y(), inside.width(), inside.height()).toImage();
    }

    QString FileName(const QString& name) const { return lang_ + QLatin1Char('-') + name + QStringLiteral(".png"); }
    bool Saved(const QString& name) const { return saved_.contains(FileName(name)); }

    void Save(const QString& name, const QImage& picture)
    {
        const QString file = out_.filePath(FileName(name));
        if (picture.isNull() || picture.width() < 16 || picture.height() < 16)
            Fail(QStringLiteral("%1: the picture is empty (%2x%3)")
                     .arg(file)
                     .arg(picture.width())
                     .arg(picture.height()));
        const int colours = Colours(picture, kMinColours);
        if (colours < kMinColours)
            Fail(QStringLiteral("%1: the picture is blank (%2 colour(s))").arg(file).arg(colours));
        if (!picture.save(file, "PNG"))
            Fail(QStringLiteral("%1: cannot be written").arg(file));
        saved_ << FileName(name);
        Print(QStringLiteral("wrote %1 (%2x%3)").arg(file).arg(picture.width()).arg(picture.height()));
    }

    TMainForm& form_;
    TMainWindow& window_;
    QDir out_;
    QString programDir_;
    QString lang_;
    QStringList saved_;
};

int Usage()
{
    std::fprintf(stderr, "usage: varno-screenshots --program-dir DIR --out OUTDIR [--settle SECONDS]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString programDir, outDir;
    int settleMs = 4000;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (i + 1 >= args.size())
            return Usage();
        if (arg == QLatin1String("--program-dir"))
            programDir = args[++i];
        else if (arg == QLatin1String("--out"))
            outDir = args[++i];
        else if (arg == QLatin1String("--settle")) {
            bool ok = false;
            const double seconds = args[++i].toDouble(&ok);
            if (!ok || seconds < 0 || seconds > 60)
                return Usage();
            settleMs = static_cast<int>(seconds * 1000);
        } else
            return Usage();
    }
    if (programDir.isEmpty() || outDir.isEmpty())
        return Usage();
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        Warn(QStringLiteral("needs an X display (the platform is %1); set DISPLAY")
                 .arg(QGuiApplication::platformName()));
        return 1;
    }
    programDir = QFileInfo(programDir).absoluteFilePath();
    const QString programPath = programDir + QStringLiteral("/agent");
    if (!QFileInfo::exists(TMainForm::IniPathFor(programPath))) {
        Warn(QStringLiteral("%1 does not exist: DIR must hold the demo's agent.INI")
                 .arg(TMainForm::IniPathFor(programPath)));
        return 1;
    }
    if (!QDir().mkpath(outDir)) {
        Warn(QStringLiteral("cannot make the folder %1").arg(outDir));
        return 1;
    }

    TRecordingPrompt prompt;
    TProcessRole role;
    TMainForm form(programPath, QStringList{programPath}, role, prompt);
    TMainWindow window(form);
    QObject::connect(&form, &TMainForm::destroyed_, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    QApplication::setQuitOnLastWindowClosed(false);

    // A run that hangs (a window that never shows, a box that waits for a
    // click) ends here rather than holding up CI.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, []() {
        Warn(QStringLiteral("gave up: the run took longer than %1 s").arg(kWatchdogMs / 1000));
        std::_Exit(1);
    });
    watchdog.start(kWatchdogMs);

    TShooter shooter(form, window, QDir(outDir), programDir);
    shooter.settleMs = settleMs;
    bool failed = false;
    bool shutdownAsked = false;
    QTimer::singleShot(0, &form, [&]() {
        form.FormCreate();
        try {
            shooter.TakeAll();
        } catch (const TFailure& error) {
            Warn(QString::fromStdString(error.what()));
            failed = true;
        }
        // The agent ends through its close command, so that the shutdown
        // runs as it does for a user.
        shutdownAsked = true;
        window.ShutDownClick();
        watchdog.start(kShutdownMs);
    });
    const int rc = QCoreApplication::exec();
    form.FormDestroy();
    if (!shutdownAsked) {
        Warn(QStringLiteral("the agent ended before the pictures were taken"));
        failed = true;
    }
    if (!prompt.Boxes.isEmpty()) {
        Warn(QStringLiteral("the agent showed %1 box(es) during the run").arg(prompt.Boxes.size()));
        failed = true;
    }
    return failed || rc != 0 ? 1 : 0;
}
