#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include <cstdint>

// The engine's vector kernels, built once per vector width the processor
// may offer (SSE2, AVX2, AVX-512) from one width-generic source
// (CurveKernel.inl), beside plain scalar code they are tested against. All
// widths do the same operations in the same order, so they give the same
// bits. This header declares only: no inline code, since the wider units
// include it.
namespace velin::curvekernel
{
// The vector part of the soft-knee curve: for every sample of a chunk, the
// level in dB, the curve's gain, its power and the openness that gives it.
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

// The curve's constants, the same for every width and the plain code.
inline constexpr float kDbPerNeper = 8.68588963806503655f; // 20 / ln(10)
inline constexpr float kNepersPerDb = 0.115129254649702f;  // ln(10) / 20
inline constexpr float kLevelFloorDb = -120.0f;            // levels read no lower
inline constexpr float kSilentGainDb = -120.0f;            // a gain this low is silence
inline constexpr float kHysteresisDb = 4.0f;               // below threshold - this, no hold reload
inline constexpr float kFullyOpenFloorGain = 0.9999f;      // a floor gain this high: always open

// Works through the chunk in whole vectors and returns how many samples it
// did; the caller finishes the rest.
using Function = int (*) (const Chunk&, int n) noexcept;

// fastmath::log or exp of n values; out may be in.
using ChunkFunction = void (*) (const float* in, float* out, int n) noexcept;

// gains[j] = floorGains[j] + (1 - floorGains[j]) · envelopes[j] for all n;
// returns the smallest of those gains and of smallest. gains may be envelopes.
using GainsFunction = float (*) (const float* floorGains, const float* envelopes, float* gains,
                                 int n, float smallest) noexcept;

// out[j] = in[j] · gains[j] for all n, or 0 where that product is not
// finite: the gated output. out may be in.
using ApplyFunction = void (*) (const float* in, const float* gains, float* out, int n) noexcept;

enum class Width { none, sse2, avx2, avx512 };

// The kernels of one width. Only the curve's leaves a tail to its caller;
// the plain scalar code's does the whole chunk.
struct Kernels
{
    Function targets;
    ChunkFunction logs, exps;
    GainsFunction gains;
    ApplyFunction apply;
};

// The curve kernel of a width, or null where this build or this machine has
// none; null for Width::none, where the caller runs its own scalar loop.
Function kernelFor (Width width) noexcept;

// All the kernels of a width, or null where this build or this machine has
// none; Width::none gives the plain scalar code, which every build has.
const Kernels* kernelsFor (Width width) noexcept;

// The widest width this machine runs.
Width widestWidth() noexcept;

// Each width's own entry points (the scalar ones in every build, the others
// on x86-64).
int targetsScalar (const Chunk&, int n) noexcept;
void logsScalar (const float* in, float* out, int n) noexcept;
void expsScalar (const float* in, float* out, int n) noexcept;
float gainsScalar (const float* floorGains, const float* envelopes, float* gains, int n, float smallest) noexcept;
void applyScalar (const float* in, const float* gains, float* out, int n) noexcept;

int targetsSse2 (const Chunk&, int n) noexcept;
void logsSse2 (const float* in, float* out, int n) noexcept;
void expsSse2 (const float* in, float* out, int n) noexcept;
float gainsSse2 (const float* floorGains, const float* envelopes, float* gains, int n, float smallest) noexcept;
void applySse2 (const float* in, const float* gains, float* out, int n) noexcept;

int targetsAvx2 (const Chunk&, int n) noexcept;
void logsAvx2 (const float* in, float* out, int n) noexcept;
void expsAvx2 (const float* in, float* out, int n) noexcept;
float gainsAvx2 (const float* floorGains, const float* envelopes, float* gains, int n, float smallest) noexcept;
void applyAvx2 (const float* in, const float* gains, float* out, int n) noexcept;

int targetsAvx512 (const Chunk&, int n) noexcept;
void logsAvx512 (const float* in, float* out, int n) noexcept;
void expsAvx512 (const float* in, float* out, int n) noexcept;
float gainsAvx512 (const float* floorGains, const float* envelopes, float* gains, int n, float smallest) noexcept;
void applyAvx512 (const float* in, const float* gains, float* out, int n) noexcept;
} // namespace velin::curvekernel
