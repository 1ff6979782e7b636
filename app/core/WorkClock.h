// A run's working time: the time since it started less the time it stood waiting for the user
// (a question on the screen, a hold while Cancel is asked about). Times and speeds shown for a
// run count only this, so a question left open over lunch does not make the run look slow.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

namespace App {

class WorkClock {
  public:
    using Clock = std::chrono::steady_clock;

    // A new run starts now: nothing held, nothing counted.
    void Start(Clock::time_point now = Clock::now());
    // The run waits for the user from now until the matching Release; holds may overlap (the
    // Cancel question while a run's own question is up).
    void Hold(Clock::time_point now = Clock::now());
    void Release(Clock::time_point now = Clock::now());
    // Milliseconds worked up to `now`; a hold still going counts up to `now` as waiting.
    std::uint32_t WorkingMs(Clock::time_point now = Clock::now()) const;

    // Holds the clock for the life of the object; a null clock is not held.
    class Held {
      public:
        explicit Held(WorkClock* clock) : m_clock(clock) {
            if (m_clock)
                m_clock->Hold();
        }
        ~Held() {
            if (m_clock)
                m_clock->Release();
        }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

      private:
        WorkClock* m_clock;
    };

  private:
    mutable std::mutex m_mutex;
    Clock::time_point m_start{};
    Clock::time_point m_heldSince{};
    Clock::duration m_held{};
    int m_depth = 0;
};

}  // namespace App
