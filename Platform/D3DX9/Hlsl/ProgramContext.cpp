/*
 * Turns a Program into runnable lanes and runs it. The constructor sizes the register file (the
 * program's registers plus scratch registers past registerCount for fetches), fills the literals,
 * works out which input components are read, builds one SampleRequest per fetch, and merges
 * multiply-add chains into runs. BindConstants then fills constant registers and the array buffer
 * from the value store. Run uses the program's native code once it has been run enough times and
 * that code exists. Otherwise it interprets code_ with LaneLoop, built for SSE2 or AVX2. Fetches
 * go through DoSample, which fills the projection and derivative scratch registers before Fetch
 * hands the request to the sampler.
 */
#include "Platform/D3DX9/Hlsl/ProgramContext.h"

#include <bit>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

#include "Platform/D3D9/SoftVector.h"
#include "Platform/D3DX9/Hlsl/ProgramNative.h"

namespace Hlsl {

namespace {

// Float keeps the word's bits as they are; Int reads it as signed, so 0xFFFFFFFF gives -1.0f; Bool
// maps any nonzero word to 1.0f.
float Convert(Conversion c, std::uint32_t word) {
    switch (c) {
        case Conversion::Int:
            return static_cast<float>(static_cast<std::int32_t>(word));
        case Conversion::Bool:
            return word != 0 ? 1.0f : 0.0f;
        default:
            return std::bit_cast<float>(word);
    }
}

// The lane an index selects, clamped into the array like an out-of-range constant read.
inline std::uint32_t ClampIndex(float v, std::uint32_t count) {
    // The negated test also sends NaN to 0, along with negatives and zero; with count 4, 2.7 gives
    // 2, 5.0 gives 3 and -1 gives 0.
    if (!(v > 0.0f))
        return 0;
    // Large values are clamped before the cast, so the float-to-integer conversion only sees
    // values below count - 1.
    if (v >= static_cast<float>(count - 1))
        return count - 1;
    return static_cast<std::uint32_t>(v);
}

// Per quad (lanes 0-3: (x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1)): across x the difference
// of the lane's row, across y that of its column, four lanes at a time.
void QuadDerivatives(const float* v, float* dx, float* dy) {
    // Per quad [v0, v1, v2, v3], dx = [v1-v0, v1-v0, v3-v2, v3-v2] and dy = [v2-v0, v3-v1, v2-v0,
    // v3-v1]; e.g. 1, 3, 4, 8 gives dx 2, 2, 4, 4 and dy 3, 5, 3, 5.
    for (unsigned q = 0; q < kLanes; q += 4) {
        const __m128 quad = _mm_loadu_ps(v + q);
        _mm_storeu_ps(dx + q, _mm_sub_ps(_mm_shuffle_ps(quad, quad, _MM_SHUFFLE(3, 3, 1, 1)),
                                         _mm_shuffle_ps(quad, quad, _MM_SHUFFLE(2, 2, 0, 0))));
        _mm_storeu_ps(dy + q, _mm_sub_ps(_mm_shuffle_ps(quad, quad, _MM_SHUFFLE(3, 2, 3, 2)),
                                         _mm_shuffle_ps(quad, quad, _MM_SHUFFLE(1, 0, 1, 0))));
    }
}

// The library functions the loop computes lane by lane, also called by native code, so that both
// give the bits of the same routine.
// clang-format off
#define ZEL_LANE_FUNCTIONS(X)                                                          \
    X(Exp, std::exp(a[i])) X(Exp2, std::exp2(a[i])) X(Log, std::log(a[i]))              \
    X(Log2, std::log2(a[i])) X(Pow, std::pow(a[i], b[i])) X(Sin, std::sin(a[i]))        \
    X(Cos, std::cos(a[i])) X(Tan, std::tan(a[i])) X(Asin, std::asin(a[i]))              \
    X(Acos, std::acos(a[i])) X(Atan, std::atan(a[i])) X(Atan2, std::atan2(a[i], b[i]))  \
    X(Fmod, std::fmod(a[i], b[i]))
// clang-format on

#define ZEL_LANE_FUNCTION(name, expr)                                             \
    void Lanes##name(const float* a, [[maybe_unused]] const float* b, float* d) { \
        for (unsigned i = 0; i < kLanes; ++i) d[i] = (expr);                      \
    }
// Defines one LanesExp-style function per entry, all with the signature (a, b, d); the one-operand
// functions ignore b.
ZEL_LANE_FUNCTIONS(ZEL_LANE_FUNCTION)
#undef ZEL_LANE_FUNCTION

const NativeCalls& Calls() {
    // Built once, on first call, by a thread-safe static initialiser; each lane function is stored
    // at the slot numbered by its Op value.
    static const NativeCalls calls = [] {
        NativeCalls made;
#define ZEL_LANE_CALL(name, expr) made.lanes[static_cast<std::size_t>(Op::name)] = Lanes##name;
        ZEL_LANE_FUNCTIONS(ZEL_LANE_CALL)
#undef ZEL_LANE_CALL
        return made;
    }();
    return calls;
}

}  // namespace

