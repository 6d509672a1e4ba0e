// The service dialog over its real logic and the real systemctl, against an
// offline root in a temporary folder.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include "DialogTestSupport.h"
#include "agent/service/ServiceDialogLogic.h"
#include "agent/service/UnitFile.h"
#include "agent/ui/dialogs/SetServDialog.h"
#include "tests/service/OfflineSystemd.h"

using namespace varno;
using namespace varno::test;

namespace {

// Made before the offline root, which would otherwise make a core
// application where the dialog needs a widget one.
struct WidgetApplication {
    WidgetApplication() { EnsureWidgetApplication(); }
};

struct Service : WidgetApplication {
    OfflineSystemd systemd;
    TAutoStart autoStart{systemd.program, systemd.root};
    TServiceDialogLogic logic{systemd.control, autoStart};
};

}  // namespace

TEST(ServiceDialog, InstallsAndRemovesOnlyWhenTheBoxChangesAndOk)
{
    Service s;
    {
        TFSetServ dialog(Texts("Eng"), s.logic);
        // Only the systemd page is shown.
        EXPECT_EQ(dialog.PageControl1->currentIndex(), TFSetServ::SystemdPage);
        EXPECT_FALSE(dialog.PageControl1->isTabVisible(TFSetServ::AutoStartPage));
        EXPECT_TRUE(dialog.PageControl1->isTabVisible(TFSetServ::SystemdPage));
        EXPECT_FALSE(dialog.CheckNT->isChecked());
        EXPECT_TRUE(dialog.RadioAutomatic->isChecked());  // as designed
        EXPECT_FALSE(dialog.ButtonStop->isEnabled());
        EXPECT_FALSE(dialog.ButtonStart->isEnabled());
        dialog.CheckNT->click();
        dialog.RadioManual->click();
        Leave(dialog, TClose::Cancel);
    }
    EXPECT_FALSE(QFile::exists(s.systemd.unitPath()));
    {
        TFSetServ dialog(Texts("Eng"), s.logic);
        dialog.CheckNT->click();
        dialog.RadioManual->click();
        Leave(dialog, TClose::Ok);
    }
    EXPECT_TRUE(IsUnitWrittenByAgent(s.systemd.readUnit()));
    EXPECT_EQ(s.systemd.isEnabled(), "disabled");  // manual: installed, not enabled
    {
        TFSetServ dialog(Texts("Eng"), s.logic);
        EXPECT_TRUE(dialog.CheckNT->isChecked());
        EXPECT_TRUE(dialog.RadioManual->isChecked());
        EXPECT_TRUE(dialog.ButtonStart->isEnabled());
        EXPECT_FALSE(dialog.ButtonStop->isEnabled());
        // The start type alone changes nothing; a cleared box closed by the
        // title bar neither.
        dialog.RadioAutomatic->click();
        Leave(dialog, TClose::Ok);
    }
    EXPECT_EQ(s.systemd.isEnabled(), "disabled");
    {
        TFSetServ dialog(Texts("Eng"), s.logic);
        dialog.CheckNT->click();
        Leave(dialog, TClose::TitleBar);
    }
    EXPECT_TRUE(QFile::exists(s.systemd.unitPath()));
    {
        TFSetServ dialog(Texts("Eng"), s.logic);
        dialog.CheckNT->click();
        Leave(dialog, TClose::Ok);
    }
    EXPECT_FALSE(QFile::exists(s.systemd.unitPath()));
    EXPECT_TRUE(s.systemd.prompt.boxes.isEmpty()) << s.systemd.prompt.boxes.join('\n').toStdString();
}

TEST(ServiceDialog, StopAndStartButtonsFollowSystemctl)
{
    Service s;
    s.systemd.control.InstallNTService(false);
    TFSetServ dialog(Texts("Eng"), s.logic);
    EXPECT_TRUE(dialog.CheckNT->isChecked());
    EXPECT_TRUE(dialog.RadioAutomatic->isChecked());
    dialog.show();
    // Nothing can be started under an offline root: systemctl's refusal is
    // shown and the button stays.
    ASSERT_TRUE(dialog.ButtonStart->isEnabled());
    QTest::mouseClick(dialog.ButtonStart, Qt::LeftButton);
    EXPECT_TRUE(dialog.ButtonStart->isEnabled());
    EXPECT_FALSE(dialog.ButtonStop->isEnabled());
    ASSERT_EQ(s.systemd.prompt.boxes.size(), 1);
    EXPECT_TRUE(s.systemd.prompt.boxes[0].startsWith("Error|")) << s.systemd.prompt.boxes[0].toStdString();
    Leave(dialog, TClose::Cancel);
    EXPECT_EQ(s.systemd.isEnabled(), "enabled");
}

TEST(ServiceDialog, AStartTypeNeitherAutomaticNorManualSelectsNeither)
{
    Service s;
    // A packaged unit without an install section is "static".
    s.systemd.installPackagedUnit("");
    TFSetServ dialog(Texts("Eng"), s.logic);
    EXPECT_TRUE(dialog.CheckNT->isChecked());
    EXPECT_FALSE(dialog.RadioAutomatic->isChecked());
    EXPECT_FALSE(dialog.RadioManual->isChecked());
    Leave(dialog, TClose::Ok);
    EXPECT_EQ(s.systemd.isEnabled(), "static");
}
