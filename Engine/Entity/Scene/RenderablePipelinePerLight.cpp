/*
 * Batches a pipeline's queued pieces into one list per pass key, found through an open-addressed
 * table that is a power of two long and kept at least twice as long as the open lists. Add probes
 * the table for the key, then either appends to the list found or opens one from the pipeline's
 * spares or the shared pool and inserts it into lists_ in pass order. Remove and Clear close lists
 * into spare_ for reuse; only the destructor gives lists back to the pool, under its lock. A
 * closed list has no pass, so Refile leaves it out of the rebuilt table.
 */
#include "Entity/Scene/RenderablePipelinePerLight.h"

#include <algorithm>
#include <functional>
#include <tuple>

#include "Core/CObjectPool.h"
#include "Core/ErrorReport.h"
#include "Core/SectionGuard.h"
#include "Core/locksection.h"
#include "Entity/Material/GpuProgram.h"
#include "Entity/Material/Material.h"
#include "Entity/Material/Pass.h"
#include "Entity/Scene/Light.h"

namespace Zel {
namespace {

struct ListPool {
    CObjectPool<RenderableList> pool{4, 1.5f, -1};
    locksection lock;
};

ListPool& Lists() {
    static ListPool lists;
    return lists;
}

RenderableList* AcquireList() {
    ListPool& lists = Lists();
    SectionGuard guard(lists.lock);
    return lists.pool.Acquire();
}

// Emptied before the pool takes it, so whoever acquires it next starts with no pieces and no pass;
// vector clear keeps the capacity.
void ReleaseList(RenderableList* list) {
    list->renderables.clear();
    list->placements.clear();
    list->lights.clear();
    list->pass = nullptr;
    ListPool& lists = Lists();
    SectionGuard guard(lists.lock);
    lists.pool.Release(list);
}

// Must be a power of two: SlotOf masks the hash with size minus one, and the table only ever
// doubles.
constexpr std::size_t kInitialSlots = 16;

}  // namespace

PassKey PassKey::Of(const Pass& pass) {
    PassKey key;
    key.passIndex = pass.passIndex;
    const GpuProgram* program = pass.GetProgram();
    key.programId = program ? program->GetProgramId() : 0;
    key.pass = &pass;
    return key;
}

std::uint64_t PassKey::Hash() const {
    // Mixes the three parts so that neither the pass address nor the program id alone decides
    // the bucket.
    std::uint64_t h = reinterpret_cast<std::uintptr_t>(pass) >> 4;
    h ^= programId + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h ^= passIndex + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    // Folds the high bits into the low ones, since SlotOf keeps only the low bits.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

RenderablePipelinePerLight::RenderablePipelinePerLight(std::int32_t slot, Light* light,
                                                       PerLightPipelineMap* map)
    : slot_(slot), light_(light), map_(map), table_(kInitialSlots) {}

RenderablePipelinePerLight::~RenderablePipelinePerLight() {
    for (RenderableList* list : lists_) ReleaseList(list);
    for (RenderableList* list : spare_) ReleaseList(list);
}

// Linear probing that stops at the key's slot or at the first free one, which is where Add enters
// a new key; it always ends because the table is at most half full.
std::size_t RenderablePipelinePerLight::SlotOf(const PassKey& key) const {
    const std::size_t mask = table_.size() - 1;
    std::size_t i = static_cast<std::size_t>(key.Hash()) & mask;
    while (table_[i].list && !(table_[i].key == key)) i = (i + 1) & mask;
    return i;
}

RenderableList* RenderablePipelinePerLight::Find(const PassKey& key) const {
    return table_[SlotOf(key)].list;
}

// The pool may answer null, which Add takes as nothing filed.
RenderableList* RenderablePipelinePerLight::TakeList() {
    if (spare_.empty())
        return AcquireList();
    RenderableList* list = spare_.back();
    spare_.pop_back();
    return list;
}

void RenderablePipelinePerLight::Close(RenderableList* list) {
    list->renderables.clear();
    list->placements.clear();
    list->lights.clear();
    list->pass = nullptr;
    spare_.push_back(list);
}

// Every open list is hashed again, because the mask changes with the size; Remove also calls this
// at the same size, since a slot freed in a linear-probed table would cut the probe chains behind
// it.
void RenderablePipelinePerLight::Refile(std::size_t slots) {
    std::vector<Slot> before(slots);
    table_.swap(before);
    // A closed list (no pass) is no longer entered.
    for (const Slot& slot : before)
        if (slot.list && slot.list->pass)
            table_[SlotOf(slot.key)] = slot;
}

void RenderablePipelinePerLight::Add(Renderable* renderable, Pass* pass, std::uint32_t placement,
                                     std::uint64_t filing) {
    // A null light has no visibility to check and always files.
    if (!pass || (light_ && !light_->IsVisible()))
        return;
    const PassKey key = PassKey::Of(*pass);
    Slot& slot = table_[SlotOf(key)];
    if (slot.list) {
        // The placement and light are pushed with every piece, keeping the three vectors the same
        // length; Remove relies on this.
        slot.list->renderables.push_back(renderable);
        slot.list->placements.push_back(placement);
        slot.list->lights.push_back(filedLights_.File(light_, filing));
        return;
    }
    RenderableList* list = TakeList();
    if (!list)
        return;
    list->pass = pass;
    list->renderables.push_back(renderable);
    list->placements.push_back(placement);
    list->lights.push_back(filedLights_.File(light_, filing));
    // The slot is set only once a list is in hand, so a failed TakeList leaves it free.
    slot.key = key;
    slot.list = list;
    // Lists stand in the order of their passes, not of the first piece queued for each: a piece
    // left out of the frame (culled, hidden) must not reorder the draws of the rest, which shows
    // wherever two pieces of different materials share a face.
    const auto order = [](const RenderableList* l) {
        const Material* owner = l->pass->GetOwner();
        return std::tuple(owner ? owner->GetSerialId() : 0u, l->pass->passIndex,
                          l->pass->GetSerialId());
    };
    // For example, material serial 3 pass index 0 stands before serial 3 pass index 1, and both
    // before serial 5; an ownerless pass sorts as serial 0. upper_bound keeps queue order among
    // equal tuples.
    lists_.insert(std::upper_bound(lists_.begin(), lists_.end(), list,
                                   [&order](const RenderableList* a, const RenderableList* b) {
                                       return order(a) < order(b);
                                   }),
                  list);
    // Half full at most, so that probes stay short.
    if (lists_.size() * 2 > table_.size())
        Refile(table_.size() * 2);
}

// pieces must be sorted with std::less, as binary_search requires.
std::size_t RenderablePipelinePerLight::Remove(const std::vector<Renderable*>& pieces) {
    std::size_t removed = 0;
    for (RenderableList* list : lists_) {
        // Add files a placement and a light with every piece.
        if (list->placements.size() != list->renderables.size() ||
            list->lights.size() != list->renderables.size()) {
            // A list whose vectors disagree is reported and left untouched.
            ReportEnsureFailure("a placement and a light per listed piece", __FILE__, __LINE__);
            continue;
        }
        // Compacts in place: from A, B, C with B removed, A stays at 0, C moves to 1, and kept
        // ends at 2.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < list->renderables.size(); ++i) {
            if (std::binary_search(pieces.begin(), pieces.end(), list->renderables[i],
                                   std::less<>()))
                continue;
            list->renderables[kept] = list->renderables[i];
            list->placements[kept] = list->placements[i];
            list->lights[kept] = list->lights[i];
            ++kept;
        }
        removed += list->renderables.size() - kept;
        list->renderables.resize(kept);
        list->placements.resize(kept);
        list->lights.resize(kept);
    }
    const std::size_t open = lists_.size();
    std::erase_if(lists_, [this](RenderableList* list) {
        if (!list->renderables.empty())
            return false;
        Close(list);
        return true;
    });
    // A closed list now sits in spare_ but its slot still points at it; refiling drops that slot
    // before the list is reused for another key.
    if (lists_.size() != open)
        Refile(table_.size());
    return removed;
}

// Slots are freed in place and the table keeps the size it grew to; the stale keys left in them do
// no harm, since SlotOf stops at a null list.
void RenderablePipelinePerLight::Clear() {
    for (RenderableList* list : lists_) Close(list);
    lists_.clear();
    filedLights_.Clear();
    for (Slot& slot : table_) slot.list = nullptr;
}

}  // namespace Zel
