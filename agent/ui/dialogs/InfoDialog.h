#pragma once
#include "agent/ui/dialogs/SettingsDialog.h"

class QPlainTextEdit;

namespace varno {

// A text shown whole, one line per line break (a log line's full text).
class TFInfo : public TSettingsDialog {
    Q_OBJECT
public:
    TFInfo(TNLS& nls, const QString& text, QWidget* parent = nullptr);

    QPlainTextEdit* Memo1;
};

}  // namespace varno
