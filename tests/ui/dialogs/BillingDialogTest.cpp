// The billing dialog: its check of the file name on OK, the file picked in
// the save dialog, and storing only on OK.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>

#include "DialogTestSupport.h"
#include "agent/ui/dialogs/SetUctDialog.h"
#include "tests/service/OfflineSystemd.h"

using namespace varno;
using namespace varno::test;

namespace {

// The program's folder, the settings and the boxes the dialog showed.
struct Billing {
    // Passed to the dialog as the program's folder; the browse test expects the save dialog to
    // start here, and files directly inside it are stored by name alone.
    QTemporaryDir programDir;
    // These three defaults are the values passed in. After Cancel or the title bar they must be
    // unchanged; after OK they hold what the dialog showed.
    QString uctFile = "DATA.NEW";
    bool sendUct = false;
    bool readUct = true;
    // Collects every message box the dialog asks for, so the tests can count them and compare
    // their texts.
    RecordingPrompt prompt;
    // A fresh dialog in the given language, bound by reference to this struct's settings.
    std::unique_ptr<TFSetUct> open(const QString& code = "Eng")
    {
        return std::make_unique<TFSetUct>(Texts(code), prompt, programDir.path(), uctFile, sendUct, readUct);
    }
};

}  // namespace

TEST(BillingDialog, LoadsTheSettingsAndStoresThemOnlyOnOk)
{
    // A fresh Billing for each way of leaving, so one pass cannot leak its settings into the next.
    const TClose closes[] = {TClose::Ok, TClose::Cancel, TClose::TitleBar};
    for (TClose how : closes) {
        Billing b;
        const QString file = b.programDir.path() + "/billing.txt";
        auto dialog = b.open();
        // CheckBoxUR starts from readUct, CheckBoxIP from sendUct, and EditUR from uctFile.
        EXPECT_TRUE(dialog->CheckBoxUR->isChecked());
        EXPECT_FALSE(dialog->CheckBoxIP->isChecked());
        EXPECT_EQ(dialog->EditUR->text(), "DATA.NEW");
        EXPECT_TRUE(dialog->EditUR->isEnabled());
        // Clearing the download box disables the name edit at once, before any OK.
        dialog->CheckBoxUR->click();
        EXPECT_FALSE(dialog->EditUR->isEnabled());
        dialog->CheckBoxIP->click();
        dialog->EditUR->setText(file);
        // Only OK must write back: readUct false, sendUct true and the new file name. Cancel and
        // the title bar leave all three as loaded.
        Leave(*dialog, how);
        const bool ok = how == TClose::Ok;
        EXPECT_EQ(b.readUct, !ok) << CloseName(how);
        EXPECT_EQ(b.sendUct, ok) << CloseName(how);
        EXPECT_EQ(b.uctFile, ok ? file : "DATA.NEW") << CloseName(how);
        // The file that showed the name can be made is not left behind.
        EXPECT_FALSE(QFile::exists(file));
        EXPECT_TRUE(b.prompt.boxes.isEmpty());
    }
    // Opened with the download off, the name cannot be edited.
    Billing off;
    // Even with the name edit disabled from the start, the name check on OK still runs, as the
    // next test shows for both states.
    off.readUct = false;
    EXPECT_FALSE(off.open()->EditUR->isEnabled());
}

