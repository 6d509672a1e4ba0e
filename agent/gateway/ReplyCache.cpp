/*
 * A ring of request/reply pairs whose capacity is fixed by Allocate; until then Store does nothing
 * and Lookup finds nothing. Store overwrites the entry holding the same request, or else the slot
 * at CacheNext, which is the oldest once the ring is full. Lookup walks from newest to oldest.
 * Freshness is judged by a per-item lifetime keyed on the request's second byte.
 */
#include "agent/gateway/ReplyCache.h"

#include <cmath>
#include <cstring>
#include <new>

#include "agent/core/Config.h"
#include "platform/clock/Clock.h"

namespace varno {

// Pins several table entries so that a shifted or shortened table fails to compile.
static_assert(TReplyCache::CacheLifetime[22] == 300 && TReplyCache::CacheLifetime[23] == 60000 &&
                  TReplyCache::CacheLifetime[46] == 60000 && TReplyCache::CacheLifetime[47] == 300 &&
                  TReplyCache::CacheLifetime[48] == 300,
              "every item has its lifetime");
static_assert(TReplyCache::MaxCapacity == TConfig::MaxCacheLimit, "every MaxCache the settings take can be allocated");

int32_t TReplyCache::LifetimeOf(const uint8_t* request, int length)
{
    // Without a second byte there is no item to look up.
    if (length < 2)
        return LongItemLifetime;
    const int item = request[1];
    return item < 48 ? CacheLifetime[static_cast<size_t>(item)] : LongItemLifetime;
}

bool TReplyCache::Fresh(double stored, double now, int32_t lifetime, bool inclusive)
{
    // Rounded to whole milliseconds; a negative age (stored after `now`) counts as stale.
    const long long age = std::llround(MsBetween(stored, now));
    if (age < 0)
        return false;
    // With a lifetime of 300, an age of 300 is fresh only when inclusive.
    return inclusive ? age <= lifetime : age < lifetime;
}

bool TReplyCache::Allocate(int capacity)
{
    // Released first, so a failed or refused allocation leaves capacity 0.
    Release();
    if (capacity <= 0)
        return true;
    if (capacity > MaxCapacity)
        return false;
    // The entries are written before they are read, so the array is left
    // uninitialised: a large capacity costs only what is used.
    entries_.reset(new (std::nothrow) TCacheEntry[static_cast<size_t>(capacity)]);
    if (!entries_)
        return false;
    capacity_ = capacity;
    return true;
}

void TReplyCache::Release()
{
    entries_.reset();
    capacity_ = 0;
    CacheCount = 0;
    CacheNext = 0;
}

const TCacheEntry* TReplyCache::Lookup(const uint8_t* request, int length, bool checkFresh, double now) const
{
    // Longer than a stored request can be: nothing matches it. An empty
    // request is no request.
    if (length <= 0 || length > TCacheEntry::FieldSize)
        return nullptr;
    int i = CacheNext;
    for (int k = 0; k < CacheCount; ++k) {
        // Steps backwards from CacheNext. With capacity 4, CacheNext 1 and count 3, it visits 0,
        // 3, 2, so the newest match wins.
        i = (i + capacity_ - 1) % capacity_;
        const TCacheEntry& e = entries_[i];
        if (std::memcmp(e.Request, request, static_cast<size_t>(length)) != 0)
            continue;
        if (checkFresh && !Fresh(e.Stored, now, e.Lifetime, false))
            continue;
        return &e;
    }
    return nullptr;
}

void TReplyCache::Store(const uint8_t* request, int requestLength, const uint8_t* reply, int replyLength, double now)
{
    // Only requests whose first byte is zero are cached.
    if (capacity_ == 0 || requestLength <= 0 || request[0] != 0)
        return;
    TCacheEntry* same = const_cast<TCacheEntry*>(Lookup(request, requestLength, false, now));
    if (requestLength > TCacheEntry::FieldSize || replyLength > TCacheEntry::FieldSize || replyLength <= 0) {
        // Nothing to answer with, or more than a field holds.
        if (same)
            same->Lifetime = 0;
        return;
    }
    TCacheEntry& e = same ? *same : entries_[CacheNext];
    std::memcpy(e.Request, request, static_cast<size_t>(requestLength));
    // The zero padding makes a shorter request's leftover bytes from an earlier occupant vanish.
    std::memset(e.Request + requestLength, 0, static_cast<size_t>(TCacheEntry::FieldSize - requestLength));
    std::memcpy(e.Reply, reply, static_cast<size_t>(replyLength));
    e.ReplyLen = replyLength;
    e.Lifetime = LifetimeOf(request, requestLength);
    e.Stored = now;
    // Replacing an entry in place keeps its ring position and the count.
    if (!same) {
        CacheNext = (CacheNext + 1) % capacity_;
        if (CacheCount < capacity_)
            ++CacheCount;
    }
}

}  // namespace varno
