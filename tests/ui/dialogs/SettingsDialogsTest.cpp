// Loading, storing and cancelling the settings dialogs, their edge cases,
// the folder choice, the information and about boxes, and F1.
#include <gtest/gtest.h>

#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTreeView>

#include "DialogTestSupport.h"
#include "agent/ui/HelpRequest.h"
#include "agent/ui/dialogs/AboutBox.h"
#include "agent/ui/dialogs/InfoDialog.h"
#include "agent/ui/dialogs/SetDirDialog.h"
#include "agent/ui/dialogs/SetM602Dialog.h"
#include "agent/ui/dialogs/SetPisDialog.h"
#include "agent/ui/dialogs/SetPortDialog.h"
#include "agent/ui/dialogs/SetTrapDialog.h"

using namespace varno;
using namespace varno::test;

namespace {

// Every test loops over these, and only TClose::Ok may store anything.
const TClose kEveryClose[] = {TClose::Ok, TClose::Cancel, TClose::TitleBar};

// The English texts, loaded once and shared by every dialog in this file.
TNLS& Eng() { return Texts("Eng"); }

}  // namespace

TEST(LogDialog, ShowsEachFlagAndStoresTheBoxesOnlyOnOk)
{
    for (TClose how : kEveryClose) {
        // Alternating true and false, so a box tied to the wrong flag shows up as a mismatch.
        TLogFlags flags;
        flags.Com_In = true;
        flags.Com_PureIn = false;
        flags.Com_Out = true;
        flags.Com_LocOut = false;
        flags.TcpIp_In = true;
        flags.TcpIp_Out = false;
        flags.Extent = true;
        TFSetPis dialog(Eng(), flags);
        // In order, these boxes stand for Com_In, Com_PureIn, Com_Out, Com_LocOut, TcpIp_In and
        // TcpIp_Out, as the checks after Leave show.
        QCheckBox* boxes[] = {dialog.CheckBox1, dialog.CheckBox6, dialog.CheckBox2,
                              dialog.CheckBox5, dialog.CheckBox3, dialog.CheckBox4};
        const bool shown[] = {true, false, true, false, true, false};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(boxes[i]->isChecked(), shown[i]) << "box " << i;
            // Every box is flipped, so OK must invert all six flags and any other close must leave
            // them as set above.
            boxes[i]->setChecked(!shown[i]);
        }
        Leave(dialog, how);
        const bool ok = how == TClose::Ok;
        EXPECT_EQ(flags.Com_In, !ok) << CloseName(how);
        EXPECT_EQ(flags.Com_PureIn, ok) << CloseName(how);
        EXPECT_EQ(flags.Com_Out, !ok) << CloseName(how);
        EXPECT_EQ(flags.Com_LocOut, ok) << CloseName(how);
        EXPECT_EQ(flags.TcpIp_In, !ok) << CloseName(how);
        EXPECT_EQ(flags.TcpIp_Out, ok) << CloseName(how);
        // Extent has no box, so even OK must not change it.
        EXPECT_TRUE(flags.Extent);  // not the dialog's
    }
}

TEST(PortDialog, SelectsTheGivenPortAndStoresTheChoiceOnlyOnOk)
{
    for (TClose how : kEveryClose) {
        uint8_t port = 2;
        TFSetPort dialog(Eng(), port);
        // Item i reads "COM i+1": index 2 shows "COM 3", index 3 shows "COM 4".
        ASSERT_EQ(dialog.ComboBox1->count(), 4);
        EXPECT_EQ(dialog.ComboBox1->itemText(3), "COM 4");
        EXPECT_EQ(dialog.ComboBox1->currentText(), "COM 3");
        dialog.ComboBox1->setCurrentIndex(0);
        Leave(dialog, how);
        EXPECT_EQ(port, how == TClose::Ok ? 0 : 2) << CloseName(how);
    }
    // An index beyond the list selects nothing, and OK keeps it.
    uint8_t unknown = 9;
    TFSetPort dialog(Eng(), unknown);
    EXPECT_EQ(dialog.ComboBox1->currentIndex(), -1);
    Leave(dialog, TClose::Ok);
    EXPECT_EQ(unknown, 9);
}

TEST(PortDialog, EnterWithoutTouchingAnythingCancels)
{
    uint8_t port = 1;
    TFSetPort dialog(Eng(), port);
    // Return goes to whatever widget has focus when the dialog opens. The result must be Rejected
    // with the port untouched, so Return alone never stores.
    const int result = ExecWith(dialog, [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); });
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(port, 1);
}

