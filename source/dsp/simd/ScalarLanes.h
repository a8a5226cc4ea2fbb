#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include <cstdint>
#include <cstring>

// The lane operations of the kernels on one float at a time: the scalar
// code's own steps, spelled the way the vector widths spell theirs.
//
// Owner is any type of the code that uses them; it gives these functions
// its linkage. A vector unit passes a type of its anonymous namespace, so
// its copies, built with its instructions, stay its own; nothing here calls
// an inline function of a library header for the same reason.
namespace velin::simd
{
template <typename Owner>
struct ScalarLanes
{
    using F = float;
    using I = std::int32_t;
    using M = bool;
    static constexpr int kWidth = 1;

    static F set (float x) noexcept { return x; }
    static I seti (std::int32_t x) noexcept { return x; }
    static F load (const float* p) noexcept { return *p; }
    static void store (float* p, F x) noexcept { *p = x; }

    static F add (F a, F b) noexcept { return a + b; }
    static F sub (F a, F b) noexcept { return a - b; }
    static F mul (F a, F b) noexcept { return a * b; }
    static F div (F a, F b) noexcept { return a / b; }
    static F max (F a, F b) noexcept { return a < b ? b : a; } // as std::max
    static F min (F a, F b) noexcept { return b < a ? b : a; } // as std::min
    static F flipSign (F x) noexcept { return -x; }

    static M lt (F a, F b) noexcept { return a < b; }
    static M le (F a, F b) noexcept { return a <= b; }
    static M ge (F a, F b) noexcept { return a >= b; }
    static M notLt (F a, F b) noexcept { return ! (a < b); }
    static M either (M a, M b) noexcept { return a || b; }
    static bool all (M m) noexcept { return m; }
    static F select (M m, F a, F b) noexcept { return m ? a : b; }
    static F zeroWhere (M m, F x) noexcept { return m ? 0.0f : x; }
    static F addWhere (M m, F a, F b) noexcept { return a + (m ? b : 0.0f); }
    static I oneLessWhere (M m, I x) noexcept { return x - (m ? 1 : 0); }
    static void storeMask (std::int32_t* p, M m) noexcept { *p = m ? -1 : 0; }

    static I bitsOf (F x) noexcept { I i; std::memcpy (&i, &x, sizeof i); return i; }
    static F floatsOf (I i) noexcept { F x; std::memcpy (&x, &i, sizeof x); return x; }
    static I iand (I a, I b) noexcept { return a & b; }
    static I ior (I a, I b) noexcept { return a | b; }
    static I iadd (I a, I b) noexcept { return a + b; }
    static I isub (I a, I b) noexcept { return a - b; }
    static I shiftRight23 (I x) noexcept { return (I) ((std::uint32_t) x >> 23); }
    static I shiftLeft23 (I x) noexcept { return (I) ((std::uint32_t) x << 23); }
    static F toFloat (I x) noexcept { return (F) x; }
    static I truncated (F x) noexcept { return (I) x; }

    // The smallest of a vector's lanes: the lane itself.
    static float smallestLane (F x) noexcept { return x; }
};
} // namespace velin::simd
