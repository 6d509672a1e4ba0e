/*
 * Checks FaultSet, which holds simulator faults, each limited to a set of request kinds and
 * optionally to a count. Apply(kind) merges every fault covering that kind into one FaultEffects
 * and uses up one of each counted fault it applied, removing a fault when its count runs out. In
 * the effects, delays add up, the cut length is the shortest of the cuts and the hang-up time is
 * the longest, while Applied and Describe list every applied fault in the order it was added.
 */
#include "tools/pbxsim/FaultSet.h"

#include <gtest/gtest.h>

namespace varno::pbxsim {
namespace {

// A count of -1 is never used up; by default the fault covers every kind.
Fault Make(FaultType type, KindSet kinds = AllKinds, long count = -1, int delayMs = 0)
{
    Fault fault;
    fault.Type = type;
    fault.Kinds = kinds;
    fault.Remaining = count;
    fault.DelayMs = delayMs;
    return fault;
}

TEST(PbxsimFaultSetTest, CountedFaultsActOnTheirKindOnlyAndThenLeave)
{
    FaultSet faults;
    faults.Add(Make(FaultType::Silent, KindBit(RequestKind::States), 2));
    // A request of a kind the fault does not cover leaves the fault's count unchanged.
    EXPECT_FALSE(faults.Apply(RequestKind::Config).Silent) << "another kind uses up nothing";
    EXPECT_TRUE(faults.Apply(RequestKind::States).Silent);
    EXPECT_FALSE(faults.Apply(RequestKind::Config).Any());
    EXPECT_TRUE(faults.Apply(RequestKind::States).Silent);
    EXPECT_FALSE(faults.Apply(RequestKind::States).Any());
    EXPECT_TRUE(faults.Empty());
}

TEST(PbxsimFaultSetTest, FaultsCombineOnOneAnswer)
{
    FaultSet faults;
    faults.Add(Make(FaultType::Delay, AllKinds, -1, 200));
    faults.Add(Make(FaultType::Delay, KindBit(RequestKind::Bill), 1, 300));
    faults.Add(Make(FaultType::Twice, KindBit(RequestKind::Bill)));
    faults.Add(Make(FaultType::Crc, KindBit(RequestKind::Bill), 1));
    Fault noise = Make(FaultType::Noise, KindBit(RequestKind::Bill));
    noise.Noise = {1, 2};
    faults.Add(noise);

    const FaultEffects bill = faults.Apply(RequestKind::Bill);
    // The unlimited 200 ms delay and the counted 300 ms delay add up to 500.
    EXPECT_EQ(bill.DelayMs, 500);
    EXPECT_TRUE(bill.Twice);
    EXPECT_TRUE(bill.CorruptCrc);
    EXPECT_EQ(bill.Noise, (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(bill.Applied, (std::vector<std::string>{"delay 200", "delay 300", "twice", "crc", "noise"}));

    const FaultEffects again = faults.Apply(RequestKind::Bill);
    // The counted delay and the counted CRC fault ran out on the first Apply; the unlimited faults
    // remain.
    EXPECT_EQ(again.DelayMs, 200) << "the counted delay is used up";
    EXPECT_FALSE(again.CorruptCrc);
    EXPECT_TRUE(again.Twice);

    // Only the unlimited delay is still there to clear. The remaining twice and noise faults cover
    // only bill, so a clear limited to config removes neither.
    EXPECT_EQ(faults.Clear(FaultType::Delay), 1u);
    EXPECT_EQ(faults.Clear(std::nullopt, KindBit(RequestKind::Config)), 0u) << "no fault left covers config";
    EXPECT_EQ(faults.Clear(std::nullopt), 2u);
    EXPECT_TRUE(faults.Empty());
}

TEST(PbxsimFaultSetTest, TheShortestCutAndTheLongestHangupCount)
{
    FaultSet faults;
    Fault cut = Make(FaultType::Cut, KindBit(RequestKind::Bill), 1);
    cut.CutBytes = 12;
    faults.Add(cut);
    faults.Add(Make(FaultType::Cut, KindBit(RequestKind::Bill)));  // half of the frame
    Fault hangup = Make(FaultType::Hangup, KindBit(RequestKind::Bill), 1);
    hangup.DownMs = 300;
    faults.Add(hangup);
    hangup.DownMs = 2000;
    hangup.Kinds = AllKinds;
    hangup.Remaining = -1;
    faults.Add(hangup);

    const FaultEffects bill = faults.Apply(RequestKind::Bill);
    EXPECT_TRUE(bill.Cut);
    EXPECT_EQ(bill.HangupMs, 2000);
    // CutLength(18) takes half of 18 (9) over the fixed 12; CutLength(40) takes 12 over half (20).
    EXPECT_EQ(bill.CutLength(18), 9u) << "half of 18 is shorter than 12";
    EXPECT_EQ(bill.CutLength(40), 12u);
    // Each cut reports the length actually written, so the 12-byte cut also shows 9.
    EXPECT_EQ(bill.Describe(18), "cut 9 cut 9 hangup 300 hangup 2000") << "each cut tells what went out";
    EXPECT_EQ(bill.Describe(), "cut cut hangup 300 hangup 2000") << "no frame, no length";

    const FaultEffects config = faults.Apply(RequestKind::Config);
    EXPECT_FALSE(config.Cut);
    EXPECT_EQ(config.HangupMs, 2000) << "the hang-up on every kind is in force still";
    // The counted cut 12 and hang-up 300 were used up by the bill Apply, so only the half cut on
    // bill and the hang-up on all kinds remain.
    EXPECT_EQ(faults.Describe(), "cut on bill; hangup 2000");
}

TEST(PbxsimFaultSetTest, ACutFrameKeepsAtLeastOneByteAndNeverAll)
{
    const struct {
        long bytes;  // 0: half
        size_t frame;
        size_t written;
    } cases[] = {
        {0, 18, 9}, {0, 9, 4}, {0, 2, 1}, {3, 18, 3}, {17, 18, 17}, {18, 18, 17}, {100000, 9, 8}, {1, 9, 1},
    };
    for (const auto& c : cases) {
        FaultEffects effects;
        effects.Cut = true;
        effects.CutHalf = c.bytes == 0;
        effects.CutBytes = c.bytes;
        EXPECT_EQ(effects.CutLength(c.frame), c.written) << "cut " << c.bytes << " of " << c.frame;
    }
}

}  // namespace
}  // namespace varno::pbxsim
