// Vectors of floats and of their bits, Bytes wide, for code written once for SSE2 (16) and AVX2
// (32) and compiled per width: the pixel programs' lanes and the sampler's texel resolve. Spelled
// per width because the size attribute does not take a template argument everywhere.
#pragma once

#include <cstdint>

template <unsigned Bytes>
struct SoftVector;
template <>
struct SoftVector<16> {
    typedef float Float __attribute__((vector_size(16)));
    typedef std::int32_t Bits __attribute__((vector_size(16)));
};
template <>
struct SoftVector<32> {
    typedef float Float __attribute__((vector_size(32)));
    typedef std::int32_t Bits __attribute__((vector_size(32)));
};
