/*
 * Edits five values owned by the caller for the local trap mails: the recipient, the address type,
 * the subject, the message when the line fails and the message when it answers again. Each edit
 * accepts TypedLength characters from the keyboard, but a longer stored value is shown whole. On
 * OK, StoreValues cuts each text to its TMail602 limit and writes it back through the references.
 * The address-type list stores each type's letter as item data, with 0 for the dashed "no type"
 * item.
 */
#include "agent/ui/dialogs/SetTrapDialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "agent/nls/Nls.h"
#include "agent/notify/Mail602.h"
#include "agent/ui/Translate.h"

namespace varno {
namespace {

// Tags the label so that Translate replaces its caption.
QLabel* MakeLabel(QWidget* owner, const QString& caption, int tag)
{
    auto* label = new QLabel(caption, owner);
    SetTag(label, tag);
    return label;
}

// The order matters. LimitTyping sets the limit to TypedLength, and SetLimitedText then raises it
// to the text's length before setting the text. In the reverse order, lowering the maximum length
// would cut a longer loaded value down to 100.
QLineEdit* MakeEdit(QWidget* owner, const QString& text)
{
    auto* edit = new QLineEdit(owner);
    TSettingsDialog::LimitTyping(edit, TFSetTrap::TypedLength);
    TSettingsDialog::SetLimitedText(edit, text, TFSetTrap::TypedLength);
    return edit;
}

}  // namespace

TFSetTrap::TFSetTrap(TNLS& nls, QString& textOff, QString& textOn, QString& subject, char& addressType,
                     QString& address, QWidget* parent)
    : TSettingsDialog(nls, 3200, QStringLiteral("Nastavení lokálních TRAPů"), HelpTopic, TTranslate::WhenBuilt, parent),
      textOff_(textOff),
      textOn_(textOn),
      subject_(subject),
      addressType_(addressType),
      address_(address)
{
    auto* group = new QGroupBox(QStringLiteral("Adresát"), this);
    SetTag(group, 3201);
    QLabel* nameLabel = MakeLabel(group, QStringLiteral("Jméno:"), 4004);
    MaskEdit3 = MakeEdit(group, address);
    QLabel* typeLabel = MakeLabel(group, QStringLiteral("Typ adresy:"), 3202);
    ComboBox1 = new QComboBox(group);
    // The names of the types come from one block run of the language file.
    ComboBox1->addItem(QStringLiteral("--------"), 0);
    ComboBox1->addItem(nls.GetBlockText(100), int('I'));
    ComboBox1->addItem(nls.GetBlockText(101), int('Q'));
    ComboBox1->addItem(nls.GetBlockText(102), int('V'));
    ComboBox1->addItem(nls.GetBlockText(103), int('L'));
    ComboBox1->addItem(nls.GetBlockText(199), int('Z'));
    // findData returns -1 for a letter that is not in the list, and that leaves no item selected.
    // A stored 0 selects the dashed item.
    ComboBox1->setCurrentIndex(ComboBox1->findData(static_cast<int>(addressType)));

    // The subject and message rows are parented to the dialog rather than the recipient group, so
    // they sit below the group in the main layout.
    QLabel* subjectLabel = MakeLabel(this, QStringLiteral("Subject:"), 3205);
    MaskEdit4 = MakeEdit(this, subject);
    QLabel* offLabel = MakeLabel(this, QStringLiteral("Chyba komunikace s ústřednou"), 3203);
    MaskEdit2 = MakeEdit(this, textOff);
    QLabel* onLabel = MakeLabel(this, QStringLiteral("Obnova komunikace s ústřednou"), 3204);
    MaskEdit1 = MakeEdit(this, textOn);
    QPushButton* ok = MakeOkButton();
    QPushButton* cancel = MakeCancelButton(QStringLiteral("Zrušit"));

    auto* recipient = new QFormLayout(group);
    recipient->addRow(nameLabel, MaskEdit3);
    recipient->addRow(typeLabel, ComboBox1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(subjectLabel);
    layout->addWidget(MaskEdit4);
    layout->addWidget(offLabel);
    layout->addWidget(MaskEdit2);
    layout->addWidget(onLabel);
    layout->addWidget(MaskEdit1);
    layout->addLayout(buttons);
    setMinimumWidth(420);

    Translate();
}

// An index outside the list gives an empty item data, which converts to 0, the same value as "no
// type".
char TFSetTrap::AddressTypeAt(int index) const { return static_cast<char>(ComboBox1->itemData(index).toInt()); }

bool TFSetTrap::StoreValues()
{
    // Cut never splits a surrogate pair, so the stored text is always whole characters.
    address_ = Cut(MaskEdit3->text(), TMail602::TextLength);
    // With no item selected the stored type stays as it was.
    if (ComboBox1->currentIndex() >= 0)
        addressType_ = AddressTypeAt(ComboBox1->currentIndex());
    subject_ = Cut(MaskEdit4->text(), TMail602::TextLength);
    // The failure message may be longer when it came from the file; it is
    // kept whole rather than lost on an unrelated change.
    textOff_ = Cut(MaskEdit2->text(), TMail602::TrapTextOffLength);
    textOn_ = Cut(MaskEdit1->text(), TMail602::TextLength);
    return true;
}

}  // namespace varno
