/*
 * Fills message patterns in one pass, taking arguments from the list in order: each directive that
 * matches its argument's kind consumes that argument. "%f" is printed with snprintf and then given
 * the caller's decimal separator.
 */
#include "platform/text_format.h"

#include <cstdio>

namespace platform {

std::string FormatPattern(std::string_view pattern, std::initializer_list<FormatArg> args,
                          char decimalSeparator) {
    std::string out;
    out.reserve(pattern.size() + 32);
    auto next = args.begin();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // A "%" at the very end of the pattern is copied as it stands.
        if (c != '%' || i + 1 == pattern.size()) {
            out += c;
            continue;
        }
        const char d = pattern[i + 1];
        if (d == '%') {
            out += '%';
            ++i;
            continue;
        }
        const bool known = d == 's' || d == 'd' || d == 'f';
        // Only the "%" is copied here; the letter after it follows as ordinary text on the next
        // pass.
        if (!known || next == args.end()) {
            out += c;
            continue;
        }
        const FormatArg& arg = *next;
        if (d == 's' && std::holds_alternative<std::string_view>(arg)) {
            out += std::get<std::string_view>(arg);
        } else if (d == 'd' && std::holds_alternative<std::int64_t>(arg)) {
            out += std::to_string(std::get<std::int64_t>(arg));
        } else if (d == 'f' && (std::holds_alternative<double>(arg) || std::holds_alternative<std::int64_t>(arg))) {
            const double v = std::holds_alternative<double>(arg) ? std::get<double>(arg)
                                                                  : static_cast<double>(std::get<std::int64_t>(arg));
            char buf[64];
            // snprintf's separator depends on the process locale (Qt sets it from the environment), so
            // whatever it wrote between the whole part and the decimals is replaced by the caller's.
            const int n = std::snprintf(buf, sizeof buf, "%.2f", v);
            std::string num(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
            const auto sep = num.find_first_not_of("-0123456789");
            if (sep != std::string::npos && num.size() >= sep + 3 &&
                num.find_first_not_of("0123456789", num.size() - 2) == std::string::npos) {
                // Replaces everything between the whole part and the last two digits: "3.14" gives
                // sep 1 and becomes "3,14" with ','. "inf" ends in letters and is left unchanged.
                num.replace(sep, num.size() - sep - 2, 1, decimalSeparator);
            }
            out += num;
        } else {
            // A kind mismatch leaves the argument unconsumed, so the next directive still gets it.
            out += c;
            continue;
        }
        // Consumes the argument and skips the directive's letter.
        ++next;
        ++i;
    }
    return out;
}

}  // namespace platform
