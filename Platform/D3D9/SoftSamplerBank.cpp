/*
 * Prepares the sixteen sampler units from the device state before a draw, then routes each sample
 * request by stage, sending stages past the array to one shared unbound sampler.
 */
#include "Platform/D3D9/SoftSamplerBank.h"

#include "Platform/D3D9/SoftDeviceState.h"

void SoftSamplerBank::Prepare(const SoftDeviceState& state) {
    for (UINT s = 0; s < units_.size(); ++s)
        units_[s].Prepare(state.textures[s].Get(), state.samplerStates[s].data());
}

bool SoftSamplerBank::SamplesLike(const SoftSamplerBank& other) const {
    for (UINT s = 0; s < units_.size(); ++s)
        if (!units_[s].SamplesLike(other.units_[s]))
            return false;
    return true;
}

const SoftSampler* SoftSamplerBank::UnitFor(std::uint32_t stage) const {
    // Stage 16 and above share this default-constructed unit.
    static const SoftSampler unbound;
    return stage < units_.size() ? &units_[stage] : &unbound;
}

void SoftSamplerBank::Sample(const SoftSampleRequest& request) const {
    UnitFor(request.stage)->Sample(request);
}
