#pragma once
#include "agent/core/UserPrompt.h"

namespace varno {

// Message and question boxes of the window program: real modal boxes with no
// owner window, so that they show even while the main window is hidden.
class TWindowPrompt : public TUserPrompt {
public:
    void MessageBox(const QString& text, const QString& caption, Icon icon) override;
    bool AskYesNo(const QString& text, const QString& caption) override;
};

}  // namespace varno
