// The render groups of the render queue. A solid group batches its pieces per pipeline slot, per
// light and per pass (the scene draws them light by light and pass by pass); a transparent group
// keeps a flat list that is sorted far to near and paired just before it is drawn. Groups, their
// maps, pipelines and lists are made once and reused: per frame only their contents change.
// Host thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "Entity/Scene/FiledLights.h"
#include "Entity/Scene/RenderablePipelinePerLight.h"

namespace Zel {

class Camera;
class Light;
class Material;
class Pass;
class Renderable;
class RenderableGroupSolid;

// Bits of a group's flag word.
enum RenderGroupFlag : std::uint32_t {
    RENDER_GROUP_FLAG_LEVEL = 1,        // set by the scene draw before a level group
    RENDER_GROUP_FLAG_UNLIT = 2,        // set before the kind-1 groups are drawn
    RENDER_GROUP_FLAG_TRANSPARENT = 4,  // a transparent group
};

class RenderableGroup {
public:
    RenderableGroup(std::uint32_t id, std::uint32_t flags) : id_(id), flags_(flags) {}
    virtual ~RenderableGroup() = default;
    RenderableGroup(const RenderableGroup&) = delete;
    RenderableGroup& operator=(const RenderableGroup&) = delete;

    virtual void Clear() = 0;
    // Files one pass of a renderable (light may be null; slot 0..19) of the material filed, whose
    // pass it is (null: the renderable's own), where the piece stood (an index of the render
    // queue's placements; kNotPlaced: drawn where it stands when drawn) and the render queue's
    // filing session (0: none).
    virtual void Add(Renderable* renderable, Pass* pass, Light* light, std::int32_t slot,
                     Material* material = nullptr, std::uint32_t placement = kNotPlaced,
                     std::uint64_t filing = 0) = 0;
    // Prepares the group for its draw (a solid group needs nothing).
    virtual void Render() = 0;

