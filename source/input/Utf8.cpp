// SPDX-License-Identifier: GPL-3.0-or-later
#include "input/Utf8.h"

namespace velin
{

// Walks the text once, taking the sequence length from each lead byte and stopping at the first
// bad sequence; empty text passes, and a zero byte counts as an ordinary character.
bool isWellFormedUtf8 (const char* text, std::size_t length) noexcept
{
    // Plain char may be signed, which would make bytes from 0x80 up negative and pass them as
    // ASCII.
    const auto* s = reinterpret_cast<const unsigned char*> (text);
    std::size_t i = 0;

    // The bounds test comes first, so a truncated sequence fails without a read past the end.
    const auto continuation = [&] (std::size_t at, unsigned char lo = 0x80, unsigned char hi = 0xbf) noexcept
    {
        return at < length && s[at] >= lo && s[at] <= hi;
    };

    while (i < length)
    {
        const auto c = s[i];

        if (c < 0x80)
        {
            ++i;
        }
        else if (c >= 0xc2 && c <= 0xdf)
        {
            if (! continuation (i + 1))
                return false;
            i += 2;
        }
        else if (c >= 0xe0 && c <= 0xef)
        {
            // E0 needs A0..BF (no overlong form), ED needs 80..9F (no surrogate).
            const unsigned char lo = c == 0xe0 ? 0xa0 : 0x80;
            const unsigned char hi = c == 0xed ? 0x9f : 0xbf;

            if (! continuation (i + 1, lo, hi) || ! continuation (i + 2))
                return false;
            i += 3;
        }
        else if (c >= 0xf0 && c <= 0xf4)
        {
            // F0 needs 90..BF (no overlong form), F4 needs 80..8F (nothing past U+10FFFF).
            const unsigned char lo = c == 0xf0 ? 0x90 : 0x80;
            const unsigned char hi = c == 0xf4 ? 0x8f : 0xbf;

            if (! continuation (i + 1, lo, hi) || ! continuation (i + 2) || ! continuation (i + 3))
                return false;
            i += 4;
        }
        else
        {
            // 80..C1 and F5..FF cannot lead: C0 and C1 would only begin overlong forms.
            return false;
        }
    }

    return true;
}

} // namespace velin
