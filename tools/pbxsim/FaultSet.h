#pragma once
#include "tools/pbxsim/RequestKind.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varno::pbxsim {

// The ways the simulated PBX can misbehave when it answers.
enum class FaultType : uint8_t {
    Silent,  // no answer at all
    Delay,   // the answer comes late
    Twice,   // the answer is sent twice
    Crc,     // the answer's CRC is wrong
    E0,      // the byte 0xE0 goes out before the answer
    E0Only,  // the byte 0xE0 goes out instead of the answer
    Noise,   // stray bytes go out before the answer
    Cut,     // the answer's frame breaks off part way
    Hangup,  // the line hangs up instead of the answer
};

std::string_view FaultTypeName(FaultType type);  // "silent", "delay", ...
std::optional<FaultType> ParseFaultType(std::string_view word);

struct Fault {
    FaultType Type = FaultType::Silent;
    KindSet Kinds = AllKinds;    // the request kinds it acts on
    long Remaining = -1;         // requests it still acts on; -1 until cleared
    int DelayMs = 0;             // Delay
    std::vector<uint8_t> Noise;  // Noise
    long CutBytes = 0;           // Cut: bytes of the frame that go out; 0: half of it
    int DownMs = 1000;           // Hangup: how long the line stays down

    // The fault in the form of its statement ("delay 500 on states count 2").
    std::string Describe() const;
};

// What the faults make of one answer.
struct FaultEffects {
    bool Silent = false;
    int DelayMs = 0;
    bool Twice = false;
    bool CorruptCrc = false;
    bool E0Before = false;
    bool E0Instead = false;
    std::vector<uint8_t> Noise;
    bool Cut = false;
    long CutBytes = 0;                 // the shortest cut given in bytes; 0: none given
    bool CutHalf = false;              // a cut without a length: half of the frame
    std::optional<int> HangupMs;       // the line hangs up for this long instead of answering
    std::vector<std::string> Applied;  // one text per fault that acted, for the log

    bool Any() const { return !Applied.empty(); }
    // How much of a frame of frameBytes bytes (on the wire, stuffing
    // included) goes out under the cuts: the shortest of them, at least one
    // byte and always fewer than the whole frame.
    size_t CutLength(size_t frameBytes) const;
    // The faults that acted, as the log shows them; a cut says how many
    // bytes of its frame went out when a frame of frameBytes was written.
    std::string Describe(std::optional<size_t> frameBytes = std::nullopt) const;
};

// The faults in force. Every fault that covers a request's kind acts on it
// and, when it was given a count, uses up one of its requests; a used-up
// fault leaves the set. Delays of several faults add up, the shortest cut
// and the longest hang-up count; silence wins over everything else.
class FaultSet {
public:
    void Add(Fault fault);
    // Removes the faults of that type (every type when none is given) that
    // act on none but the given kinds: clearing "on states" leaves a fault
    // on every kind in force. Returns how many went.
    size_t Clear(std::optional<FaultType> type, KindSet kinds = AllKinds);
    FaultEffects Apply(RequestKind kind);
    bool Empty() const { return faults_.empty(); }
    // The faults in force, "; " between them; "none" when there is none.
    std::string Describe() const;

private:
    std::vector<Fault> faults_;
};

// "all" or the kind names joined by commas.
std::string DescribeKinds(KindSet kinds);

}  // namespace varno::pbxsim