// The program is held by reference, so it must outlive the context; the array buffer starts zeroed
// until BindConstants.
ProgramContext::ProgramContext(const Program& program)
    : program_(program),
      registers_(std::size_t{program.registerCount} + kFetchRegisters),
      arrays_(program.arrayWords, 0.0f),
      code_(program.code),
      useNative_(NativeAvailable()) {
    // Overwrites the code_ copy made above with the run-merged form.
    UseRuns(true);
    // Every register an instruction, a fetch or an output may read (operands an instruction does
    // not use are counted too: at worst an input is filled that did not need to be).
    std::vector<bool> read(program.registerCount, false);
    // Registers outside the file are ignored here and are treated as read in the mask below.
    auto mark = [&](std::uint32_t r) {
        if (r < read.size())
            read[r] = true;
    };
    for (const Instruction& in : program.code) {
        mark(in.a);
        mark(in.b);
        mark(in.c);
        // A register gather reads d registers, starting at b and stepping by c, and any of them
        // may be chosen per lane, so all are marked.
        if (in.op == Op::GatherReg)
            for (std::uint32_t k = 0; k < in.d; ++k) mark(in.b + k * in.c);
    }
    for (const SampleOp& op : program.samples) {
        for (std::uint32_t r : op.coord) mark(r);
        mark(op.lodRegister);
    }
    for (const ProgramOutput& out : program.outputs)
        for (std::uint32_t r : out.registers) mark(r);
    for (const ProgramInput& in : program.inputs) {
        std::uint8_t mask = 0;
        for (unsigned c = 0; c < 4; ++c)
            if (in.firstRegister + c >= read.size() || read[in.firstRegister + c])
                mask |= static_cast<std::uint8_t>(1u << c);
        inputsRead_.push_back(mask);
    }
    // Literals are written once, here; BindConstants writes only the registers in
    // Program::constants.
    for (const Literal& l : program_.literals) {
        float* r = Reg(l.reg);
        for (unsigned i = 0; i < kLanes; ++i) r[i] = l.value;
    }
    ResetInputs();
    // Every fetch's request, made once: its pointers stay, the registers they point into are the
    // context's own.
    for (std::uint32_t index = 0; index < program.samples.size(); ++index) {
        const SampleOp& op = program.samples[index];
        SampleRequest& req = requests_.emplace_back();
        req.op = index;
        // An out-of-range sampler index falls back to stage 0.
        req.stage = op.sampler < program.samplers.size() ? program.samplers[op.sampler].stage : 0;
        req.dim = op.dim;
        // 3D and cube textures both take three coordinates.
        req.coordinates = op.dim == TextureDim::Tex1D ? 1 : op.dim == TextureDim::Tex2D ? 2 : 3;
        req.lod = op.lod;
        // Only an implicit level in a pixel program gets derivative pointers; otherwise ddx and
        // ddy stay null, which DoSample checks.
        const bool derivatives = op.lod == LodMode::Implicit && program.kind == ProgramKind::Pixel;
        for (unsigned k = 0; k < req.coordinates; ++k) {
            const std::uint32_t fetch = program.registerCount + k;
            // A projected fetch reads the scratch register that DoSample fills with coord / q, not
            // the program's own coordinate register.
            req.coord[k] = Reg(op.projected ? fetch + kFetchProjected : op.coord[k]);
            if (derivatives) {
                req.ddx[k] = Reg(fetch + kFetchDdx);
                req.ddy[k] = Reg(fetch + kFetchDdy);
            }
        }
        req.lodValue = op.lod != LodMode::Implicit ? Reg(op.lodRegister) : nullptr;
        // registers_ is sized once in the constructor, so these pointers stay valid for the
        // context's life.
        for (int k = 0; k < 4; ++k) req.out[k] = Reg(op.out[k]);
    }
}

