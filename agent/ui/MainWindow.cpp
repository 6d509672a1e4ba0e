/*
 * Builds the agent's main window around the core form: a log list fed by TLogListModel, a button
 * and a status line placed by hand on each resize, the menu bar, the tray menu and the help
 * window. Menu handlers mostly open modal dialogs and hand accepted values back to the form, while
 * the form's signals ask the window to show itself, retranslate or remove the tray icon. Log
 * selection flows both ways; followingSelection_ keeps the log's own selection, when copied into
 * the view, from being sent back to the log.
 */
#include "agent/ui/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeySequence>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QWindow>
#include <optional>

#include "agent/app/MainForm.h"
#include "agent/service/AutoStart.h"
#include "agent/service/ServiceControl.h"
#include "agent/service/ServiceDialogLogic.h"
#include "agent/ui/HelpRequest.h"
#include "agent/ui/Translate.h"
#include "agent/ui/dialogs/AboutBox.h"
#include "agent/ui/dialogs/InfoDialog.h"
#include "agent/ui/dialogs/SetM602Dialog.h"
#include "agent/ui/dialogs/SetPisDialog.h"
#include "agent/ui/dialogs/SetPortDialog.h"
#include "agent/ui/dialogs/SetServDialog.h"
#include "agent/ui/dialogs/SetTrapDialog.h"
#include "agent/ui/dialogs/SetUctDialog.h"
#include "agent/ui/help/HelpWindow.h"

namespace varno {
namespace {

// Client-area margins used by FormResize: the list leaves 16 pixels of width and 70 of height, and
// the button keeps 8 pixels from the right edge and from the list.
constexpr int kListMarginWidth = 16;
constexpr int kListMarginHeight = 70;
constexpr int kButtonGap = 8;
constexpr int kStatusHeight = 19;
constexpr int kRowHeight = 17;
// The tray menu opens this many pixels above the cursor.
constexpr int kTrayMenuLift = 25;

// Every row of the log list is 17 pixels high, whatever the font reports.
class TFixedRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Only the height is fixed. The width still comes from the style, and with uniform item
        // sizes every row takes this one size.
        return {QStyledItemDelegate::sizeHint(option, index).width(), kRowHeight};
    }
};

// Menu texts may carry "&" for an access key; comparisons with language codes and baud numbers use
// the text without it, so "&Eng" gives "Eng".
QString WithoutAccessKey(QString caption) { return caption.remove(QLatin1Char('&')); }

}  // namespace

