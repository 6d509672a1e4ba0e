/*
 * Keeps one process-wide help handler in a function-local static; ShowHelpTopic calls it only when
 * one is set.
 */
#include "agent/ui/HelpRequest.h"

namespace varno {
namespace {
THelpHandler& Handler()
{
    static THelpHandler handler;
    return handler;
}
}  // namespace

void SetHelpHandler(THelpHandler handler) { Handler() = std::move(handler); }

void ShowHelpTopic(int context)
{
    if (Handler())
        Handler()(context);
}

}  // namespace varno
