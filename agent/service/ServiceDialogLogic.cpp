/*
 * Holds the service dialog's control state without any widgets. FormCreate fills the fields from
 * TServiceControl, or from TAutoStart when systemd is absent. The handlers then act on whichever
 * page was chosen. installed_ keeps the state found on opening, so OK acts only when the check box
 * differs from it.
 */
#include "agent/service/ServiceDialogLogic.h"

namespace varno {

TServiceDialogLogic::TServiceDialogLogic(TServiceControl& control, const TAutoStart& autoStart)
    : control_(control), autoStart_(autoStart)
{
}

void TServiceDialogLogic::FormCreate()
{
    if (!control_.Available()) {
        Page = TPage::AutoStart;
        Check95 = autoStart_.Query9xAutoStart();
        return;
    }
    Page = TPage::Systemd;
    bool running = false;
    // The radio group takes the installed start type; when it cannot be
    // read the designed selection stays.
    installed_ = control_.QueryNTService(RadioStart, running);
    CheckNT = installed_;
    ButtonStopEnabled = installed_ && running;
    ButtonStartEnabled = installed_ && !running;
}

void TServiceDialogLogic::BitBtn1Click()
{
    if (Page == TPage::AutoStart) {
        autoStart_.Set9xAutoStart(Check95);
        return;
    }
    if (CheckNT != installed_)
        control_.ChangeNTService(CheckNT, RadioStart != TServiceControl::StartAutomatic, true);
}

void TServiceDialogLogic::ButtonStopClick()
{
    if (Page != TPage::Systemd)
        return;
    const bool stopped = control_.StopNTService(false);
    // The two buttons always end up opposite; a failed stop keeps Stop enabled.
    ButtonStopEnabled = !stopped;
    ButtonStartEnabled = !ButtonStopEnabled;
}

void TServiceDialogLogic::ButtonStartClick()
{
    if (Page != TPage::Systemd)
        return;
    const bool started = control_.StartNTService();
    ButtonStartEnabled = !started;
    ButtonStopEnabled = started;
}

}  // namespace varno
