#pragma once
// Every pause of the console goes through one function, so that tests can
// swap the real waits (the bell, the key polls) for instant ones.

#include <cstdint>
#include <functional>

namespace stl2wrl {

using SleepFunction = std::function<void(int32_t milliseconds)>;

// The production pause: 0 gives the processor to another thread.
void sleep_milliseconds(int32_t milliseconds);

}  // namespace stl2wrl
