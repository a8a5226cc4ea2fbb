// SPDX-License-Identifier: GPL-3.0-or-later
// The kernels, 4 lanes at a time; built with this width's compiler flags.
#include "dsp/simd/Kernels.h"

#if VELIN_WIDE_KERNELS
 #define VELIN_KERNEL_WIDTH 4
 #include "dsp/simd/Kernels.inl"
#endif
