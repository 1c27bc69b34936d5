/*
 * Tests FormatPattern, which fills %s, %d and %f from a typed argument list in order. %f prints
 * two decimals with a chosen separator, and %% prints a single percent sign. A directive with no
 * argument of the matching kind is copied out as written, and substituted text is never scanned
 * again.
 */
#include "platform/text_format.h"

#include <gtest/gtest.h>

#include <clocale>

using platform::FormatPattern;

TEST(FormatPattern, FillsDirectivesInOrder) {
    EXPECT_EQ(FormatPattern("    %s -> %d fichiers :  R\xE9ussi.", {std::string_view("data.grf"), std::int64_t{42}}),
              "    data.grf -> 42 fichiers :  R\xE9ussi.");
    EXPECT_EQ(FormatPattern("%d", {std::int64_t{-7}}), "-7");
    EXPECT_EQ(FormatPattern(" (%f/%fKo)", {1.5, 2048.0}), " (1.50/2048.00Ko)");
    // 1.005 is stored slightly below 1.005, so it rounds to 1,00, which also shows the comma
    // separator.
    EXPECT_EQ(FormatPattern("%f", {1.005}, ','), "1,00");
    // An integer argument is accepted by %f.
    EXPECT_EQ(FormatPattern("%f", {std::int64_t{3}}, ','), "3,00");
    EXPECT_EQ(FormatPattern("100%% done", {}), "100% done");
}

TEST(FormatPattern, NeverReadsPastItsArguments) {
    struct Case {
        const char* name;
        const char* pattern;
        const char* expected;
    } cases[] = {
        {"missing argument", "%s and %s", "x and %s"},
        {"wrong kind", "%d", "%d"},
        {"unknown directive", "%n%x%p", "%n%x%p"},
        {"trailing percent", "50%", "50%"},
    };
    for (const auto& c : cases) {
        // Each case receives one string argument, x.
        EXPECT_EQ(FormatPattern(c.pattern, {std::string_view("x")}), c.expected) << c.name;
    }
}

TEST(FormatPattern, ArgumentTextIsNeverReadAsAPattern) {
    EXPECT_EQ(FormatPattern("%s %d", {std::string_view("%d%s"), std::int64_t{1}}), "%d%s 1");
}

TEST(FormatPattern, DecimalSeparatorDoesNotDependOnTheProcessLocale) {
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    // The test is skipped when neither locale with a decimal comma can be set, and the locale is
    // then left unchanged.
    if (!std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    EXPECT_EQ(FormatPattern("%f", {2.5}, '.'), "2.50");
    // EXPECT does not abort the test, so the saved locale is restored even when the check fails.
    std::setlocale(LC_NUMERIC, before.c_str());
}
