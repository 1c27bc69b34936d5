/*
 * Tests conversion between Windows-1252 bytes and UTF-8 in both directions. Every nonzero byte
 * must survive a round trip, and a byte the code page leaves undefined maps to the C1 control with
 * the same number. Utf8ToCp1252 returns false on characters outside the code page and on malformed
 * UTF-8, and it reports the offending sequence through its optional third argument.
 */
#include "platform/cp1252.h"

#include <gtest/gtest.h>

using platform::Cp1252ToUtf8;
using platform::Utf8ToCp1252;

TEST(Cp1252, EveryByteSurvivesARoundTrip) {
    std::string all;
    // Bytes 1 through 255; the zero byte is not part of the round trip.
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    std::string back;
    // Converting out to UTF-8 and back must give every byte again, in order.
    ASSERT_TRUE(Utf8ToCp1252(Cp1252ToUtf8(all), back));
    EXPECT_EQ(back, all);
}

TEST(Cp1252, KnownCharacters) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string utf8;
    } cases[] = {
        {"ascii", "Jouer", "Jouer"},
        {"e acute", "\xE9", "\xC3\xA9"},
        {"euro sign", "\x80", "\xE2\x82\xAC"},
        {"em dash", "\x97", "\xE2\x80\x94"},
        {"y diaeresis", "\xFF", "\xC3\xBF"},
        {"undefined 0x81 is the C1 control", "\x81", "\xC2\x81"},
    };
    // Each case is checked in both directions: widening must give `utf8`, and narrowing must give
    // the bytes again.
    for (const auto& c : cases) {
        EXPECT_EQ(Cp1252ToUtf8(c.bytes), c.utf8) << c.name;
        std::string narrowed;
        EXPECT_TRUE(Utf8ToCp1252(c.utf8, narrowed)) << c.name;
        EXPECT_EQ(narrowed, c.bytes) << c.name;
    }
}

TEST(Cp1252, RefusesWhatItCannotStore) {
    struct Case {
        const char* name;
        std::string utf8;
        std::string bad;
    } cases[] = {
        {"hangul", "ab\xEC\x95\x88", "\xEC\x95\x88"},
        {"emoji", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"truncated sequence", "a\xC3", "\xC3"},
        {"overlong slash", "\xC0\xAF", "\xC0"},
        {"lone continuation", "\x80", "\x80"},
        {"surrogate", "\xED\xA0\x80", "\xED"},
    };
    for (const auto& c : cases) {
        std::string out, bad;
        // `bad` receives the offending sequence: the whole character when it is well-formed but
        // outside the code page, and only the lead byte for a truncated, overlong, stray or
        // surrogate sequence.
        EXPECT_FALSE(Utf8ToCp1252(c.utf8, out, &bad)) << c.name;
        EXPECT_EQ(bad, c.bad) << c.name;
    }
}
