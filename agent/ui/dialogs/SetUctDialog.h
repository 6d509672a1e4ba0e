#pragma once
#include "agent/ui/dialogs/SettingsDialog.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace varno {

class TUserPrompt;

// The billing download: whether records are fetched, the file they are
// appended to, and whether they are passed on to TCP/IP clients.
class TFSetUct : public TSettingsDialog {
    Q_OBJECT
public:
    TFSetUct(TNLS& nls, TUserPrompt& prompt, const QString& programDir, QString& uctFile, bool& sendUct, bool& readUct,
             QWidget* parent = nullptr);

    // What the edit takes for a file picked in the save dialog: the name alone
    // when the file lies in the program's folder, else its full path.
    static QString PickedFileName(const QString& picked, const QString& programDir);

    // The save dialog on the program's folder and the edit's name.
    void Button1Click();

    QCheckBox* CheckBoxUR;
    QLineEdit* EditUR;
    QPushButton* Button1;
    QCheckBox* CheckBoxIP;

protected:
    // A file name that can be neither found nor made is refused with a stop
    // box, and the dialog stays open.
    bool StoreValues() override;

private:
    TUserPrompt& prompt_;
    QString programDir_;
    QString& uctFile_;
    bool& sendUct_;
    bool& readUct_;
};

}  // namespace varno
