#pragma once

#include <cstdint>

// The vector part of the soft-knee curve: for every sample of a chunk, the
// level in dB, the curve's gain, its power and the openness that gives it.
// Built once per vector width the processor may offer (SSE2, AVX2,
// AVX-512); the engine takes the widest one the machine runs. All widths
// do the same operations in the same order, so they give the same bits.
namespace velin::curvekernel
{
struct Chunk
{
    float* levels;                 // the detector envelope in, the level in dB out
    const float* thresholds;       // dB
    const float* ranges;           // dB
    const float* rangeGains;       // 10^(-range/20)
    const float* floorGains;       // the gain of a closed gate
    float* targets;                // the openness that gives the curve's gain
    std::int32_t* reloads;         // -1 where the level reloads the hold, else 0
    float slope, knee;
};

// Works through the chunk in whole vectors and returns how many samples it
// did; the caller finishes the rest.
using Function = int (*) (const Chunk&, int n) noexcept;

enum class Width { none, sse2, avx2, avx512 };

// The kernel of a width, or null where this build or this machine has none.
Function kernelFor (Width width) noexcept;

// The widest width this machine runs.
Width widestWidth() noexcept;

int targetsSse2 (const Chunk&, int n) noexcept;
int targetsAvx2 (const Chunk&, int n) noexcept;
int targetsAvx512 (const Chunk&, int n) noexcept;
} // namespace velin::curvekernel
