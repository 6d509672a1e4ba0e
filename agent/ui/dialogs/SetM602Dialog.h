#pragma once
#include "agent/ui/dialogs/SettingsDialog.h"

class QLineEdit;
class QPushButton;

namespace varno {

// The mail gateway's settings: its configuration file, its working folder,
// and the user and password it logs in with.
class TFSetM602 : public TSettingsDialog {
    Q_OBJECT
public:
    static constexpr int HelpTopic = 101;

    TFSetM602(TNLS& nls, QString& configPath, QString& workDir, QString& userName, QString& password,
              QWidget* parent = nullptr);

    QLineEdit* MaskEdit1;  // configuration file
    QLineEdit* MaskEdit2;  // working folder
    QLineEdit* MaskEdit3;  // user name
    QLineEdit* MaskEdit4;  // password
    QPushButton* BitBtn3;  // folder choice for MaskEdit1
    QPushButton* BitBtn4;  // folder choice for MaskEdit2

protected:
    bool StoreValues() override;

private:
    // The folder dialog on the edit's text; its choice goes back into it.
    void ChooseFolder(QLineEdit* edit);

    QString& configPath_;
    QString& workDir_;
    QString& userName_;
    QString& password_;
};

}  // namespace varno