namespace {

struct TrapValues {
    QString textOff = "PBX link failed", textOn = "PBX answers", subject = "Varno", address = "ops@example.org";
    // 'Q' is the code of item 2 in the address-type list.
    char type = 'Q';
};

}  // namespace

TEST(TrapDialog, LoadsStoresAndCancels)
{
    for (TClose how : kEveryClose) {
        TrapValues v;
        TFSetTrap dialog(Eng(), v.textOff, v.textOn, v.subject, v.type, v.address);
        EXPECT_EQ(dialog.MaskEdit3->text(), "ops@example.org");
        EXPECT_EQ(dialog.MaskEdit4->text(), "Varno");
        EXPECT_EQ(dialog.MaskEdit2->text(), "PBX link failed");
        EXPECT_EQ(dialog.MaskEdit1->text(), "PBX answers");
        // AddressTypeAt turns a list index into its one-letter code.
        EXPECT_EQ(dialog.AddressTypeAt(dialog.ComboBox1->currentIndex()), 'Q');
        dialog.MaskEdit3->setText("boss@example.org");
        dialog.MaskEdit4->setText("Subject 2");
        dialog.MaskEdit2->setText("down");
        dialog.MaskEdit1->setText("up");
        // Item 5 carries code 'Z', so OK must store 'Z'.
        dialog.ComboBox1->setCurrentIndex(5);
        Leave(dialog, how);
        const TrapValues was;
        const bool ok = how == TClose::Ok;
        EXPECT_EQ(v.address, ok ? "boss@example.org" : was.address) << CloseName(how);
        EXPECT_EQ(v.subject, ok ? "Subject 2" : was.subject) << CloseName(how);
        EXPECT_EQ(v.textOff, ok ? "down" : was.textOff) << CloseName(how);
        EXPECT_EQ(v.textOn, ok ? "up" : was.textOn) << CloseName(how);
        EXPECT_EQ(v.type, ok ? 'Z' : 'Q') << CloseName(how);
    }
}

TEST(TrapDialog, TheAddressTypesComeFromTheLanguageFileInTheirOrder)
{
    for (const QString& code : Languages()) {
        TrapValues v;
        TFSetTrap dialog(Texts(code), v.textOff, v.textOn, v.subject, v.type, v.address);
        const TIniFile file = LanguageFile(code);
        // Item 0 is a fixed dash line with code 0. Items 1 to 5 come from [Text] keys 100 to 103
        // and 199 of each language.
        const QStringList names{"--------",
                                file.ReadString("Text", "100", ""),
                                file.ReadString("Text", "101", ""),
                                file.ReadString("Text", "102", ""),
                                file.ReadString("Text", "103", ""),
                                file.ReadString("Text", "199", "")};
        const char codes[] = {0, 'I', 'Q', 'V', 'L', 'Z'};
        ASSERT_EQ(dialog.ComboBox1->count(), 6);
        for (int i = 0; i < 6; ++i) {
            // An empty name from a missing key would otherwise match an empty item and pass.
            EXPECT_FALSE(names[i].isEmpty());
            EXPECT_EQ(dialog.ComboBox1->itemText(i), names[i]) << code.toStdString() << " item " << i;
            EXPECT_EQ(dialog.AddressTypeAt(i), codes[i]);
        }
        // The block run closed the file again.
        EXPECT_FALSE(Texts(code).LanguageFileOpen());
    }
}

TEST(TrapDialog, AStoredTypeSelectsItsItemAndAnUnknownOneNothing)
{
    const struct {
        char stored;
        int item;
    } cases[] = {{0, 0}, {'I', 1}, {'Q', 2}, {'V', 3}, {'L', 4}, {'Z', 5}, {'X', -1}, {'i', -1}, {'\xC8', -1}};
    for (const auto& c : cases) {
        TrapValues v;
        v.type = c.stored;
        TFSetTrap dialog(Eng(), v.textOff, v.textOn, v.subject, v.type, v.address);
        EXPECT_EQ(dialog.ComboBox1->currentIndex(), c.item) << int(c.stored);
        // OK with nothing selected keeps the stored type.
        Leave(dialog, TClose::Ok);
        // For known codes the selected item carries the same code, and for unknown ones nothing is
        // selected. Either way OK leaves the type as stored.
        EXPECT_EQ(v.type, c.stored);
    }
}

