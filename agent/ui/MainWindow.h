#pragma once
#include <QMainWindow>
#include <QMetaObject>

#include "agent/ui/LogListModel.h"
#include "agent/ui/TrayIcon.h"

class QAction;
class QListView;
class QMenu;
class QPushButton;
class QStatusBar;

namespace varno {

class TMainForm;
class TAboutBox;
class THelpWindow;

// The agent's window: the live log of the PBX line, the status line, the
// button that hides the window into the tray, the menus with the agent's
// commands and settings, and the tray icon. A view over the core: the agent
// works the same whether the window is shown, hidden or absent.
class TMainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Made before the core's start-up, which it follows through signals.
    explicit TMainWindow(TMainForm& form, QWidget* parent = nullptr);
    ~TMainWindow() override;

    // The designed size of the window, and the client margins of the resize
    // rule: the list keeps 16 pixels of the width and 70 of the height.
    static constexpr int DesignedWidth = 495;
    static constexpr int DesignedHeight = 371;

    // The components, by their designed names.
    QWidget* Client = nullptr;
    QListView* ListBox1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QPushButton* Button4 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QMenu *Agent1 = nullptr, *Nastaven1 = nullptr, *x1 = nullptr, *Volbajazyka1 = nullptr, *Npovda1 = nullptr;
    QAction *ShowOnTrayClick = nullptr, *Ukonit1 = nullptr, *Zastavit1 = nullptr;
    QAction *Mail6021 = nullptr, *LoklnTrapy1 = nullptr, *VpisuLogu1 = nullptr, *tovn1 = nullptr, *StartItem = nullptr,
            *Volbasriovhoportu1 = nullptr;
    QAction *N57600 = nullptr, *N38400 = nullptr, *N19200 = nullptr, *N9600 = nullptr, *Ulo6itdosouboru1 = nullptr;
    QAction *Cz1 = nullptr, *De1 = nullptr, *Eng1 = nullptr;
    QAction *Obsah1 = nullptr, *Kontextovnpovda1 = nullptr, *Jakpouvatnpovdu1 = nullptr, *Oaplikaci1 = nullptr;
    QAction *Zobrazit1 = nullptr, *Ukonit2 = nullptr;

    TTrayIcon Tray;
    bool TrayIconShown = false;
    TAboutBox* AboutBox = nullptr;
    THelpWindow& Help() { return *help_; }
    TLogListModel& LogModel() { return logModel_; }

    // The handlers of the window, its menus and its tray icon.
    void FormResize();
    void ShowOnTrayClickClick();
    void ShowOnClick();
    void ShutDownClick();
    void Zastavit1Click();
    void Mail6021Click();
    void LoklnTrapy1Click();
    void VpisuLogu1Click();
    void tovn1Click();
    void StartItemClick();
    void Volbasriovhoportu1Click();
    void COMBaudClick(QAction* item);
    void Ulo6itdosouboru1Click();
    void LanguageClick(QAction* item);
    void Obsah1Click();
    void Kontextovnpovda1Click();
    void Jakpouvatnpovdu1Click();
    void Oaplikaci1Click();
    void ListBox1DblClick();
    // The tray icon's right click: the tray menu 25 pixels above the cursor.
    void TrayMenuAt(const QPoint& cursor);
    // The baud-rate check marks from the port's current rate.
    void UpdateBaudChecks();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenus();
    void Translate();
    // The first tray operation fixes the tip.
    bool TrayNotify(TTrayIcon::TAction action);
    // At every tick: the icon of a hidden start, once the tray takes it.
    void TrayTick();
    void ShowWindow();
    void FollowLogSelection(int selected);

    TMainForm& form_;
    TLogListModel logModel_;
    THelpWindow* help_ = nullptr;
    bool tipTaken_ = false;
    bool started_ = false;
    bool placed_ = false;
    bool followingSelection_ = false;
    QMetaObject::Connection activeWindowHandler_;
};

}  // namespace varno
