/*
 * Sets SIGPIPE and SIGXFSZ to SIG_IGN through sigaction, with no signals blocked in addition.
 */
#include "platform/signals/QuietSignals.h"

#include <csignal>

namespace varno {

void IgnoreWriteFailureSignals()
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace varno
