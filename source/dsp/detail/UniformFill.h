#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace velin::detail
{
// Fills a scratch array that usually holds one value over a whole chunk: a
// threshold or range at rest, and the gains the range gives. Writing the
// same value again every chunk cost about as much as the curve's reads of
// it, which then also wait on those stores; so a fill that would change
// nothing is left out. Whatever else writes the array calls forget().
class UniformFill
{
public:
    void fill (float* array, float value, int n) noexcept
    {
        if (n <= count && bitsOf (value) == bitsOf (held))
            return;

        std::fill (array, array + n, value);
        held = value;
        count = n;
    }

    void forget() noexcept { count = 0; }

private:
    // Compared bit for bit: -0 and +0 are different fills, and a NaN is
    // the same as itself.
    static std::uint32_t bitsOf (float x) noexcept
    {
        std::uint32_t bits;
        std::memcpy (&bits, &x, sizeof bits);
        return bits;
    }

    float held = 0.0f;
    int count = 0; // how many of the array's first values are held
};
} // namespace velin::detail
