/*
 * Builds the single STATS text line: after the word STATS, each counter is appended as a space,
 * its name, an equals sign and its decimal value.
 */
#include "tools/pbxsim/SimStats.h"

namespace varno::pbxsim {

std::string SimStats::Line() const
{
    std::string out = "STATS";
    const auto add = [&out](std::string_view name, unsigned long value) {
        out += ' ';
        out += name;
        out += '=';
        out += std::to_string(value);
    };
    add("requests", Requests);
    add("replies", Replies);
    add("silent", Silent);
    add("late", Late);
    add("twice", Twice);
    add("crc", BadCrc);
    add("e0", E0);
    add("noise", Noise);
    add("stray", Stray);
    add("empty", Empty);
    add("unasked", Unasked);
    add("cut", Cut);
    add("hangup", Hangup);
    // The per-kind counters come last, named by KindName in RequestKind order, so the line grows
    // by one field for each kind up to RequestKindCount.
    for (int i = 0; i < RequestKindCount; ++i)
        add(KindName(static_cast<RequestKind>(i)), ByKind[i]);
    return out;
}

}  // namespace varno::pbxsim