TMainWindow::TMainWindow(TMainForm& form, QWidget* parent) : QMainWindow(parent), form_(form), logModel_(form.Log())
{
    setWindowTitle(QStringLiteral("Varno Agent"));
    SetTag(this, 1001);
    // Every window of the program (dialogs, help) carries the agent's icon.
    QApplication::setWindowIcon(TTrayIcon::Picture());

    // The client area holds the list, the button and the status line, laid
    // out by the resize rule rather than by a layout.
    Client = new QWidget(this);
    setCentralWidget(Client);
    // The filter calls FormResize on every resize of the client area, which stands in for a
    // layout.
    Client->installEventFilter(this);

    ListBox1 = new QListView(Client);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    // This is only the starting geometry; FormResize sets the real size on the client area's first
    // resize.
    ListBox1->setGeometry(7, 0, 464, 188);
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(15);
    ListBox1->setFont(font);
    ListBox1->setItemDelegate(new TFixedRowDelegate(ListBox1));
    ListBox1->setUniformItemSizes(true);
    // A line longer than the list is cut at its edge, never shortened with
    // an ellipsis: its whole text is a double click away.
    ListBox1->setTextElideMode(Qt::ElideNone);
    ListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ListBox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListBox1->setModel(&logModel_);
    connect(ListBox1, &QListView::doubleClicked, this, [this]() { ListBox1DblClick(); });
    // A current row chosen in the view becomes the log's selection, or -1 when there is none.
    // While FollowLogSelection moves the current index itself, the flag keeps that change from
    // going back to the log.
    connect(ListBox1->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (!followingSelection_)
            form_.Log().Select(current.isValid() ? current.row() : -1);
    });
    connect(&logModel_, &TLogListModel::synced, this, &TMainWindow::FollowLogSelection);

    Button4 = new QPushButton(QStringLiteral("Skrýt"), Client);
    Button4->setObjectName(QStringLiteral("Button4"));
    SetTag(Button4, 101);
    Button4->setGeometry(384, 200, 79, 25);
    Button4->setDefault(true);
    connect(Button4, &QPushButton::clicked, this, [this]() { ShowOnTrayClickClick(); });
    // Enter anywhere in the window presses the default button.
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* enter = new QShortcut(QKeySequence(key), this);
        connect(enter, &QShortcut::activated, Button4, &QPushButton::click);
    }

    StatusBar1 = new QStatusBar(Client);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFixedHeight(kStatusHeight);
    // Each status text from the log replaces the status line at once.
    connect(&form_.Log(), &TEventLog::statusChanged, StatusBar1,
            [this](const QString& text) { StatusBar1->showMessage(text); });

    BuildMenus();

    // This first applies the designed size to the inner window; showEvent corrects it for the
    // frame.
    resize(DesignedWidth, DesignedHeight);

    // The destructor deletes the help window itself. The handler set next serves every
    // ShowHelpTopic request.
    help_ = new THelpWindow(QFileInfo(form_.ProgramPath()).absolutePath() + QStringLiteral("/help"));
    SetHelpHandler([this](int context) {
        // The language is set on each request, so a topic opens in whatever language is active at
        // that moment.
        help_->SetLanguage(form_.Nls().Language());
        help_->ShowTopic(context);
    });

    // The core's start-up and shutdown steps that belong to the window.
    connect(&form_, &TMainForm::visibilityRequested, this, [this](bool visible) {
        // Only a request to show is acted on; a request to hide does nothing here.
        if (visible)
            ShowWindow();
    });
    connect(&form_, &TMainForm::languageChanged, this, &TMainWindow::Translate);
    connect(&form_, &TMainForm::showRequested, this, [this]() { ShowWindow(); });
    connect(&form_, &TMainForm::trayRemoval, this, [this]() { TrayNotify(TTrayIcon::TAction::Delete); });
    // From shutdown on, focus changes no longer refresh the baud marks.
    connect(&form_, &TMainForm::shutdownStarted, this, [this]() { disconnect(activeWindowHandler_); });
    // Connected before the core's own tick: the icon comes first.
    connect(&form_.TimerTick, &QTimer::timeout, this, &TMainWindow::TrayTick);
    connect(&Tray, &TTrayIcon::doubleClicked, this, [this]() { ShowWindow(); });
    connect(&Tray, &TTrayIcon::menuRequested, this, [this]() { TrayMenuAt(QCursor::pos()); });

    // The about box is made once, at start.
    AboutBox = new TAboutBox(form_.Nls(), this);
    // From the end of start-up to shutdown the baud marks follow the port
    // whenever another window becomes active.
    activeWindowHandler_ = connect(qApp, &QGuiApplication::focusWindowChanged, this, [this]() { UpdateBaudChecks(); });
}

TMainWindow::~TMainWindow()
{
    // The handler captures this window, so it is cleared first; a later ShowHelpTopic then shows
    // nothing.
    SetHelpHandler(nullptr);
    delete help_;
}

