#include "Entity/Scene/FiledLights.h"

#include "Entity/Scene/SceneFrameState.h"

namespace Zel {

std::uint32_t FiledLights::File(const Light* light, std::uint64_t filing) {
    if (!light)
        return kNone;
    // The passes of a piece, and the pieces of a pipe, file one light one after the other: the
    // light's last record is found at once.
    std::size_t last = records_.size();
    for (std::size_t i = records_.size(); i-- > 0;)
        if (records_[i].light == light) {
            last = i;
            break;
        }
    if (last < records_.size() && filing != 0 && records_[last].filing == filing)
        return static_cast<std::uint32_t>(last);
    const DeviceLight now = SceneFrameState::Instance().ReadLight(*light);
    if (last < records_.size() && records_[last].state == now) {
        records_[last].filing = filing;
        return static_cast<std::uint32_t>(last);
    }
    records_.push_back({light, filing, now});
    return static_cast<std::uint32_t>(records_.size() - 1);
}

}  // namespace Zel
