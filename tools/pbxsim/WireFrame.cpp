/*
 * Builds one packet frame in memory: the two start marks, a two-byte little-endian length, the
 * sequence number, the payload and a CRC-32. Every byte after the marks is doubled when it equals
 * the first start mark.
 */
#include "tools/pbxsim/WireFrame.h"

#include "agent/serial/PacketComm.h"

namespace varno::pbxsim {

std::vector<uint8_t> WireFrame(uint8_t sequence, const std::vector<uint8_t>& payload, bool corruptCrc)
{
    std::vector<uint8_t> frame{TPacketReceiver::StartMark1, TPacketReceiver::StartMark2};
    const auto put = [&frame](uint8_t b) {
        frame.push_back(b);
        // Doubling tells a data byte apart from the start of a frame; the two marks themselves are
        // pushed without it.
        if (b == TPacketReceiver::StartMark1)
            frame.push_back(b);
    };
    // The length counts the sequence byte as well, so a 3-byte payload gives 4, written as 0x04
    // then 0x00.
    const size_t length = payload.size() + 1;
    put(uint8_t(length & 0xFF));
    put(uint8_t((length >> 8) & 0xFF));
    put(sequence);
    // The CRC is seeded with all ones and covers the sequence number and the payload, but not the
    // length.
    uint32_t crc = TPacketComm::Update_CRC32(0xFFFFFFFF, sequence);
    for (const uint8_t b : payload) {
        put(b);
        crc = TPacketComm::Update_CRC32(crc, b);
    }
    crc ^= 0xFFFFFFFF;
    if (corruptCrc)
        crc = ~crc;
    // The CRC goes out lowest byte first, each byte escaped like the rest.
    for (int i = 0; i < 4; ++i)
        put(uint8_t(crc >> (8 * i)));
    return frame;
}

}  // namespace varno::pbxsim
