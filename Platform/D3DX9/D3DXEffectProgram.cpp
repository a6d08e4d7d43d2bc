/*
 * Adapts a compiled HLSL program to the software device. D3DXEffectProgram maps the program's
 * input and output semantics, creates a Runner for each thread, and gives each draw a snapshot of
 * the effect's constant words. A Runner wraps an Hlsl::ProgramContext and binds that snapshot in
 * BeginDraw. In Run it matches each texture fetch of the program to a sampler unit of the draw's
 * SoftTextureUnits, keeping that mapping until the units object changes. The context then calls
 * back into Sample for each fetch, which passes the translated SoftSampleRequest to the chosen
 * unit.
 */
#include "Platform/D3DX9/D3DXEffectProgram.h"

#include "Platform/D3D9/SoftSampler.h"
#include "Platform/D3DX9/Hlsl/ProgramContext.h"

// The context's per-lane inputs, outputs and discard mask are passed to the device unchanged, so
// both sides must use the same lane count.
static_assert(Hlsl::kLanes == kSoftLanes);

namespace {

// BeginDraw casts the device's constants handle back to this type, so the constants handed to a
// Runner must come from Constants().
struct Values final : SoftProgramConstants {
    explicit Values(const std::vector<std::uint32_t>& from) : words(from) {}
    std::vector<std::uint32_t> words;
};

// One thread's runner: the compiler's program context, sampling through the device's units.
class Runner final : public SoftProgramRunner, private Hlsl::ISampler {
public:
    explicit Runner(const Hlsl::Program& program) : context_(program) {
        context_.SetSampler(this);
        // The context's requests keep their pointers: each fetch's is translated once.
        const bool vertex = program.kind == Hlsl::ProgramKind::Vertex;
        for (const Hlsl::SampleRequest& r : context_.Requests()) {
            SoftSampleRequest& s = requests_.emplace_back();
            s.stage = r.stage;
            s.dim = static_cast<SoftTextureDim>(r.dim);
            s.coordinates = r.coordinates;
            s.lod = static_cast<SoftLodMode>(r.lod);
            s.lodValue = r.lodValue;
            s.vertex = vertex;
            for (int k = 0; k < 3; ++k) {
                s.coord[k] = r.coord[k];
                s.ddx[k] = r.ddx[k];
                s.ddy[k] = r.ddy[k];
            }
            for (int k = 0; k < 4; ++k) s.out[k] = r.out[k];
        }
        // One entry per request, at the same index as requests_. Run fills it once for each new
        // units object.
        units_.resize(requests_.size());
    }
    void BeginDraw(const SoftProgramConstants* constants) override {
        // A draw without constants binds an empty store, not a null pointer.
        static const std::vector<std::uint32_t> none;
        const std::vector<std::uint32_t>& words =
            constants ? static_cast<const Values*>(constants)->words : none;
        context_.BindConstants(words.data(), words.size());
        // Each draw may bring other units.
        from_ = nullptr;
    }
    void ResetInputs() override { context_.ResetInputs(); }
    float* Input(std::size_t input, unsigned c) override { return context_.Input(input, c); }
    unsigned InputComponentsRead(std::size_t input) const override {
        return context_.InputComponentsRead(input);
    }
    void Run(const SoftTextureUnits& units) override {
        // Units objects are compared by address. The mapping is rebuilt only when a different
        // object arrives, or after BeginDraw has reset from_.
        if (&units != from_) {
            from_ = &units;
            for (std::size_t op = 0; op < requests_.size(); ++op)
                units_[op] = units.UnitFor(requests_[op].stage);
        }
        context_.Run();
    }
    const float* Output(std::size_t output, unsigned c) const override {
        return context_.Output(output, c);
    }
    std::uint32_t DiscardedLanes() const override { return context_.DiscardedLanes(); }

private:
    // r.op indexes both requests_ and units_. A fetch with no unit of its own is sampled by the
    // units object as a whole.
    void Sample(const Hlsl::SampleRequest& r) override {
        if (const SoftSampler* unit = units_[r.op])
            unit->Sample(requests_[r.op]);
        else
            from_->Sample(requests_[r.op]);
    }

    Hlsl::ProgramContext context_;
    std::vector<SoftSampleRequest> requests_;  // by fetch, as the context's
    const SoftTextureUnits* from_ = nullptr;
    std::vector<const SoftSampler*> units_;  // by fetch: the unit of from_ that serves it
};

}  // namespace

D3DXEffectProgram::D3DXEffectProgram(std::shared_ptr<const Hlsl::Program> program,
                                     const std::vector<std::uint32_t>& values)
    : program_(std::move(program)), values_(values) {
    for (const Hlsl::ProgramInput& in : program_->inputs)
        inputs_.push_back({static_cast<BYTE>(in.usage), in.usageIndex});
    for (const Hlsl::ProgramOutput& out : program_->outputs)
        outputs_.push_back({static_cast<BYTE>(out.usage), out.usageIndex});
}

std::unique_ptr<SoftProgramRunner> D3DXEffectProgram::NewRunner() const {
    return std::make_unique<Runner>(*program_);
}

std::shared_ptr<const SoftProgramConstants> D3DXEffectProgram::Constants() const {
    // Draws in a row mostly share their values: they share one copy.
    if (!last_ || static_cast<const Values&>(*last_).words != values_)
        last_ = std::make_shared<const Values>(values_);
    return last_;
}
