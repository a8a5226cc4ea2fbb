#include "dsp/simd/CurveKernel.h"

namespace velin::curvekernel
{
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

Function kernelFor (Width width) noexcept
{
#if VELIN_WIDE_KERNELS
    if ((int) width > (int) widestWidth())
        return nullptr;

    switch (width)
    {
        case Width::sse2:   return targetsSse2;
        case Width::avx2:   return targetsAvx2;
        case Width::avx512: return targetsAvx512;
        case Width::none:   break;
    }
#else
    (void) width;
#endif

    return nullptr;
}
} // namespace velin::curvekernel
