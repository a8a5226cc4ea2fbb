/*
 * Applies the logarithm or the exponential to n floats, four per step with SSE2 and one at a time
 * for the remainder, so n = 10 takes two vector steps and two scalar ones; n = 0 writes nothing.
 */
#include "FastMath.h"

namespace velin::fastmath
{
#if defined (__SSE2__)
void logs (const float* in, float* out, int n) noexcept
{
    int i = 0;

    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps (out + i, sse::log4 (_mm_loadu_ps (in + i)));

    for (; i < n; ++i)
        out[i] = log (in[i]);
}

void exps (const float* in, float* out, int n) noexcept
{
    int i = 0;

    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps (out + i, sse::exp4 (_mm_loadu_ps (in + i)));

    for (; i < n; ++i)
        out[i] = exp (in[i]);
}
#else
void logs (const float* in, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = log (in[i]);
}

void exps (const float* in, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = exp (in[i]);
}
#endif
} // namespace velin::fastmath
