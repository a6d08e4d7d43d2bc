/*
 * Files a frame's passes for drawing in two kinds of group. A solid group sends each pass to a
 * per-light pipeline, held in one map per pipeline slot, and remembers the last pipeline it used.
 * A transparent group keeps a flat list of entries, each with what was current when it was filed:
 * light copy, ambient, view, sort key and box centre. When drawn, a transparent group sorts its
 * entries far to near along the camera direction and pairs the two passes of two-sided pieces.
 * Every add, clear and removal is reported to the group's counters.
 */
#include "Entity/Scene/RenderableGroup.h"

#include <algorithm>
#include <functional>
#include <cmath>

#include "Core/ErrorReport.h"
#include "Core/Globals.h"
#include "Entity/Material/Material.h"
#include "Entity/Material/Pass.h"
#include "Entity/Scene/Camera.h"
#include "Entity/Scene/Light.h"
#include "Entity/Scene/Renderable.h"
#include "Entity/Scene/SceneManager.h"
#include "Math/AABB.h"

namespace Zel {

// --- Solid groups -------------------------------------------------------------------------------

RenderablePipelinePerLight& PerLightPipelineMap::GetPipeline(Light* light) {
    // operator[] inserts an empty entry the first time a light (null included) is seen, so each
    // light gets exactly one pipeline, made here and kept until forgotten.
    std::unique_ptr<RenderablePipelinePerLight>& pipeline = pipelines_[light];
    if (!pipeline)
        pipeline = std::make_unique<RenderablePipelinePerLight>(slot_, light, this);
    return *pipeline;
}

void PerLightPipelineMap::Clear() {
    // Only empties the pipelines; they and their map entries stay for the next frame's adds.
    for (auto& [light, pipeline] : pipelines_) pipeline->Clear();
}

void PerLightPipelineMap::Forget(const Light* light) {
    if (light) {
        pipelines_.erase(const_cast<Light*>(light));
        return;
    }
    // With a null light, every pipeline except the lightless one (keyed by null) is erased.
    for (auto it = pipelines_.begin(); it != pipelines_.end();)
        it = it->first ? pipelines_.erase(it) : std::next(it);
}

void RenderableGroupSolid::ForgetLight(const Light* light) {
    // Reset first: the cached pipeline may be one erased below, and the next Add would otherwise
    // file into it.
    lastPipeline_ = nullptr;
    for (auto& map : maps_)
        if (map)
            map->Forget(light);
}

PerLightPipelineMap* RenderableGroupSolid::GetLightPipelineMap(std::int32_t slot) {
    // An out-of-range slot is reported and answered with null, so Add drops the pass without
    // counting it.
    if (slot < 0 || slot >= kSlotCount) {
        ReportEnsureFailure("pipeline slot < 20", __FILE__, __LINE__);
        return nullptr;
    }
    if (!maps_[slot])
        maps_[slot] = std::make_unique<PerLightPipelineMap>(slot, this);
    return maps_[slot].get();
}

PerLightPipelineMap* RenderableGroupSolid::FindLightPipelineMap(std::int32_t slot) const {
    return slot >= 0 && slot < kSlotCount ? maps_[slot].get() : nullptr;
}

void RenderableGroupSolid::Add(Renderable* renderable, Pass* pass, Light* light,
                               std::int32_t slot, Material*, std::uint32_t placement,
                               std::uint64_t filing) {
    // Consecutive adds for the same slot and light, the common case while a pipe files, skip both
    // map lookups.
    RenderablePipelinePerLight* pipeline = lastPipeline_;
    if (!pipeline || pipeline->GetSlot() != slot || pipeline->GetLight() != light) {
        PerLightPipelineMap* map = GetLightPipelineMap(slot);
        if (!map)
            return;
        pipeline = lastPipeline_ = &map->GetPipeline(light);
    }
    pipeline->Add(renderable, pass, placement, filing);
    CountAdded();
}

void RenderableGroupSolid::Clear() {
    for (auto& map : maps_)
        if (map)
            map->Clear();
    CountCleared();
}

void RenderableGroupSolid::Remove(const std::vector<Renderable*>& pieces) {
    std::size_t removed = 0;
    for (const auto& map : maps_)
        if (map)
            for (const auto& [light, pipeline] : map->GetPipelines())
                removed += pipeline->Remove(pieces);
    CountRemoved(removed);
}

// --- Transparent groups -------------------------------------------------------------------------

void RenderableGroupTransparent::Add(Renderable* renderable, Pass* pass, Light* light,
                                     std::int32_t slot, Material* material,
                                     std::uint32_t placement, std::uint64_t) {
    // A pass without a piece or pass object, or with no material at all, is not filed and not
    // counted.
    if (!renderable || !pass)
        return;
    if (!material)
        material = renderable->GetMaterial();
    if (!material)
        return;
    Entry& entry = entries_.emplace_back();
    entry.renderable = renderable;
    entry.pass = pass;
    entry.light = light;
    entry.slot = slot;
    // The ambient settings here are the ones set by the last SetFilingAmbient call, captured for
    // each entry.
    entry.pipeAmbient = filingAmbient_;
    entry.ambient = ambient_;
    entry.ambientLight = filingAmbientLight_;
    entry.view = filingView_;
    entry.sortKey = renderable->GetSortKey();
    entry.material = material;
    entry.passCount = material->GetPassCount();
    entry.placement = placement;
    // GetBoundingBox recomputes the world box, so the centre used for depth is the piece's
    // position at filing.
    renderable->GetBoundingBox().GetCenter(entry.centre.data());
    // Each blended entry reads the light as it is when filed, a listener having changed it in
    // the session or not.
    entry.filedLight = lights_.File(light, 0);
    CountAdded();
}

void RenderableGroupTransparent::SetFilingAmbient(const float* rgba, const Light* light) {
    // A null colour makes later entries draw with the draw's colour; a light is kept only together
    // with a colour.
    filingAmbient_ = rgba != nullptr;
    filingAmbientLight_ = rgba ? light : nullptr;
    if (rgba)
        std::copy_n(rgba, 4, ambient_.begin());
}

void RenderableGroupTransparent::SettleFilingAmbient(const float* rgba) {
    // Each entry is settled once; later calls leave it alone, so its ambient stays as first
    // settled. A null rgba settles entries with the colour copied at filing.
    for (Entry& entry : entries_) {
        if (entry.settled)
            continue;
        if (rgba && entry.pipeAmbient)
            std::copy_n(entry.ambientLight ? entry.ambientLight->GetAmbient() : rgba, 4,
                        entry.ambient.begin());
        entry.settled = true;
    }
}

void RenderableGroupTransparent::Remove(const std::vector<Renderable*>& pieces) {
    const std::size_t removed = std::erase_if(entries_, [&pieces](const Entry& entry) {
        return std::binary_search(pieces.begin(), pieces.end(), entry.renderable, std::less<>());
    });
    CountRemoved(removed);
}

void RenderableGroupTransparent::Render() {
    // Globals::Find may find no scene; then there is no camera and the entries stay in queue
    // order.
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    // Far to near as seen from the view the frame is drawn with, which the host may have set.
    Camera* camera = scene ? scene->GetCurrentCamera() : nullptr;
    SortAndPair(camera ? camera : (scene ? scene->GetMainCamera() : nullptr));
}

void RenderableGroupTransparent::SortAndPair(Camera* camera) {
    if (entries_.empty())
        return;
    const auto n = static_cast<std::uint32_t>(entries_.size());
    keys_.resize(n);
    float p[3] = {0.0f, 0.0f, 0.0f}, d[3] = {0.0f, 0.0f, 0.0f};
    if (camera) {
        const float* position = camera->GetWorldPosition();
        const float* direction = camera->GetDirection();
        for (int c = 0; c < 3; ++c) {
            p[c] = position[c];
            d[c] = direction[c];
        }
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        // Each key holds a depth and its entry's index. Without a camera every depth stays 0 and
        // no sort runs.
        keys_[i] = {0.0f, i};
        if (!camera)
            continue;
        const std::array<float, 3>& centre = entries_[i].centre;
        const float along =
            d[0] * (centre[0] - p[0]) + d[1] * (centre[1] - p[1]) + d[2] * (centre[2] - p[2]);
        // Depth is |sortKey × distance along the view direction|. Example: camera at origin
        // looking (0,0,1), centre (0,0,5), sortKey 2 gives 10. A sortKey of 0 puts a piece at
        // depth 0, and the absolute value ranks a centre 5 behind the camera like one 5 ahead.
        const float depth = std::fabs(static_cast<float>(entries_[i].sortKey) * along);
        keys_[i].depth = std::isnan(depth) ? 0.0f : depth;
    }
    if (camera)
        SortByDepth();
    Pair();
}

void RenderableGroupTransparent::SortByDepth() {
    // A merge sort, farther first: stable, so equal depths keep the queue order and the result is
    // the same whatever a platform's sort would do with ties. Short runs are insertion-sorted in
    // place first, then merged back and forth with the scratch keys.
    constexpr std::size_t kRun = 16;
    const std::size_t n = keys_.size();
    for (std::size_t lo = 0; lo < n; lo += kRun) {
        const std::size_t hi = std::min(lo + kRun, n);
        for (std::size_t i = lo + 1; i < hi; ++i) {
            const SortKey key = keys_[i];
            std::size_t j = i;
            // Shifting only while the earlier depth is strictly smaller keeps equal depths in
            // their filed order.
            for (; j > lo && keys_[j - 1].depth < key.depth; --j) keys_[j] = keys_[j - 1];
            keys_[j] = key;
        }
    }
    keyScratch_.resize(n);
    std::vector<SortKey>* from = &keys_;
    std::vector<SortKey>* to = &keyScratch_;
    // Example with n = 40: runs [0,16), [16,32) and [32,40); width 16 merges the first two and
    // copies the third, width 32 merges all 40, and width 64 stops the loop.
    for (std::size_t width = kRun; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, n);
            const std::size_t hi = std::min(lo + 2 * width, n);
            std::size_t a = lo, b = mid, out = lo;
            while (a < mid && b < hi)
                (*to)[out++] = (*from)[b].depth > (*from)[a].depth ? (*from)[b++] : (*from)[a++];
            while (a < mid) (*to)[out++] = (*from)[a++];
            while (b < hi) (*to)[out++] = (*from)[b++];
        }
        std::swap(from, to);
    }
    // The passes alternate buffers; if the last merge wrote into the scratch keys, swapping the
    // vectors brings the result into keys_ without a copy.
    if (from != &keys_)
        keys_.swap(keyScratch_);
}

