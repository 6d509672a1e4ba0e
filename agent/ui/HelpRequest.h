#pragma once
#include <functional>

namespace varno {

// How a dialog asks for its help topic (F1): the main window connects this
// to its help window. Without a handler nothing is shown.
using THelpHandler = std::function<void(int context)>;
void SetHelpHandler(THelpHandler handler);
void ShowHelpTopic(int context);

}  // namespace varno
