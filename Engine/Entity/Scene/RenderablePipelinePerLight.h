// The solid groups' batches: for one pipeline slot and one light, a list of renderables per pass
// object, so that a draw binds a pass's state and textures once for all the pieces that share it.
// Host thread; the process-wide list pool has its own lock.
#pragma once

#include <cstdint>
#include <vector>

#include "Entity/Scene/FiledLights.h"

namespace Zel {

class Light;
class Pass;
class PerLightPipelineMap;
class Renderable;

// No placement filed: the piece is drawn where it stands when it is drawn.
inline constexpr std::uint32_t kNotPlaced = 0xFFFFFFFFu;

// The renderables queued for one pass object, in the order they were added, each with where it
// stood then (placements[i] is renderables[i]'s: an index of the render queue's placements, or
// kNotPlaced) and the light as it was then (lights[i]: an index of its pipeline's filed lights).
// Lists come from one process-wide pool and keep their capacity between frames.
struct RenderableList {
    Pass* pass = nullptr;
    std::vector<Renderable*> renderables;
    std::vector<std::uint32_t> placements;
    std::vector<std::uint32_t> lights;
};

// What tells the lists of a pipeline apart: the pass's index in its material, its material's GPU
// program id and the pass object itself.
struct PassKey {
    std::uint32_t passIndex = 0;
    std::uint64_t programId = 0;
    const Pass* pass = nullptr;

    static PassKey Of(const Pass& pass);
    bool operator==(const PassKey&) const = default;
    std::uint64_t Hash() const;
};

class RenderablePipelinePerLight {
public:
    // light may be null (pieces drawn without a light); map is the owning map (not owned).
    RenderablePipelinePerLight(std::int32_t slot, Light* light, PerLightPipelineMap* map);
    // Gives every list back to the pool.
    virtual ~RenderablePipelinePerLight();
    RenderablePipelinePerLight(const RenderablePipelinePerLight&) = delete;
    RenderablePipelinePerLight& operator=(const RenderablePipelinePerLight&) = delete;

    // Appends the renderable, with its placement (an index of the render queue's placements), to
    // the list of the pass (opened on first use). Nothing when the pipeline's light is not
    // visible this frame; a null light always accepts. The piece keeps the light as the first
    // piece of its filing session (the render queue's; 0: none, each piece reads the light)
    // found it, which its draws take.
    virtual void Add(Renderable* renderable, Pass* pass, std::uint32_t placement = kNotPlaced,
                     std::uint64_t filing = 0);
    virtual void Flush() {}
    // Empties every list and the table. The lists are kept for the next frame (capacity
    // included), so that queueing allocates nothing once the frames look alike.
    virtual void Clear();
    virtual bool IsEmpty() const { return lists_.empty(); }
    // Drops every entry of the pieces given (in address order, std::less) from every list (the
    // others keep their order). A list left empty is closed, as Clear closes it: its pass, whose
    // material may go once the frame holds nothing of it, is neither sorted against nor drawn
    // again. Answers the entries dropped.
    std::size_t Remove(const std::vector<Renderable*>& pieces);

    std::int32_t GetSlot() const { return slot_; }
    Light* GetLight() const { return light_; }
    // The light as the piece at the list's index was filed with; null without a light.
    const DeviceLight* GetFiledLight(const RenderableList& list, std::size_t index) const {
        return index < list.lights.size() ? filedLights_.Find(list.lights[index]) : nullptr;
    }
    PerLightPipelineMap* GetMap() const { return map_; }
    // The lists open this frame, in the order of their passes: by material (oldest first), then
    // by pass index, whatever order the pieces were queued in.
    const std::vector<RenderableList*>& GetLists() const { return lists_; }
    // The list of the key, or null.
    RenderableList* Find(const PassKey& key) const;

private:
    struct Slot {
        PassKey key;
        RenderableList* list = nullptr;  // null: free slot
    };

    RenderableList* TakeList();
    // Empties the list and keeps it for the next key.
    void Close(RenderableList* list);
    // Makes the table that many slots long and re-enters every open list.
    void Refile(std::size_t slots);
    std::size_t SlotOf(const PassKey& key) const;

    std::int32_t slot_;
    Light* light_;                        // not owned
    PerLightPipelineMap* map_;            // not owned
    std::vector<Slot> table_;             // open addressing, a power of two long
    std::vector<RenderableList*> lists_;  // open this frame
    std::vector<RenderableList*> spare_;  // emptied, ready for the next key
    FiledLights filedLights_;  // since the last Clear
};

}  // namespace Zel
