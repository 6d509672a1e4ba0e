#pragma once
#include "agent/service/AutoStart.h"
#include "agent/service/ServiceControl.h"

namespace varno {

// What the service dialog shows and does, without its widgets: the window's
// dialog mirrors these fields in its controls and calls the handlers.
class TServiceDialogLogic {
public:
    // The systemd page where the machine runs systemd, else the page of
    // starting with the desktop.
    enum class TPage { Systemd, AutoStart };

    TServiceDialogLogic(TServiceControl& control, const TAutoStart& autoStart);

    // Opening: the page, and the state of the service or of the entry.
    void FormCreate();
    // OK: applies what was changed. On the systemd page only a changed check
    // box does anything: checked installs with the chosen start type,
    // cleared stops and removes; a changed start type alone changes nothing.
    void BitBtn1Click();
    void ButtonStopClick();
    void ButtonStartClick();

    // The controls' state.
    TPage Page = TPage::AutoStart;
    bool CheckNT = false;
    int RadioStart = TServiceControl::StartAutomatic;  // as designed
    bool ButtonStopEnabled = false;
    bool ButtonStartEnabled = false;
    bool Check95 = false;

    // The state found on opening.
    bool Installed() const { return installed_; }

private:
    TServiceControl& control_;
    const TAutoStart& autoStart_;
    bool installed_ = false;
};

}  // namespace varno
