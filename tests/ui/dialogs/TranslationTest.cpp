// Every dialog in every language: each control with a Tag shows the language
// file's text where the file has its key, and a control with Tag 0 keeps its
// text whatever the language.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>

#include "DialogTestSupport.h"
#include "agent/service/ServiceDialogLogic.h"
#include "agent/ui/dialogs/AboutBox.h"
#include "agent/ui/dialogs/InfoDialog.h"
#include "agent/ui/dialogs/SetDirDialog.h"
#include "agent/ui/dialogs/SetM602Dialog.h"
#include "agent/ui/dialogs/SetPisDialog.h"
#include "agent/ui/dialogs/SetPortDialog.h"
#include "agent/ui/dialogs/SetServDialog.h"
#include "agent/ui/dialogs/SetTrapDialog.h"
#include "agent/ui/dialogs/SetUctDialog.h"
#include "tests/service/OfflineSystemd.h"

using namespace varno;
using namespace varno::test;

namespace {

// The values every dialog edits, and what the service dialog works on.
struct Values {
    TLogFlags flags;
    uint8_t port = 1;
    QString textOff = "down", textOn = "up", subject = "trap", address = "ops";
    char addressType = 'I';
    QString configPath = "/etc/m602.ini", workDir = "/tmp", userName = "agent", password = "secret";
    QString directory = "/tmp";
    QString uctFile = "DATA.NEW";
    bool sendUct = true, readUct = true;
    RecordingPrompt prompt;
    std::unique_ptr<OfflineSystemd> systemd;
    std::unique_ptr<TAutoStart> autoStart;
    std::unique_ptr<TServiceDialogLogic> logic;

    TServiceDialogLogic& serviceLogic()
    {
        if (!logic) {
            systemd = std::make_unique<OfflineSystemd>();
            autoStart = std::make_unique<TAutoStart>(systemd->program, systemd->root);
            logic = std::make_unique<TServiceDialogLogic>(systemd->control, *autoStart);
        }
        return *logic;
    }
};

struct DialogKind {
    const char* name;
    bool onActivation;  // else translated when built
    std::function<std::unique_ptr<QDialog>(TNLS&, Values&)> make;
};

const std::vector<DialogKind>& Kinds()
{
    static const std::vector<DialogKind> kinds{
        {"TAboutBox", true, [](TNLS& n, Values&) { return std::make_unique<TAboutBox>(n); }},
        {"TFSetM602", true,
         [](TNLS& n, Values& v) {
             return std::make_unique<TFSetM602>(n, v.configPath, v.workDir, v.userName, v.password);
         }},
        {"TFSetDir", false, [](TNLS& n, Values& v) { return std::make_unique<TFSetDir>(n, v.directory); }},
        {"TFSetPort", false, [](TNLS& n, Values& v) { return std::make_unique<TFSetPort>(n, v.port); }},
        {"TFSetTrap", false,
         [](TNLS& n, Values& v) {
             return std::make_unique<TFSetTrap>(n, v.textOff, v.textOn, v.subject, v.addressType, v.address);
         }},
        {"TFSetPis", false, [](TNLS& n, Values& v) { return std::make_unique<TFSetPis>(n, v.flags); }},
        {"TFInfo", false, [](TNLS& n, Values&) { return std::make_unique<TFInfo>(n, "line 1\nline 2"); }},
        {"TFSetUct", false,
         [](TNLS& n, Values& v) {
             return std::make_unique<TFSetUct>(n, v.prompt, VARNO_BIN_DIR, v.uctFile, v.sendUct, v.readUct);
         }},
        {"TFSetServ", true, [](TNLS& n, Values& v) { return std::make_unique<TFSetServ>(n, v.serviceLogic()); }},
    };
    return kinds;
}

bool IsExactly(const QObject* object, const char* className)
{
    return qstrcmp(object->metaObject()->className(), className) == 0;
}

QString Caption(const QWidget* control)
{
    if (auto* label = qobject_cast<const QLabel*>(control))
        return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(control))
        return button->text();
    if (auto* group = qobject_cast<const QGroupBox*>(control))
        return group->title();
    return QString();
}