    std::uint32_t GetId() const { return id_; }
    std::uint32_t GetFlags() const { return flags_; }
    void SetFlags(std::uint32_t flags) { flags_ = flags; }
    bool IsTransparent() const { return (flags_ & RENDER_GROUP_FLAG_TRANSPARENT) != 0; }
    // The entries filed since the last Clear (a pass a pipeline turned away counts too): zero
    // means the group refers to nothing. Any thread may ask; only the host thread files.
    std::size_t GetHeldCount() const { return held_.load(std::memory_order_relaxed); }

protected:
    // One writer (the host thread): a plain add, published for the readers.
    void CountAdded() {
        held_.store(held_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    void CountCleared() { held_.store(0, std::memory_order_relaxed); }
    void CountRemoved(std::size_t count) {
        held_.store(held_.load(std::memory_order_relaxed) - count, std::memory_order_relaxed);
    }

private:
    std::uint32_t id_;
    std::uint32_t flags_;
    std::atomic<std::size_t> held_{0};
};

// The pipelines of one slot of a solid group, one per light (a null light is a key too), in
// address order.
class PerLightPipelineMap {
public:
    using Pipelines = std::map<Light*, std::unique_ptr<RenderablePipelinePerLight>>;

    PerLightPipelineMap(std::int32_t slot, RenderableGroupSolid* group)
        : slot_(slot), group_(group) {}
    PerLightPipelineMap(const PerLightPipelineMap&) = delete;
    PerLightPipelineMap& operator=(const PerLightPipelineMap&) = delete;

    // The pipeline of the light, made on first use.
    RenderablePipelinePerLight& GetPipeline(Light* light);
    const Pipelines& GetPipelines() const { return pipelines_; }
    std::int32_t GetSlot() const { return slot_; }
    RenderableGroupSolid* GetGroup() const { return group_; }
    void Clear();
    // Deletes the pipeline of the light (null: of every light but the null key).
    void Forget(const Light* light);

private:
    std::int32_t slot_;
    RenderableGroupSolid* group_;  // not owned
    Pipelines pipelines_;
};

class RenderableGroupSolid : public RenderableGroup {
public:
    static constexpr std::int32_t kSlotCount = 20;

    explicit RenderableGroupSolid(std::uint32_t id) : RenderableGroup(id, 0) {}

    // Empties every pipeline of every map; maps and pipelines stay for the next frame.
    void Clear() override;
    void Add(Renderable* renderable, Pass* pass, Light* light, std::int32_t slot,
             Material* material = nullptr, std::uint32_t placement = kNotPlaced,
             std::uint64_t filing = 0) override;
    void Render() override {}
    // Drops every entry of the pieces given (in address order, std::less) from every list (the
    // others keep their order); a list left empty is closed.
    void Remove(const std::vector<Renderable*>& pieces);

    // The map of a slot, made on first use; a slot outside 0..19 is a programmer error (null).
    PerLightPipelineMap* GetLightPipelineMap(std::int32_t slot);
    // Deletes the pipelines of the light in every slot (null: of every light).
    void ForgetLight(const Light* light);
    // The map of a slot without making it (null when none or out of range).
    PerLightPipelineMap* FindLightPipelineMap(std::int32_t slot) const;
    // Visits every list once: by slot, then by light in key order, then in the order of the
    // lists' passes; fn(slot, light, list).
    template <class Fn>
    void ForEachList(Fn&& fn) const {
        for (std::int32_t slot = 0; slot < kSlotCount; ++slot) {
            if (!maps_[slot])
                continue;
            for (const auto& [light, pipeline] : maps_[slot]->GetPipelines())
                for (const RenderableList* list : pipeline->GetLists()) fn(slot, light, *list);
        }
    }

private:
    std::array<std::unique_ptr<PerLightPipelineMap>, kSlotCount> maps_;
    // The pipeline of the last Add: the passes of one piece come one after the other for the
    // same slot and light, and pipelines live as long as the group.
    RenderablePipelinePerLight* lastPipeline_ = nullptr;
};

class RenderableGroupTransparent : public RenderableGroup {
public:
    struct Entry {
        Renderable* renderable = nullptr;
        Pass* pass = nullptr;
        Light* light = nullptr;
        std::int32_t slot = 0;
        // The ambient colour of the pipe that filed the entry, when one was given (pipeAmbient);
        // otherwise the entry draws with the colour current when the group is drawn.
        bool pipeAmbient = false;
        std::array<float, 4> ambient{};
        // The light whose ambient colour that pipe draws with (null: the scene's own).
        const Light* ambientLight = nullptr;
        // Whether the pipe's solid pieces have been drawn (or dropped) since the entry was filed.
        bool settled = false;
        // The place of the view the filing pipe was processed with among the frame's (-1: filed
        // outside a pipe).
        std::int32_t view = -1;
        // The piece's sort key when it was filed: the frame sorts its blended pieces as the pipes
        // queued them, whatever definition their material takes before they are drawn.
        std::int32_t sortKey = 100;
        // The material the pass was filed from (the queue holds it until its groups are emptied)
        // and its pass count then: the two passes of a two-sided piece pair as filed, whatever
        // the piece or its material is given before they are drawn.
        Material* material = nullptr;
        std::uint32_t passCount = 0;
        // Where the piece stood (an index of the render queue's placements), the centre of its
        // world box then, and the light as it was (an index of the group's filed lights; kNone
        // without a light): the frame sorts and draws the entry as the pipe queued it, whatever
        // the host moves or changes before the draw.
        std::uint32_t placement = kNotPlaced;
        std::array<float, 3> centre{};
        std::uint32_t filedLight = FiledLights::kNone;
    };

    explicit RenderableGroupTransparent(std::uint32_t id)
        : RenderableGroup(id, RENDER_GROUP_FLAG_TRANSPARENT) {}

    // Empties the list and the filed lights (capacity kept).
    void Clear() override {
        entries_.clear();
        lights_.Clear();
        CountCleared();
    }
    // Appends an entry; a null renderable or pass, or a piece filed without a material, adds
    // nothing.
    void Add(Renderable* renderable, Pass* pass, Light* light, std::int32_t slot,
             Material* material = nullptr, std::uint32_t placement = kNotPlaced,
             std::uint64_t filing = 0) override;
    // The ambient colour (4 floats) entries filed from now on keep: that of the pipe filing them,
    // which has drawn its solid pieces with it, taken from light (null: the scene's own). Null
    // rgba: entries keep none.
    void SetFilingAmbient(const float* rgba, const Light* light = nullptr);
    // The view entries filed from now on keep (-1: none).
    void SetFilingView(std::int32_t view) { filingView_ = view; }
    // The pipes' solid pieces are drawn, the scene's own ambient colour being rgba (4 floats), or
    // dropped undrawn (null): the entries filed since then that keep a pipe's colour take the
    // colour of their pipe's light now (rgba for a pipe without one), so that they draw as the
    // solid pieces did even when the host changed the colour in between; later calls leave them
    // alone.
    void SettleFilingAmbient(const float* rgba);
    // Drops every entry of the pieces given (in address order, std::less; the others keep their
    // order).
    void Remove(const std::vector<Renderable*>& pieces);
    // Sorts far to near by the centres of the boxes the entries were filed with, along the
    // camera the frame is drawn with (queue order among equal depths; no sort without a camera),
    // then drops the pieces left without a
    // material and puts the two passes of a two-sided piece together as they were filed, the
    // pass culling counter-clockwise faces first.
    void Render() override;
    // Render with the camera given (null: no sort).
    void SortAndPair(Camera* camera);

    const std::vector<Entry>& GetEntries() const { return entries_; }
    // The light of an entry as it was filed; null for an entry without a light.
    const DeviceLight* GetFiledLight(const Entry& entry) const {
        return lights_.Find(entry.filedLight);
    }

private:
    // An entry's depth along the camera and its place in the list: the sort moves these small
    // keys, not the entries.
    struct SortKey {
        float depth;
        std::uint32_t index;
    };

    void SortByDepth();
    // Emits the entries in key order into scratch_, dropping and pairing, then takes scratch_.
    void Pair();

    std::vector<Entry> entries_;
    FiledLights lights_;
    bool filingAmbient_ = false;
    const Light* filingAmbientLight_ = nullptr;
    std::int32_t filingView_ = -1;
    std::array<float, 4> ambient_{};
    // Capacity of all three kept between frames, so that a steady frame allocates nothing.
    std::vector<Entry> scratch_;  // pairing output
    std::vector<SortKey> keys_, keyScratch_;
};

}  // namespace Zel
