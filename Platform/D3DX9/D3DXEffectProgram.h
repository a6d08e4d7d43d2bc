// A vertex or pixel program of a compiled effect in the form the software device runs: the
// device's program seam over the effect compiler's program runner. Each draw takes a copy of the
// value store the effect keeps (its committed parameter values) when it is issued.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/D3D9/SoftProgram.h"
#include "Platform/D3DX9/Hlsl/Program.h"

class D3DXEffectProgram final : public SoftProgram {
public:
    // values is not owned: it must outlive the program's use by a caller that issues draws with it
    // (the device reads it on the host thread when a draw is issued; runners never read it).
    D3DXEffectProgram(std::shared_ptr<const Hlsl::Program> program,
                      const std::vector<std::uint32_t>& values);

    const std::vector<SoftSemantic>& Inputs() const override { return inputs_; }
    const std::vector<SoftSemantic>& Outputs() const override { return outputs_; }
    bool MayDiscard() const override { return program_->usesKill; }
    std::unique_ptr<SoftProgramRunner> NewRunner() const override;
    // Host thread only.
    std::shared_ptr<const SoftProgramConstants> Constants() const override;

    // The samplers the program reads, with their sampler numbers.
    const std::vector<Hlsl::ProgramSampler>& Samplers() const { return program_->samplers; }

private:
    std::shared_ptr<const Hlsl::Program> program_;
    const std::vector<std::uint32_t>& values_;
    std::vector<SoftSemantic> inputs_, outputs_;
    mutable std::shared_ptr<const SoftProgramConstants> last_;  // the copy the last draw took
};
