/*
 * Provides the common base of the settings dialogs. The constructor tags, titles and makes the
 * dialog modal. Static helpers cut texts and limit typing in edits. The standard buttons close the
 * dialog through accept and reject. Every close passes through done, which lets a subclass's
 * StoreValues commit or veto an accept. event re-translates the dialog on each activation when
 * asked to, and keyPressEvent maps a bare F1 to the dialog's help topic.
 */
#include "agent/ui/dialogs/SettingsDialog.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "agent/ui/HelpRequest.h"
#include "agent/ui/Translate.h"

namespace varno {

TSettingsDialog::TSettingsDialog(TNLS& nls, int tag, const QString& caption, int helpContext, TTranslate moment,
                                 QWidget* parent)
    : QDialog(parent), nls_(nls), helpContext_(helpContext), moment_(moment)
{
    SetTag(this, tag);
    setWindowTitle(caption);
    setModal(true);
}

QString TSettingsDialog::Cut(const QString& text, int length)
{
    // For example, with length 3 and a text whose 3rd and 4th units form one surrogate pair,
    // left(3) ends on the high half, and chop leaves 2 units. A length of 0 gives an empty text,
    // which the isEmpty test guards.
    if (text.size() <= length)
        return text;
    QString cut = text.left(length);
    if (!cut.isEmpty() && cut.back().isHighSurrogate())
        cut.chop(1);
    return cut;
}

void TSettingsDialog::LimitTyping(QLineEdit* edit, int length)
{
    // Example with length 100 and a loaded text of 120 characters: after one deletion the limit
    // becomes 119, and each further deletion lowers it, down to 100, where it stays. textEdited
    // fires only for the user's edits, so setText never moves the limit.
    edit->setMaxLength(length);
    // A limit below the text would cut it; one at the text's length lets the
    // user shorten an over-long value but not lengthen it.
    connect(edit, &QLineEdit::textEdited, edit,
            [edit, length] { edit->setMaxLength(qMax(length, static_cast<int>(edit->text().size()))); });
}

void TSettingsDialog::SetLimitedText(QLineEdit* edit, const QString& text, int length)
{
    // The limit is raised before setText, because setText is cut at the current maximum length.
    edit->setMaxLength(qMax(length, static_cast<int>(text.size())));
    edit->setText(text);
}

void TSettingsDialog::Translate() { ApplyToForm(this, nls_, true); }

QPushButton* TSettingsDialog::MakeOkButton()
{
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    SetTag(ok, 102);
    // Default, so that Enter in any control accepts, unless a dialog moves the default to another
    // button.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    return ok;
}

QPushButton* TSettingsDialog::MakeCancelButton(const QString& caption)
{
    auto* cancel = new QPushButton(caption, this);
    SetTag(cancel, 100);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    return cancel;
}

// accept, reject, Escape and the title bar all arrive here. Only an accepted close calls
// StoreValues, and false returns without closing.
void TSettingsDialog::done(int result)
{
    if (result == QDialog::Accepted && !StoreValues())
        return;
    QDialog::done(result);
}

bool TSettingsDialog::event(QEvent* event)
{
    // Re-translates on every activation for OnActivation dialogs, then lets QDialog handle the
    // event as usual.
    if (event->type() == QEvent::WindowActivate && moment_ == TTranslate::OnActivation)
        Translate();
    return QDialog::event(event);
}

void TSettingsDialog::keyPressEvent(QKeyEvent* event)
{
    // F1 with any modifier, or with help context 0, falls through to the normal key handling.
    if (event->key() == Qt::Key_F1 && event->modifiers() == Qt::NoModifier && helpContext_ != 0) {
        ShowHelpTopic(helpContext_);
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace varno
