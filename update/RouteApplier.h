#pragma once
// Decoding of route frames off the main thread: a frame whose download is
// verified is applied by one of up to four process-wide workers while the next
// downloads run and the frames go on, and its task picks the outcome up on
// a later frame.

#include <functional>
#include <future>
#include <string>

namespace pravel {

// Runs `job` on a worker; the future holds its error text (empty: done).
std::future<std::string> ApplyInBackground(std::function<std::string()> job);

}  // namespace pravel
