#pragma once

#include <cstddef>

namespace zuna
{
// Vector-by-scalar multiply with strides: output[n * outputStride] = input[n * inputStride] * scalar
// for n in [0, count). Input and output may be the same array (in place). This is the contract of
// the vendor vector routine the library was first written against, which Linux does not have.
inline void vsmul (const float* input, std::ptrdiff_t inputStride, const float* scalar, float* output,
                   std::ptrdiff_t outputStride, std::size_t count) noexcept
{
    const float factor = *scalar;

    if (inputStride == 1 && outputStride == 1)
    {
        for (std::size_t n = 0; n < count; ++n)
            output[n] = input[n] * factor;
        return;
    }

    for (std::size_t n = 0; n < count; ++n)
        output[static_cast<std::ptrdiff_t> (n) * outputStride] = input[static_cast<std::ptrdiff_t> (n) * inputStride] * factor;
}
} // namespace zuna
