#include "agent/core/ClientQueue.h"

#include <algorithm>
#include <cstring>

namespace varno {

bool TClientQueue::Put(int32_t handle, const uint8_t* data, int length)
{
    if (!data || length < 1 || length > TRequest::MaxPayload)
        return false;
    const bool replaces = Drop(handle);
    if (!replaces && Count() >= MaxWaiting)
        return false;
    auto record = std::make_unique<TRequest>();
    record->Kind = 'T';
    record->FirstByte = data[0];
    record->Handle = handle;
    std::memcpy(record->Payload, data, static_cast<size_t>(length));
    record->PayloadLen = length;
    entries_.push_back(std::move(record));
    return true;
}

void TClientQueue::PopFront()
{
    if (!entries_.empty())
        entries_.pop_front();
}

bool TClientQueue::Drop(int32_t handle)
{
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [handle](const std::unique_ptr<TRequest>& r) { return r->Handle == handle; });
    if (it == entries_.end())
        return false;
    entries_.erase(it);
    return true;
}

bool TClientQueue::Contains(int32_t handle) const
{
    return std::any_of(entries_.begin(), entries_.end(),
                       [handle](const std::unique_ptr<TRequest>& r) { return r->Handle == handle; });
}

}  // namespace varno
