#pragma once
#include <cstdint>

#include "agent/ui/dialogs/SettingsDialog.h"

class QComboBox;
class QPushButton;

namespace varno {

// The choice of the serial port: an index 0-3 that the caller maps to its
// port. Cancel is the default button, so Enter alone changes nothing.
class TFSetPort : public TSettingsDialog {
    Q_OBJECT
public:
    static constexpr int HelpTopic = 103;
    static constexpr int PortCount = 4;

    TFSetPort(TNLS& nls, uint8_t& portIndex, QWidget* parent = nullptr);

    QComboBox* ComboBox1;
    QPushButton* BitBtn1;  // OK
    QPushButton* BitBtn2;  // Cancel

protected:
    bool StoreValues() override;

private:
    uint8_t& portIndex_;
};

}  // namespace varno