// Always starts again from the program's code, so turning runs off restores the plain
// instructions.
void ProgramContext::UseRuns(bool runs) {
    code_ = program_.code;
    runs_ = runs;
    if (!runs)
        return;
    for (std::size_t i = 0; i < code_.size();) {
        const Instruction& first = code_[i];
        std::size_t end = i + 1;
        // Example: Mul r5 = r1*r2; Mad r6 = r3*r4 + r5; Mad r7 = r8*r9 + r6 makes a run of 3. A
        // Mad whose c is not the previous dst ends the chain.
        if (first.op == Op::Mul || first.op == Op::Mad)
            while (end < code_.size() && code_[end].op == Op::Mad &&
                   code_[end].c == code_[end - 1].dst)
                ++end;
        // A chain of one is left as it is; the absorbed instructions stay in code_ but are skipped
        // by the loop.
        if (end - i > 1) {
            code_[i].op = first.op == Op::Mul ? Op::MulRun : Op::MadRun;
            code_[i].d = static_cast<std::uint32_t>(end - i);
        }
        i = end;
    }
}

void ProgramContext::BindConstants(const std::uint32_t* values, std::size_t count) {
    for (const ConstantLoad& c : program_.constants) {
        // Each constant component is broadcast to all lanes; a word past count binds 0.
        float v = c.word < count ? Convert(c.conversion, values[c.word]) : 0.0f;
        float* r = Reg(c.reg);
        for (unsigned i = 0; i < kLanes; ++i) r[i] = v;
    }
    for (const ArrayLoad& a : program_.arrays) {
        // Conversions repeat per element: with [Float, Int, Float], word i uses conversions[i %
        // 3].
        std::size_t per = a.conversions.size();
        for (std::uint32_t i = 0; i < a.count; ++i) {
            std::size_t w = static_cast<std::size_t>(a.word) + i;
            arrays_[a.bufferOffset + i] =
                w < count ? Convert(a.conversions[i % per], values[w]) : 0.0f;
        }
    }
}

void ProgramContext::ResetInputs() {
    for (const ProgramInput& in : program_.inputs)
        for (unsigned c = 0; c < 4; ++c) {
            float* r = Reg(in.firstRegister + c);
            // Component 3 (w) is 1 so that a missing element reads as (0, 0, 0, 1).
            for (unsigned i = 0; i < kLanes; ++i) r[i] = c == 3 ? 1.0f : 0.0f;
        }
}

// Projection comes before derivatives. For a projected fetch, req.coord points at the projected
// scratch, so the derivatives are taken of the divided coordinates.
void ProgramContext::DoSample(std::uint32_t index) {
    const SampleOp& op = program_.samples[index];
    const SampleRequest& req = requests_[index];
    for (unsigned k = 0; k < req.coordinates; ++k) {
        if (op.projected) {
            const float* c = Reg(op.coord[k]);
            const float* q = Reg(op.coord[3]);
            float* projected = Reg(program_.registerCount + kFetchProjected + k);
            for (unsigned i = 0; i < kLanes; ++i) projected[i] = c[i] / q[i];
        }
        if (req.ddx[k] != nullptr)
            QuadDerivatives(req.coord[k], Reg(program_.registerCount + kFetchDdx + k),
                            Reg(program_.registerCount + kFetchDdy + k));
    }
    Fetch(req);
}

void ProgramContext::Fetch(const SampleRequest& req) {
    if (sampler_ != nullptr) {
        // Without a sampler, every lane gets (0, 0, 0, 1).
        sampler_->Sample(req);
    } else {
        for (int k = 0; k < 4; ++k)
            for (unsigned i = 0; i < kLanes; ++i) req.out[k][i] = k == 3 ? 1.0f : 0.0f;
    }
}

