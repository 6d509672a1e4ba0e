/*
 * Edits the billing settings, which are held by reference: whether records are downloaded, the
 * file they go to, and whether they are passed on. The file edit is enabled only while the
 * download box is checked. The browse button opens a save dialog on the program's folder and
 * writes the chosen name back in its short form when it can. On OK, StoreValues refuses a name
 * that TBilling::CanCreate rejects, shows an error box, and returns false, which keeps the dialog
 * open with nothing stored. The dialog has help context 0, so F1 shows no topic.
 */
#include "agent/ui/dialogs/SetUctDialog.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "agent/core/UserPrompt.h"
#include "agent/nls/Nls.h"
#include "agent/pbx/Billing.h"
#include "agent/ui/Translate.h"

namespace varno {

TFSetUct::TFSetUct(TNLS& nls, TUserPrompt& prompt, const QString& programDir, QString& uctFile, bool& sendUct,
                   bool& readUct, QWidget* parent)
    : TSettingsDialog(nls, 3100, QStringLiteral("Nastavení účtování"), 0, TTranslate::WhenBuilt, parent),
      prompt_(prompt),
      programDir_(programDir),
      uctFile_(uctFile),
      sendUct_(sendUct),
      readUct_(readUct)
{
    CheckBoxUR = new QCheckBox(QStringLiteral("Stahovat účtovací data"), this);
    SetTag(CheckBoxUR, 3101);
    auto* fileLabel = new QLabel(QStringLiteral("Účtovací soubor:"), this);
    SetTag(fileLabel, 3102);
    EditUR = new QLineEdit(this);
    Button1 = new QPushButton(QStringLiteral("Vyhledat"), this);
    SetTag(Button1, 103);
    // Keeps Enter in the file edit going to the default OK instead of opening the file dialog.
    Button1->setAutoDefault(false);
    CheckBoxIP = new QCheckBox(QStringLiteral("Předávat účtovací data na IP"), this);
    SetTag(CheckBoxIP, 3103);
    QPushButton* ok = MakeOkButton();
    QPushButton* cancel = MakeCancelButton(QStringLiteral("Cancel"));

    CheckBoxUR->setChecked(readUct);
    CheckBoxIP->setChecked(sendUct);
    EditUR->setText(uctFile);
    // Needed because toggled fires only on later changes, not for the initial state set above.
    EditUR->setEnabled(readUct);
    connect(CheckBoxUR, &QCheckBox::toggled, EditUR, &QLineEdit::setEnabled);
    connect(Button1, &QPushButton::clicked, this, &TFSetUct::Button1Click);

    auto* file = new QHBoxLayout;
    file->addWidget(EditUR, 1);
    file->addWidget(Button1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(CheckBoxUR);
    layout->addWidget(fileLabel);
    layout->addLayout(file);
    layout->addWidget(CheckBoxIP);
    layout->addLayout(buttons);
    setMinimumWidth(400);

    Translate();
}

// cleanPath makes "/opt/varno/" and "/opt/varno" compare equal. With programDir "/opt/varno", a
// pick of "/opt/varno/uct.txt" gives "uct.txt", while "/home/u/uct.txt" is kept as its full path.
QString TFSetUct::PickedFileName(const QString& picked, const QString& programDir)
{
    const QFileInfo file(picked);
    if (QDir::cleanPath(file.absolutePath()) == QDir::cleanPath(programDir))
        return file.fileName();
    return file.absoluteFilePath();
}

void TFSetUct::Button1Click()
{
    QFileDialog save(this);
    save.setAcceptMode(QFileDialog::AcceptSave);
    save.setFileMode(QFileDialog::AnyFile);
    // Appending to an existing billing file is the normal choice.
    save.setOption(QFileDialog::DontConfirmOverwrite);
    save.setDirectory(programDir_);
    save.selectFile(EditUR->text());
    // A cancelled dialog, or one with no selection, leaves the edit as it was.
    if (save.exec() != QDialog::Accepted || save.selectedFiles().isEmpty())
        return;
    EditUR->setText(PickedFileName(save.selectedFiles().constFirst(), programDir_));
}

bool TFSetUct::StoreValues()
{
    // Checked even when the download is off, so that switching it on later
    // cannot meet a name that was never possible.
    if (!TBilling::CanCreate(EditUR->text())) {
        prompt_.MessageBox(nls_.GetText(146), nls_.GetText(137), TUserPrompt::Icon::Error);
        return false;
    }
    // The values are written only after the check passes, so a refused name stores none of the
    // three.
    sendUct_ = CheckBoxIP->isChecked();
    readUct_ = CheckBoxUR->isChecked();
    uctFile_ = EditUR->text();
    return true;
}

}  // namespace varno
