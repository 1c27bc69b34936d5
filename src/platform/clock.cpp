#include "platform/clock.h"

#include <chrono>
#include <clocale>

namespace platform {

std::uint32_t TickCount() {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<std::uint32_t>(ms.count());
}

char LocaleDecimalSeparator() {
    const std::lconv* conv = std::localeconv();
    // A separator of more than one byte (some locales use U+066B) cannot be shown in single-byte
    // text; the point stands in for it.
    return conv && conv->decimal_point && conv->decimal_point[0] && !conv->decimal_point[1] ? conv->decimal_point[0]
                                                                                             : '.';
}

}  // namespace platform
