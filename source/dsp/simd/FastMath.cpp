// SPDX-License-Identifier: GPL-3.0-or-later
#include "dsp/simd/FastMath.h"

#include "dsp/simd/Kernels.h"

namespace velin::fastmath
{
// On the vectors every machine of this build has; the engine calls these
// for every chunk, so no dispatch on the processor first.
void logs (const float* in, float* out, int n) noexcept
{
#if VELIN_WIDE_KERNELS
    simd::logsSse2 (in, out, n);
#else
    simd::logsScalar (in, out, n);
#endif
}

void exps (const float* in, float* out, int n) noexcept
{
#if VELIN_WIDE_KERNELS
    simd::expsSse2 (in, out, n);
#else
    simd::expsScalar (in, out, n);
#endif
}
} // namespace velin::fastmath
