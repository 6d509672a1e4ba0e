/*
 * Shows the state of a TServiceDialogLogic on two tab pages and passes the user's actions back to
 * it. The logic holds all the state. FormCreate fills it in. ShowLogic copies it into the
 * controls, and TakeControls copies the controls back before each call into the logic: Stop, Start
 * and OK. After Stop and Start, ShowLogic runs again so that the controls follow whatever the
 * logic changed. Only the tab named by the logic's Page stays visible. The dialog translates
 * itself each time it becomes active and has help context 0, so F1 shows no topic.
 */
#include "agent/ui/dialogs/SetServDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "agent/service/ServiceDialogLogic.h"
#include "agent/ui/Translate.h"

namespace varno {

TFSetServ::TFSetServ(TNLS& nls, TServiceDialogLogic& logic, QWidget* parent)
    : TSettingsDialog(nls, 6000, QStringLiteral("Služby"), 0, TTranslate::OnActivation, parent), logic_(logic)
{
    PageControl1 = new QTabWidget(this);
    SetTag(PageControl1, 0);
    auto* win95 = new QWidget;
    Check95 = new QCheckBox(QStringLiteral("Spustit jako službu"), win95);
    // Both pages' check boxes carry key 6001, so they receive the same translated caption.
    SetTag(Check95, 6001);
    auto* autoStartLayout = new QVBoxLayout(win95);
    autoStartLayout->addWidget(Check95);
    autoStartLayout->addStretch();

    auto* winNT = new QWidget;
    CheckNT = new QCheckBox(QStringLiteral("Spustit jako službu"), winNT);
    SetTag(CheckNT, 6001);
    RadioStart = new QGroupBox(QStringLiteral("Start"), winNT);
    RadioAutomatic = new QRadioButton(QStringLiteral("Automatic"), RadioStart);
    RadioManual = new QRadioButton(QStringLiteral("Manual"), RadioStart);
    // The button ids are the logic's start-type values. checkedId and button() therefore map
    // straight to and from RadioStart.
    startType_ = new QButtonGroup(this);
    startType_->addButton(RadioAutomatic, TServiceControl::StartAutomatic);
    startType_->addButton(RadioManual, TServiceControl::StartManual);
    ButtonStop = new QPushButton(QStringLiteral("Stop"), winNT);
    // Without auto-default, focusing Stop or Start does not turn Enter into a click on it.
    ButtonStop->setAutoDefault(false);
    ButtonStart = new QPushButton(QStringLiteral("Start"), winNT);
    ButtonStart->setAutoDefault(false);
    auto* radioLayout = new QVBoxLayout(RadioStart);
    radioLayout->addWidget(RadioAutomatic);
    radioLayout->addWidget(RadioManual);
    auto* run = new QHBoxLayout;
    run->addWidget(ButtonStop);
    run->addWidget(ButtonStart);
    run->addStretch();
    auto* systemdLayout = new QVBoxLayout(winNT);
    systemdLayout->addWidget(CheckNT);
    systemdLayout->addWidget(RadioStart);
    systemdLayout->addLayout(run);
    systemdLayout->addStretch();

    PageControl1->addTab(win95, QStringLiteral("Windows 95/98"));
    PageControl1->addTab(winNT, QStringLiteral("Windows NT"));

    QPushButton* ok = MakeOkButton();
    QPushButton* cancel = MakeCancelButton(QStringLiteral("Cancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1);
    layout->addLayout(buttons);

    connect(ButtonStop, &QPushButton::clicked, this, [this] {
        // The controls go into the logic first. Otherwise ShowLogic afterwards would overwrite
        // changes the user has not yet stored.
        TakeControls();
        logic_.ButtonStopClick();
        ShowLogic();
    });
    connect(ButtonStart, &QPushButton::clicked, this, [this] {
        TakeControls();
        logic_.ButtonStartClick();
        ShowLogic();
    });

    // Must run before Page is read and before ShowLogic, since it is what fills in the logic's
    // state.
    logic_.FormCreate();
    // Only the page of this machine is shown.
    const bool systemd = logic_.Page == TServiceDialogLogic::TPage::Systemd;
    PageControl1->setCurrentIndex(systemd ? SystemdPage : AutoStartPage);
    // Hides the other tab, so the user cannot switch to the page of a different system.
    PageControl1->setTabVisible(systemd ? AutoStartPage : SystemdPage, false);
    ShowLogic();
}

void TFSetServ::ShowLogic()
{
    Check95->setChecked(logic_.Check95);
    CheckNT->setChecked(logic_.CheckNT);
    // button() returns null for an id that is not in the group, such as StartOther.
    if (QAbstractButton* type = startType_->button(logic_.RadioStart)) {
        type->setChecked(true);
    } else {
        // A start type neither automatic nor manual: neither is selected.
        startType_->setExclusive(false);
        RadioAutomatic->setChecked(false);
        RadioManual->setChecked(false);
        startType_->setExclusive(true);
    }
    ButtonStop->setEnabled(logic_.ButtonStopEnabled);
    ButtonStart->setEnabled(logic_.ButtonStartEnabled);
}

void TFSetServ::TakeControls()
{
    logic_.Check95 = Check95->isChecked();
    logic_.CheckNT = CheckNT->isChecked();
    const int type = startType_->checkedId();
    // With neither button checked, checkedId is -1. Mapping that to StartOther keeps "neither"
    // intact through a show-and-take round trip.
    logic_.RadioStart = type == -1 ? TServiceControl::StartOther : type;
}

bool TFSetServ::StoreValues()
{
    // Always returns true, so OK closes the dialog after the logic has acted.
    TakeControls();
    logic_.BitBtn1Click();
    return true;
}

}  // namespace varno
