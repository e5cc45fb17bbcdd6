#pragma once
// The speed a program set on the pseudo-terminal, as the termios of its slave side says.
#include <cstdint>

namespace zel::sim {

// Output speed of the terminal open at fd in bit/s, custom rates included; 0 when unknown.
uint32_t LineSpeedOf(int fd);

}  // namespace zel::sim
