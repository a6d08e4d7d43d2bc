// Runs a Program over kLanes vertices or pixels at once: the rasteriser's program seam.
//
// Use: make one context per program and thread; BindConstants with the effect's value store
// whenever parameters changed (once per draw, typically); set a sampler when the program reads
// textures; then per batch write the inputs, Run, and read the outputs and the discarded lanes.
// Lanes past the batch's real count may hold anything; they are computed and ignored.
#pragma once

#include <cstdint>
#include <vector>

#include "Platform/D3DX9/Hlsl/Program.h"

namespace Hlsl {

// One texture fetch for every lane of a batch. The program has already divided projected
// coordinates; for an implicit level in a pixel program the coordinate derivatives of each
// lane's quad are given (across x and y, per coordinate), from which the sampler picks the mip
// level with the texture's size. Vertex programs pass no derivatives (level 0 unless explicit).
struct SampleRequest {
    std::uint32_t stage = 0;  // the sampler number (ProgramSampler::stage)
    TextureDim dim = TextureDim::Tex2D;
    unsigned coordinates = 2;    // 1 (1D), 2 (2D), 3 (3D and cube)
    const float* coord[3] = {};  // u, v, w per lane
    const float* ddx[3] = {};    // null unless lod is Implicit in a pixel program
    const float* ddy[3] = {};
    LodMode lod = LodMode::Implicit;
    const float* lodValue = nullptr;  // bias or level per lane; null for Implicit
    float* out[4] = {};               // r, g, b, a per lane, to be written
    std::uint32_t op = 0;             // the fetch (Program::samples index)
};

// A context passes the same request object, with the same pointers, every time it runs the same
// fetch (only the values they point to change): a sampler may keep what it makes of one, by op.
class ISampler {
public:
    virtual ~ISampler() = default;
    virtual void Sample(const SampleRequest& request) = 0;
};

// The vector instructions a context runs its lanes with. Both compute the same bits; SSE2 stays
// for processors without AVX2 and as the reference. (512-bit lanes measured slower than AVX2 on
// a lighting program, on one core and on all, so there is no such set.)
enum class LaneInstructions : std::uint8_t { Sse2 = 0, Avx2 = 1 };

class ProgramContext {
public:
    // The program must outlive the context.
    explicit ProgramContext(const Program& program);
    ProgramContext(const ProgramContext&) = delete;
    ProgramContext& operator=(const ProgramContext&) = delete;

    const Program& GetProgram() const { return program_; }

    // Copies the parameter components the program reads from the value store (one word per
    // component, as EffectDescription lays it out). Words past count read as 0.
    void BindConstants(const std::uint32_t* values, std::size_t count);
    // Not owned; null makes every fetch answer (0, 0, 0, 1).
    void SetSampler(ISampler* sampler) { sampler_ = sampler; }

    // kLanes floats of one component of an input (Program::inputs index).
    float* Input(std::size_t input, unsigned component) {
        return Reg(program_.inputs[input].firstRegister + component);
    }
    // Fills every input of every lane with (0, 0, 0, 1), the value of a missing vertex element.
    void ResetInputs();
    // Bit c set: the program may read component c of the input (an instruction, a fetch or an
    // output takes it). The others need no value before a Run.
    unsigned InputComponentsRead(std::size_t input) const { return inputsRead_[input]; }

    void Run();

    // How Run works. A context starts with the widest lane set this processor has, and with
    // runs: a chain of multiply-adds that each add the one before keeps its sum in registers
    // instead of going through the register file between instructions. The reference form is
    // SSE2 without runs, one instruction at a time; every form gives the same bits.
    static LaneInstructions Widest();
    // Runs with the given set from now on, or with the widest this processor has if narrower.
    void UseInstructions(LaneInstructions set);
    LaneInstructions Instructions() const { return lanes_; }
    void UseRuns(bool runs);
    bool Runs() const { return runs_; }
    // Runs the program's native form (ProgramNative.h) when there is one: by default when the
    // build and the process compile programs. A compilation costs as much as some hundred
    // thousand runs save, so a program is compiled once a context has run it kRunsBeforeCompiling
    // times (or at a Compiled call), by the first context to get there; the contexts of other
    // threads do not wait for it. Until a context has the code, and when compilation fails, the
    // forms above run, with the same bits.
    static constexpr unsigned kRunsBeforeCompiling = 64;
    void UseCompiled(bool compiled);
    // Whether Run runs native code from now on (compiling the program if it is not yet).
    bool Compiled();
    // Whether the last Run ran native code (compiling nothing).
    bool RanNative() const { return ranNative_; }

    // kLanes floats of one component of an output (Program::outputs index).
    const float* Output(std::size_t output, unsigned component) const {
        return Reg(program_.outputs[output].registers[component]);
    }
    // Bit i set: lane i was discarded by the last Run.
    std::uint32_t DiscardedLanes() const { return killed_; }

    // The request every run of Program::samples[op] passes to the sampler (op indexes both).
    const std::vector<SampleRequest>& Requests() const { return requests_; }

private:
    friend struct LaneLoop;
    // One register's lanes, on a cache line of its own: vector loads and stores of a register
    // then never straddle two lines.
    struct alignas(64) Lanes {
        float lane[kLanes];
    };
    static_assert(sizeof(Lanes) == sizeof(float) * kLanes);
    float* Registers() { return reinterpret_cast<float*>(registers_.data()); }
    const float* Registers() const { return reinterpret_cast<const float*>(registers_.data()); }
    float* Reg(std::uint32_t r) { return Registers() + static_cast<std::size_t>(r) * kLanes; }
    const float* Reg(std::uint32_t r) const {
        return Registers() + static_cast<std::size_t>(r) * kLanes;
    }
    void DoSample(std::uint32_t op);
    void Fetch(const SampleRequest& request);
    static void SampleFor(void* context, std::uint32_t sampleOp);
    void PrepareNative(bool wait);

    const Program& program_;
    std::vector<Lanes> registers_;
    std::vector<float> arrays_;
    std::vector<Instruction> code_;
    std::vector<std::uint8_t> inputsRead_;
    bool runs_ = true;
    bool useNative_ = false, nativeTried_ = false;
    bool ranNative_ = false;
    unsigned runsCounted_ = 0;
    std::uint32_t (*native_)(float*, const float*, void*) = nullptr;
    ISampler* sampler_ = nullptr;
    std::uint32_t killed_ = 0;
    LaneInstructions lanes_ = Widest();
    std::vector<SampleRequest> requests_;
};

}  // namespace Hlsl
