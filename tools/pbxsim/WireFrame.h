#pragma once
#include <cstdint>
#include <vector>

namespace varno::pbxsim {

// The bytes of one packet as they go onto the line: the start marks, the
// length, the sequence number, the payload and the CRC-32, every 0xEE after
// the marks doubled — the very bytes TCommPax::WritePacket writes. With
// corruptCrc the CRC has every bit turned over, so that a receiver drops the
// frame. For the faults that break a frame, which the packet component
// cannot write.
std::vector<uint8_t> WireFrame(uint8_t sequence, const std::vector<uint8_t>& payload, bool corruptCrc);

}  // namespace varno::pbxsim