bool TakesText(const QWidget* control)
{
    return IsExactly(control, "QLabel") || IsExactly(control, "QPushButton") || IsExactly(control, "QCheckBox") ||
           IsExactly(control, "QGroupBox");
}

// Every text that a Tag keys, compared with the file: the caption, the
// tagged controls and the pages of a tab widget. Returns how many texts the
// file gave.
int ExpectTranslated(QDialog& dialog, const QString& code, const char* name)
{
    const TIniFile file = LanguageFile(code);
    const QString missing = QStringLiteral("\x01missing");
    auto expectKey = [&](int key, const QString& shown, const QString& what) {
        const QString value = file.ReadString("Common", QString::number(key), missing);
        if (value == missing)
            return 0;
        EXPECT_EQ(shown.toStdString(), value.toStdString())
            << name << " in " << code.toStdString() << ": " << what.toStdString() << ", key " << key;
        return 1;
    };
    int found = expectKey(Tag(&dialog), dialog.windowTitle(), "caption");
    for (QWidget* control : dialog.findChildren<QWidget*>()) {
        if (Tag(control) != 0 && TakesText(control))
            found += expectKey(Tag(control), Caption(control), control->metaObject()->className());
        if (auto* pages = qobject_cast<QTabWidget*>(control))
            for (int j = 0; j < pages->count(); ++j)
                found += expectKey(Tag(pages) + j, pages->tabText(j), QStringLiteral("page %1").arg(j));
    }
    return found;
}

// The captions of the controls that keep their texts, in their order.
QStringList UntaggedCaptions(QDialog& dialog)
{
    QStringList captions;
    for (QWidget* control : dialog.findChildren<QWidget*>())
        if (Tag(control) == 0)
            captions << QString(control->metaObject()->className()) + ":" + Caption(control);
    return captions;
}

// Makes the dialog the active window, coming from another one as it does
// when it is opened from the main window.
void Activate(QDialog& dialog)
{
    static QWidget* mainWindow = new QWidget;
    mainWindow->show();
    mainWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(mainWindow));
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
}

}  // namespace

TEST(DialogTranslation, EveryTaggedControlTakesTheLanguageFilesText)
{
    EnsureWidgetApplication();
    for (const DialogKind& kind : Kinds()) {
        Values values;
        std::map<QString, QStringList> untagged;
        // A dialog translated on activation is built once and takes each
        // language the next time it becomes active, as after a switch.
        TNLS switching(QStringLiteral(VARNO_BIN_DIR));
        std::unique_ptr<QDialog> once;
        for (const QString& code : Languages()) {
            std::unique_ptr<QDialog> built;
            QDialog* dialog;
            if (kind.onActivation) {
                switching.SetLanguage(code);
                switching.CloseLanguageFile();
                if (!once)
                    once = kind.make(switching, values);
                dialog = once.get();
                dialog->hide();
                Activate(*dialog);
            } else {
                built = kind.make(Texts(code), values);
                dialog = built.get();
            }
            EXPECT_GE(ExpectTranslated(*dialog, code, kind.name), 2) << kind.name << " " << code.toStdString();
            untagged[code] = UntaggedCaptions(*dialog);
            dialog->hide();
        }
        EXPECT_EQ(untagged["Cz"], untagged["De"]) << kind.name;
        EXPECT_EQ(untagged["Cz"], untagged["Eng"]) << kind.name;
    }
}

TEST(DialogTranslation, ActivationDialogsKeepTheirDesignedTextsUntilActivated)
{
    // The about box is built at start-up, before any language is chosen.
    EnsureWidgetApplication();
    TAboutBox about(Texts("Eng"));
    EXPECT_EQ(about.windowTitle(), "O aplikaci");
    Activate(about);
    EXPECT_EQ(about.windowTitle(), LanguageFile("Eng").ReadString("Common", "1000", ""));
}