// The instruction loop, compiled once per lane instruction set below with that set's vector
// width (Bytes): the same expressions on the same lanes, so that every set gives the same bits
// (no fused multiply-add: the file is built without contraction). Arithmetic works on the lanes
// a vector register at a time; the library functions go lane by lane.
struct LaneLoop {
    // Forced inline, so each instruction-set wrapper below gets its own copy built with its own
    // target.
    template <unsigned Bytes>
    [[gnu::always_inline]] static inline void Run(ProgramContext& context);
};

template <unsigned Bytes>
void LaneLoop::Run(ProgramContext& context) {
    using Vector = typename SoftVector<Bytes>::Float;
    using VectorBits = typename SoftVector<Bytes>::Bits;
    constexpr unsigned kWidth = Bytes / sizeof(float), kVectors = kLanes / kWidth;
    static_assert(kVectors * kWidth == kLanes);
    const Program& program = context.program_;
    // Cleared at the start of each run; each Kill in the run ORs bits into it.
    context.killed_ = 0;
    float* base = context.Registers();
    const Vector zero = {}, one = zero + 1.0f;
    // All bits but the sign bit; Abs ANDs with it, so -0 becomes +0.
    const VectorBits noSign = ~VectorBits{} ^ static_cast<std::int32_t>(0x80000000u);
    // Taken once: the stores below go through memcpy, which may alias anything, so the vector's
    // own pointers would otherwise be read again after every instruction.
    const Instruction* const code = context.code_.data();
    const std::size_t count = context.code_.size();
    for (std::size_t at = 0; at < count; ++at) {
        const Instruction& in = code[at];
        // Register r's lanes start at base + r * kLanes.
        float* d = base + static_cast<std::size_t>(in.dst) * kLanes;
        const float* a = base + static_cast<std::size_t>(in.a) * kLanes;
        const float* b = base + static_cast<std::size_t>(in.b) * kLanes;
        const float* c = base + static_cast<std::size_t>(in.c) * kLanes;
        // Whole vectors into a register (copied as a block, they may go through narrower moves
        // that the next load cannot take its value from).
#define ZEL_STORE(to, from)                                          \
    _Pragma("GCC unroll 16") for (unsigned k = 0; k < kVectors; ++k) \
        std::memcpy((to) + k * kWidth, &(from)[k], sizeof(Vector));
        // Vector forms: every operand is read before the result is written, since the
        // destination may be one of them.
#define ZEL_VECTOR(expr)                                                   \
    {                                                                      \
        Vector r_[kVectors];                                               \
        _Pragma("GCC unroll 16") for (unsigned k = 0; k < kVectors; ++k) { \
            Vector x, y, z;                                                \
            std::memcpy(&x, a + k * kWidth, sizeof x);                     \
            std::memcpy(&y, b + k * kWidth, sizeof y);                     \
            std::memcpy(&z, c + k * kWidth, sizeof z);                     \
            (void)x, (void)y, (void)z;                                     \
            r_[k] = (expr);                                                \
        }                                                                  \
        ZEL_STORE(d, r_)                                                   \
    }
        // Lane-by-lane forms, through a local block for the same reason.
#define ZEL_LANES(expr)                                       \
    {                                                         \
        alignas(64) float r_[kLanes];                         \
        for (unsigned i = 0; i < kLanes; ++i) r_[i] = (expr); \
        std::memcpy(d, r_, sizeof r_);                        \
    }
        switch (in.op) {
            case Op::Mov:
                ZEL_VECTOR(x) break;
            case Op::Add:
                ZEL_VECTOR(x + y) break;
            case Op::Sub:
                ZEL_VECTOR(x - y) break;
            case Op::Mul:
                ZEL_VECTOR(x * y) break;
            case Op::Div:
                ZEL_VECTOR(x / y) break;
            case Op::Mad:
                ZEL_VECTOR(x * y + z) break;
            case Op::Neg:
                ZEL_VECTOR(-x) break;
            case Op::Abs:
                ZEL_VECTOR(reinterpret_cast<Vector>(reinterpret_cast<VectorBits>(x) & noSign))
                break;
            case Op::Min:
                // A NaN in either operand makes the comparison false, so Min and Max then yield y.
                ZEL_VECTOR(x < y ? x : y) break;
            case Op::Max:
                ZEL_VECTOR(x > y ? x : y) break;
            case Op::Sat:
                // NaN fails x > zero and saturates to 0.
                ZEL_VECTOR(x > zero ? (x < one ? x : one) : zero) break;
            case Op::Floor:
                ZEL_LANES(std::floor(a[i])) break;
            case Op::Ceil:
                ZEL_LANES(std::ceil(a[i])) break;
            case Op::Frac:
                ZEL_LANES(a[i] - std::floor(a[i])) break;
            case Op::Trunc:
                ZEL_LANES(std::trunc(a[i])) break;
            case Op::Round:
                // nearbyint follows the current rounding mode; under the default mode, halves go
                // to even (2.5 gives 2).
                ZEL_LANES(std::nearbyint(a[i])) break;
            case Op::Rcp:
                ZEL_VECTOR(one / x) break;
            case Op::Rsq:
                ZEL_LANES(1.0f / std::sqrt(a[i])) break;
            case Op::Sqrt:
                ZEL_LANES(std::sqrt(a[i])) break;
#define ZEL_LANE_CASE(name, expr) \
    case Op::name:                \
        Lanes##name(a, b, d);     \
        break;
                ZEL_LANE_FUNCTIONS(ZEL_LANE_CASE)
#undef ZEL_LANE_CASE
            case Op::Sign:
                // Both zeros and NaN give 0.
                ZEL_VECTOR(x > zero ? one : (x < zero ? -one : zero)) break;
            case Op::Lt:
                ZEL_VECTOR(x < y ? one : zero) break;
            case Op::Le:
                ZEL_VECTOR(x <= y ? one : zero) break;
            case Op::Eq:
                ZEL_VECTOR(x == y ? one : zero) break;
            case Op::Ne:
                ZEL_VECTOR(x != y ? one : zero) break;
            case Op::And:
                // Any nonzero value, NaN included, counts as true.
                ZEL_VECTOR(((x != zero) & (y != zero)) ? one : zero) break;
            case Op::Or:
                ZEL_VECTOR(((x != zero) | (y != zero)) ? one : zero) break;
            case Op::Not:
                ZEL_VECTOR(x == zero ? one : zero) break;
            case Op::Select:
                ZEL_VECTOR(x != zero ? y : z) break;
            case Op::Kill:
                // Lane i is discarded when its operand is nonzero; bit i of the mask marks it.
                for (unsigned i = 0; i < kLanes; ++i)
                    if (a[i] != 0.0f)
                        context.killed_ |= 1u << i;
                break;
            case Op::GatherConst: {
                const float* buf = context.arrays_.data();
                // Example: b = 10, c = 4, d = 3, a = 1.6 picks element 1, so buf[14].
                ZEL_LANES(buf[in.b + ClampIndex(a[i], in.d) * in.c])
                break;
            }
            case Op::GatherReg: {
                for (unsigned i = 0; i < kLanes; ++i)
                    d[i] = base[static_cast<std::size_t>(in.b + ClampIndex(a[i], in.d) * in.c) *
                                    kLanes +
                                i];
                break;
            }
            case Op::Ddx:
            case Op::Ddy: {
                float dx[kLanes], dy[kLanes];
                // Vertex programs have no quads, so both derivatives are 0.
                if (program.kind == ProgramKind::Pixel) {
                    QuadDerivatives(a, dx, dy);
                    const float* src = in.op == Op::Ddx ? dx : dy;
                    ZEL_LANES(src[i])
                } else {
                    ZEL_LANES(0.0f)
                }
                break;
            }
            case Op::Sample:
                // in.b indexes both Program::samples and requests_.
                context.DoSample(in.b);
                break;
            case Op::MulRun:
            case Op::MadRun: {
                // The sum stays in registers from one instruction to the next; every result is
                // still stored, as later instructions may read any of them.
                Vector sum[kVectors];
                // The first instruction may be a Mul or a Mad; only a Mad reads c from memory.
                _Pragma("GCC unroll 16") for (unsigned k = 0; k < kVectors; ++k) {
                    Vector x, y;
                    std::memcpy(&x, a + k * kWidth, sizeof x);
                    std::memcpy(&y, b + k * kWidth, sizeof y);
                    if (in.op == Op::MadRun) {
                        std::memcpy(&sum[k], c + k * kWidth, sizeof sum[k]);
                        sum[k] = x * y + sum[k];
                    } else {
                        sum[k] = x * y;
                    }
                }
                ZEL_STORE(d, sum)
                for (std::uint32_t step = 1; step < in.d; ++step) {
                    const Instruction& next = code[at + step];
                    const float* na = base + static_cast<std::size_t>(next.a) * kLanes;
                    const float* nb = base + static_cast<std::size_t>(next.b) * kLanes;
                    _Pragma("GCC unroll 16") for (unsigned k = 0; k < kVectors; ++k) {
                        Vector x, y;
                        std::memcpy(&x, na + k * kWidth, sizeof x);
                        std::memcpy(&y, nb + k * kWidth, sizeof y);
                        sum[k] = x * y + sum[k];
                    }
                    ZEL_STORE(base + static_cast<std::size_t>(next.dst) * kLanes, sum)
                }
                // Steps past the absorbed instructions; the loop's own increment moves past the
                // last of them.
                at += in.d - 1;
                break;
            }
            // Count is not a real instruction and does nothing.
            case Op::Count:
                break;
        }
#undef ZEL_LANES
#undef ZEL_VECTOR
#undef ZEL_STORE
    }
}

