/*
 * Lets the user pick the serial port from a list of PortCount items, "COM 1" to "COM 4". The
 * position of an item in the list is the caller's zero-based index. The value goes back through
 * the reference only on OK, and only when it lies inside the list. Cancel is the default button.
 */
#include "agent/ui/dialogs/SetPortDialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "agent/ui/Translate.h"

namespace varno {

TFSetPort::TFSetPort(TNLS& nls, uint8_t& portIndex, QWidget* parent)
    : TSettingsDialog(nls, 3300, QStringLiteral("Serial port selection"), HelpTopic, TTranslate::WhenBuilt, parent),
      portIndex_(portIndex)
{
    auto* label = new QLabel(QStringLiteral("Port:"), this);
    SetTag(label, 3301);
    ComboBox1 = new QComboBox(this);
    // Item i is labelled "COM i+1". A stored index of 2 therefore selects "COM 3", and an index of
    // 4 or more selects no item.
    for (int i = 1; i <= PortCount; ++i)
        ComboBox1->addItem(QStringLiteral("COM %1").arg(i));
    // An index the list does not have selects nothing.
    ComboBox1->setCurrentIndex(portIndex < PortCount ? portIndex : -1);
    label->setBuddy(ComboBox1);

    BitBtn1 = MakeOkButton();
    // OK gives up the default role and Cancel takes it, so that Enter rejects the dialog.
    BitBtn1->setDefault(false);
    BitBtn2 = MakeCancelButton(QStringLiteral("Cancel"));
    BitBtn2->setDefault(true);

    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(ComboBox1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(buttons);
    ComboBox1->setFocus();
    // Room for the caption in every language.
    setMinimumWidth(320);

    Translate();
}

bool TFSetPort::StoreValues()
{
    // currentIndex is -1 when no item is selected. The range test then leaves the caller's index
    // unchanged.
    const int index = ComboBox1->currentIndex();
    if (index >= 0 && index < PortCount)
        portIndex_ = static_cast<uint8_t>(index);
    return true;
}

}  // namespace varno
