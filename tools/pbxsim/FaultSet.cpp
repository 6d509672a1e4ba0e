/*
 * Names, parses and describes faults, and keeps the set of faults in force for the simulated PBX.
 * Apply walks every stored fault whose kinds cover a request's kind and merges its effect into one
 * FaultEffects. It then counts down the faults that were given a count and drops those that are
 * used up. CutLength and Describe turn those effects into the number of frame bytes that go out
 * and into a log text.
 */
#include "tools/pbxsim/FaultSet.h"

#include "tools/pbxsim/ByteText.h"

#include <algorithm>
#include <array>

namespace varno::pbxsim {
namespace {

// The order must match FaultType's: a name's index is its enum value, both when naming and when
// parsing.
constexpr std::array<std::string_view, 9> kTypeNames = {"silent", "delay", "twice", "crc",   "e0",
                                                        "e0only", "noise", "cut",   "hangup"};

}  // namespace

// There is no range check, so type must be one of the nine enumerators.
std::string_view FaultTypeName(FaultType type) { return kTypeNames[static_cast<int>(type)]; }

std::optional<FaultType> ParseFaultType(std::string_view word)
{
    for (size_t i = 0; i < kTypeNames.size(); ++i)
        if (kTypeNames[i] == word)
            return static_cast<FaultType>(i);
    return std::nullopt;
}

std::string DescribeKinds(KindSet kinds)
{
    // Only the AllKinds bits are checked, so a set that holds them all is "all" whatever else it
    // holds.
    if ((kinds & AllKinds) == AllKinds)
        return "all";
    std::string out;
    for (int i = 0; i < RequestKindCount; ++i) {
        // Bit i of the set stands for RequestKind i.
        if (!(kinds & (KindSet(1) << i)))
            continue;
        if (!out.empty())
            out += ',';
        out += KindName(static_cast<RequestKind>(i));
    }
    return out;
}

std::string Fault::Describe() const
{
    std::string out(FaultTypeName(Type));
    if (Type == FaultType::Delay)
        out += " " + std::to_string(DelayMs);
    if (Type == FaultType::Noise)
        for (const uint8_t b : Noise)
            out += " 0x" + HexBytes(&b, 1);
    if (Type == FaultType::Cut && CutBytes > 0)
        out += " " + std::to_string(CutBytes);
    if (Type == FaultType::Hangup)
        out += " " + std::to_string(DownMs);
    if ((Kinds & AllKinds) != AllKinds)
        out += " on " + DescribeKinds(Kinds);
    // A Remaining of -1 means the fault has no count, so no count is shown.
    if (Remaining >= 0)
        out += " count " + std::to_string(Remaining);
    return out;
}

void FaultSet::Add(Fault fault)
{
    // A fault with a count of 0 would act on nothing, so it is not stored.
    if (fault.Remaining != 0)
        faults_.push_back(std::move(fault));
}

size_t FaultSet::Clear(std::optional<FaultType> type, KindSet kinds)
{
    const size_t before = faults_.size();
    // A fault goes only when its kinds lie within kinds. A fault on states alone goes when
    // clearing on states; a fault on every kind stays.
    std::erase_if(faults_, [&](const Fault& f) { return (!type || f.Type == *type) && (f.Kinds & ~kinds) == 0; });
    return before - faults_.size();
}

FaultEffects FaultSet::Apply(RequestKind kind)
{
    FaultEffects effects;
    for (Fault& fault : faults_) {
        if (!(fault.Kinds & KindBit(kind)))
            continue;
        switch (fault.Type) {
        case FaultType::Silent: effects.Silent = true; break;
        case FaultType::Delay: effects.DelayMs += fault.DelayMs; break;
        case FaultType::Twice: effects.Twice = true; break;
        case FaultType::Crc: effects.CorruptCrc = true; break;
        case FaultType::E0: effects.E0Before = true; break;
        case FaultType::E0Only: effects.E0Instead = true; break;
        case FaultType::Noise: effects.Noise.insert(effects.Noise.end(), fault.Noise.begin(), fault.Noise.end()); break;
        case FaultType::Cut:
            effects.Cut = true;
            // A cut with no length sets CutHalf. Among cuts given in bytes the smallest counts:
            // cuts of 10 and 4 give 4.
            if (fault.CutBytes <= 0)
                effects.CutHalf = true;
            else if (effects.CutBytes == 0 || fault.CutBytes < effects.CutBytes)
                effects.CutBytes = fault.CutBytes;
            break;
        // The longest hang-up counts: downs of 500 and 2000 give 2000.
        case FaultType::Hangup: effects.HangupMs = std::max(effects.HangupMs.value_or(0), fault.DownMs); break;
        }
        // A cut's length is left out here; Describe adds it once the frame size is known.
        std::string applied(FaultTypeName(fault.Type));
        if (fault.Type == FaultType::Delay)
            applied += " " + std::to_string(fault.DelayMs);
        if (fault.Type == FaultType::Hangup)
            applied += " " + std::to_string(fault.DownMs);
        effects.Applied.push_back(std::move(applied));
        if (fault.Remaining > 0)
            --fault.Remaining;
    }
    // Removal waits until after the loop, so a fault counted down to zero still acts on this
    // request.
    std::erase_if(faults_, [](const Fault& f) { return f.Remaining == 0; });
    return effects;
}

size_t FaultEffects::CutLength(size_t frameBytes) const
{
    size_t length = frameBytes;
    // Example: a 20-byte frame with CutHalf and CutBytes 4 gives 10, then min gives 4.
    if (CutHalf)
        length = frameBytes / 2;
    if (CutBytes > 0)
        length = std::min(length, size_t(CutBytes));
    // The clamp keeps at least one byte and, for frames over one byte, fewer than the whole frame.
    return std::clamp<size_t>(length, 1, frameBytes > 1 ? frameBytes - 1 : 1);
}

std::string FaultEffects::Describe(std::optional<size_t> frameBytes) const
{
    std::string out;
    for (const std::string& applied : Applied) {
        if (!out.empty())
            out += ' ';
        out += applied;
        // Every cut fault acted on the same frame: each shows what went out.
        if (applied == FaultTypeName(FaultType::Cut) && frameBytes)
            out += " " + std::to_string(CutLength(*frameBytes));
    }
    return out;
}

std::string FaultSet::Describe() const
{
    if (faults_.empty())
        return "none";
    std::string out;
    for (const Fault& fault : faults_) {
        if (!out.empty())
            out += "; ";
        out += fault.Describe();
    }
    return out;
}

}  // namespace varno::pbxsim