TEST(TrapDialog, TextLengths)
{
    TrapValues v;
    v.subject = QString(60, 's');
    {
        TFSetTrap dialog(Eng(), v.textOff, v.textOn, v.subject, v.type, v.address);
        EXPECT_EQ(dialog.MaskEdit4->text(), v.subject);
        Leave(dialog, TClose::Ok);
    }
    // A 60-character subject survives a round trip through the dialog unchanged.
    EXPECT_EQ(v.subject, QString(60, 's'));
    TFSetTrap again(Eng(), v.textOff, v.textOn, v.subject, v.type, v.address);
    EXPECT_EQ(again.MaskEdit4->text(), QString(60, 's'));

    // Typing stops at 100 characters in every edit.
    for (QLineEdit* edit : {again.MaskEdit3, again.MaskEdit4, again.MaskEdit2, again.MaskEdit1}) {
        edit->clear();
        QTest::keyClicks(edit, QString(105, 'k'));
        // Of 105 typed characters only 100 are kept, in each of the four edits.
        EXPECT_EQ(edit->text(), QString(100, 'k'));
    }

    // A failure message from the file may hold up to 201 characters: it is
    // shown whole and an OK that does not touch it keeps it whole. A longer
    // subject than its field is cut to the field.
    TrapValues longer;
    longer.textOff = QString(201, 'f');
    longer.subject = QString(130, 's');
    TFSetTrap dialog(Eng(), longer.textOff, longer.textOn, longer.subject, longer.type, longer.address);
    EXPECT_EQ(dialog.MaskEdit2->text().size(), 201);
    QTest::keyClick(dialog.MaskEdit2, Qt::Key_End);
    QTest::keyClicks(dialog.MaskEdit2, "xyz");
    // With 201 characters already in the edit, typing at the end adds nothing, because the text is
    // over the 100 limit.
    EXPECT_EQ(dialog.MaskEdit2->text(), QString(201, 'f'));  // it does not grow
    Leave(dialog, TClose::Ok);
    EXPECT_EQ(longer.textOff, QString(201, 'f'));
    // The untouched 201-character message is stored whole, while the 130-character subject comes
    // back as its first 100.
    EXPECT_EQ(longer.subject, QString(100, 's'));
}

namespace {

struct M602Values {
    QString configPath = "/etc/m602/mail.ini", workDir = "/var/tmp", userName = "agent", password = "pw";
};

}  // namespace

TEST(Mail602Dialog, LoadsStoresAndCancels)
{
    for (TClose how : kEveryClose) {
        M602Values v;
        TFSetM602 dialog(Eng(), v.configPath, v.workDir, v.userName, v.password);
        EXPECT_EQ(dialog.MaskEdit1->text(), v.configPath);
        EXPECT_EQ(dialog.MaskEdit2->text(), v.workDir);
        EXPECT_EQ(dialog.MaskEdit3->text(), v.userName);
        EXPECT_EQ(dialog.MaskEdit4->text(), v.password);
        dialog.MaskEdit1->setText("/c");
        dialog.MaskEdit2->setText("/w");
        dialog.MaskEdit3->setText("u");
        dialog.MaskEdit4->setText("p");
        Leave(dialog, how);
        const M602Values was;
        const bool ok = how == TClose::Ok;
        EXPECT_EQ(v.configPath, ok ? "/c" : was.configPath) << CloseName(how);
        EXPECT_EQ(v.workDir, ok ? "/w" : was.workDir) << CloseName(how);
        EXPECT_EQ(v.userName, ok ? "u" : was.userName) << CloseName(how);
        EXPECT_EQ(v.password, ok ? "p" : was.password) << CloseName(how);
    }
}

TEST(Mail602Dialog, PasswordAndPathLengths)
{
    M602Values v;
    TFSetM602 typed(Eng(), v.configPath, v.workDir, v.userName, v.password);
    const struct {
        QLineEdit* edit;
        int length;
    } fields[] = {{typed.MaskEdit1, 100}, {typed.MaskEdit2, 100}, {typed.MaskEdit3, 100}, {typed.MaskEdit4, 20}};
    for (const auto& f : fields) {
        f.edit->clear();
        QTest::keyClicks(f.edit, QString(f.length + 1, 'a'));
        EXPECT_EQ(f.edit->text(), QString(f.length, 'a'));
    }

    // A stored password longer than its field: shown whole, masked with '*',
    // not lengthened by typing, and cut to the field on OK.
    M602Values stored;
    stored.password = "abcdefghijklmnopqrstuvwxy";  // 25
    TFSetM602 dialog(Eng(), stored.configPath, stored.workDir, stored.userName, stored.password);
    EXPECT_EQ(dialog.MaskEdit4->text(), stored.password);
    EXPECT_EQ(dialog.MaskEdit4->echoMode(), QLineEdit::Password);
    // Password echo shows one '*' per stored character, so all 25 are masked even though the field
    // limit is 20.
    EXPECT_EQ(dialog.MaskEdit4->displayText(), QString(25, '*'));
    QTest::keyClick(dialog.MaskEdit4, Qt::Key_End);
    QTest::keyClick(dialog.MaskEdit4, 'z');
    EXPECT_EQ(dialog.MaskEdit4->text(), "abcdefghijklmnopqrstuvwxy");
    Leave(dialog, TClose::Ok);
    // OK keeps the first 20 of the 25 characters, so "uvwxy" is dropped.
    EXPECT_EQ(stored.password, "abcdefghijklmnopqrst");
}

