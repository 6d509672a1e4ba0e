/*
 * Keeps at most one waiting request per handle, in arrival order. Put removes the handle's earlier
 * entry before appending, Front and PopFront take entries from the head, and Drop and Contains
 * search by handle.
 */
#include "agent/core/ClientQueue.h"

#include <algorithm>
#include <cstring>

namespace varno {

bool TClientQueue::Put(int32_t handle, const uint8_t* data, int length, QString rendered)
{
    // Invalid input returns before Drop, so the handle's earlier request stays.
    if (!data || length < 1 || length > TRequest::MaxPayload)
        return false;
    // Because Drop comes first, a replacement never counts against MaxWaiting: with 100 waiting,
    // one of them this handle's, Put still succeeds and the new entry goes to the end.
    const bool replaces = Drop(handle);
    if (!replaces && Count() >= MaxWaiting)
        return false;
    auto waiting = std::make_unique<TClientRequest>();
    TRequest& record = waiting->Request;
    record.Kind = 'T';
    record.FirstByte = data[0];
    record.Handle = handle;
    std::memcpy(record.Payload, data, static_cast<size_t>(length));
    record.PayloadLen = length;
    waiting->Rendered = std::move(rendered);
    entries_.push_back(std::move(waiting));
    return true;
}

void TClientQueue::PopFront()
{
    if (!entries_.empty())
        entries_.pop_front();
}

bool TClientQueue::Drop(int32_t handle)
{
    const auto it = std::find_if(entries_.begin(), entries_.end(), [handle](const std::unique_ptr<TClientRequest>& r) {
        return r->Request.Handle == handle;
    });
    if (it == entries_.end())
        return false;
    entries_.erase(it);
    return true;
}

bool TClientQueue::Contains(int32_t handle) const
{
    return std::any_of(entries_.begin(), entries_.end(),
                       [handle](const std::unique_ptr<TClientRequest>& r) { return r->Request.Handle == handle; });
}

}  // namespace varno
