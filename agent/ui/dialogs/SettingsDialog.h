#pragma once
#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

namespace varno {

class TNLS;

// What every settings and information dialog shares: its key in the language
// file, F1 for its help topic, translation when it is built or each time it
// becomes the active window, and storing its values back only when it is
// closed with OK (so the title bar and Cancel change nothing).
class TSettingsDialog : public QDialog {
    Q_OBJECT
public:
    enum class TTranslate { WhenBuilt, OnActivation };

    int HelpContext() const { return helpContext_; }

    // Cuts a text to a field of length characters, never leaving half a
    // surrogate pair.
    static QString Cut(const QString& text, int length);
    // Typing into the edit stops at length characters; a longer text put in
    // by the program is shown whole, and can then only get shorter.
    static void LimitTyping(QLineEdit* edit, int length);
    static void SetLimitedText(QLineEdit* edit, const QString& text, int length);

protected:
    // tag: the dialog's caption key; helpContext 0: no help topic.
    TSettingsDialog(TNLS& nls, int tag, const QString& caption, int helpContext, TTranslate moment, QWidget* parent);

    // Translates the dialog from the language file; a dialog translated when
    // built calls it at the end of its constructor.
    void Translate();
    // The standard buttons, direct children of the dialog so that they are
    // translated: OK (key 102) accepts, Cancel (key 100) rejects.
    QPushButton* MakeOkButton();
    QPushButton* MakeCancelButton(const QString& caption);

    // Copies the controls into the caller's values. false keeps the dialog
    // open with nothing stored.
    virtual bool StoreValues() { return true; }

    void done(int result) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    TNLS& nls_;

private:
    int helpContext_;
    TTranslate moment_;
};

}  // namespace varno
