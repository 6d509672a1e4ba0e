/*
 * Builds a modal dialog that shows the caller's log flags as six check boxes in two columns, one
 * headed by the serial line and one by TCP/IP. The constructor reads each flag once into its box.
 * Nothing is written back while the dialog is open. Only when the base class accepts with OK does
 * StoreValues copy all six boxes into the same TLogFlags object, which the dialog holds by
 * reference. Each widget gets a numeric key, so that Translate, run last, can re-caption the whole
 * form from the language file.
 */
#include "agent/ui/dialogs/SetPisDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "agent/ui/Translate.h"

namespace varno {
namespace {

// Parents the box to the dialog, so the dialog owns and deletes it. Tags it so that translation
// finds it. The caption passed in is the text the box shows until Translate runs.
QCheckBox* MakeBox(QWidget* dialog, const QString& caption, int tag, bool checked)
{
    auto* box = new QCheckBox(caption, dialog);
    SetTag(box, tag);
    box->setChecked(checked);
    return box;
}

}  // namespace

TFSetPis::TFSetPis(TNLS& nls, TLogFlags& flags, QWidget* parent)
    : TSettingsDialog(nls, 5000, QStringLiteral("Nastavení Logu"), HelpTopic, TTranslate::WhenBuilt, parent),
      flags_(flags)
{
    auto* label1 = new QLabel(QStringLiteral("Sériová komunikace:"), this);
    SetTag(label1, 5001);
    CheckBox1 = MakeBox(this, QStringLiteral("Příjmy dat"), 5002, flags.Com_In);
    CheckBox6 = MakeBox(this, QStringLiteral("Příjmy prázdné"), 5003, flags.Com_PureIn);
    CheckBox2 = MakeBox(this, QStringLiteral("Výstupy dat z TCP/IP"), 5004, flags.Com_Out);
    CheckBox5 = MakeBox(this, QStringLiteral("Výstupy lokálních dat"), 5005, flags.Com_LocOut);
    auto* label2 = new QLabel(QStringLiteral("Komunikace TCP/IP:"), this);
    SetTag(label2, 5006);
    CheckBox3 = MakeBox(this, QStringLiteral("Příjmy"), 5007, flags.TcpIp_In);
    CheckBox4 = MakeBox(this, QStringLiteral("Výstupy"), 5008, flags.TcpIp_Out);
    QPushButton* ok = MakeOkButton();
    QPushButton* cancel = MakeCancelButton(QStringLiteral("Zrušit"));

    // Two columns: the serial line and TCP/IP.
    auto* columns = new QGridLayout;
    columns->addWidget(label1, 0, 0);
    columns->addWidget(CheckBox1, 1, 0);
    columns->addWidget(CheckBox6, 2, 0);
    columns->addWidget(CheckBox2, 3, 0);
    columns->addWidget(CheckBox5, 4, 0);
    columns->addWidget(label2, 0, 1);
    columns->addWidget(CheckBox3, 1, 1);
    columns->addWidget(CheckBox4, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addLayout(buttons);

    // Runs after every tagged widget exists, because translation only reaches the widgets already
    // on the form.
    Translate();
}

// Always returns true, so OK always closes. The pairing of box and flag follows the assignments
// below, not the numbers in the box names: for example, CheckBox6 feeds Com_PureIn.
bool TFSetPis::StoreValues()
{
    flags_.Com_In = CheckBox1->isChecked();
    flags_.Com_PureIn = CheckBox6->isChecked();
    flags_.Com_Out = CheckBox2->isChecked();
    flags_.Com_LocOut = CheckBox5->isChecked();
    flags_.TcpIp_In = CheckBox3->isChecked();
    flags_.TcpIp_Out = CheckBox4->isChecked();
    return true;
}

}  // namespace varno
