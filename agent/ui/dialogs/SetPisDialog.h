#pragma once
#include "agent/core/Config.h"
#include "agent/ui/dialogs/SettingsDialog.h"

class QCheckBox;

namespace varno {

// Which conversations go into the log: the six flags of section Log.
class TFSetPis : public TSettingsDialog {
    Q_OBJECT
public:
    static constexpr int HelpTopic = 102;

    TFSetPis(TNLS& nls, TLogFlags& flags, QWidget* parent = nullptr);

    QCheckBox* CheckBox1;  // Com_In
    QCheckBox* CheckBox6;  // Com_PureIn
    QCheckBox* CheckBox2;  // Com_Out
    QCheckBox* CheckBox5;  // Com_LocOut
    QCheckBox* CheckBox3;  // TCP/IP_In
    QCheckBox* CheckBox4;  // TCP/IP_Out

protected:
    bool StoreValues() override;

private:
    TLogFlags& flags_;
};

}  // namespace varno
