// The lights as the frame filed pieces lit by them: one record per light and per change of it,
// which the pieces keep the index of and their draws take, so that a light the host changes
// before the draw shows from the next frame. Host thread.
#pragma once

#include <cstdint>
#include <vector>

#include "Device/ISceneFrameState.h"

namespace Zel {

class Light;

class FiledLights {
public:
    // The index a piece filed without a light keeps.
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    // The index of the record of the light for a piece filed now (kNone for a null light). A
    // filing session (the render queue's) reads the light once, when it files its first piece
    // lit by it, and its later pieces keep that record; without a session (0) each filing reads
    // the light. A light that has not changed since its last record keeps that record.
    std::uint32_t File(const Light* light, std::uint64_t filing);
    // The record at the index; null for kNone or an index not filed since the last Clear.
    const DeviceLight* Find(std::uint32_t index) const {
        return index < records_.size() ? &records_[index].state : nullptr;
    }
    // Forgets every record (capacity kept for the next frame).
    void Clear() { records_.clear(); }

private:
    struct Record {
        const Light* light;     // only compared: never read through
        std::uint64_t filing;   // the last session that read the light into this record
        DeviceLight state;
    };
    std::vector<Record> records_;
};

}  // namespace Zel
