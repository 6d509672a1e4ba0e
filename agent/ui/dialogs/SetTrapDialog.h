#pragma once
#include "agent/ui/dialogs/SettingsDialog.h"

class QComboBox;
class QLineEdit;

namespace varno {

// The local traps: who gets the mail when the PBX line fails or answers
// again, the address type, the subject and the two messages.
class TFSetTrap : public TSettingsDialog {
    Q_OBJECT
public:
    static constexpr int HelpTopic = 104;
    // What the edits accept from the keyboard.
    static constexpr int TypedLength = 100;

    TFSetTrap(TNLS& nls, QString& textOff, QString& textOn, QString& subject, char& addressType, QString& address,
              QWidget* parent = nullptr);

    // The address type of a list item (0: no type).
    char AddressTypeAt(int index) const;

    QLineEdit* MaskEdit3;  // recipient
    QComboBox* ComboBox1;  // address type
    QLineEdit* MaskEdit4;  // subject
    QLineEdit* MaskEdit2;  // message when the line fails
    QLineEdit* MaskEdit1;  // message when the line answers again

protected:
    bool StoreValues() override;

private:
    QString& textOff_;
    QString& textOn_;
    QString& subject_;
    char& addressType_;
    QString& address_;
};

}  // namespace varno