void TMainWindow::BuildMenus()
{
    // item adds an action with its tag and connects it when a handler is given. Rates and
    // languages pass nullptr and get their own connections below.
    auto item = [this](QMenu* parent, const QString& caption, int tag, void (TMainWindow::*handler)()) {
        QAction* action = parent->addAction(caption);
        SetTag(action, tag);
        if (handler)
            connect(action, &QAction::triggered, this, [this, handler]() { (this->*handler)(); });
        return action;
    };
    // The parameter type is generic, so submenu works with both the menu bar and a QMenu as
    // parent.
    auto submenu = [](auto* parent, const QString& caption, int tag) {
        QMenu* menu = parent->addMenu(caption);
        SetTag(menu->menuAction(), tag);
        return menu;
    };

    QMenuBar* bar = menuBar();
    Agent1 = submenu(bar, QStringLiteral("&Agent"), 100);
    ShowOnTrayClick = item(Agent1, QStringLiteral("&Skrýt"), 101, &TMainWindow::ShowOnTrayClickClick);
    Agent1->addSeparator();
    Ukonit1 = item(Agent1, QStringLiteral("&Ukončit"), 102, &TMainWindow::ShutDownClick);
    Zastavit1 = item(Agent1, QStringLiteral("Zastavit"), 103, &TMainWindow::Zastavit1Click);

    Nastaven1 = submenu(bar, QStringLiteral("Na&stavení"), 200);
    Mail6021 = item(Nastaven1, QStringLiteral("Mail&602"), 201, &TMainWindow::Mail6021Click);
    LoklnTrapy1 = item(Nastaven1, QStringLiteral("&Lokální Trapy"), 202, &TMainWindow::LoklnTrapy1Click);
    VpisuLogu1 = item(Nastaven1, QStringLiteral("Výpisu Lo&gu"), 204, &TMainWindow::VpisuLogu1Click);
    tovn1 = item(Nastaven1, QStringLiteral("Účtování"), 205, &TMainWindow::tovn1Click);
    StartItem = item(Nastaven1, QStringLiteral("Služby"), 212, &TMainWindow::StartItemClick);
    Volbasriovhoportu1 =
        item(Nastaven1, QStringLiteral("&Volba sériového portu"), 203, &TMainWindow::Volbasriovhoportu1Click);
    x1 = submenu(Nastaven1, QStringLiteral("Baudová rychlost COM"), 210);
    N57600 = item(x1, QStringLiteral("57600"), 0, nullptr);
    N38400 = item(x1, QStringLiteral("38400"), 0, nullptr);
    N19200 = item(x1, QStringLiteral("19200"), 0, nullptr);
    N9600 = item(x1, QStringLiteral("9600"), 0, nullptr);
    // The rate actions are checkable but not grouped; UpdateBaudChecks sets all four marks from
    // the port's rate after each change.
    for (QAction* rate : {N57600, N38400, N19200, N9600}) {
        rate->setCheckable(true);
        connect(rate, &QAction::triggered, this, [this, rate]() { COMBaudClick(rate); });
    }
    x1->addSeparator();
    Ulo6itdosouboru1 = item(x1, QStringLiteral("Uložit do souboru"), 211, &TMainWindow::Ulo6itdosouboru1Click);
    // The marks always show the port as it is when the menu opens.
    connect(x1, &QMenu::aboutToShow, this, &TMainWindow::UpdateBaudChecks);
    Volbajazyka1 = submenu(Nastaven1, QStringLiteral("Volba jazyka"), 206);
    Cz1 = item(Volbajazyka1, QStringLiteral("Cz"), 0, nullptr);
    De1 = item(Volbajazyka1, QStringLiteral("De"), 0, nullptr);
    Eng1 = item(Volbajazyka1, QStringLiteral("Eng"), 0, nullptr);
    // Language marks are set by hand in LanguageClick, so only the clicked language stays checked.
    for (QAction* language : {Cz1, De1, Eng1}) {
        language->setCheckable(true);
        connect(language, &QAction::triggered, this, [this, language]() { LanguageClick(language); });
    }

    Npovda1 = submenu(bar, QStringLiteral("&Nápověda"), 300);
    Obsah1 = item(Npovda1, QStringLiteral("Obsah"), 301, &TMainWindow::Obsah1Click);
    // Shift+F1 opens the help contents and F1 opens its search.
    Obsah1->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F1));
    Kontextovnpovda1 = item(Npovda1, QStringLiteral("Kontextová nápověda"), 302, &TMainWindow::Kontextovnpovda1Click);
    Kontextovnpovda1->setShortcut(QKeySequence(Qt::Key_F1));
    Jakpouvatnpovdu1 = item(Npovda1, QStringLiteral("Používání nápovědu "), 303, &TMainWindow::Jakpouvatnpovdu1Click);
    Npovda1->addSeparator();
    Oaplikaci1 = item(Npovda1, QStringLiteral("&O aplikaci..."), 304, &TMainWindow::Oaplikaci1Click);

    PopupMenu1 = new QMenu(this);
    Zobrazit1 = item(PopupMenu1, QStringLiteral("&Zobrazit"), 400, &TMainWindow::ShowOnClick);
    Ukonit2 = item(PopupMenu1, QStringLiteral("&Ukončit"), 401, &TMainWindow::ShutDownClick);
    // The default action is the one the tray popup is placed on in TrayMenuAt.
    PopupMenu1->setDefaultAction(Zobrazit1);
}

void TMainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (placed_)
        return;
    // The designed size is the outer one, frame included, which is known
    // once the window is on the screen.
    placed_ = true;
    // For example, a frame that adds 4 pixels of width and 32 of height leaves an inner size 4
    // narrower and 32 lower than the designed one.
    resize(QSize(DesignedWidth, DesignedHeight) - (frameGeometry().size() - size()));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect outer(QPoint(), QSize(DesignedWidth, DesignedHeight));
        // The outer rectangle is centred on the primary screen's available area, so the window is
        // centred frame included.
        outer.moveCenter(screen->availableGeometry().center());
        move(outer.topLeft());
    }
}

bool TMainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Client && event->type() == QEvent::Resize)
        FormResize();
    return QMainWindow::eventFilter(watched, event);
}

void TMainWindow::FormResize()
{
    const QSize client = Client->size();
    // For example, a 480×260 client gives a 464×190 list, puts the button at x 480-79-8 = 393 and
    // y 190+8 = 198, and puts the status line at y 241.
    ListBox1->resize(client.width() - kListMarginWidth, client.height() - kListMarginHeight);
    Button4->move(client.width() - Button4->width() - kButtonGap, ListBox1->height() + kButtonGap);
    StatusBar1->setGeometry(0, client.height() - kStatusHeight, client.width(), kStatusHeight);
}

void TMainWindow::Translate()
{
    // The core holds the language file open around this signal.
    TNLS& nls = form_.Nls();
    ApplyToForm(this, nls, false);
    ApplyToMenu(menuBar(), nls);
    ApplyToMenu(PopupMenu1, nls);
    // Only the first translation sets the language marks; later switches come through
    // LanguageClick, which marks the item itself.
    if (!started_) {
        // At start the configured language gets the mark; a code of another
        // letter case loads its file but marks nothing.
        started_ = true;
        for (QAction* language : {Cz1, De1, Eng1})
            language->setChecked(WithoutAccessKey(language->text()) == nls.Language());
    }
}

bool TMainWindow::TrayNotify(TTrayIcon::TAction action)
{
    // The tip is set once, from the window title as it stands at the first tray call.
    if (!tipTaken_) {
        tipTaken_ = true;
        Tray.SetTip(windowTitle());
    }
    return Tray.TrayNotify(action);
}

void TMainWindow::TrayTick()
{
    // The core asks for the icon through TrayPending. Each tick tries Add again until it succeeds,
    // and only then is the request cleared.
    if (!form_.TrayPending())
        return;
    if (TrayNotify(TTrayIcon::TAction::Add)) {
        TrayNotify(TTrayIcon::TAction::Modify);
        TrayIconShown = true;
        form_.ClearTrayPending();
    }
}

void TMainWindow::ShowOnTrayClickClick()
{
    // The icon is added here if it is not shown yet.
    if (!TrayIconShown && TrayNotify(TTrayIcon::TAction::Add)) {
        TrayNotify(TTrayIcon::TAction::Modify);
        TrayIconShown = true;
    }
    // Without a notification area a hidden window could not be found again.
    if (TrayIconShown && Tray.Visible())
        hide();
    else
        showMinimized();
}

