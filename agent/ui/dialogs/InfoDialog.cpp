/*
 * Shows a given text read-only in a resizable dialog, with a cancel button in a bottom panel, and
 * translates the dialog at the end of construction.
 */
#include "agent/ui/dialogs/InfoDialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "agent/ui/Translate.h"

namespace varno {

TFInfo::TFInfo(TNLS& nls, const QString& text, QWidget* parent)
    : TSettingsDialog(nls, 2000, QStringLiteral("Info"), 0, TTranslate::WhenBuilt, parent)
{
    // A maximise box is added so that long lines can be shown in full.
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    // CR LF, CR and LF all end a line.
    QString lines = text;
    // CR LF must be replaced first; otherwise each CR LF would become two line breaks.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    Memo1->setPlainText(lines);

    auto* panel = new QFrame(this);
    auto* cancel = new QPushButton(QStringLiteral("Zrušit"), panel);
    // Tag 100 is the button's translation key; the memo has none, so its text is never touched.
    SetTag(cancel, 100);
    cancel->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* bottom = new QHBoxLayout(panel);
    bottom->addStretch();
    bottom->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Memo1, 1);
    layout->addWidget(panel);
    resize(480, 320);

    // Translation runs last, once every tagged control exists.
    Translate();
}

}  // namespace varno
