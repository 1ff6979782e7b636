// A question that may never be answered, asked in a child process with a time limit.
#pragma once

#include <chrono>
#include <functional>

namespace App {

// Runs `probe` in a child process and waits at most `limit` for it: a probe that can hang (a
// display server that takes the connection and never replies) costs the limit, not the run.
// False when the probe says no, fails, or runs out of time.
bool AnswersWithin(const std::function<bool()>& probe, std::chrono::milliseconds limit);

}  // namespace App
