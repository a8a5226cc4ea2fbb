#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later

#include "dsp/detail/Tuning.h"

#include <cstdint>

// The engine's vector kernels (the soft-knee curve, chunks of logarithms
// and exponentials, the gains and the gated output), built once per vector
// width the processor may offer (SSE2, AVX2, AVX-512) from one width-generic
// source (Kernels.inl), with plain scalar code they are tested against.
// All widths do the same operations in the same order, so they give the
// same bits. This header declares only: no inline code, since the wider
// units include it.
namespace velin::simd
{
// The vector part of the soft-knee curve: for every sample of a chunk, the
// level in dB, the curve's gain, its power and the openness that gives it.
struct CurveChunk
{
    float* levels;                 // the detector level in, the same in dB out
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
using CurveFunction = int (*) (const CurveChunk&, int n) noexcept;

// fastmath::log or exp of n values; out may be in.
using ChunkFunction = void (*) (const float* in, float* out, int n) noexcept;

// gains[j] = floorGains[j] + (1 - floorGains[j]) · openness[j] for all n;
// returns the smallest of those gains and of smallest. gains may be openness.
using GainsFunction = float (*) (const float* floorGains, const float* openness, float* gains,
                                 int n, float smallest) noexcept;

// out[j] = in[j] · gains[j] for all n, or 0 where that product is not
// finite: the gated output. out may be in.
using ApplyFunction = void (*) (const float* in, const float* gains, float* out, int n) noexcept;

enum class Width { none, sse2, avx2, avx512 };

// The kernels of one width. Only the curve's leaves a tail to its caller;
// the plain scalar code's does the whole chunk.
struct Kernels
{
    CurveFunction targets;
    ChunkFunction logs, exps;
    GainsFunction gains;
    ApplyFunction apply;
};

// All the kernels of a width, or null where this build or this machine has
// none; Width::none gives the plain scalar code, which every build has.
const Kernels* kernelsFor (Width width) noexcept;

// The widest width this machine runs.
Width widestWidth() noexcept;

// Each width's own entry points (the scalar ones in every build, the others
// on x86-64).
int targetsScalar (const CurveChunk&, int n) noexcept;
void logsScalar (const float* in, float* out, int n) noexcept;
void expsScalar (const float* in, float* out, int n) noexcept;
float gainsScalar (const float* floorGains, const float* openness, float* gains, int n, float smallest) noexcept;
void applyScalar (const float* in, const float* gains, float* out, int n) noexcept;

int targetsSse2 (const CurveChunk&, int n) noexcept;
void logsSse2 (const float* in, float* out, int n) noexcept;
void expsSse2 (const float* in, float* out, int n) noexcept;
float gainsSse2 (const float* floorGains, const float* openness, float* gains, int n, float smallest) noexcept;
void applySse2 (const float* in, const float* gains, float* out, int n) noexcept;

int targetsAvx2 (const CurveChunk&, int n) noexcept;
void logsAvx2 (const float* in, float* out, int n) noexcept;
void expsAvx2 (const float* in, float* out, int n) noexcept;
float gainsAvx2 (const float* floorGains, const float* openness, float* gains, int n, float smallest) noexcept;
void applyAvx2 (const float* in, const float* gains, float* out, int n) noexcept;

int targetsAvx512 (const CurveChunk&, int n) noexcept;
void logsAvx512 (const float* in, float* out, int n) noexcept;
void expsAvx512 (const float* in, float* out, int n) noexcept;
float gainsAvx512 (const float* floorGains, const float* openness, float* gains, int n, float smallest) noexcept;
void applyAvx512 (const float* in, const float* gains, float* out, int n) noexcept;
} // namespace velin::simd
