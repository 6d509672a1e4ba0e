#pragma once
#include "agent/ui/dialogs/SettingsDialog.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace varno {

class TServiceDialogLogic;

// Running the agent as a systemd service, or starting it with the desktop
// where there is no systemd: the controls of the service dialog's logic.
class TFSetServ : public TSettingsDialog {
    Q_OBJECT
public:
    static constexpr int AutoStartPage = 0;
    static constexpr int SystemdPage = 1;

    TFSetServ(TNLS& nls, TServiceDialogLogic& logic, QWidget* parent = nullptr);

    QTabWidget* PageControl1;
    QCheckBox* Check95;
    QCheckBox* CheckNT;
    QGroupBox* RadioStart;
    QRadioButton* RadioAutomatic;
    QRadioButton* RadioManual;
    QPushButton* ButtonStop;
    QPushButton* ButtonStart;

protected:
    bool StoreValues() override;

private:
    // The logic's state into the controls and back.
    void ShowLogic();
    void TakeControls();

    TServiceDialogLogic& logic_;
    QButtonGroup* startType_;
};

}  // namespace varno
