#pragma once

namespace varno {

// Rates without a termios speed constant (14400, 56000, 128000, 256000)
// go through the kernel's arbitrary-rate interface (termios2 with BOTHER),
// which USB adapters and most UARTs accept. The rest of the line settings
// is left as it is.

// Sets both directions of the line to `rate` baud. False with errno set
// when the driver refuses.
bool SetArbitraryRate(int fd, unsigned rate);
// The output rate the line runs at, in baud; 0 when it cannot be read.
unsigned ReadLineRate(int fd);

}  // namespace varno
