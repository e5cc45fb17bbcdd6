#pragma once
// Where the installation values travel on the reader's line, so that a record of the line
// can leave them out. Each rule looks at the part of a frame or packet received so far and
// tells whether the byte that comes next belongs to a secret.
#include <cstdint>
#include <span>

namespace zel::sim {

// frameHead: the reader frame so far (from STX on). True for the access-code digits of the
// program-mode command ("N" 0x9B), as far as the frame's length byte lets them reach.
bool IsAccessCodeByte(std::span<const uint8_t> frameHead);

// packetHead: the boot-mode packet so far (from its code on). True for the code bytes of an
// ID-code packet (0x60) and for its checksum, which is computed from them.
bool IsIdCodeByte(std::span<const uint8_t> packetHead);

}  // namespace zel::sim