namespace {

void RunSse2(ProgramContext& context) {
    LaneLoop::Run<16>(context);
}
// 32-byte vectors hold 8 floats, so each 16-lane register takes 2 vectors, against 4 under SSE2.
[[gnu::target("avx2")]] void RunAvx2(ProgramContext& context) {
    LaneLoop::Run<32>(context);
}

}  // namespace

// The CPU is checked once per process and the answer is cached.
LaneInstructions ProgramContext::Widest() {
    static const LaneInstructions widest = [] {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx2"))
            return LaneInstructions::Avx2;
        return LaneInstructions::Sse2;
    }();
    return widest;
}

void ProgramContext::UseInstructions(LaneInstructions set) {
    // Relies on the enum order Sse2 < Avx2, so a set wider than the CPU supports falls back to
    // Widest().
    lanes_ = set < Widest() ? set : Widest();
}

// The callback native code uses for fetches; it passes the stored request straight to Fetch,
// without the projection and derivative steps DoSample performs.
void ProgramContext::SampleFor(void* context, std::uint32_t sampleOp) {
    auto& self = *static_cast<ProgramContext*>(context);
    self.Fetch(self.requests_[sampleOp]);
}

// Takes a copy of the shared call table and adds this context's sample callback. NativeFor reports
// through nativeTried_, and native_ stays null when there is no code.
void ProgramContext::PrepareNative(bool wait) {
    NativeCalls calls = Calls();
    calls.sample = &ProgramContext::SampleFor;
    const NativeCode* code = NativeFor(program_, calls, wait, &nativeTried_);
    native_ = code != nullptr ? code->Entry() : nullptr;
}

