// SPDX-License-Identifier: GPL-3.0-or-later
#include "input/NumberParser.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

namespace velin
{
namespace
{
    // Reads a number from the front of a text without using the locale. readLeadingNumber skips
    // space and sign, finds the number's extent by its own scan, and gives just that piece to
    // std::from_chars; outOfRangeValue steps in when the result does not fit a double.
    // readStoredNumber tries that first and looks for the words only when no number was found. The
    // sign is held aside throughout and applied last.
    bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }
    bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

    char lower (char c) noexcept { return (c >= 'A' && c <= 'Z') ? (char) (c - 'A' + 'a') : c; }

    bool startsWithWord (std::string_view text, std::string_view word) noexcept
    {
        if (text.size() < word.size())
            return false;

        // word must already be in lower case. Only its length is compared, so "inf" also accepts
        // "Infinity".
        for (std::size_t i = 0; i < word.size(); ++i)
            if (lower (text[i]) != word[i])
                return false;

        return true;
    }

    // from_chars leaves the value untouched when it is out of range; decide
    // from the digits whether it overflowed or underflowed.
    double outOfRangeValue (std::string_view number) noexcept
    {
        std::size_t i = 0;
        long long magnitude = 0; // rough decimal exponent of the first significant digit
        bool seenSignificant = false;
        bool afterPoint = false;
        long long leadingZerosAfterPoint = 0;

        for (; i < number.size(); ++i)
        {
            const auto c = number[i];

            if (c == '.')
            {
                afterPoint = true;
                continue;
            }

            if (! isDigit (c))
                break;

            if (c != '0')
                seenSignificant = true;

            // "123.4" gives magnitude 3; "0.0005" gives 0 with three leading zeros, which become
            // -3 below.
            if (! seenSignificant && afterPoint)
                ++leadingZerosAfterPoint;
            else if (seenSignificant && ! afterPoint && magnitude < 1000000)
                ++magnitude;
        }

        // A zero stays zero whatever its exponent.
        if (! seenSignificant)
            return 0.0;

        if (magnitude == 0)
            magnitude = -leadingZerosAfterPoint;

        long long exponent = 0;

        if (i < number.size() && (number[i] == 'e' || number[i] == 'E'))
        {
            ++i;
            const bool negative = i < number.size() && number[i] == '-';

            if (i < number.size() && (number[i] == '+' || number[i] == '-'))
                ++i;

            // Digits past the cap are stepped over without being added, so the exponent stays
            // below ten billion and cannot overflow.
            for (; i < number.size() && isDigit (number[i]); ++i)
                if (exponent < 1000000000LL)
                    exponent = exponent * 10 + (number[i] - '0');

            if (negative)
                exponent = -exponent;
        }

        // Only the sign of the sum matters: 1e400 gives 1 + 400 and infinity, 1e-400 gives 1 - 400
        // and zero.
        return magnitude + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }

    // Where the number's digits (or word) begin, and whether a minus came first.
    std::pair<std::size_t, bool> skipSpaceAndSign (std::string_view text) noexcept
    {
        std::size_t i = 0;

        while (i < text.size() && isSpace (text[i]))
            ++i;

        bool negative = false;

        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            negative = (text[i++] == '-');

        return { i, negative };
    }
} // namespace

LeadingNumber readLeadingNumber (std::string_view text) noexcept
{
    // from_chars takes no leading plus, so the sign is removed first.
    auto [i, negative] = skipSpaceAndSign (text);

    const auto numberStart = i;
    std::size_t digits = 0;

    while (i < text.size() && isDigit (text[i])) { ++i; ++digits; }

    if (i < text.size() && text[i] == '.')
    {
        ++i;
        while (i < text.size() && isDigit (text[i])) { ++i; ++digits; }
    }

    // Catches empty text, a lone sign and a lone point.
    if (digits == 0)
        return {};

    if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
    {
        // j looks ahead and i follows only if a digit turns up, so "2e+" ends after the 2 and the
        // rest is left unread.
        auto j = i + 1;

        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;

        if (j < text.size() && isDigit (text[j]))
        {
            while (j < text.size() && isDigit (text[j]))
                ++j;

            i = j;
        }
    }

    const auto number = text.substr (numberStart, i - numberStart);
    double value = 0.0;
    const auto result = std::from_chars (number.data(), number.data() + number.size(), value, std::chars_format::general);

    if (result.ec == std::errc::result_out_of_range)
        value = outOfRangeValue (number);
    else if (result.ec != std::errc() || result.ptr != number.data() + number.size())
        return {}; // cannot happen for the text checked above; refuse rather than guess

    // The length counts the skipped space and sign too: " -2.5dB" gives -2.5 and 5.
    return { negative ? -value : value, i };
}

double readStoredNumber (std::string_view text) noexcept
{
    const auto number = readLeadingNumber (text);

    // The length, not the value, tells a real 0 from no number.
    if (number.length > 0)
        return number.value;

    auto [i, negative] = skipSpaceAndSign (text);

    const auto rest = text.substr (i);

    if (startsWithWord (rest, "nan"))
        return std::numeric_limits<double>::quiet_NaN();

    if (startsWithWord (rest, "inf"))
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();

    return 0.0;
}

} // namespace velin