TEST(BillingDialog, AFileThatCannotBeMadeIsRefusedAndTheDialogStaysOpen)
{
    for (const QString& code : Languages()) {
        for (bool download : {true, false}) {
            Billing b;
            b.readUct = download;  // the check runs either way
            auto dialog = b.open(code);
            dialog->show();
            dialog->CheckBoxIP->setChecked(true);
            dialog->EditUR->setText(b.programDir.path() + "/no such folder/billing.txt");
            // Tag 102 is the OK button. Its check refuses a path whose folder does not exist.
            QTest::mouseClick(ButtonWithTag(dialog.get(), 102), Qt::LeftButton);
            ASSERT_EQ(b.prompt.boxes.size(), 1);
            // The expected box pairs text 137 with text 146 of the same language.
            EXPECT_EQ(b.prompt.boxes[0], Texts(code).GetText(137) + "|" + Texts(code).GetText(146));
            // Guards against both sides of the comparison above being empty and matching
            // trivially.
            EXPECT_FALSE(Texts(code).GetText(146).isEmpty());
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_EQ(b.uctFile, "DATA.NEW");
            EXPECT_FALSE(b.sendUct);
            EXPECT_EQ(b.readUct, download);
            // Checking the name must not create the missing folder.
            EXPECT_FALSE(QDir(b.programDir.path() + "/no such folder").exists());

            // Put right, the same dialog then takes it.
            dialog->EditUR->setText(b.programDir.path() + "/billing.txt");
            QTest::mouseClick(ButtonWithTag(dialog.get(), 102), Qt::LeftButton);
            EXPECT_FALSE(dialog->isVisible());
            EXPECT_EQ(dialog->result(), QDialog::Accepted);
            EXPECT_EQ(b.uctFile, b.programDir.path() + "/billing.txt");
            EXPECT_TRUE(b.sendUct);
            // Still one box: the accepted name raises no further message.
            EXPECT_EQ(b.prompt.boxes.size(), 1);
        }
    }
}

TEST(BillingDialog, AnExistingBillingFileIsKept)
{
    Billing b;
    const QString file = b.programDir.path() + "/DATA.OLD";
    QFile records(file);
    ASSERT_TRUE(records.open(QIODevice::WriteOnly));
    records.write("record 1\r\n");
    records.close();
    auto dialog = b.open();
    dialog->EditUR->setText(file);
    Leave(*dialog, TClose::Ok);
    EXPECT_EQ(b.uctFile, file);
    ASSERT_TRUE(records.open(QIODevice::ReadOnly));
    // Checking an existing file on OK must not truncate or rewrite its records.
    EXPECT_EQ(records.readAll(), "record 1\r\n");
}

TEST(BillingDialog, APickedFileInTheProgramsFolderIsNamedAlone)
{
    const struct {
        const char* picked;
        const char* programDir;
        const char* stored;
    } cases[] = {
        {"/opt/varno/DATA.NEW", "/opt/varno", "DATA.NEW"},
        {"/opt/varno/DATA.NEW", "/opt/varno/", "DATA.NEW"},
        {"/opt/varno/uct/DATA.NEW", "/opt/varno", "/opt/varno/uct/DATA.NEW"},
        {"/opt/Varno/DATA.NEW", "/opt/varno", "/opt/Varno/DATA.NEW"},  // compared exactly
        {"/var/lib/DATA.NEW", "/opt/varno", "/var/lib/DATA.NEW"},
    };
    // The program folder is stripped only when the file lies directly in it, with or without a
    // trailing slash. A subfolder, a folder differing only in case or another folder keeps the
    // full path.
    for (const auto& c : cases)
        EXPECT_EQ(TFSetUct::PickedFileName(c.picked, c.programDir), c.stored) << c.picked << " in " << c.programDir;
}

TEST(BillingDialog, TheBrowseButtonPutsThePickedFileIntoTheEdit)
{
    Billing b;
    QTemporaryDir elsewhere;
    const struct {
        QString picked;
        QString shown;
    } cases[] = {{b.programDir.path() + "/picked.txt", "picked.txt"},
                 {elsewhere.path() + "/other.txt", elsewhere.path() + "/other.txt"}};
    for (const auto& c : cases) {
        auto dialog = b.open();
        dialog->show();
        QString startFolder;
        // Registered before the click, because the click blocks inside the save dialog's modal
        // loop until the answer closes it.
        WhenModalOpens<QFileDialog>([&](QFileDialog* save) {
            startFolder = save->directory().absolutePath();
            // Typed into the name field, as selectFile leaves a focused field alone.
            auto* name = save->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            name->setText(c.picked);
            static_cast<QDialog*>(save)->accept();  // as its Save button does
        });
        QTest::mouseClick(dialog->Button1, Qt::LeftButton);
        EXPECT_EQ(startFolder, b.programDir.path());
        // Same rule as PickedFileName: picked.txt in the program folder shows alone, while the
        // file elsewhere shows its full path.
        EXPECT_EQ(dialog->EditUR->text(), c.shown);
    }
}
