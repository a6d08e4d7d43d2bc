// A program compiled to the processor's own code: one function that runs every instruction over
// the kLanes lanes, with the register file kept in machine registers between instructions. It
// reads its inputs and constants from a context's register array and stores back what anyone may
// read afterwards (the outputs, the inputs and constants, and registers the program reads before
// it writes them), so a context's Input/Output/BindConstants work as with the instruction loop.
// The instruction loop stays the reference: the native form gives its bits (the same IEEE
// operations in the same order, no fused multiply-add; the library functions and the texture
// fetches call back into the very routines the loop uses).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Platform/D3DX9/Hlsl/Program.h"

namespace Hlsl {

// kLanes lanes of a library function (b unused by one-operand functions).
using LaneFunction = void (*)(const float* a, const float* b, float* d);

// Registers a context has past Program::registerCount, for a fetch: its projected coordinates
// (u, v, w divided by the fourth), then the derivatives of its coordinates across x (u, v, w),
// then across y. A fetch reads its coordinates from these when projected, else from its own
// registers.
constexpr std::uint32_t kFetchRegisters = 9;
constexpr std::uint32_t kFetchProjected = 0, kFetchDdx = 3, kFetchDdy = 6;

// What native code calls back into.
struct NativeCalls {
    // The fetch of Program::samples[sampleOp] for the context passed to the function, once the
    // code has put in the register array what it reads: its coordinates (projected ones into the
    // fetch registers), their derivatives for an implicit level in a pixel program, and an
    // explicit level or bias. Writes the results to the register array.
    void (*sample)(void* context, std::uint32_t sampleOp) = nullptr;
    // For the ops the loop computes lane by lane with the C library.
    LaneFunction lanes[static_cast<std::size_t>(Op::Count)] = {};
};

// Runs the program once; returns the discarded lanes (bit i: lane i).
using NativeFunction = std::uint32_t (*)(float* registers, const float* arrays, void* context);

// Owns a compiled program's machine code; it is freed with the last reference.
class NativeCode {
public:
    virtual ~NativeCode() = default;
    NativeFunction Entry() const { return entry_; }

protected:
    NativeFunction entry_ = nullptr;
};

// Whether programs are compiled: the build has the compiler and ZEL_NO_JIT is not set (read each
// call, so that a process may turn it off before making its contexts).
bool NativeAvailable();

// The program's native form, compiled at the first call and shared by every later caller (any
// thread); null when compilation is not available or failed (the caller runs the instruction
// loop). The program keeps the code alive. While another thread compiles it, a caller that will
// not wait gets null with *settled false (and may ask again later); otherwise *settled is true.
const NativeCode* NativeFor(const Program& program, const NativeCalls& calls, bool wait,
                            bool* settled);

}  // namespace Hlsl
