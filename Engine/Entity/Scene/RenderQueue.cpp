#include "Entity/Scene/RenderQueue.h"

#include <algorithm>
#include <cstring>

#include "Core/ErrorReport.h"
#include "Entity/Material/Material.h"
#include "Entity/Material/Pass.h"
#include "Entity/Scene/Renderable.h"
#include "Entity/Scene/RenderableGroup.h"

namespace Zel {
namespace {

constexpr std::uint32_t kSlotFlags[20] = {0x20, 0x30, 0x22, 0x32, 0x05, 0x15, 0x07,
                                          0x17, 0x09, 0x19, 0x0b, 0x1b, 0x25, 0x35,
                                          0x27, 0x37, 0x29, 0x39, 0x2b, 0x3b};

// Where a blending pass of a group goes: the level's and the entities' groups move to their
// transparent group, any other group keeps it.
std::uint32_t BlendTarget(std::uint32_t id) {
    switch (id) {
        case RENDER_GROUP_LEVEL_PER_LIGHT:
        case RENDER_GROUP_LEVEL_UNLIT:
        case RENDER_GROUP_LEVEL_LIT:
            return RENDER_GROUP_LEVEL_TRANSPARENT;
        case RENDER_GROUP_ENTITY_PER_LIGHT:
        case RENDER_GROUP_ENTITY_UNLIT:
        case RENDER_GROUP_ENTITY_LIT:
            return RENDER_GROUP_ENTITY_TRANSPARENT;
        default:
            return id;
    }
}

}  // namespace

std::uint32_t PipelineSlotFlags(std::uint32_t slot) {
    return slot < 20 ? kSlotFlags[slot] : 0;
}

FiledPlacement FiledPlacement::Of(Renderable& piece) {
    FiledPlacement placed;
    if (const float* world = piece.GetWorldMatrix()) {
        std::copy_n(world, 16, placed.world.begin());
        placed.valid = true;
    }
    placed.morphed = piece.GetMorphKey(placed.morphKey, placed.morphTime);
    placed.colours = piece.GetColours();
    return placed;
}

RenderQueue::RenderQueue() = default;

RenderQueue::~RenderQueue() = default;

bool RenderQueue::IsTransparentGroup(std::uint32_t id) {
    return id == RENDER_GROUP_ENTITY_RECEIVERS || id == RENDER_GROUP_LEVEL_RECEIVERS ||
           id == RENDER_GROUP_LEVEL_TRANSPARENT || id == RENDER_GROUP_ENTITY_TRANSPARENT;
}

RenderableGroup* RenderQueue::GetGroup(std::uint32_t id) {
    if (id >= RENDER_GROUP_COUNT) {
        ReportEnsureFailure("render group id < 17", __FILE__, __LINE__);
        return nullptr;
    }
    std::unique_ptr<RenderableGroup>& group = groups_[id];
    if (!group) {
        if (IsTransparentGroup(id))
            group = std::make_unique<RenderableGroupTransparent>(id);
        else
            group = std::make_unique<RenderableGroupSolid>(id);
    }
    return group.get();
}

RenderableGroup* RenderQueue::FindGroup(std::uint32_t id) const {
    return id < RENDER_GROUP_COUNT ? groups_[id].get() : nullptr;
}

void RenderQueue::AddRenderable(Renderable* renderable, Light* light, std::uint32_t groupId,
                                std::uint32_t slot, Material* material) {
    RenderableGroup* group = GetGroup(groupId);
    if (!group || !renderable)
        return;
    if (!material)
        material = renderable->GetMaterial();
    if (!material || !material->IsProgramReady())
        return;
    // A frame files few materials, most of them many times over in a row.
    if ((heldMaterials_.empty() || heldMaterials_.back() != material) &&
        std::find(heldMaterials_.begin(), heldMaterials_.end(), material) ==
            heldMaterials_.end()) {
        material->AddRef();
        heldMaterials_.push_back(material);
    }
    const std::uint32_t placement = Place(*renderable);
    std::uint32_t target = groupId;
    for (Pass* pass : material->GetPasses()) {
        if (!pass)
            continue;
        // Once a pass blends, the material's later passes follow it: they draw over what it drew.
        if ((pass->renderState.flags & RSF_ALPHA_BLEND) && BlendTarget(target) != target) {
            target = BlendTarget(target);
            group = GetGroup(target);
        }
        group->Add(renderable, pass, light, static_cast<std::int32_t>(slot), material, placement,
                   session_);
    }
}

void RenderQueue::BeginFiling(std::int32_t view, bool freshMarks, const Light* ambientLight) {
    session_ = ++lastSession_;
    filingView_ = view;
    freshMarks_ = freshMarks;
    filingAmbientLight_ = ambientLight;
}

std::uint32_t RenderQueue::Place(Renderable& piece) {
    if (session_ != 0 && piece.GetPlacedIn() == session_ &&
        piece.GetPlacedAt() < placements_.size())
        return piece.GetPlacedAt();
    FiledPlacement placed = FiledPlacement::Of(piece);
    placed.freshMarks = session_ != 0 && freshMarks_;
    placed.pipeAmbient = session_ != 0;
    placed.ambientLight = session_ != 0 ? filingAmbientLight_ : nullptr;
    // The piece's placement of an earlier session, which a placement filed outside a session
    // takes; in a session, a copy of a pose or shape it holds that is still the piece's now.
    const FiledPlacement* held = HeldPlacement(piece);
    const FiledPlacement* earlier = session_ == 0 ? held : nullptr;
    // A piece filed again outside a session (a shadow pass) is drawn by the view in force there.
    placed.view = session_ != 0 ? filingView_ : (earlier ? -1 : outsideView_);
    if (earlier && earlier->valid) {
        placed.world = earlier->world;
        placed.valid = true;
    }
    if (earlier && earlier->poseBones > 0) {
        placed.poseAt = earlier->poseAt;
        placed.poseBones = earlier->poseBones;
    } else if (const SkinPose pose = piece.GetPose(); pose.IsSet()) {
        FilePose(pose, held, placed);
    }
    if (earlier && earlier->morphed) {
        placed.morphed = true;
        placed.morphKey = earlier->morphKey;
        placed.morphTime = earlier->morphTime;
    }
    if (earlier && earlier->shapeFloats > 0) {
        placed.shapeAt = earlier->shapeAt;
        placed.shapeFloats = earlier->shapeFloats;
    } else if (const std::span<const float> shape = piece.GetShape(); !shape.empty()) {
        FileShape(shape, held, placed);
    }
    const auto index = static_cast<std::uint32_t>(placements_.size());
    placements_.push_back(placed);
    // Outside a session the piece keeps the note of its session's placement.
    if (session_ != 0)
        piece.SetPlaced(session_, index);
    return index;
}

void RenderQueue::FilePose(const SkinPose& pose, const FiledPlacement* held,
                           FiledPlacement& placed) {
    // The pieces one model's bones pose are filed one after the other, and a piece filed again
    // by a later pipe mostly stands as the earlier pipe filed it.
    const FiledPlacement* last = placements_.empty() ? nullptr : &placements_.back();
    for (const FiledPlacement* other : {last, held}) {
        const SkinPose filed = GetFiledPose(other);
        if (filed.IsSet() && pose.Matches(filed.GetSkinMatrix(0), filed.GetCount())) {
            placed.poseAt = other->poseAt;
            placed.poseBones = other->poseBones;
            return;
        }
    }
    placed.poseAt = static_cast<std::uint32_t>(poses_.size());
    placed.poseBones = pose.AppendTo(poses_);
}

void RenderQueue::FileShape(std::span<const float> shape, const FiledPlacement* held,
                            FiledPlacement& placed) {
    // A shape filed again by a later pipe mostly stands as the earlier pipe filed it.
    const std::span<const float> filed = GetFiledShape(held);
    if (filed.size() == shape.size() &&
        std::memcmp(filed.data(), shape.data(), shape.size_bytes()) == 0) {
        placed.shapeAt = held->shapeAt;
        placed.shapeFloats = held->shapeFloats;
        return;
    }
    placed.shapeAt = static_cast<std::uint32_t>(shapes_.size());
    placed.shapeFloats = static_cast<std::uint32_t>(shape.size());
    shapes_.insert(shapes_.end(), shape.begin(), shape.end());
}

const FiledPlacement* RenderQueue::HeldPlacement(const Renderable& piece) const {
    const std::uint64_t session = piece.GetPlacedIn();
    return session != 0 && session >= heldFrom_ ? GetPlacement(piece.GetPlacedAt()) : nullptr;
}

SkinPose RenderQueue::GetFiledPose(const FiledPlacement* placed) const {
    if (!placed || placed->poseBones == 0 ||
        std::size_t(placed->poseAt) + std::size_t(placed->poseBones) * 16 > poses_.size())
        return {};
    return {poses_.data() + placed->poseAt, placed->poseBones};
}

std::span<const float> RenderQueue::GetFiledShape(const FiledPlacement* placed) const {
    if (!placed || placed->shapeFloats == 0 ||
        std::size_t(placed->shapeAt) + placed->shapeFloats > shapes_.size())
        return {};
    return {shapes_.data() + placed->shapeAt, placed->shapeFloats};
}

FiledLook RenderQueue::GetFiledLook(const FiledPlacement* placed) const {
    FiledLook look;
    if (!placed)
        return look;
    look.pose = GetFiledPose(placed);
    look.morphed = placed->morphed;
    look.morphKey = placed->morphKey;
    look.morphTime = placed->morphTime;
    look.shape = GetFiledShape(placed);
    look.colours = placed->colours.valid ? &placed->colours : nullptr;
    return look;
}

void RenderQueue::ForgetLight(const Light* light) {
    for (auto& group : groups_)
        if (auto* solid = dynamic_cast<RenderableGroupSolid*>(group.get()))
            solid->ForgetLight(light);
}

void RenderQueue::ClearGroup(std::uint32_t id) {
    if (RenderableGroup* group = GetGroup(id))
        group->Clear();
    LetGoOfMaterialsWhenEmpty();
}

void RenderQueue::LetGoOfMaterialsWhenEmpty() {
    if ((heldMaterials_.empty() && placements_.empty()) || HoldsAny())
        return;
    placements_.clear();
    poses_.clear();
    shapes_.clear();
    // A session open now files its pieces anew; the notes pieces keep of earlier ones lapse.
    heldFrom_ = lastSession_ + 1;
    if (session_ != 0)
        session_ = ++lastSession_;
    // Only the reference goes: a material the host gave back while the frame held it stays with
    // its manager, loaded, until the manager collects it.
    for (Material* material : heldMaterials_) material->DecRef();
    heldMaterials_.clear();
}

bool RenderQueue::HoldsAny() const {
    for (const auto& group : groups_)
        if (group && group->GetHeldCount() != 0)
            return true;
    return false;
}

void RenderQueue::ClearAll() {
    for (auto& group : groups_)
        if (group)
            group->Clear();
    LetGoOfMaterialsWhenEmpty();
}

}  // namespace Zel
