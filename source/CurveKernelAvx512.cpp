// The curve kernel, 16 lanes at a time; built with this width's compiler flags.
#include "CurveKernel.h"

#if VELIN_WIDE_KERNELS
 #define VELIN_KERNEL_WIDTH 16
 #include "CurveKernel.inl"
#endif
