#include "app/core/WorkClock.h"

#include <algorithm>

namespace App {

void WorkClock::Start(Clock::time_point now) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_start = now;
    m_held = Clock::duration::zero();
    // A hold that began before the start (Cancel asked about as the run starts) waits from now.
    m_heldSince = now;
}

void WorkClock::Hold(Clock::time_point now) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_depth++ == 0)
        m_heldSince = now;
}

void WorkClock::Release(Clock::time_point now) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_depth == 0)
        return;
    if (--m_depth == 0)
        m_held += std::max(now - std::max(m_heldSince, m_start), Clock::duration::zero());
}

std::uint32_t WorkClock::WorkingMs(Clock::time_point now) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    Clock::duration held = m_held;
    if (m_depth > 0)
        held += std::max(now - std::max(m_heldSince, m_start), Clock::duration::zero());
    const Clock::duration worked = std::max(now - m_start - held, Clock::duration::zero());
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(worked).count());
}

}  // namespace App
