#pragma once
#include <QString>
#include <cstdint>
#include <deque>
#include <memory>

#include "agent/core/Request.h"

namespace varno {

// The TCP/IP clients' requests waiting for the line: at most one per
// connection (a newer request replaces the one waiting and goes to the end),
// in the order they came, so that connections take turns and one busy
// client cannot keep the others waiting.
// A client's request as it waits, with its text for the log when the
// gateway has rendered it already.
struct TClientRequest {
    TRequest Request;
    QString Rendered;
};

class TClientQueue {
public:
    // More would only wait longer than any client waits for an answer.
    static constexpr int MaxWaiting = 100;

    // False when nothing was added: no bytes, more than a request holds, or
    // MaxWaiting other connections wait already.
    bool Put(int32_t handle, const uint8_t* data, int length, QString rendered = {});
    // The next request in turn, or nullptr; it stays until PopFront.
    const TClientRequest* Front() const { return entries_.empty() ? nullptr : entries_.front().get(); }
    void PopFront();
    // The connection has closed: what it still waits for is never sent.
    bool Drop(int32_t handle);
    bool Contains(int32_t handle) const;
    bool Empty() const { return entries_.empty(); }
    int Count() const { return static_cast<int>(entries_.size()); }
    const TRequest& At(int i) const { return entries_.at(static_cast<size_t>(i))->Request; }
    void Clear() { entries_.clear(); }

private:
    std::deque<std::unique_ptr<TClientRequest>> entries_;
};

}  // namespace varno