void ProgramContext::UseCompiled(bool compiled) {
    // Native code is only used when the build and the process provide it.
    useNative_ = compiled && NativeAvailable();
}

bool ProgramContext::Compiled() {
    if (useNative_ && !nativeTried_)
        PrepareNative(true);
    return useNative_ && native_ != nullptr;
}

namespace {

// Native code is not built with the checks that instrumented callers make of their callees.
#if defined(__clang__)
[[clang::no_sanitize("function")]]
#endif
std::uint32_t
CallNative(std::uint32_t (*code)(float*, const float*, void*), float* registers,
           const float* arrays, void* context) {
    return code(registers, arrays, context);
}

}  // namespace

void ProgramContext::Run() {
    if (useNative_) {
        // Example: the counter reaches 64 on the 64th run, which first tries to compile; the
        // short-circuit then keeps the counter from growing while later runs try again until
        // nativeTried_ is set.
        if (!nativeTried_ &&
            (runsCounted_ >= kRunsBeforeCompiling || ++runsCounted_ >= kRunsBeforeCompiling))
            PrepareNative(false);
        if (native_ != nullptr) {
            // Native code returns the discarded-lane mask directly.
            killed_ = CallNative(native_, Registers(), arrays_.data(), this);
            ranNative_ = true;
            return;
        }
    }
    // Falls back to the interpreter until native code exists, or when it is turned off.
    ranNative_ = false;
    switch (lanes_) {
        case LaneInstructions::Avx2:
            RunAvx2(*this);
            break;
        default:
            RunSse2(*this);
            break;
    }
}

}  // namespace Hlsl
