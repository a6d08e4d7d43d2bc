// The material library loading task (type 1): loads an XML material library in one step, with
// the compress-to-DDS switch and the texture scale level of its record in force for the load
// only. The two settings are process-wide and the host's frame loads textures with them: the load
// runs on the host's side after the begin step, never beside the frame.
#pragma once

#include "Core/itask.h"
#include "Host/CreationRecords.h"

namespace Zel {

class shaderlib_loader final : public itask {
public:
    // Global switch that allows material libraries to load at all.
    static constexpr std::uint32_t kMaterialLibSwitch = 59;

    std::int32_t GetType() const override { return kShaderLibTaskType; }
    const char* GetName() const override { return "shaderlib_loader"; }
    void Reset() override;
    // The record is a MaterialLibTaskParameter.
    void SetParameter(const void* parameter) override;
    // Nothing on the worker: answers 1.
    std::int32_t OnTaskBegin() override;
    // After the begin step, unless cancelled: the load. 13 while libraries are switched off; 14
    // when the library does not load. The switch and the scale level are as before either way.
    std::int32_t OnMainThread(std::int32_t state) override;

private:
    void Load();

    MaterialLibTaskParameter parameter_;
};

}  // namespace Zel
