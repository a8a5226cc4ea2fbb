// SPDX-License-Identifier: GPL-3.0-or-later
#include "input/NumberParser.h"
#include "plugin/PluginProcessor.h"
#include "input/Utf8.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{
    constexpr auto kInf = std::numeric_limits<double>::infinity();
}

TEST (NumberParser, LeadingNumbers)
{
    struct Row { std::string text; double value; size_t length; };

    const Row rows[] {
        { "-12.34 dB",             -12.34,  6 },
        { "  +5",                    5.0,   4 },
        { ".5ms",                    0.5,   2 },
        { "5.",                      5.0,   2 },
        { "1e3 Hz",               1000.0,   3 },
        { "1e",                      1.0,   1 },   // an exponent needs digits
        { "1e+",                     1.0,   1 },
        { "2E-2",                    0.02,  4 },
        { "0x10",                    0.0,   1 },   // no hexadecimal
        { "1,5",                     1.0,   1 },   // the point is a point whatever the locale
        { "-1e3080001525 dB",       -kInf, 13 },   // exponent far past any integer type
        { "1e99999999999999999999",  kInf, 22 },
        { "1e-400",                  0.0,   6 },
        { "0.0000e999999",           0.0,  13 },
        { std::string (4000, '9'),   kInf, 4000 },
        { "0." + std::string (4000, '0') + "1", 0.0, 4003 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.text.substr (0, 40));
        const auto n = velin::readLeadingNumber (row.text);
        EXPECT_EQ (n.length, row.length);

        if (std::isinf (row.value))
            EXPECT_EQ (n.value, row.value);
        else
            EXPECT_NEAR (n.value, row.value, std::abs (row.value) * 1.0e-15);
    }

    for (const char* none : { "", "   ", "dB", "-", "+.", ".", "e5", "nan", "inf", "\xff\xfe" })
        EXPECT_EQ (velin::readLeadingNumber (none).length, 0u) << none;
}

TEST (NumberParser, StoredNumbersKnowNanAndInfinity)
{
    EXPECT_TRUE (std::isnan (velin::readStoredNumber ("NaN")));
    EXPECT_TRUE (std::isnan (velin::readStoredNumber (" -nan")));
    EXPECT_EQ (velin::readStoredNumber ("inf"), kInf);
    EXPECT_EQ (velin::readStoredNumber ("-Infinity"), -kInf);
    EXPECT_EQ (velin::readStoredNumber ("fast"), 0.0);
    EXPECT_EQ (velin::readStoredNumber ("200ms"), 200.0);
    EXPECT_EQ (velin::readStoredNumber ("-1e3080001525"), -kInf);
}

// Typed text reaches the same reader: extreme numbers end at the range.
TEST (NumberParser, TypedParameterTextStaysInRange)
{
    VelinGateAudioProcessor p;

    struct Row { const char* id; const char* text; float value; };

    const Row rows[] {
        { "threshold", "-1e3080001525 dB", -80.0f },
        { "threshold", "1e3080001525",       0.0f },
        { "release",   "1e-3080001525 ms",   5.0f },
        { "schpf",     " OFF ",             20.0f },
        { "attack",    "9999999999999999999999999999999999999999", 100.0f },
    };

    for (const auto& row : rows)
    {
        auto* parameter = p.apvts.getParameter (row.id);
        const auto normalised = parameter->getValueForText (row.text);
        ASSERT_TRUE (std::isfinite (normalised)) << row.text;
        EXPECT_NEAR (parameter->convertFrom0to1 (normalised), row.value, 1.0e-3f) << row.id << " " << row.text;
    }
}

TEST (Utf8, OnlyWellFormedTextPasses)
{
    struct Row { std::string bytes; bool wellFormed; };

    const Row rows[] {
        { "plain -40 dB", true },
        { "\xc3\xa9\xe2\x98\xba\xf0\x9f\x8e\xb5", true },   // two, three and four bytes
        { "\xed\x9f\xbf", true },                             // just below the surrogates
        { "\xf4\x8f\xbf\xbf", true },                         // U+10FFFF
        { "\xe0\x94\xb7", false },                            // overlong three-byte form
        { "\xc0\xaf", false },                                // overlong two-byte form
        { "\xf0\x80\x80\xaf", false },                        // overlong four-byte form
        { "\xed\xa0\x80", false },                            // a surrogate
        { "\xf4\x90\x80\x80", false },                        // past U+10FFFF
        { "\xff\xfe", false },
        { "ok\xe2\x98", false },                              // cut short at the end
        { "\x80", false },                                    // a lone continuation byte
    };

    for (const auto& row : rows)
        EXPECT_EQ (velin::isWellFormedUtf8 (row.bytes.data(), row.bytes.size()), row.wellFormed) << ::testing::PrintToString (row.bytes);
}