void TMainWindow::ShowWindow()
{
    // A minimised window is restored rather than just shown; raise and activateWindow then bring
    // it to the front.
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void TMainWindow::ShowOnClick() { ShowWindow(); }

void TMainWindow::TrayMenuAt(const QPoint& cursor)
{
    // A visible window is brought to the front before the popup opens.
    if (isVisible()) {
        raise();
        activateWindow();
    }
    // The popup opens with Zobrazit1 at a point 25 pixels above the cursor.
    PopupMenu1->popup(QPoint(cursor.x(), cursor.y() - kTrayMenuLift), Zobrazit1);
}

void TMainWindow::ShutDownClick()
{
    // The icon is counted as gone before close; closeEvent then ends the agent through the form.
    TrayIconShown = false;
    close();
}

void TMainWindow::closeEvent(QCloseEvent* event)
{
    // Closing the window ends the agent, as its close command does.
    form_.FormClose();
    event->accept();
}

void TMainWindow::Zastavit1Click()
{
    // The item toggles the core's tick, and its caption becomes text 135 while the tick is stopped
    // and text 136 while it runs.
    if (form_.TimerTick.isActive()) {
        form_.TimerTick.stop();
        Zastavit1->setText(form_.GetText(135));
    } else {
        form_.TimerTick.start();
        Zastavit1->setText(form_.GetText(136));
    }
}

void TMainWindow::Mail6021Click()
{
    // The tick is paused for as long as the modal dialog runs and resumed afterwards, whether the
    // dialog was accepted or not. The dialog gets the mail object's fields, and the form saves
    // them only on acceptance.
    form_.PauseTick(true);
    TMail602& mail = form_.Mail602();
    TFSetM602 dialog(form_.Nls(), mail.ConfigPath, mail.WorkDir, mail.UserName, mail.Password, this);
    if (dialog.exec() == QDialog::Accepted)
        form_.SaveMail602Settings();
    form_.PauseTick(false);
}

void TMainWindow::LoklnTrapy1Click()
{
    form_.PauseTick(true);
    TMail602& mail = form_.Mail602();
    TFSetTrap dialog(form_.Nls(), mail.TrapTextOff, mail.TrapTextOn, mail.TrapSubject, mail.TrapAddressType,
                     mail.TrapAddress, this);
    if (dialog.exec() == QDialog::Accepted)
        form_.SaveTrapSettings();
    form_.PauseTick(false);
}

void TMainWindow::VpisuLogu1Click()
{
    form_.PauseTick(true);
    // The dialog works on a local copy of the flags; the form's configuration changes only through
    // ApplyLogFlags on acceptance.
    TLogFlags flags = form_.Config().Log;
    TFSetPis dialog(form_.Nls(), flags, this);
    if (dialog.exec() == QDialog::Accepted)
        form_.ApplyLogFlags(flags);
    form_.PauseTick(false);
}

void TMainWindow::tovn1Click()
{
    form_.PauseTick(true);
    // These are local copies as well. The dialog takes them in the order file, send, read, while
    // ApplyBillingSettings takes read, send, file.
    bool readUct = form_.Config().ReadUct;
    bool sendUct = form_.Config().SendUct;
    QString uctFile = form_.Config().UctFile;
    TFSetUct dialog(form_.Nls(), form_.Prompt(), QFileInfo(form_.ProgramPath()).absolutePath(), uctFile, sendUct,
                    readUct, this);
    if (dialog.exec() == QDialog::Accepted)
        form_.ApplyBillingSettings(readUct, sendUct, uctFile);
    form_.PauseTick(false);
}

void TMainWindow::StartItemClick()
{
    // Service control and autostart are built fresh each time the dialog opens, with the offline
    // root read from the environment.
    TServiceControl control(form_.ProgramPath(), form_.Prompt(), [this](int number) { return form_.GetText(number); });
    TAutoStart autoStart(form_.ProgramPath(), qEnvironmentVariable("VARNO_SYSTEMD_ROOT"));
    TServiceDialogLogic logic(control, autoStart);
    TFSetServ dialog(form_.Nls(), logic, this);
    dialog.exec();
}

void TMainWindow::Volbasriovhoportu1Click()
{
    // PortCommands calls back with the entry it preselects. The lambda shows the dialog and
    // returns the chosen entry, or nullopt on cancel.
    form_.PortCommands.Volbasriovhoportu1Click([this](int preselected) -> std::optional<int> {
        // An entry the port string does not name selects nothing.
        auto entry = static_cast<uint8_t>(preselected < 0 ? 0xFF : preselected);
        TFSetPort dialog(form_.Nls(), entry, this);
        // An entry at or above PortEntries, such as 0xFF when nothing is selected, is handled like
        // a cancel.
        if (dialog.exec() != QDialog::Accepted || entry >= TPortCommands::PortEntries)
            return std::nullopt;
        return entry;
    });
    // After a port change the rate marks follow the new port.
    UpdateBaudChecks();
}

void TMainWindow::COMBaudClick(QAction* item)
{
    // The rate handed on is the action's text without "&", for example "57600".
    form_.PortCommands.COMBaudClick(WithoutAccessKey(item->text()));
    UpdateBaudChecks();
}

void TMainWindow::Ulo6itdosouboru1Click() { form_.PortCommands.Ulo6itdosouboru1Click(); }

void TMainWindow::UpdateBaudChecks()
{
    // The port commands refresh the form's rate first, and BaudCheck returns it. An item is
    // checked only when its number equals that rate, so a rate outside the four leaves all of them
    // unchecked.
    form_.PortCommands.UpdateBaudChecks();
    const int rate = form_.BaudCheck();
    for (QAction* item : {N57600, N38400, N19200, N9600})
        item->setChecked(WithoutAccessKey(item->text()).toInt() == rate);
}

void TMainWindow::LanguageClick(QAction* item)
{
    for (QAction* language : {Cz1, De1, Eng1})
        language->setChecked(language == item);
    // The code handed to the form is the caption without "&", the same text Translate compares
    // with the configured language.
    form_.SwitchLanguage(WithoutAccessKey(item->text()));
}

void TMainWindow::Obsah1Click()
{
    help_->SetLanguage(form_.Nls().Language());
    help_->ShowContents();
}

void TMainWindow::Kontextovnpovda1Click()
{
    help_->SetLanguage(form_.Nls().Language());
    // An empty search text opens the search without a term.
    help_->ShowSearch(QString());
}

void TMainWindow::Jakpouvatnpovdu1Click()
{
    help_->SetLanguage(form_.Nls().Language());
    help_->ShowUsingHelp();
}

void TMainWindow::Oaplikaci1Click() { AboutBox->exec(); }

void TMainWindow::ListBox1DblClick()
{
    // Pending lines are taken in first, so the log's selected index refers to the same line the
    // view shows.
    logModel_.Sync();
    const int selected = form_.Log().Selected();
    if (selected < 0)
        return;
    TFInfo dialog(form_.Nls(), form_.Log().Line(selected), this);
    dialog.exec();
}

void TMainWindow::FollowLogSelection(int selected)
{
    // The changes below emit currentChanged right away, so the flag only needs to be set for their
    // duration.
    followingSelection_ = true;
    if (selected < 0) {
        ListBox1->clearSelection();
        // Both the selection and the current index are cleared, so no row stays highlighted for a
        // log selection of -1.
        ListBox1->setCurrentIndex(QModelIndex());
    } else {
        const QModelIndex index = logModel_.index(selected);
        ListBox1->setCurrentIndex(index);
        // The view scrolls so that the log's selected line is visible.
        ListBox1->scrollTo(index);
    }
    followingSelection_ = false;
}

}  // namespace varno