void RenderableGroupTransparent::Pair() {
    scratch_.clear();
    const std::size_t n = keys_.size();
    for (std::size_t i = 0; i < n;) {
        const Entry& entry = entries_[keys_[i].index];
        // A piece left without a material is not drawn.
        if (!entry.renderable->GetMaterial()) {
            ++i;
            continue;
        }
        // The last entry has no neighbour to pair with.
        if (i + 1 == n) {
            scratch_.push_back(entry);
            break;
        }
        const Entry& next = entries_[keys_[i + 1].index];
        // Only the passes of one two-pass material, as filed, can pair.
        const bool pair = entry.passCount == 2 && next.material == entry.material &&
                          next.renderable->GetMaterial() &&
                          entry.renderable->GetVertexData() == next.renderable->GetVertexData() &&
                          entry.pass->renderState.cullMode != next.pass->renderState.cullMode;
        if (!pair) {
            scratch_.push_back(entry);
            ++i;
            continue;
        }
        // The far faces of a two-sided piece go first: the pass culling the near ones.
        const bool nextFirst = next.pass->renderState.cullMode == CULL_COUNTER_CLOCKWISE;
        scratch_.push_back(nextFirst ? next : entry);
        scratch_.push_back(nextFirst ? entry : next);
        i += 2;
    }
    // After the swap entries_ holds the draw order, and the old list's capacity becomes the
    // scratch for the next call.
    entries_.swap(scratch_);
}

}  // namespace Zel
