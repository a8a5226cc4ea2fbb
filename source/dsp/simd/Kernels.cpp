// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/simd/Kernels.h"

namespace velin::simd
{
namespace
{
    constexpr Kernels kScalar { targetsScalar, logsScalar, expsScalar, gainsScalar, applyScalar };
#if VELIN_WIDE_KERNELS
    constexpr Kernels kSse2 { targetsSse2, logsSse2, expsSse2, gainsSse2, applySse2 };
    constexpr Kernels kAvx2 { targetsAvx2, logsAvx2, expsAvx2, gainsAvx2, applyAvx2 };
    constexpr Kernels kAvx512 { targetsAvx512, logsAvx512, expsAvx512, gainsAvx512, applyAvx512 };
#endif
} // namespace

Width widestWidth() noexcept
{
#if VELIN_WIDE_KERNELS
    // The CPU's features are read at start-up, before any audio thread runs.
    __builtin_cpu_init();

    // Some Intel processors lower their clock for a while after 512-bit
    // arithmetic, which would slow everything else on the core; AMD's do not.
    if (__builtin_cpu_supports ("avx512f") && __builtin_cpu_is ("amd"))
        return Width::avx512;

    if (__builtin_cpu_supports ("avx2"))
        return Width::avx2;

    return Width::sse2;
#else
    return Width::none;
#endif
}

const Kernels* kernelsFor (Width width) noexcept
{
    if ((int) width > (int) widestWidth())
        return nullptr;

    switch (width)
    {
        case Width::none:   return &kScalar;
#if VELIN_WIDE_KERNELS
        case Width::sse2:   return &kSse2;
        case Width::avx2:   return &kAvx2;
        case Width::avx512: return &kAvx512;
#else
        case Width::sse2:
        case Width::avx2:
        case Width::avx512: break;
#endif
    }

    return nullptr;
}
} // namespace velin::simd