TEST(Mail602Dialog, TheFolderButtonsChooseIntoTheirEdits)
{
    QTemporaryDir start, other;
    QDir(other.path()).mkdir("box");
    const QString chosen = other.path() + "/box";
    M602Values v;
    v.workDir = start.path();
    TFSetM602 dialog(Eng(), v.configPath, v.workDir, v.userName, v.password);
    dialog.show();
    QString seen;
    // Set up before the click, since the folder dialog runs modally inside the click handler.
    WhenModalOpens<TFSetDir>([&](TFSetDir* folders) {
        seen = folders->SelectedPath();
        folders->ShowDirectory(chosen);
        folders->accept();
    });
    // BitBtn4 is the work-folder button. The folder dialog opens on the edit's current folder and
    // writes its choice into MaskEdit2 only.
    QTest::mouseClick(dialog.BitBtn4, Qt::LeftButton);
    EXPECT_EQ(seen, start.path());
    EXPECT_EQ(dialog.MaskEdit2->text(), chosen);
    EXPECT_EQ(dialog.MaskEdit1->text(), v.configPath);

    // Cancelled: the edit keeps its text.
    WhenModalOpens<TFSetDir>([&](TFSetDir* folders) {
        folders->ShowDirectory(start.path());
        folders->reject();
    });
    QTest::mouseClick(dialog.BitBtn4, Qt::LeftButton);
    EXPECT_EQ(dialog.MaskEdit2->text(), chosen);
    // The dialog itself is still open, so nothing reaches v.workDir until its own OK.
    EXPECT_EQ(v.workDir, start.path());  // nothing stored yet
}

TEST(DirectoryDialog, ListsTheMountedVolumesAndShowsTheGivenFolder)
{
    QTemporaryDir temp;
    QDir(temp.path()).mkpath("a/b");
    QString folder = temp.path() + "/a/b";
    TFSetDir dialog(Eng(), folder);

    QStringList volumes;
    // Only valid, ready volumes are expected in the list, in the order QStorageInfo gives them.
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
        if (volume.isValid() && volume.isReady())
            volumes << volume.rootPath();
    QStringList listed;
    for (int i = 0; i < dialog.DriveComboBox1->count(); ++i)
        listed << dialog.DriveComboBox1->itemData(i).toString();
    EXPECT_EQ(listed, volumes);
    // The preselected volume is the one holding the given folder.
    EXPECT_EQ(dialog.DriveComboBox1->currentData().toString(), QStorageInfo(folder).rootPath());

    EXPECT_EQ(dialog.SelectedPath(), folder);
    // The selected folder's parent is expanded, so the selection is visible in the tree.
    EXPECT_TRUE(dialog.DirectoryListBox1->isExpanded(dialog.DirectoryListBox1->currentIndex().parent()));

    // Picking a volume shows its root.
    const int root = dialog.DriveComboBox1->findData(QDir::rootPath());
    // The root may not be among the listed volumes, in which case this part is skipped.
    if (root >= 0) {
        dialog.DriveComboBox1->setCurrentIndex(root);
        // setCurrentIndex does not emit activated, which Qt emits only for user choices, so the
        // test emits it to reach the dialog's handler.
        emit dialog.DriveComboBox1->activated(root);
        EXPECT_EQ(dialog.SelectedPath(), QDir::rootPath());
    }
}

TEST(DirectoryDialog, OkStoresTheSelectedFolderAndCancelLeavesIt)
{
    QTemporaryDir temp;
    QDir(temp.path()).mkpath("a/b");
    for (TClose how : kEveryClose) {
        QString folder = temp.path() + "/a";
        TFSetDir dialog(Eng(), folder);
        // The selection moves from a to a/b. Only OK copies it back into folder.
        dialog.ShowDirectory(temp.path() + "/a/b");
        Leave(dialog, how);
        EXPECT_EQ(folder, how == TClose::Ok ? temp.path() + "/a/b" : temp.path() + "/a") << CloseName(how);
    }
    // A folder that is gone opens on the nearest one above it.
    QString gone = temp.path() + "/a/missing/deeper";
    TFSetDir dialog(Eng(), gone);
    // Neither "deeper" nor "missing" exists, so the dialog climbs two levels and opens on a.
    EXPECT_EQ(dialog.SelectedPath(), temp.path() + "/a");
}

