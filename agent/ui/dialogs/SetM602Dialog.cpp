/*
 * Edits four of the mail gateway's strings, held by reference from the caller: the configuration
 * file and the working folder, each with a folder button that opens TFSetDir, and the user name
 * and password in a group box. Each edit starts from the caller's value, held to its length limit.
 * The caller's strings are written only in StoreValues.
 */
#include "agent/ui/dialogs/SetM602Dialog.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "agent/notify/Mail602.h"
#include "agent/ui/Translate.h"
#include "agent/ui/dialogs/SetDirDialog.h"

namespace varno {
namespace {

QLabel* MakeLabel(QWidget* owner, const QString& caption, int tag)
{
    // The Tag makes the label a key for the translation.
    auto* label = new QLabel(caption, owner);
    SetTag(label, tag);
    return label;
}

QLineEdit* MakeEdit(QWidget* owner, const QString& text, int length)
{
    auto* edit = new QLineEdit(owner);
    // The same limit applies to typing and to the initial text.
    TSettingsDialog::LimitTyping(edit, length);
    TSettingsDialog::SetLimitedText(edit, text, length);
    return edit;
}

}  // namespace

TFSetM602::TFSetM602(TNLS& nls, QString& configPath, QString& workDir, QString& userName, QString& password,
                     QWidget* parent)
    : TSettingsDialog(nls, 4000, QStringLiteral("Nastavení Mail602"), HelpTopic, TTranslate::OnActivation, parent),
      configPath_(configPath),
      workDir_(workDir),
      userName_(userName),
      password_(password)
{
    // One standard folder icon serves both folder buttons.
    const QIcon folder = style()->standardIcon(QStyle::SP_DirIcon);
    QLabel* configLabel = MakeLabel(this, QStringLiteral("Cesta na základní konfigurační soubor:"), 4001);
    MaskEdit1 = MakeEdit(this, configPath, TMail602::PathLength);
    BitBtn3 = new QPushButton(folder, QString(), this);
    // Without autoDefault, Enter in an edit does not press a folder button.
    BitBtn3->setAutoDefault(false);
    QLabel* workLabel = MakeLabel(this, QStringLiteral("Pracovní adresář"), 4002);
    MaskEdit2 = MakeEdit(this, workDir, TMail602::PathLength);
    BitBtn4 = new QPushButton(folder, QString(), this);
    BitBtn4->setAutoDefault(false);

    auto* group = new QGroupBox(QStringLiteral("Uživatel"), this);
    SetTag(group, 4003);
    QLabel* nameLabel = MakeLabel(group, QStringLiteral("Jméno:"), 4004);
    MaskEdit3 = MakeEdit(group, userName, TMail602::PathLength);
    QLabel* passwordLabel = MakeLabel(group, QStringLiteral("Heslo:"), 4005);
    MaskEdit4 = MakeEdit(group, password, TMail602::PasswordLength);
    MaskEdit4->setEchoMode(QLineEdit::Password);
    MaskEdit4->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // '*'

    QPushButton* ok = MakeOkButton();
    QPushButton* cancel = MakeCancelButton(QStringLiteral("Zrušit"));
    // Both folder buttons share ChooseFolder, each passing its own edit.
    connect(BitBtn3, &QPushButton::clicked, this, [this] { ChooseFolder(MaskEdit1); });
    connect(BitBtn4, &QPushButton::clicked, this, [this] { ChooseFolder(MaskEdit2); });

    auto* paths = new QGridLayout;
    // Each caption spans both columns above its row of edit and folder button.
    paths->addWidget(configLabel, 0, 0, 1, 2);
    paths->addWidget(MaskEdit1, 1, 0);
    paths->addWidget(BitBtn3, 1, 1);
    paths->addWidget(workLabel, 2, 0, 1, 2);
    paths->addWidget(MaskEdit2, 3, 0);
    paths->addWidget(BitBtn4, 3, 1);
    auto* user = new QGridLayout(group);
    user->addWidget(nameLabel, 0, 0);
    user->addWidget(MaskEdit3, 0, 1);
    user->addWidget(passwordLabel, 1, 0);
    user->addWidget(MaskEdit4, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(paths);
    layout->addWidget(group);
    layout->addLayout(buttons);
    setMinimumWidth(420);
}

void TFSetM602::ChooseFolder(QLineEdit* edit)
{
    QString folder = edit->text();
    // The dialog works on a copy of the edit's text; cancelling leaves both the copy and the edit
    // unchanged, and the dialog returns a folder, even for the configuration file's edit.
    TFSetDir dialog(nls_, folder, this);
    if (dialog.exec() == QDialog::Accepted)
        SetLimitedText(edit, folder, TMail602::PathLength);
}

bool TFSetM602::StoreValues()
{
    // Each value is cut to its limit as it goes back to the caller.
    configPath_ = Cut(MaskEdit1->text(), TMail602::PathLength);
    workDir_ = Cut(MaskEdit2->text(), TMail602::PathLength);
    userName_ = Cut(MaskEdit3->text(), TMail602::PathLength);
    password_ = Cut(MaskEdit4->text(), TMail602::PasswordLength);
    return true;
}

}  // namespace varno
