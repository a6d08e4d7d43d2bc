/*
 * Gives each GPU program an id from a process-wide counter when it is built. Unloads the program
 * once releasing a reference leaves DecRef answering 1 or less. Routes the draw's light to
 * technique selection.
 */
#include "Entity/Material/GpuProgram.h"

#include <atomic>

namespace Zel {

namespace {
std::uint64_t NextProgramId() {
    static std::atomic<std::uint32_t> counter{0};
    const std::uint32_t serial =
        counter.fetch_add(1, std::memory_order_relaxed) % GpuProgram::kMaxSerial + 1;
    return std::uint64_t(serial) << 32;
}
}  // namespace

GpuProgram::GpuProgram(CResourceManager* manager, std::string_view name, std::string_view group,
                       std::uint32_t handle, std::uint32_t poolCode, RenderDevice* device)
    : CResource(manager, name, group, handle),
      RenderResource(poolCode, device),
      programId_(NextProgramId()) {}

GpuProgram::~GpuProgram() = default;

void GpuProgram::ReleaseRef() {
    if (DecRef() <= 1)
        Unload();
}

bool GpuProgram::ApplyLightParam(std::uint32_t pipelineSlot, bool projectingLight) {
    return SelectTechnique(pipelineSlot, projectingLight);
}

}  // namespace Zel
