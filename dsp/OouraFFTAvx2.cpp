// The Ooura engine's inner loops for processors with AVX2, chosen at run time. Only this file's
// own code is compiled for AVX2: every standard header is included before the switch.

#include "dsp/OouraKernelSet.h"

#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)

 #pragma GCC push_options
 #pragma GCC target("avx2")
 #define ZUNA_OOURA_VARIANT avx2
 #define ZUNA_OOURA_LANES 8
 #include "dsp/OouraKernels.inl"
 #undef ZUNA_OOURA_VARIANT
 #undef ZUNA_OOURA_LANES
 #pragma GCC pop_options

const zuna::ooura::KernelSet* zuna::ooura::avx2Kernels() noexcept
{
    return &avx2::kernelSet;
}

#else

const zuna::ooura::KernelSet* zuna::ooura::avx2Kernels() noexcept
{
    return nullptr;
}

#endif
