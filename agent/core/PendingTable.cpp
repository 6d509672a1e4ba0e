/*
 * Files each request in one of 256 slots indexed directly by its one-byte sequence number; a null
 * slot means nothing is pending, and every count or sweep walks all 256 slots.
 */
#include "agent/core/PendingTable.h"

namespace varno {

void TPendingTable::Add(uint8_t seq, std::unique_ptr<TRequest> request) { entries_[seq] = std::move(request); }

// Moving out empties the slot, so a second Take of the same seq returns nullptr.
std::unique_ptr<TRequest> TPendingTable::Take(uint8_t seq) { return std::move(entries_[seq]); }

int TPendingTable::Count() const
{
    int n = 0;
    for (const auto& e : entries_)
        n += e ? 1 : 0;
    return n;
}

void TPendingTable::OrphanClient(int32_t handle, int32_t noClient)
{
    for (auto& e : entries_) {
        if (e && e->Kind == 'T' && e->Handle == handle)
            e->Handle = noClient;
    }
}

void TPendingTable::DropKind(char kind)
{
    for (auto& e : entries_) {
        if (e && e->Kind == kind)
            e.reset();
    }
}

void TPendingTable::Clear()
{
    for (auto& e : entries_)
        e.reset();
}

}  // namespace varno
