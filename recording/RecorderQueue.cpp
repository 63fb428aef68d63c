#include "recording/RecorderQueue.h"

#include <algorithm>
#include <cstring>

namespace Recording {

RecorderQueue::RecorderQueue(std::size_t capacity) : ring(capacity) {}

bool RecorderQueue::pushData(Kind kind, const void* bytes, std::size_t count) {
    const auto* next = static_cast<const std::uint8_t*>(bytes);
    std::unique_lock guard(lock);
    while (count > 0) {
        if (refusing || closed) {
            return false;
        }
        const std::size_t piece = std::min(count, kMaxTake);
        if (tail - head + sizeof(Header) + piece > ring.size()) {
            // What this file has waiting would take the slow disk longer
            // still: it goes, and the file ends where the disk got to.
            tail = std::max(resumeTail, head);
            refusing = true;
            addCutLocked(resumeTicket + 1);
            guard.unlock();
            changed.notify_all();
            return false;
        }
        const Header header{nextTicket, static_cast<std::uint32_t>(kind),
                            static_cast<std::uint32_t>(piece)};
        nextTicket += 2;
        copyIn(&header, sizeof header);
        copyIn(next, piece);
        next += piece;
        count -= piece;
    }
    guard.unlock();
    changed.notify_all();
    return true;
}

void RecorderQueue::pushOrder(Order order, Resume resume) {
    {
        std::lock_guard guard(lock);
        orders.emplace_back(nextTicket, std::move(order));
        if (resume == Resume::Yes) {
            refusing = false;
            resumeTicket = nextTicket;
            resumeTail = tail;
        }
        nextTicket += 2;
    }
    changed.notify_all();
}

void RecorderQueue::take(Taken& out) {
    std::unique_lock guard(lock);
    for (;;) {
        if (closed && tail != head && std::chrono::steady_clock::now() >= deadline) {
            // Past the time a stop may take: what the disk did not take is
            // given up in one cut, so the file ends cleanly before it.
            dropRingLocked();
        }
        const std::uint64_t ringTicket = tail != head ? peekHeader().ticket : kNone;
        const std::uint64_t orderTicket = orders.empty() ? kNone : orders.front().first;
        const std::uint64_t cutTicket = firstCutLocked();
        const std::uint64_t first = std::min({ringTicket, orderTicket, cutTicket});
        if (first == kNone) {
            if (closed) {
                out.kind = Kind::Closed;
                return;
            }
            changed.wait(guard);
            continue;
        }
        busy = true;
        if (first == cutTicket) {
            std::copy(cuts.begin() + 1, cuts.begin() + static_cast<std::ptrdiff_t>(cutCount),
                      cuts.begin());
            --cutCount;
            out.kind = Kind::Cut;
        } else if (first == orderTicket) {
            out.kind = Kind::Order;
            out.order = std::move(orders.front().second);
            orders.pop_front();
        } else {
            // Blocks of one kind in a row come as one, up to the next order
            // or cut, so that a slow disk gets fewer and larger writes.
            const Header header = peekHeader();
            out.kind = static_cast<Kind>(header.kind);
            out.bytes.clear();
            while (tail != head) {
                const Header next = peekHeader();
                if (next.kind != header.kind || next.ticket > std::min(orderTicket, cutTicket) ||
                    out.bytes.size() + next.size > kMaxTake) {
                    break;
                }
                head += sizeof(Header);
                const std::size_t at = out.bytes.size();
                out.bytes.resize(at + next.size);
                copyOut(out.bytes.data() + at, next.size);
            }
        }
        return;
    }
}

void RecorderQueue::doneWithTaken() {
    {
        std::lock_guard guard(lock);
        busy = false;
    }
    changed.notify_all();
}

void RecorderQueue::close(std::chrono::steady_clock::time_point until) {
    {
        std::lock_guard guard(lock);
        closed = true;
        deadline = until;
    }
    changed.notify_all();
}

bool RecorderQueue::waitUntilIdle(std::chrono::milliseconds limit) {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, limit, [&] { return emptyLocked() && !busy; });
}

std::size_t RecorderQueue::queuedBytes() {
    std::lock_guard guard(lock);
    return static_cast<std::size_t>(tail - head);
}

bool RecorderQueue::emptyLocked() const {
    return tail == head && orders.empty() && cutCount == 0;
}

void RecorderQueue::dropRingLocked() {
    // Its ticket puts the cut after the orders given before that data and
    // before those given after it; cuts stay in ticket order.
    const std::uint64_t ticket = peekHeader().ticket;
    if (cutCount < kMaxCuts) {
        std::size_t at = cutCount;
        while (at > 0 && cuts[at - 1] > ticket) {
            cuts[at] = cuts[at - 1];
            --at;
        }
        cuts[at] = ticket;
        ++cutCount;
    }
    head = tail;
    refusing = true;
}

void RecorderQueue::addCutLocked(std::uint64_t ticket) {
    if (cutCount < kMaxCuts) {
        cuts[cutCount++] = ticket;
    }
}

RecorderQueue::Header RecorderQueue::peekHeader() {
    Header header{};
    const std::uint64_t saved = head;
    copyOut(&header, sizeof header);
    head = saved;
    return header;
}

void RecorderQueue::copyIn(const void* bytes, std::size_t count) {
    const std::size_t at = static_cast<std::size_t>(tail % ring.size());
    const std::size_t first = std::min(count, ring.size() - at);
    std::memcpy(ring.data() + at, bytes, first);
    std::memcpy(ring.data(), static_cast<const std::uint8_t*>(bytes) + first, count - first);
    tail += count;
}

void RecorderQueue::copyOut(void* bytes, std::size_t count) {
    const std::size_t at = static_cast<std::size_t>(head % ring.size());
    const std::size_t first = std::min(count, ring.size() - at);
    std::memcpy(bytes, ring.data() + at, first);
    std::memcpy(static_cast<std::uint8_t*>(bytes) + first, ring.data(), count - first);
    head += count;
}

} // namespace Recording
