/*
 * A drawable piece of an entity that pairs a mesh with a material and a per-piece set of shader
 * parameters. For each pass and render group it fills one render record, posing skins and morph
 * keys and choosing colours from the look the frame filed when the piece was queued, falling back
 * to the owner's current state. Queueing picks a render group and slot from the material's
 * lighting mode. Pieces come from a factory and are cloned through it, and Reset returns a piece
 * to its default state before reuse.
 */
#include "Entity/Scene/SubEntity.h"

#include <algorithm>
#include <string>

#include "Core/Factory.h"
#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"
#include "Device/RenderCodes.h"
#include "Entity/Geometry/IndexData.h"
#include "Entity/Geometry/IndexDataSysMem.h"
#include "Entity/Geometry/LodStripArray.h"
#include "Entity/Geometry/Mesh.h"
#include "Entity/Geometry/Skin.h"
#include "Entity/Geometry/VertexBufferByFormatSysMem.h"
#include "Entity/Geometry/VertexData.h"
#include "Entity/Material/GpuProgram.h"
#include "Entity/Material/Material.h"
#include "Entity/Material/MaterialManager.h"
#include "Entity/Material/Pass.h"
#include "Entity/Scene/Entity.h"
#include "Entity/Scene/RenderQueue.h"

namespace Zel {
namespace {

// Global switch 20: every piece is queued with the default material.
constexpr std::uint32_t kQueueDefaultMaterialSwitch = 20;
// Bit of a pass's draw flags: the pass draws a piece once per frame.
constexpr std::uint32_t kOncePerFramePass = PF_DEPTH_ONLY;

// A 4x4 identity matrix, returned when the piece's vertices need no owner transform.
constexpr float kSubEntityIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The parameter names, built once: a name longer than the short-string buffer would otherwise
// allocate on every fill.
const std::string& TransparencyTuneName() {
    static const std::string name = "g_fTransparencyTune";
    return name;
}
const std::string& ShiftRatioName() {
    static const std::string name = "g_fShiftColRatio";
    return name;
}
const std::string& ShiftColourName() {
    static const std::string name = "g_ShiftColor";
    return name;
}
const std::string& BlendRatioName() {
    static const std::string name = "g_fAlphaRatio";
    return name;
}

bool PassBlends(const Pass& pass) {
    return (pass.renderState.flags & RSF_ALPHA_BLEND) != 0;
}

// Answers the morph key the frame filed for a piece in place of its model's key now.
class FiledMorphKeyOwner final : public MeshOwner {
public:
    // Holds a reference to the piece, so it is only used on the stack during that piece's fill.
    // When the filed look is not morphed, it answers false and the key values are ignored.
    explicit FiledMorphKeyOwner(const Renderable& piece) : piece_(piece) {}
    bool GetMorphKey(std::uint32_t& keyIndex, float& time) const override {
        const FiledLook& look = piece_.GetFiledLook();
        keyIndex = look.morphKey;
        time = look.morphTime;
        return look.morphed;
    }

private:
    const Renderable& piece_;
};

}  // namespace

SubEntity::SubEntity() {
    ResetParameters();
}

// Only a mesh marked as owned by the piece is deleted; other meshes are left to whoever shares
// them.
SubEntity::~SubEntity() {
    if (mesh_ && mesh_->IsOwnedByPiece())
        delete mesh_;
}

bool SubEntity::IsClothMesh() const {
    return mesh_ && mesh_->GetMeshType() == kClothMeshType;
}

// After a reset the transparency tune is 1, the shift ratio 0 and the shift colour white, and no
// blend ratio is present until SetBlendRatio sets one.
void SubEntity::ResetParameters() {
    // Nothing the last owner set on its draws is left for the next one.
    parameters_.Clear();
    parameters_.SetFloat(TransparencyTuneName(), 1.0f);
    parameters_.SetFloat(ShiftRatioName(), 0.0f);
    parameters_.SetVector4(ShiftColourName(), 1.0f, 1.0f, 1.0f, 1.0f);
}

// --- Renderable ---------------------------------------------------------------------------------

Material* SubEntity::GetMaterial() {
    // A nonzero transparency kind swaps in the material's transparent variant; the stored material
    // stays the plain one.
    Material* material = material_.Get();
    if (!material || transparencyKind_ == 0)
        return material;
    return material->GetTransparentVariant(transparencyKind_);
}

void SubEntity::SetMaterial(Material* material) {
    material_.Assign(material);
}

IndexData* SubEntity::GetIndexData() const {
    return mesh_ ? mesh_->GetIndexData() : nullptr;
}

VertexData* SubEntity::GetVertexData() const {
    return mesh_ ? mesh_->GetVertexData() : nullptr;
}

const float* SubEntity::GetWorldMatrix() {
    // A cloth piece poses its vertices through its owner's matrix already (they must meet the
    // physics cloth's particles in the world): the owner's matrix again would move, turn and
    // scale it a second time, away from the body it hangs on.
    if (IsClothMesh())
        return kSubEntityIdentity;
    // The owner's matrix applies only while the owner-transform flag is set; a piece without an
    // owner is drawn with the identity matrix.
    if ((transformFlags_ & kUseOwnerTransform) && owner_)
        return owner_->GetRenderMatrix();
    return kSubEntityIdentity;
}

const AABB& SubEntity::GetBoundingBox() {
    // The result is cached in box_. Without a mesh, the last cached box is returned unchanged.
    if (useOwnerBounds_ && owner_)
        return owner_->GetBoundingBox();
    if (mesh_) {
        box_ = mesh_->GetBounds();
        // A cloth piece's bounds are moved by the owner's render matrix, even though
        // GetWorldMatrix answers the identity for it.
        box_.Transform(IsClothMesh() && owner_ ? owner_->GetRenderMatrix() : GetWorldMatrix());
    }
    return box_;
}

// Always fills group 0 of pass 0. It answers null when there is no material or the material has no
// first pass.
RenderOperation* SubEntity::GetRenderOperation() {
    Material* material = GetMaterial();
    Pass* pass = material ? material->GetPass(0) : nullptr;
    if (!pass)
        return nullptr;
    FillRenderOperation(pass, 0);
    record_.renderState = &pass->renderState;
    return &record_;
}

// Answers how many groups of the chosen level have a nonzero draw count, and fills the record only
// for the group whose position among those groups equals group. A caller can therefore loop group
// from 0 up to the answer. Zero means nothing is drawn: no pass, no mesh data, or a once-per-frame
// pass that was already drawn.
std::uint32_t SubEntity::FillRenderOperation(Pass* pass, std::uint32_t group) {
    if (!pass)
        return 0;
    const FiledColours* filed = GetFiledLook().colours;
    // The once-per-frame test belongs to the first group only: the later groups of the same
    // fill sequence are part of the draw the mark admitted.
    if ((pass->passFlags & kOncePerFramePass) && group == 0) {
        // The mark is cleared by Reset, so a once-per-frame pass refuses every later group-0 fill
        // until something clears the mark again.
        if (oncePerFrameMark_)
            return 0;
        oncePerFrameMark_ = 1;
    }
    // Render data is built once per fill sequence, at group 0; the later groups reuse it.
    if (mesh_ && group == 0) {
        // A morph model's piece shows the key the frame filed for it, else its model's now.
        FiledMorphKeyOwner filed(*this);
        MeshOwner* shaper = owner_;
        if (owner_ && GetFiledLook().morphed)
            shaper = &filed;
        mesh_->BuildRenderData(shaper, this, pass);
    }
    VertexData* vertexData = GetVertexData();
    IndexData* indexData = GetIndexData();
    if (!vertexData || !indexData || !mesh_)
        return 0;
    // Only blending passes of a transparent piece get the owner's alpha written into each textured
    // stage's constant alpha. This changes the shared pass state, not a copy.
    if (PassBlends(*pass) && transparencyKind_ != 0) {
        const float alpha = GetTransparencyAlpha();
        for (TextureStage& stage : pass->renderState.stages)
            if (stage.GetTexture())
                stage.constantColour[3] = alpha;
    }
    mesh_->GetRenderOperation(&record_);
    const std::uint32_t vertexFlags = pass->GetVertexFlags();
    VertexBufferByFormat* binding = vertexData->GetBufferByFormat(vertexFlags, true);
    const auto& levels = mesh_->GetRenderGroups();
    const std::size_t level = ChooseLevel();
    PrepareMeshForPass(*pass, vertexFlags, static_cast<std::uint32_t>(level));

    const LodStripArray* list = mesh_->GetCurrentGroup();
    // With several levels and an owner, the group list comes from ChooseLevel; otherwise the
    // mesh's current group is used.
    if (levels.size() > 1 && owner_)
        list = levels[level].get();
    parameters_.SetFloat(TransparencyTuneName(),
                         PassBlends(*pass) && owner_ ? owner_->GetTransparencyTune() : 1.0f);
    std::uint32_t count = 0;
    if (list) {
        for (const RenderGroupEntry& entry : list->entries) {
            if (entry.drawCount == 0)
                continue;
            // count grows for every non-empty entry, matched or not, so the answer counts all
            // non-empty groups.
            if (count++ != group)
                continue;
            record_.Reset();
            record_.vertexData = vertexData;
            record_.vertexBinding = binding;
            record_.indexData = indexData;
            record_.vertexCount = vertexData->GetVertexCount();
            record_.primitiveType = entry.primitive;
            record_.indexCount = entry.drawCount;
            // The entry's start is divided by four, so a start of 40 gives a start index of 10.
            record_.startIndex = entry.start / 4;
            if (auto* sysMem = dynamic_cast<VertexBufferByFormatSysMem*>(binding)) {
                record_.userVertices = sysMem->GetVertexArray();
                record_.userVertexStride = sysMem->GetStride();
            }
            if (indexData->GetUsage() == 1) {
                // Indices kept in memory are 32-bit words.
                record_.userIndices = indexData->GetIndices();
                record_.userIndexFormat = IS_32BIT;
            }
            record_.pass = pass;
            record_.renderState = &pass->renderState;
            // The colours the frame filed when it queued the piece, else those of now.
            const FiledColours now = filed ? FiledColours{} : GetColours();
            const FiledColours& colours = filed ? *filed : now;
            std::copy_n(colours.tint, 4, record_.diffuseTint);
            if (colours.highlighted) {
                record_.hasColour = true;
                std::copy_n(colours.highlight, 4, record_.colour);
            }
        }
    }
    record_.owner = owner_;
    record_.value = renderOffset_;
    record_.parameters = &parameters_;
    // When the filed shift differs from the current one, a copy of the parameters carries the
    // filed values. The record points at that copy, and the live parameters are left unchanged for
    // later frames.
    if (filed) {
        const FiledColours now = GetColours();
        if (now.shiftRatio != filed->shiftRatio ||
            !std::equal(filed->shift, filed->shift + 4, now.shift)) {
            filedParameters_ = parameters_;
            filedParameters_.SetFloat(ShiftRatioName(), filed->shiftRatio);
            filedParameters_.SetVector4(ShiftColourName(), filed->shift[0], filed->shift[1],
                                        filed->shift[2], filed->shift[3]);
            record_.parameters = &filedParameters_;
        }
    }
    return count;
}

// The highlight comes from the owner only while its render flag is set. The shift fields are read
// from the parameters, and a missing name leaves that field at its default.
FiledColours SubEntity::GetColours() const {
    FiledColours colours;
    colours.valid = true;
    std::copy_n(tint_, 4, colours.tint);
    if (owner_ && owner_->GetRenderFlag()) {
        colours.highlighted = true;
        std::copy_n(owner_->GetColour(), 4, colours.highlight);
    }
    if (const auto ratio = parameters_.GetFloats().find(ShiftRatioName());
        ratio != parameters_.GetFloats().end())
        colours.shiftRatio = ratio->second;
    if (const auto shift = parameters_.GetVectors().find(ShiftColourName());
        shift != parameters_.GetVectors().end())
        std::copy_n(shift->second.values, 4, colours.shift);
    return colours;
}

// For example, with 4 levels and a factor of 0.6, scaled is 2.4 and the answer is level 2; a
// factor of 1.0 gives 4, clamped to 3. An explicit level of 7 also gives 3.
std::size_t SubEntity::ChooseLevel() const {
    const std::size_t levels = mesh_ ? mesh_->GetRenderGroups().size() : 0;
    if (levels <= 1 || !owner_)
        return 0;
    // The explicit level, else the factor's share of the levels.
    std::size_t level;
    if (owner_->GetExplicitLod() != 0) {
        level = owner_->GetExplicitLod();
    } else {
        const float scaled = static_cast<float>(levels) * owner_->GetLodFactor();
        level = scaled > 0.0f ? static_cast<std::size_t>(scaled) : 0;
    }
    return level < levels - 1 ? level : levels - 1;
}

bool SubEntity::GetMorphKey(std::uint32_t& keyIndex, float& time) const {
    return owner_ && owner_->GetMorphKey(keyIndex, time);
}

// Empty unless the mesh is a skin type, actually is a Skin, and has an owner with bone states.
SkinPose SubEntity::GetPose() const {
    const bool skinned = mesh_ && mesh_->GetMeshType() == kSkinMeshType && owner_;
    const BoneStateSet* states = skinned ? owner_->GetBoneStates() : nullptr;
    if (!states || !dynamic_cast<Skin*>(mesh_))
        return {};
    return {*states};
}

std::span<const float> SubEntity::GetShape() const {
    return mesh_ ? mesh_->GetDrawnShape() : std::span<const float>{};
}

void SubEntity::PrepareMeshForPass(Pass& pass, std::uint32_t vertexFlags, std::uint32_t level) {
    // A skin drawn by a skeletal model is posed by the pose the frame filed for it when it was
    // queued, else by the model's bone states as they are now.
    const SkinPose& filed = GetFiledLook().pose;
    // A set filed pose wins over the owner's current bones.
    const SkinPose pose = filed.IsSet() ? filed : GetPose();
    auto* skin = pose.IsSet() && mesh_->GetMeshType() == kSkinMeshType ? dynamic_cast<Skin*>(mesh_)
                                                                        : nullptr;
    // Anything not posed as a skin is prepared as a plain mesh with the world matrix.
    if (!skin) {
        mesh_->PrepareForPass(sortRequested_, GetWorldMatrix(), vertexFlags, pass.passFlags);
        return;
    }
    GpuProgram* program = pass.GetProgram();
    skin->PrepareForPass(pose, program, level, sortRequested_, GetWorldMatrix(), vertexFlags,
                         pass.passFlags);
}

bool SubEntity::IsOwnerMarked() const {
    return owner_ && (owner_->GetState() & ENTITY_STATE_MARKED);
}

bool SubEntity::IsOwnerReleased() const {
    return owner_ && (owner_->GetAnimationFlags() & ENTITY_RELEASED);
}

Level* SubEntity::GetOwningLevel() const {
    // A level the host released while the frame held its pieces is left as it is.
    return owner_ && !IsOwnerReleased() ? owner_->AsLevel() : nullptr;
}

std::int32_t SubEntity::GetSortKey() const {
    const Material* material = material_.Get();
    return material ? material->GetSortKey() : 100;
}

std::uint32_t SubEntity::GetRenderKind() const {
    return IsClothMesh() ? 6 : 2;
}

// --- Queueing -----------------------------------------------------------------------------------

Material* SubEntity::ChooseMaterial(Material* material) const {
    if (IsGlobalSwitchOn(kQueueDefaultMaterialSwitch)) {
        MaterialManager* materials = Globals::Find(&Globals::GetMaterialManager);
        bool skeletal = false;
        if (owner_) {
            const std::uint32_t id = owner_->GetClassId();
            skeletal =
                (id == ClassId::Actor || id == ClassId::NewActor || id == ClassId::SkeletonModel) &&
                !IsClothMesh();
        }
        material = materials ? materials->GetDefaultMaterial(skeletal) : nullptr;
    }
    if (!material)
        material = const_cast<SubEntity*>(this)->GetMaterial();
    return material;
}

void SubEntity::AddToRenderQueue(RenderQueue* queue, Light* light, Material* material) {
    material = ChooseMaterial(material);
    if (!material || !queue || !owner_)
        return;
    // Lighting modes 1 and 2 with a light go to render group 2 in the lit slot; every other case
    // goes to group 1 in the unlit slot, with no light.
    if (light && (material->lightingMode == 1 || material->lightingMode == 2))
        queue->AddRenderable(this, light, owner_->GetRenderGroup(2), material->GetLitSlot(),
                             material);
    else
        queue->AddRenderable(this, nullptr, owner_->GetRenderGroup(1), material->GetUnlitSlot(),
                             material);
}

void SubEntity::AddToRenderQueueForLight(RenderQueue* queue, Light* light, Material* material) {
    material = ChooseMaterial(material);
    // Per-light queueing needs a light and a material flagged as lit; the piece goes to render
    // group 0 in the per-light slot.
    if (!material || !queue || !owner_ || !light || !(material->flags & MF_LIT))
        return;
    queue->AddRenderable(this, light, owner_->GetRenderGroup(0), material->GetPerLightSlot(),
                         material);
}

bool SubEntity::HasIndexData() const {
    const IndexData* indexData = GetIndexData();
    return indexData && indexData->GetIndexCount() > 0;
}

float SubEntity::GetTransparencyAlpha() const {
    return owner_ ? owner_->GetTransparencyAlpha() : 1.0f;
}

void SubEntity::CollectTextures(std::set<TextureBase*>& textures) const {
    if (const Material* material = material_.Get())
        material->CollectTextures(textures);
}

void SubEntity::SetSkinPaletteMode(bool on) {
    // A plain mesh has no palette.
    if (auto* skin = dynamic_cast<Skin*>(mesh_))
        skin->SetPaletteMode(on);
}

void SubEntity::SetShiftColor(float r, float g, float b, float a, float ratio) {
    parameters_.SetFloat(ShiftRatioName(), ratio);
    parameters_.SetVector4(ShiftColourName(), r, g, b, a);
}

void SubEntity::SetBlendRatio(float ratio) {
    parameters_.SetFloat(BlendRatioName(), ratio);
}

void SubEntity::SetTint(const float rgba[4]) {
    std::copy_n(rgba, 4, tint_);
}

// --- Clone, reset -------------------------------------------------------------------------------

SubEntity* SubEntity::Clone(bool attach) {
    Factory<SubEntity>* factory = Globals::Find(&Globals::GetSubEntityFactory);
    // Without a factory, or when it yields nothing, no copy is made and null is returned.
    SubEntity* copy = factory ? factory->Acquire() : nullptr;
    if (copy)
        CopyTo(copy, attach);
    return copy;
}

void SubEntity::CopyTo(SubEntity* target, bool attach) {
    if (!target || target == this)
        return;
    // Only an attached copy of an owned piece gets the owner and is appended to its list;
    // otherwise the target's owner is left as it was.
    if (attach && owner_) {
        target->owner_ = owner_;
        owner_->AppendSubEntity(target);
    }
    // The mesh pointer is shared, not duplicated.
    target->mesh_ = mesh_;
    target->material_.Assign(material_.Get());
    target->useOwnerBounds_ = useOwnerBounds_;
    target->box_ = box_;
    target->renderMark_ = renderMark_;
    CopyLooksTo(*target);
}

// The blend ratio is copied only when this piece has one, so a target keeps its own value
// otherwise.
void SubEntity::CopyLooksTo(SubEntity& target) const {
    if (&target == this)
        return;
    std::copy_n(tint_, 4, target.tint_);
    target.renderOffset_ = renderOffset_;
    CopyShiftColour(target);
    const auto& floats = parameters_.GetFloats();
    if (const auto ratio = floats.find(BlendRatioName()); ratio != floats.end())
        target.parameters_.SetFloat(BlendRatioName(), ratio->second);
}

// Each shift value is copied only when it is present, so a missing one keeps the target's value.
void SubEntity::CopyShiftColour(SubEntity& target) const {
    const auto& floats = parameters_.GetFloats();
    const auto ratio = floats.find(ShiftRatioName());
    if (ratio != floats.end())
        target.parameters_.SetFloat(ShiftRatioName(), ratio->second);
    const auto& vectors = parameters_.GetVectors();
    const auto colour = vectors.find(ShiftColourName());
    if (colour != vectors.end()) {
        const float* c = colour->second.values;
        target.parameters_.SetVector4(ShiftColourName(), c[0], c[1], c[2], c[3]);
    }
}

// The kind argument is ignored; only the render record is cleared.
void SubEntity::Refresh(std::uint32_t /*kind*/) {
    record_.Reset();
}

void SubEntity::Reset() {
    owner_ = nullptr;
    // The offset the last owner's host gave its draws is not the next owner's.
    renderOffset_ = 0.0f;
    // A material only its manager holds now stays listed until the manager collects it, in
    // either mode: a model made later that names it (a library the host loaded) finds it.
    material_.Reset();
    useOwnerBounds_ = 0;
    if (mesh_ && mesh_->IsOwnedByPiece())
        delete mesh_;
    mesh_ = nullptr;
    transparencyKind_ = 0;
    oncePerFrameMark_ = 0;
    userWord_ = 0;
    renderMark_ = 0;
    counter_ = 0;
    sortRequested_ = false;
    std::fill_n(tint_, 4, 1.0f);
    record_.Reset();
    // The owner-transform flag is set again while the other transform bits are kept.
    transformFlags_ |= kUseOwnerTransform;
    tag_ = 1;
    ResetParameters();
}

}  // namespace Zel