TEST(InfoDialog, ShowsTheTextLineByLineReadOnly)
{
    // CRLF, LF and a lone CR each end a line, giving four lines.
    TFInfo dialog(Eng(), "first\r\nsecond\nthird\rfourth");
    EXPECT_TRUE(dialog.Memo1->isReadOnly());
    EXPECT_EQ(dialog.Memo1->toPlainText(), "first\nsecond\nthird\nfourth");
    EXPECT_EQ(dialog.Memo1->blockCount(), 4);
    // The information box can be maximized, so long texts can be read in full.
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    dialog.show();
    dialog.showMaximized();
    EXPECT_TRUE(dialog.isMaximized());
    Leave(dialog, TClose::Cancel);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
}

TEST(AboutDialog, VersionText)
{
    const struct {
        const char* project;
        const char* shown;
    } cases[] = {{"1.0.0", "1.0"},       {"2.3.1", "2.3 A"}, {"2.3.26", "2.3 Z"},
                 {"10.12.3", "10.12 C"}, {"4.5", "4.5"},     {"1.2.27", "1.2 27"}};
    for (const auto& c : cases)
        EXPECT_EQ(TAboutBox::VersionText(c.project), c.shown) << c.project;

    TAboutBox about(Eng());
    EXPECT_EQ(about.Version->text(), TAboutBox::VersionText(VARNO_VERSION));
}

TEST(AboutDialog, DoubleClickOnTheNoticeShowsTheBuildDateAndTime)
{
    TAboutBox about(Eng());
    about.show();
    // The window must be active before the double-click, or the click may not reach the label.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&about));
    const QString notice = about.Label4->text();
    EXPECT_TRUE(about.LabelInfo->text().isEmpty());
    QTest::mouseDClick(about.Label4, Qt::LeftButton);
    const QString info = about.LabelInfo->text();
    // A three-letter month, a day padded with a space, the year, a comma and hh:mm:ss.
    EXPECT_TRUE(QRegularExpression(R"(^[A-Z][a-z]{2} [ 123]\d \d{4},\d\d:\d\d:\d\d$)").match(info).hasMatch())
        << info.toStdString();
    EXPECT_EQ(info, TAboutBox::BuildStamp());
    // Only LabelInfo changes; the notice keeps its text.
    EXPECT_EQ(about.Label4->text(), notice);
    Leave(about, TClose::Cancel);
    EXPECT_FALSE(about.isVisible());
}

TEST(DialogHelp, F1AsksForTheDialogsHelpTopic)
{
    QList<int> asked;
    // The handler records every context the dialogs ask for, so each case can check that exactly
    // one request was made.
    SetHelpHandler([&asked](int context) { asked << context; });
    TLogFlags flags;
    uint8_t port = 0;
    TrapValues t;
    M602Values m;
    const struct {
        std::function<std::unique_ptr<QDialog>()> make;
        // M602 asks for 101, logging 102, port 103 and the trap dialog 104. The information box
        // asks for nothing.
        int context;  // 0: no topic
    } cases[] = {
        {[&] { return std::make_unique<TFSetM602>(Eng(), m.configPath, m.workDir, m.userName, m.password); }, 101},
        {[&] { return std::make_unique<TFSetPis>(Eng(), flags); }, 102},
        {[&] { return std::make_unique<TFSetPort>(Eng(), port); }, 103},
        {[&] { return std::make_unique<TFSetTrap>(Eng(), t.textOff, t.textOn, t.subject, t.type, t.address); }, 104},
        {[&] { return std::make_unique<TFInfo>(Eng(), "x"); }, 0},
    };
    for (const auto& c : cases) {
        asked.clear();
        std::unique_ptr<QDialog> dialog = c.make();
        // F1 goes to the focused widget of the modal dialog. ExecWith then rejects it if still
        // visible, so each case ends.
        ExecWith(*dialog, [] {
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            QTest::keyClick(focus, Qt::Key_F1);
        });
        // As a std::vector: Qt 6.4 compares two empty QLists with a null memcmp.
        const std::vector<int> expected = c.context ? std::vector<int>{c.context} : std::vector<int>{};
        EXPECT_EQ(std::vector<int>(asked.begin(), asked.end()), expected) << c.context;
    }
    // Cleared so later tests do not call a handler that appends to asked, which is gone once this
    // test ends.
    SetHelpHandler(nullptr);
}
