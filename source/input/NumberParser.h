#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include <cstddef>
#include <string_view>

namespace velin
{

// The one reader for numbers that come from outside: saved states, text typed
// into a parameter, command-line values. Locale-independent, bounded, and
// free of undefined behaviour for any input, however long or extreme.

struct LeadingNumber
{
    double value = 0.0;      // +-infinity past double's range, 0 below it
    std::size_t length = 0;  // characters used, counted from the start of the text; 0 if there is no number
};

// After optional white space: an optional sign, digits with an optional
// decimal point (at least one digit), and an exponent only when digits
// follow the 'e'. Whatever comes after the number is not looked at.
LeadingNumber readLeadingNumber (std::string_view text) noexcept;

// As readLeadingNumber, and also the words "nan", "inf" and "infinity" in any
// letter case (with an optional sign). Text that begins with no number reads
// as 0, as a saved value always has.
double readStoredNumber (std::string_view text) noexcept;

} // namespace velin
