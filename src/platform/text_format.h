// Filling the launcher's message patterns. Only "%s" (a text), "%d" (a whole number in decimal) and
// "%f" (a number with 2 decimals) are directives; "%%" gives one "%". A directive whose argument is
// missing or of the wrong kind, and any other "%", are copied as they stand, so a pattern can never
// read past its arguments.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace platform {

using FormatArg = std::variant<std::string_view, std::int64_t, double>;

// `decimalSeparator` is what "%f" puts between the whole part and the 2 decimals.
std::string FormatPattern(std::string_view pattern, std::initializer_list<FormatArg> args,
                          char decimalSeparator = '.');

}  // namespace platform
