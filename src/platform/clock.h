// Milliseconds from a monotonic clock, as an unsigned 32-bit count that wraps: take differences
// modulo 2^32, never compare two readings directly.
#pragma once

#include <cstdint>

namespace platform {

std::uint32_t TickCount();

// The decimal separator of the user's locale (as set from the environment), for figures shown.
char LocaleDecimalSeparator();

}  // namespace platform
