#include "platform/serial/ArbitraryRate.h"

// The kernel's own termios structures; glibc's <termios.h> must not be
// included beside them.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace varno {

bool SetArbitraryRate(int fd, unsigned rate)
{
    termios2 tio{};
    if (::ioctl(fd, TCGETS2, &tio) != 0)
        return false;
    // BOTHER for output and input alike (the input field IBSHIFT bits up).
    tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ospeed = rate;
    tio.c_ispeed = rate;
    return ::ioctl(fd, TCSETS2, &tio) == 0;
}

unsigned ReadLineRate(int fd)
{
    termios2 tio{};
    if (::ioctl(fd, TCGETS2, &tio) != 0)
        return 0;
    return tio.c_ospeed;
}

}  // namespace varno
