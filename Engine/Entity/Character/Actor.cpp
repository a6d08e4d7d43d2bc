#include "Entity/Character/Actor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

#include "Core/ActorIdCounter.h"
#include "Core/DeviceCaps.h"
#include "Core/Factory.h"
#include "Core/FrameStats.h"
#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"
#include "Core/HostFloat.h"
#include "Core/LogDispatch.h"
#include "Core/StreamFactory.h"
#include "Core/Timer.h"
#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Device/PixelFormat.h"
#include "Device/RenderDevice.h"
#include "Entity/Character/ActorBodyTexture.h"
#include "Entity/Character/ActorMaterialLibrary.h"
#include "Entity/Character/MakeupState.h"
#include "Entity/Character/NewActor.h"
#include "Entity/Character/PinchState.h"
#include "Entity/Geometry/Action.h"
#include "Entity/Geometry/ActionManager.h"
#include "Entity/Geometry/ActionTreeNode.h"
#include "Entity/Geometry/AnimationState.h"
#include "Entity/Geometry/Bone.h"
#include "Entity/Geometry/BoneState.h"
#include "Entity/Geometry/BoneStateSet.h"
#include "Entity/Geometry/ClothMeshData.h"
#include "Entity/Geometry/GeometryActor.h"
#include "Entity/Geometry/GeometryBodyPart.h"
#include "Entity/Geometry/GeometryCloth.h"
#include "Entity/Geometry/GeometryKind.h"
#include "Entity/Geometry/GeometrySkin.h"
#include "Entity/Geometry/Mesh.h"
#include "Entity/Geometry/MeshSerializer.h"
#include "Entity/Geometry/Skeleton.h"
#include "Entity/Geometry/SkeletonManager.h"
#include "Entity/Geometry/Skin.h"
#include "Entity/Geometry/TransformMath.h"
#include "Entity/Image/Image.h"
#include "Entity/Image/ImageResample.h"
#include "Entity/Material/Material.h"
#include "Entity/Material/MaterialManager.h"
#include "Entity/Material/Pass.h"
#include "Entity/Scene/SceneManager.h"
#include "Entity/Scene/SubEntity.h"
#include "Entity/Texture/TextureBase.h"
#include "Entity/Texture/TextureManager.h"
#include "Math/AABB.h"
#include "Math/Matrix4.h"
#include "Physics/PhxCloth.h"
#include "Physics/PhysicsLock.h"
#include "Physics/PhysicsSdk.h"
#include "Physics/PhysicsWorld.h"
#include "Platform/Win32/Win32Files.h"

namespace Zel {

namespace {

// Material slot by mesh material number 0-20, for meshes other than simulated cloth; the cloth
// column is this one plus 10.
constexpr std::uint32_t kMaterialRows[21] = {0,  0,  1,  4,  5,  2,  3,  6,  7,  8, 9,
                                             20, 21, 24, 25, 22, 23, 26, 27, 28, 29};

// The render settings word of each material slot.
constexpr std::uint32_t kMaterialSettings[Actor::kMaterialSlotCount] = {
    96,  97,  66,  67,  100, 101, 106, 111, 192, 193, 112, 113, 82,  83,
    116, 117, 126, 127, 208, 209, 352, 353, 322, 323, 356, 357, 362, 367,
    448, 449, 368, 369, 338, 339, 372, 373, 382, 383, 464, 465};

// Bits of a settings word.
constexpr std::uint32_t kTwoSided = 0x1;
constexpr std::uint32_t kAlphaBlend = 0x2;
constexpr std::uint32_t kAlphaTest = 0x4;
constexpr std::uint32_t kSortedPass = 0x8;
constexpr std::uint32_t kClothLayout = 0x10;
constexpr std::uint32_t kDepthWrite = 0x20;
constexpr std::uint32_t kDepthTest = 0x40;
constexpr std::uint32_t kAdditiveBlend = 0x80;
constexpr std::uint32_t kReflection = 0x100;

constexpr std::uint32_t kPassSecondPass = 0x8;

// Vertex program kinds of an actor pass: part skins are posed by the bone palette in the vertex
// program (lit per vertex); simulated cloth arrives already in place and takes no program.
constexpr std::uint32_t kSkinnedLitProgram = 0;
constexpr std::uint32_t kUnskinnedProgram = 4;
constexpr std::uint32_t kSkinnedInfluences = 3;
constexpr std::uint32_t kRigidInfluences = 1;
constexpr std::uint32_t kReflectionStage = 6;

const std::vector<SubEntity*> kNoSubEntities;
const std::string kEmptyPartName;

bool IsOn(std::uint32_t index) {
    const GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager);
    return config && config->GetValue(index) != 0;
}

// The figure a kind selects: kind 0 is the default figure, kinds 1-9 the variant of that digit.
std::optional<char> FigureVariant(std::uint32_t kind) {
    if (kind == 0 || kind > 9)
        return std::nullopt;
    return static_cast<char>('0' + kind);
}

void Translation(const float* m, float* out) {
    out[0] = m[3];
    out[1] = m[7];
    out[2] = m[11];
}

float HorizontalDistance(const float* a, const float* b) {
    return std::hypot(a[0] - b[0], a[1] - b[1]);
}

float Length3(const float* v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

void AssignBit(std::uint32_t& word, std::uint32_t bit, bool on) {
    word = on ? (word | bit) : (word & ~bit);
}

// The settings-driven effect step shared by new materials and the two-pass form.
void FinishEffect(Material& material) {
    if (SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
        scene && scene->IsDX7Mode()) {
        material.shininess = 0.0f;
        material.specular[0] = material.specular[1] = material.specular[2] = 0.0f;
        material.specular[3] = 1.0f;
    }
    material.UpdatePasses();
    if (!material.AssignGeneratedProgram())
        LogTyped(LOG_ENGINE_INIT, "Actor Generat Shader Failed! Material uses default effect.");
}

}  // namespace

Actor::Actor() : materialLibrary_(std::make_unique<ActorMaterialLibrary>(*this)) {
    TakeNewActorId();
}

void Actor::TakeNewActorId() {
    if (ActorIdCounter* counter = Globals::Find(&Globals::GetActorIdCounter))
        actorId_ = counter->Next();
}

Actor::~Actor() {
    ReleaseBodyTextures();
    RetireBodyTexture(std::move(bodyTexture_));
    ReleaseAll(false);
    SweepRetiredMaterials();
    if (SkeletonManager* skeletons = Globals::Find(&Globals::GetSkeletonManager))
        skeletons->ReleaseShared(skeleton_);
}

void Actor::ReleaseToOwnFactory(Globals& globals) {
    if (Factory<Actor>* factory = globals.GetActorFactory())
        factory->Release(this);
}

void Actor::Reset() {
    // The host's wrapper is unbound before anything is given back: a listener told of a piece
    // going back may call the host, whose calls through it must not dress the next user's actor.
    DetachInterface();
    flagWord_ = 0;
    refreshAll_ = false;
    admission_.reset();
    clothPhysics_ = true;
    partsFlag_ = 1;
    hostLooks_ = HostLooks{};
    hostValue_ = 0.0f;
    lastPartTask_ = 0;
    ReleaseBodyTextures();
    RetireBodyTexture(std::move(bodyTexture_));
    custom_.Drop();
    ReleaseAll(false);
    SweepRetiredMaterials();
    materialLibrary_->LetGoOfHeldCopies();
    makeup_.reset();
    asideLoads_.clear();
    // The next user's channels find their actions by the names it gives them.
    treeIds_.clear();
    lodLevel_ = 0;
    opaque_.clear();
    blended_.clear();
    pinch_.reset();
    footLock_ = FootLockState{};
    std::fill_n(rootPoint_, 3, 0.0f);
    std::fill_n(rootPosition_, 3, 0.0f);
    predictor_.Clear();
    if (SkeletonManager* skeletons = Globals::Find(&Globals::GetSkeletonManager))
        skeletons->ReleaseShared(skeleton_);
    skeleton_ = nullptr;
    sex_ = 0;
    figureKind_ = 0;
    SkeletonModel::Reset();
    // The body-part entries of the shared actor geometry are keyed by the actor id: a load of the
    // earlier user still under way (the host released the actor from a listener it told) drops
    // its own entries when it ends, never those of the next user.
    TakeNewActorId();
}

int Actor::BodyPartKind(std::string_view name) {
    if (name.size() < 3)
        return -1;
    const std::string_view end = name.substr(name.size() - 3);
    if (end == "bp3" || end == "BP3")
        return 15;
    if (end == "bp4" || end == "BP4")
        return 16;
    if (end == "bp5" || end == "BP5")
        return 17;
    return -1;
}

// ---- Body parts ----

GeometryActor* Actor::GetActorGeometry() const {
    return dynamic_cast<GeometryActor*>(GetGeometry());
}

std::uint32_t Actor::GetGeometryKind() const {
    return GEOMETRY_KIND_ACT;
}

GeometryBodyPart* Actor::GetBodyPartGeometry(std::uint32_t slot) const {
    return slot < kSlotCount ? slots_[slot].geometry : nullptr;
}

const std::string& Actor::GetBodyPartName(std::uint32_t slot) const {
    return slot < kSlotCount ? slots_[slot].name : kEmptyPartName;
}

const std::vector<SubEntity*>& Actor::GetSlotSubEntities(std::uint32_t slot) const {
    return slot < kSlotCount ? slots_[slot].subEntities : kNoSubEntities;
}

std::string Actor::GetSkeletonName() const {
    return skeleton_ ? skeleton_->GetName() : std::string();
}

template <class Build>
Actor::SlotLoad Actor::LoadSlotEntry(std::uint32_t slot, const std::string& name,
                                     std::uint32_t life, Build build) {
    GeometryActor* actor = GetActorGeometry();
    const SharedPtr<GeometryActor> held(actor);
    // The id the entry is built for: a release during the build gives the actor its next one.
    const std::int32_t owner = actorId_;
    BodyPartEntry* entry = actor ? build(*actor) : nullptr;
    if (GetGeneration() != life) {
        if (actor)
            actor->DropEntry(slot, name, owner);
        return {nullptr, true};
    }
    if (!entry || !entry->IsValid())
        return {};
    actor->DropOtherEntries(slot, name, actorId_);
    return {entry, false};
}

bool Actor::SetBodyPart(std::uint32_t slot, const std::string& name, bool hostWord) {
    if (slot >= kSlotCount)
        return false;
    if (BodyPartKind(name) == 17)
        return SetBodyPart5(slot, name, hostWord);
    if (!AcceptsPartFamily(name))
        return false;
    // A part load already under way on this actor sets linked parts again of its own accord.
    if (loading_.empty() || hostWord)
        CountHostPartChange(slot);
    // An empty name names no part, even for an empty slot: false, as the queued set answers.
    if (!name.empty() && name == slots_[slot].name)
        return true;
    const std::uint32_t life = GetGeneration();
    const PartRequest request(*this, slot);
    const SlotLoad load = BeginLoadBodyPart(slot, name);
    // Released by the host while the part loaded: the pool's next user gets none of it.
    if (load.released)
        return false;
    const bool ok = ProcessBodypartMaterial(
        load.entry ? dynamic_cast<GeometryBodyPart*>(load.entry->geometry) : nullptr, slot, name);
    if (GetGeneration() != life)
        return false;
    if (request.IsOutermost())
        RefreshAfterBodyPart();
    return ok;
}

bool Actor::KeepWornPart(std::uint32_t slot, const std::string& name) {
    const bool part5 = BodyPartKind(name) == 17;
    if (name.empty() || slot >= (part5 ? kPartCount : kSlotCount) || name != slots_[slot].name ||
        (!part5 && !AcceptsPartFamily(name)))
        return false;
    if (loading_.empty())
        CountHostPartChange(slot);
    return true;
}

bool Actor::AcceptsPartFamily(std::string_view name) const {
    const int kind = BodyPartKind(name);
    if (kind == 16 && !IsNewActor())
        LogTyped(LOG_ENGINE_INIT, "Error : old actor set bp4 bodypart");
    if (kind == 15 && IsNewActor()) {
        LogTyped(LOG_ENGINE_INIT, "Error : new actor set bp3 bodypart");
        return false;
    }
    return true;
}

Actor::PartRequest::PartRequest(Actor& actor, std::uint32_t slot)
    : actor_(actor), outermost_(actor.loading_.empty()) {
    actor_.loading_.insert(slot);
}

Actor::PartRequest::~PartRequest() {
    if (outermost_)
        actor_.loading_.clear();
}

void Actor::CountHostPartChange(std::uint32_t slot) {
    NoteQueuedPartTaken(slot, TakeHostWord());
}

void Actor::NoteQueuedPartTaken(std::uint32_t slot, std::uint64_t word) {
    if (slot >= kSlotCount)
        return;
    heldWords_[slot] = std::max(heldWords_[slot], word);
    if (slot < kPartCount)
        heldWords_[slot + kPartCount] = std::max(heldWords_[slot + kPartCount], word);
}

void Actor::RemoveBodyPart(std::uint32_t slot) {
    if (slot >= kSlotCount)
        return;
    CountHostPartChange(slot);
    TakeOffPart(slot, false);
}

void Actor::TakeOffPart(std::uint32_t slot, bool keepCloth) {
    if (slot >= kSlotCount)
        return;
    // The cloth first: what a listener told of the part's pieces going back asks for holds. A
    // listener that released the actor leaves it to its next user.
    const std::uint32_t life = GetGeneration();
    if (const std::uint32_t cloth = CarriedClothSlot(slot, keepCloth); cloth < kSlotCount)
        ReleaseBodypart(cloth);
    if (GetGeneration() != life)
        return;
    ReleaseBodypart(slot);
    if (GetGeneration() != life)
        return;
    // The lists are made again from what the slots hold now.
    RebuildRenderLists();
    BuildMaterialLists();
    flagWord_ |= kBodyTextureDirty;
}

std::uint32_t Actor::CarriedClothSlot(std::uint32_t slot, bool keepCloth) {
    return slot < kPartCount && !keepCloth ? slot + kPartCount : kSlotCount;
}

bool Actor::AcceptsPartLoad(std::uint32_t slot) const {
    const GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager);
    return slot < kSlotCount && !(config && config->NoActorCreate());
}

bool Actor::ReleaseForLoad(std::uint32_t slot, bool keepCloth) {
    if (!AcceptsPartLoad(slot))
        return false;
    const std::uint32_t life = GetGeneration();
    ReleaseBodypart(slot);
    // A part goes with its cloth: should the new file not load, no cloth may hang on nothing.
    // The pieces going back told the pool's listeners: an actor the host released from there
    // is its next user's, whose cloth stays (the callers see the life ended).
    if (GetGeneration() == life)
        ReleaseBodypart(CarriedClothSlot(slot, keepCloth));
    return true;
}

template <class Build>
BodyPartEntry* Actor::BuildEntryAside(std::uint32_t slot, const std::string& name, Build build) {
    GeometryActor* actor = AcceptsPartLoad(slot) ? GetActorGeometry() : nullptr;
    if (!actor)
        return nullptr;
    const std::uint32_t life = GetGeneration();
    const std::int32_t owner = actorId_;
    const SharedPtr<GeometryActor> held(actor);
    BodyPartEntry* entry = build(*actor);
    if (GetGeneration() != life) {
        actor->DropEntry(slot, name, owner);
        return nullptr;
    }
    return entry && entry->IsValid() ? entry : nullptr;
}

GeometryBodyPart* Actor::LoadBodyPartAside(std::uint32_t slot, const std::string& name) {
    BodyPartEntry* entry = BuildEntryAside(slot, name, [&](GeometryActor& actor) {
        return actor.BuildBodyPartOnLoad(slot, name, *this, true);
    });
    auto* part = entry ? dynamic_cast<GeometryBodyPart*>(entry->geometry) : nullptr;
    if (part)
        ++asideLoads_[{slot, name}];
    return part;
}

void Actor::EndAsideLoad(std::uint32_t slot, const std::string& name) {
    const auto found = asideLoads_.find({slot, name});
    if (found == asideLoads_.end())
        return;
    if (--found->second > 0)
        return;
    asideLoads_.erase(found);
    GeometryActor* actor = GetActorGeometry();
    if (slot >= kSlotCount || !actor)
        return;
    if (slots_[slot].name != name)
        actor->DropEntry(slot, name, actorId_);
    // The cloth companion the load prepared beside it goes too, unless the cloth slot wears it:
    // a part taken into its slot leaves a cloth slot the host spoke on after queuing it alone.
    if (slot < kPartCount) {
        const std::string cloth = CompanionToLoad(name);
        if (!cloth.empty() && slots_[slot + kPartCount].name != cloth)
            actor->DropEntry(slot + kPartCount, cloth, actorId_);
    }
}

BodyPartEntry* Actor::LoadBodyPart5Aside(std::uint32_t slot, const std::string& name) {
    BodyPartEntry* entry = BuildEntryAside(slot, name, [&](GeometryActor& actor) {
        return actor.BuildBodyPartB(slot, name, GetSkeletonName(), actorId_, IsNewActor(), sex_,
                                    true);
    });
    if (entry)
        ++asideLoads_[{slot, name}];
    return entry;
}

void Actor::ReleaseForTake(std::uint32_t slot, const std::string& name, bool keepCloth) {
    const std::uint32_t life = GetGeneration();
    if (!ReleaseForLoad(slot, keepCloth))
        return;
    // The pieces going back told the pool's listeners: an actor the host released from there is
    // the pool's, and a part the host's call put on the emptied slot keeps its entry.
    if (GetGeneration() != life || !slots_[slot].name.empty())
        return;
    if (GeometryActor* actor = GetActorGeometry())
        actor->DropOtherEntries(slot, name, actorId_);
}

Actor::SlotLoad Actor::BeginLoadBodyPart(std::uint32_t slot, const std::string& name) {
    const std::uint32_t life = GetGeneration();
    if (!ReleaseForLoad(slot))
        return {};
    if (GetGeneration() != life)
        return {nullptr, true};
    return LoadSlotEntry(slot, name, life, [&](GeometryActor& actor) {
        return actor.BuildBodyPartOnLoad(slot, name, *this);
    });
}

void Actor::ReportMissingPart(std::uint32_t slot, const std::string& name) const {
    char current[256] = {};
    GetCurrentDirectoryA(sizeof current, current);
    LogTyped(LOG_ENGINE_INIT, "找不到Bodypart[%d]:%s,当前路径:%s", static_cast<int>(slot),
             name.c_str(), current);
}

bool Actor::ProcessBodypartMaterial(GeometryBodyPart* geometry, std::uint32_t slot,
                                    const std::string& name, bool keepCloth) {
    if (slot >= kSlotCount)
        return false;
    if (!geometry) {
        ReportMissingPart(slot, name);
        return false;
    }
    geometry->SetOwnerId(actorId_);
    const std::uint32_t clothSlot = CarriedClothSlot(slot, keepCloth);
    // The pieces going back tell the pool's listeners: an actor the host released from there
    // takes nothing more.
    const std::uint32_t life = GetGeneration();
    ReleaseBodypart(clothSlot);
    const std::uint64_t clothWord = HeldWord(clothSlot);
    Slot& target = slots_[slot];
    if (GetGeneration() == life)
        OnSlotReleased(GiveBackPieces(target.subEntities));
    if (GetGeneration() != life)
        return false;
    target.name = name;
    target.geometry = geometry;

    flagWord_ |= kBodyTextureDirty;
    std::vector<const Geometry*> worn(kSlotCount, nullptr);
    for (std::uint32_t s = 0; s < kSlotCount; ++s) worn[s] = slots_[s].geometry;
    GeometrySkin* skin = nullptr;
    Image* image = nullptr;
    geometry->MatchPartRule(worn, skin, image);
    target.image = image;
    if (skin) {
        BeginPartMaterials(name);
        const bool taken = AddSubEntities(
            slot, *skin, [&](const Mesh& mesh) { return TakePartMaterial(name, mesh); });
        EndPartMaterials();
        if (!taken)
            return false;
        SetStateBits(NODE_BOUNDS_DIRTY);
        ReloadLinkedParts(slot);
        if (GetGeneration() != life)
            return false;
        if (clothSlot < kSlotCount && HeldWord(clothSlot) == clothWord)
            if (const std::string cloth = ClothCompanionOf(name); !cloth.empty())
                LoadClothPart(clothSlot, cloth, false);
    }
    refreshAll_ = false;
    return true;
}

void Actor::ReloadLinkedParts(std::uint32_t slot) {
    // Parts whose skins are chosen by what this slot wears load again; a part already being
    // loaded by this request is not, so parts linked to each other settle after one round. Each
    // load tells the host's listeners: an actor released from there is left to its next user.
    const std::uint32_t life = GetGeneration();
    for (std::uint32_t other = 0; other < kPartCount && GetGeneration() == life; ++other) {
        GeometryBodyPart* linked = slots_[other].geometry;
        if (other == slot || !linked || !linked->HasPartLink(slot) || loading_.count(other))
            continue;
        const std::string again = slots_[other].name;
        slots_[other].name.clear();
        SetBodyPart(other, again);
    }
}

template <class MaterialOf>
bool Actor::AddSubEntities(std::uint32_t slot, GeometrySkin& skin, MaterialOf materialOf) {
    Factory<SubEntity>* factory = Globals::Find(&Globals::GetSubEntityFactory);
    const SlotWatch watch = WatchSlot(slot);
    for (std::uint32_t m = 0; factory && m < skin.GetMeshCount(); ++m) {
        Mesh* mesh = skin.GetMesh(m);
        if (!mesh)
            continue;
        // The piece first, its material after: the pool's acquire listeners may call the host,
        // whose call may let go of the materials the actor held.
        SubEntity* sub = factory->Acquire();
        if (!sub)
            return false;
        if (Overtaken(slot, watch)) {
            factory->Release(sub);
            return false;
        }
        Material* material = materialOf(*mesh);
        if (Overtaken(slot, watch)) {
            factory->Release(sub);
            // The use just counted goes back as a released piece's does.
            if (GetGeneration() == watch.life && material)
                OnSlotReleased({material});
            return false;
        }
        sub->SetOwner(this);
        sub->SetMesh(mesh);
        sub->SetMaterial(material);
        TakeHostLooks(*sub);
        slots_[slot].subEntities.push_back(sub);
    }
    return true;
}

bool Actor::SetBodyPart5(std::uint32_t slot, const std::string& name, bool hostWord) {
    if (slot >= kPartCount)
        return false;
    if (loading_.empty() || hostWord)
        CountHostPartChange(slot);
    if (!name.empty() && name == slots_[slot].name)
        return true;
    const std::uint32_t life = GetGeneration();
    const PartRequest request(*this, slot);
    const SlotLoad load = BeginLoadBodyPart5(slot, name);
    if (load.released)
        return false;
    const bool ok = TakeBodyPart5(slot, load.entry, name);
    if (GetGeneration() != life)
        return false;
    if (request.IsOutermost())
        RefreshAfterBodyPart();
    return ok;
}

Actor::SlotLoad Actor::BeginLoadBodyPart5(std::uint32_t slot, const std::string& name) {
    const std::uint32_t life = GetGeneration();
    if (!ReleaseForLoad(slot))
        return {};
    if (GetGeneration() != life)
        return {nullptr, true};
    return LoadSlotEntry(slot, name, life, [&](GeometryActor& actor) {
        return actor.BuildBodyPartB(slot, name, GetSkeletonName(), actorId_, IsNewActor(), sex_);
    });
}

bool Actor::TakeBodyPart5(std::uint32_t slot, BodyPartEntry* entry, const std::string& name,
                          bool keepCloth) {
    if (slot >= kSlotCount)
        return false;
    if (!entry || !entry->IsValid()) {
        // The loading thread may be the caller: a log line, never a window waiting for the user.
        LogTyped(LOG_ENGINE_INIT, "test entity");
        return false;
    }
    entry->owner = actorId_;
    const std::uint32_t life = GetGeneration();
    ReleaseBodypart(slot);
    // The cloth of the part it replaces goes too: the new part may have none.
    const std::uint32_t clothSlot = CarriedClothSlot(slot, keepCloth);
    if (GetGeneration() == life)
        ReleaseBodypart(clothSlot);
    // An actor a listener told of the pieces going back released takes nothing more.
    if (GetGeneration() != life)
        return false;
    const std::uint64_t clothWord = HeldWord(clothSlot);
    auto* geometry = dynamic_cast<GeometryBodyPart*>(entry->geometry);
    Slot& target = slots_[slot];
    target.name = name;
    target.geometry = geometry;
    if (!geometry)
        return false;
    geometry->SetOwnerId(actorId_);
    flagWord_ |= kBodyTextureDirty;
    std::vector<const Geometry*> worn(kSlotCount, nullptr);
    for (std::uint32_t s = 0; s < kSlotCount; ++s) worn[s] = slots_[s].geometry;
    GeometrySkin* skin = nullptr;
    Image* image = nullptr;
    geometry->MatchPartRule(worn, skin, image);
    target.image = image;
    if (!skin)
        return true;
    GeometryActor* actor = GetActorGeometry();
    const std::string description =
        ActorMaterialLibrary::DescriptionPath(name, actor ? actor->GetLoadPath() : std::string());
    MaterialManager* manager = Globals::Find(&Globals::GetMaterialManager);
    std::vector<Material*> described;
    bool success = false;
    if (manager)
        manager->LoadMaterialLib(description, success, &described, true);
    const bool taken = AddSubEntities(slot, *skin, [&](const Mesh& mesh) {
        return materialLibrary_->GetPartMaterial(mesh, name, description);
    });
    // Only the copies stay: the description's materials that nothing else holds are unloaded.
    if (manager)
        manager->UnLoadMaterials(described);
    if (!taken)
        return false;
    SetStateBits(NODE_BOUNDS_DIRTY);
    ReloadLinkedParts(slot);
    if (GetGeneration() != life)
        return false;
    if (clothSlot < kSlotCount && HeldWord(clothSlot) == clothWord && !IsOn(kNoClothSwitch))
        if (const std::string cloth = CompanionToLoad(name); !cloth.empty())
            LoadClothPart(clothSlot, cloth, false);
    return true;
}

bool Actor::IsBp5Cloth(const std::string& name) const {
    return name.size() > 3 && BodyPartKind(name) == 17 && !IsNewActor();
}

std::string Actor::CompanionToLoad(const std::string& partName) const {
    if (BodyPartKind(partName) != 17)
        return ClothCompanionOf(partName);
    // A ".bp5" part names its companion in the new-part folder; most parts have none, and
    // trying to load what is not there would only log a failure.
    const GeometryActor* actor = GetActorGeometry();
    std::string cloth = ActorMaterialLibrary::ClothCompanionName(
        partName, actor ? actor->GetLoadPath() : std::string());
    return !cloth.empty() && FileExists(cloth) ? cloth : std::string();
}

std::string Actor::ClothCompanionOf(const std::string& partName) const {
    const std::size_t dot = partName.rfind('.');
    return (dot == std::string::npos ? partName : partName.substr(0, dot)) + "_cloth.bp3";
}

void Actor::OnSlotReleased(const std::vector<Material*>& materials) {
    for (Material* material : materials) materialLibrary_->ReleaseMaterial(material);
}

void Actor::RefreshAfterBodyPart() {
    GeometryBodyPart* face = slots_[2].geometry;
    if (!face)
        return;
    // The make-up reads the configuration of the actor's sex, which a copy takes from its
    // source: a state made for the other sex is made again.
    const bool madeUp = face->GetFigureKind() == kFaceFigureKind;
    if (makeup_ && (!madeUp || makeup_->IsMale() != (sex_ != 0))) {
        if (slots_[2].image == makeup_->GetWorkImage())
            slots_[2].image = nullptr;
        makeup_.reset();
    }
    if (madeUp && !makeup_)
        makeup_ = std::make_shared<MakeupState>(*this);
    const bool skeletonChanged = LoadSkeleton(face->GetFigureKind());
    // Every part change plays the channels' actions again, found anew through the skeleton the
    // actor now has.
    ReplayChannels();
    if (skeletonChanged)
        Update(nullptr, 0.0f, 0);
}

void Actor::ReplayChannels() {
    const auto find = [this](const Action& action) {
        return FindAction(TreeIdOf(action.GetName()));
    };
    for (std::uint32_t n = 0; n < kChannelCount; ++n) {
        AnimationChannel& channel = *GetChannel(n);
        const AnimationChannel::State state = channel.GetState();
        // Only a channel playing one action (and the one to follow it, before they fade) can be
        // played again as it was; a pose, a mix, a list, a sequence or a fade under way would
        // lose the rest of what it plays, so it goes on as it was with its actions found anew.
        const bool fading = (channel.GetFlags() & AnimationChannel::kCrossFading) != 0;
        if ((state != AnimationChannel::kSingle && state != AnimationChannel::kNext) ||
            (state == AnimationChannel::kNext && fading)) {
            channel.Rebind(find);
            continue;
        }
        const std::string current = TreeIdOf(channel.GetCurrentActionName());
        const std::string next = TreeIdOf(channel.GetNextActionName());
        const bool loop = (channel.GetFlags() & AnimationChannel::kLoop) != 0;
        const bool nextLoop = channel.GetNextLoop() == 1;
        const float time = channel.GetPlayTime();
        channel.PlayAction(current, loop, 0);
        // The time is put back while one action plays: a channel handing over ignores it.
        channel.SetPlayTime(time);
        if (state == AnimationChannel::kNext && !next.empty())
            channel.SetNextAction(next, nextLoop, 0);
    }
}

void Actor::ReleaseBodypart(std::uint32_t slot) {
    if (slot >= kSlotCount)
        return;
    Slot& target = slots_[slot];
    // The slot is empty before its pieces go back: the pool's release listeners may call the
    // host, and a part the host's call puts on must not be emptied after it.
    Slot taken;
    std::vector<SubEntity*> pieces = std::exchange(target.subEntities, {});
    taken.geometry = std::exchange(target.geometry, nullptr);
    taken.cloth = std::exchange(target.cloth, nullptr);
    ++target.releases;
    taken.pieces = std::exchange(target.pieces, {});
    target.name.clear();
    // The spliced body texture holds the slot's image: made again without it, whichever road
    // emptied the slot (a part taken off, one that did not load in its place).
    if (std::exchange(target.image, nullptr))
        flagWord_ |= kBodyTextureDirty;
    // The bounds the slot's cloth hung on the bones go with it, or every reload would add more.
    RemoveSlotAttachments(slot);
    OnSlotReleased(GiveBackPieces(pieces, &taken));
}

std::vector<Material*> Actor::GiveBackPieces(std::vector<SubEntity*>& pieces, Slot* from) {
    // Out of every list first: the actor pushes them no more.
    const auto given = [&pieces](SubEntity* listed) {
        return std::find(pieces.begin(), pieces.end(), listed) != pieces.end();
    };
    for (std::vector<SubEntity*>* list : {&opaque_, &blended_, &allPieces_})
        std::erase_if(*list, given);
    for (std::vector<SubEntity*>& list : materialLists_) std::erase_if(list, given);
    struct Held {
        std::vector<SubEntity*> pieces;
        std::vector<std::unique_ptr<Cloth>> clothPieces;
        // References on the geometries the pieces draw from: a part loaded next may drop the
        // actor geometry's entries of the slot.
        BodyPartEntry part, cloth;
    };
    auto held = std::make_shared<Held>();
    if (from) {
        held->clothPieces = std::exchange(from->pieces, {});
        held->part.SetGeometry(from->geometry);
        held->cloth.SetGeometry(from->cloth);
    }
    std::vector<Material*> used;
    for (SubEntity* sub : pieces) {
        if (!sub)
            continue;
        used.push_back(sub->GetOwnMaterial());
        held->pieces.push_back(sub);
    }
    pieces.clear();
    // A part taken off between a pipe's processing and its draw is still in the frame's render
    // groups: the factory resets a piece it takes back, and may hand it to another entity at
    // once, so the pieces (and the cloth meshes they draw) go back when the frame lets go. The
    // material references they hold keep their materials until then.
    auto giveBack = [held] {
        Factory<SubEntity>* factory = Globals::Find(&Globals::GetSubEntityFactory);
        for (SubEntity* sub : held->pieces) {
            sub->SetMesh(nullptr);
            if (factory)
                factory->Release(sub);
        }
        held->pieces.clear();
        held->clothPieces.clear();
        held->part.DropGeometry();
        held->cloth.DropGeometry();
    };
    if (SceneManager* scene = Globals::Find(&Globals::GetSceneManager))
        scene->ReleaseWhenFrameLetsGo(giveBack);
    else
        giveBack();
    return used;
}

void Actor::ReleaseAll(bool keepEntries) {
    DropPreparedCloth();
    for (std::uint32_t slot = 0; slot < kSlotCount; ++slot) ReleaseBodypart(slot);
    for (auto& list : materialLists_) list.clear();
    opaque_.clear();
    blended_.clear();
    ReleaseMaterials();
    if (!keepEntries)
        if (GeometryActor* actor = GetActorGeometry())
            actor->RemoveBodyPartsOfOwner(actorId_);
}

bool Actor::LoadSkeleton(std::uint32_t kind) {
    const GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager);
    SkeletonManager* skeletons = Globals::Find(&Globals::GetSkeletonManager);
    if (!config || !config->UseActionLib() || !skeletons)
        return false;
    figureKind_ = kind;
    const bool changed = AssignSkeleton(FigureVariant(kind), false);
    if (kind == kFaceFigureKind && !pinch_ && skeleton_) {
        pinch_ = std::make_unique<PinchState>(*this, sex_ != 0);
        SetBoneScaleEnabled(1);
    }
    return changed;
}

bool Actor::AssignSkeleton(std::optional<char> variant, bool newFigure) {
    SkeletonManager* skeletons = Globals::Find(&Globals::GetSkeletonManager);
    if (!skeletons)
        return false;
    Skeleton* before = skeleton_;
    if (before)
        before->AddRef();  // kept alive for the comparison below
    if (newFigure)
        skeletons->AssignNewActorSkeleton(skeleton_, sex_ != 0);
    else
        skeletons->AssignActorSkeleton(skeleton_, variant, sex_ != 0);
    const bool changed = skeleton_ != before;
    if (changed) {
        // The scales the host gave the bones hold on the bones of the same names.
        const BoneScales scales = before ? TakeBoneScales(*before) : BoneScales{};
        RebuildBoneStates();
        GiveBoneScales(scales);
        MarkAllBonesNeeded();
        // So does the pinch, resolved against the new skeleton under the rules of the face worn.
        const std::map<std::int32_t, float> pinched =
            pinch_ ? pinch_->GetValues() : std::map<std::int32_t, float>{};
        pinch_.reset();
        for (const auto& [id, value] : pinched) SetPinchValue(id, value);
        // The shapes hung on the previous skeleton's bones are moved while its bones can still
        // be read: the manager may let it go below.
        if (before)
            RehangBoneBounds(*before);
    }
    if (before)
        skeletons->ReleaseShared(before);
    return changed;
}

SceneNode* Actor::Clone(bool withParent) {
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    const Geometry* description = GetGeometry();
    if (!scene || !description)
        return nullptr;
    Actor* copy = IsNewActor() ? scene->CreateNewActor() : scene->CreateActor();
    if (!copy)
        return nullptr;
    // Made as the host's creation makes an actor from its description: the skeleton and the
    // material libraries come with it, and the parts then find what they are drawn with.
    copy->SetSex(sex_);
    if (!copy->LoadGeometry(description->GetName())) {
        scene->ReleaseEntity(copy);
        return nullptr;
    }
    copy->LoadDefaultSkeleton();
    if (!IsNewActor())
        copy->ResolveMaterials(nullptr, false);
    CopyTo(copy, withParent);
    return copy;
}

void Actor::MarkAllBonesNeeded() {
    for (std::uint32_t i = 0; i < GetBoneStateCount(); ++i)
        GetBoneState(i)->flags |= BoneState::kNeeded;
}

void Actor::CopyTo(SceneNode* target, bool withParent) {
    SkeletonModel::CopyTo(target, withParent);
    auto* actor = dynamic_cast<Actor*>(target);
    if (!actor || actor == this)
        return;
    // The copy rebuilt its bone states; an actor evaluates every bone (pinch and the bound
    // shapes reach bones no part mesh names), as it does once its skeleton is assigned.
    actor->MarkAllBonesNeeded();
    const CopyLives lives(*actor, *this);
    // Each name is copied: the pieces the copy takes tell the pool's listeners, whose host call
    // may dress or release this actor while the copy still reads the part it names.
    for (std::uint32_t slot = 0; slot < kPartCount && !lives.Ended(); ++slot)
        if (const std::string name = slots_[slot].name; !name.empty())
            actor->SetBodyPart(slot, name);
    if (!lives.Ended())
        actor->MatchClothSlotsOf(*this);
    if (!lives.Ended())
        actor->TakeSettingsOf(*this);
}

void Actor::MatchClothSlotsOf(const Actor& source) {
    bool emptied = false;
    const CopyLives lives(*this, source);
    for (std::uint32_t slot = kPartCount; slot < kSlotCount && !lives.Ended(); ++slot) {
        const std::string worn = source.slots_[slot].name;
        // A part this actor's kind did not take leaves its cloth slot as the part left it.
        const std::uint32_t part = slot - kPartCount;
        if (worn == slots_[slot].name || slots_[part].name != source.slots_[part].name)
            continue;
        if (worn.empty()) {
            ReleaseBodypart(slot);
            emptied = true;
        } else {
            SetBodyPart(slot, worn);
        }
    }
    if (!emptied || lives.Ended())
        return;
    RebuildRenderLists();
    BuildMaterialLists();
    flagWord_ |= kBodyTextureDirty;
}

void Actor::TakeSettingsOf(const Actor& source) {
    const CopyLives lives(*this, source);
    lodLevel_ = source.lodLevel_;
    // On the bones the copy has now that its parts chose its figure.
    source.CopyBoneScalesTo(*this);
    // The parts flag reaches the pieces the copy now wears; a flag of 0 also the ones just made.
    if (partsFlag_ != source.partsFlag_ || source.partsFlag_ == 0)
        SetPartsFlag(source.partsFlag_);
    std::map<std::int32_t, float> values;
    if (pinch_)
        for (const auto& [id, value] : pinch_->GetValues()) values[id] = 0.0f;
    if (source.pinch_)
        for (const auto& [id, value] : source.pinch_->GetValues()) values[id] = value;
    for (const auto& [id, value] : values) SetPinchValue(id, value);
    // The looks the host gave the source: its make-up choices, laid on the face again when the
    // source's face shows them, and the custom texture stored for its next rebuild, whose
    // placement holds only in the layout of the source's kind of character.
    if (makeup_ && source.makeup_) {
        makeup_->TakeSettings(*source.makeup_);
        const Image* face = source.slots_[2].image;
        if (face && face == source.makeup_->GetWorkImage())
            if (Image* composed = LayMakeup()) {
                slots_[2].image = composed;
                flagWord_ |= kBodyTextureDirty;
            }
        if (lives.Ended())
            return;
    }
    // The colours the host gave the source's pieces (a tint, a colour shift) are those of the
    // copy's pieces of the same parts: the copy wears pieces of its own, made plain. Those the
    // host gave the whole source reach every piece, and the parts the copy puts on later.
    hostLooks_ = source.hostLooks_;
    ForEachSlotPiece([this](SubEntity& sub) { TakeHostLooks(sub); });
    for (std::uint32_t slot = 0; slot < kSlotCount; ++slot) {
        if (slots_[slot].name != source.slots_[slot].name)
            continue;
        const std::vector<SubEntity*>& from = source.slots_[slot].subEntities;
        const std::vector<SubEntity*>& to = slots_[slot].subEntities;
        for (std::size_t i = 0; i < from.size() && i < to.size(); ++i)
            if (from[i] && to[i])
                from[i]->CopyLooksTo(*to[i]);
    }
    if (IsNewActor() == source.IsNewActor())
        custom_ = source.custom_;
    else
        custom_.Drop();
    if (custom_.IsHeld())
        flagWord_ |= kBodyTextureDirty;
}

void Actor::ReleaseAllBodyParts(const Actor& source) {
    lodLevel_ = source.lodLevel_;
    sex_ = source.sex_;
    // The pieces going back tell the pool's listeners: an actor released from there is left to
    // its next user.
    const std::uint32_t life = GetGeneration();
    for (std::uint32_t slot = 0; slot < kSlotCount && GetGeneration() == life; ++slot)
        ReleaseBodypart(slot);
    if (GetGeneration() != life)
        return;
    if (GeometryActor* actor = GetActorGeometry())
        actor->RemoveBodyPartsOfOwner(actorId_);
}

bool Actor::LoadClonePart(std::uint32_t slot, const std::string& name) {
    const GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager);
    if (slot >= kSlotCount || (config && config->NoActorCreate()))
        return false;
    // A copy is made under this actor's own part rules, as a set would be.
    if (!AcceptsPartFamily(name))
        return false;
    GeometryActor* actor = GetActorGeometry();
    BodyPartEntry* entry = actor ? actor->LoadCloneBodyPart(slot, name, actorId_) : nullptr;
    if (BodyPartKind(name) == 17) {
        // The shared geometry is drawn with this character's own library copies and takes its
        // cloth companion, as a set would (either character takes ".bp5" parts that way).
        if (slot >= kPartCount || !entry)
            return false;
        const PartRequest request(*this, slot);
        return TakeBodyPart5(slot, entry, name);
    }
    return entry && entry->IsValid() &&
           ProcessBodypartMaterial(dynamic_cast<GeometryBodyPart*>(entry->geometry), slot, name);
}

bool Actor::CopyBodyPartsFrom(const Actor& source, std::uint32_t mode) {
    const CopyLives lives(*this, source);
    // A copied name, as in CopyTo: a listener the copy's pieces tell may change the source.
    if (mode == 2)
        for (std::uint32_t slot = 0; slot < kPartCount && !lives.Ended(); ++slot)
            if (const std::string name = source.slots_[slot].name; !name.empty())
                LoadClonePart(slot, name);
    if (mode == 2 && !lives.Ended())
        MatchClothSlotsOf(source);
    if (lives.Ended())
        return false;
    RefreshAfterBodyPart();
    return true;
}

bool Actor::CloneFrom(const Actor& source, std::uint32_t mode) {
    // An actor is already its own copy; releasing its parts first would leave nothing to copy.
    if (&source == this)
        return true;
    // The clone is the host's last word on every slot and on the level it copies: loads and
    // levels queued before it hold no more.
    const std::uint64_t word = TakeHostWord();
    for (std::uint32_t slot = 0; slot < kPartCount; ++slot) NoteQueuedPartTaken(slot, word);
    heldWords_[kLevelWord] = word;
    const bool otherSex = sex_ != source.sex_;
    const CopyLives lives(*this, source);
    ReleaseAllBodyParts(source);
    if (lives.Ended())
        return false;
    // The figure goes by the sex, which the copy has just taken from its source: it stands on
    // that sex's figure, and the parts are built for it. The newer character's figure goes by its
    // sex alone; the older actor keeps its figure kind until a face part brings one in.
    const bool refigured = otherSex && (IsNewActor() ? LoadDefaultSkeleton()
                                        : !source.slots_[2].geometry && LoadSkeleton(figureKind_));
    if (refigured) {
        ReplayChannels();
        Update(nullptr, 0.0f, 0);
    }
    if (lives.Ended() || !CopyBodyPartsFrom(source, mode))
        return false;
    TakeSettingsOf(source);
    return !lives.Ended() && RestartChannels();
}

void Actor::SetPartsFloat(float value) {
    for (std::uint32_t slot = 0; slot < kSlotCount; ++slot)
        if (slot != 1 && slot != 2)
            for (SubEntity* sub : slots_[slot].subEntities) sub->SetRenderOffset(value);
}

void Actor::SetLodLevel(std::int32_t level) {
    if (static_cast<std::uint32_t>(level) < kLodLevelCount)
        lodLevel_ = level;
}

void Actor::SetLodLevelNow(std::int32_t level) {
    if (static_cast<std::uint32_t>(level) >= kLodLevelCount)
        return;
    SetLodLevel(level);
    heldWords_[kLevelWord] = TakeHostWord();
}

void Actor::SetQueuedLodLevel(std::int32_t level, std::uint64_t word) {
    if (word <= heldWords_[kLevelWord] || static_cast<std::uint32_t>(level) >= kLodLevelCount)
        return;
    SetLodLevel(level);
    heldWords_[kLevelWord] = word;
}

bool Actor::RestartChannels() {
    const auto find = [this](const Action& action) {
        return FindAction(TreeIdOf(action.GetName()));
    };
    for (std::uint32_t n = 1; n <= 3; ++n) {
        AnimationChannel& channel = *GetChannel(n);
        const AnimationChannel::State state = channel.GetState();
        if (!channel.GetCurrentAction())
            continue;
        if (state != AnimationChannel::kSingle && state != AnimationChannel::kNext) {
            // A pose or a mix stays as it stands; a list, a sequence or a cross-fade list begins
            // again at its first entry, with its actions found anew on the figure the copy took.
            channel.Rebind(find);
            channel.RestartEntries();
            continue;
        }
        // From the start, looping as the host played it (a one-shot stays one), with the action
        // the host set to follow it.
        const std::string next = TreeIdOf(channel.GetNextActionName());
        const bool nextLoop = channel.GetNextLoop() == 1;
        channel.PlayAction(TreeIdOf(channel.GetCurrentActionName()),
                           (channel.GetFlags() & AnimationChannel::kLoop) != 0, 0);
        if (state == AnimationChannel::kNext && !next.empty())
            channel.SetNextAction(next, nextLoop, 0);
    }
    return true;
}

bool Actor::LoadClothPart(std::uint32_t slot, const std::string& name, bool force) {
    if (slot < kPartCount || slot >= kSlotCount)
        return false;
    if (IsOn(kNoClothSwitch) || IsOn(kNoClothSwitch2))
        return false;
    if (!force && name == slots_[slot].name)
        return false;
    // The pieces going back tell the pool's listeners: an actor the host released from there
    // takes nothing more.
    const std::uint32_t life = GetGeneration();
    ReleaseBodypart(slot);
    if (GetGeneration() != life)
        return false;
    slots_[slot].name = name;
    // The load tells the host's listeners: the actor geometry is held through it, and a call
    // that released the actor, emptied the slot (its part taken off) or put another cloth on
    // leaves the slot as the call left it, keeping nothing of this load.
    GeometryActor* actor = GetActorGeometry();
    const SharedPtr<GeometryActor> held(actor);
    const std::int32_t owner = actorId_;
    const SlotWatch watch = WatchSlot(slot);
    BodyPartEntry* entry = actor ? BuildClothEntry(slot, name) : nullptr;
    if (Overtaken(slot, watch)) {
        if (actor && (GetGeneration() != watch.life || slots_[slot].name != name))
            actor->DropEntry(slot, name, owner);
        return false;
    }
    if (!entry || !entry->IsValid())
        return false;
    actor->DropOtherEntries(slot, name, actorId_);
    auto* cloth = dynamic_cast<GeometryCloth*>(entry->geometry);
    if (!cloth)
        return false;
    slots_[slot].cloth = cloth;
    if (cloth->IsClothMarked())
        BuildClothPieces(slot, *cloth);
    return true;
}

BodyPartEntry* Actor::BuildClothEntry(std::uint32_t slot, const std::string& name,
                                      bool keepOthers) {
    GeometryActor* actor = GetActorGeometry();
    if (!actor)
        return nullptr;
    // The file family decides where the file lies, for either character kind.
    if (BodyPartKind(name) == 17)
        return actor->BuildBodyPart5(slot, name, GetSkeletonName(), actorId_, keepOthers);
    return actor->BuildBodyPartA(slot, name, GetSkeletonName(), actorId_, keepOthers);
}

Material* Actor::TakeClothMaterial(std::uint32_t slot, const Mesh& subMesh, bool simulated) {
    // The cloth column is for pieces the physics cloth poses; a solid sub-mesh is skinned like
    // the part's own meshes and takes the other column.
    if (!IsBp5Cloth(GetBodyPartName(slot)))
        return GetOrCreatePartMaterial(subMesh.GetMaterialName(), simulated);
    const GeometryActor* actor = GetActorGeometry();
    const std::string description = ActorMaterialLibrary::DescriptionPath(
        GetBodyPartName(slot - kPartCount), actor ? actor->GetLoadPath() : std::string());
    Material* copy = materialLibrary_->GetClothMaterials(slot, subMesh, simulated, description);
    if (copy)
        TakeBodyTexture(*copy, false);
    return copy;
}

void Actor::BuildClothPieces(std::uint32_t slot, GeometryCloth& cloth) {
    PhysicsWorld* world = Globals::Find(&Globals::GetPhysicsWorld);
    PhxScene* physicsScene = world ? world->GetScene() : nullptr;
    Factory<SubEntity>* factory = Globals::Find(&Globals::GetSubEntityFactory);
    if (!physicsScene || !factory)
        return;
    const SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    const bool enabled = scene && scene->IsPhysicsEnabled();
    // The runtime's own answer, so a runtime loaded after the scene manager started counts.
    const bool runtime = GetPhysicsSDK() != nullptr;
    Slot& target = slots_[slot];
    // A listener of the piece pool may call the host, whose call may release the actor or
    // change this slot: the cloth is then built no further.
    const SlotWatch watch = WatchSlot(slot);
    for (std::uint32_t m = 0; m < cloth.GetMeshCount(); ++m) {
        auto* data = dynamic_cast<ClothMeshData*>(cloth.GetMesh(m));
        if (!data)
            continue;
        PhxEntity* entity = nullptr;
        if (runtime && enabled) {
            // A queued load made this companion's physics cloth on the loading thread already.
            // An actor moved since then gets its cloth made afresh where it stands now.
            auto prepared = preparedCloth_.find(slot);
            if (prepared != preparedCloth_.end() && prepared->second.name == target.name &&
                m < prepared->second.entities.size() &&
                std::equal(prepared->second.pose.begin(), prepared->second.pose.end(),
                           GetWorldMatrix()))
                std::swap(entity, prepared->second.entities[m]);
            if (!entity)
                entity = CreateClothEntity(*physicsScene, *data, GetWorldMatrix());
        }
        auto* physical = dynamic_cast<PhxCloth*>(entity);
        bool owned = false;
        for (std::uint32_t j = 0; j < data->GetSubMeshCount(); ++j) {
            Mesh* sub = data->GetSubMesh(j);
            if (!sub)
                continue;
            // Named from the cloth mesh, not the sub-mesh's own name, so that a forced reload of
            // the same geometry does not add another suffix.
            sub->SetName(data->GetName() + "_" + std::to_string(j));
            Mesh* guide = data->GetHelperMesh(j);
            // The piece first, its material after, as for a part's meshes.
            SubEntity* entry = factory->Acquire();
            Material* material =
                entry && !Overtaken(slot, watch) ? TakeClothMaterial(slot, *sub, enabled) : nullptr;
            if (!entry || Overtaken(slot, watch)) {
                if (entry)
                    factory->Release(entry);
                if (material && GetGeneration() == watch.life)
                    OnSlotReleased({material});
                if (entity && !owned) {
                    PhysicsLock lock(PhysicsMutex());
                    PhxEntity::ReleaseIfLive(entity);
                }
                return;
            }
            entry->SetOwner(this);
            entry->SetMaterial(material);
            TakeHostLooks(*entry);
            target.subEntities.push_back(entry);
            if (!enabled) {
                entry->SetMesh(sub);
                continue;
            }
            target.pieces.push_back(std::make_unique<Cloth>(this));
            Cloth* piece = target.pieces.back().get();
            entry->SetMesh(piece);
            const bool built =
                piece->Build(data, guide ? guide : sub, data->GetSubMeshOffset(j), 0, j);
            if (!runtime)
                continue;
            if (!built) {
                DropClothPiece(target, piece);
                continue;
            }
            // The first piece releases the physics cloth; the others only read it.
            piece->SetPhysicsCloth(physical, !owned);
            owned = owned || physical;
        }
        if (entity && !owned) {
            PhysicsLock lock(PhysicsMutex());
            PhxEntity::ReleaseIfLive(entity);
        }
    }
    // Filed by the cloth's slot (the geometry knows no part), so that releasing the slot takes
    // them off again.
    if (enabled)
        for (BoundBase* bound : cloth.GetBoneBounds())
            if (bound)
                AddBodyPartBound(*bound, slot);
    SetStateBits(NODE_BOUNDS_DIRTY);
}

PhxEntity* Actor::CreateClothEntity(PhxScene& scene, const ClothMeshData& data,
                                    const float* pose) {
    const PhxClothSource source = data.GetPhysicsSource();
    PhxBodyDesc desc = {};
    std::fill_n(desc.dimensions, 4, 1.0f);
    desc.scalar = 1.0f;
    std::copy_n(pose, 16, desc.pose);
    desc.shapeKind = PHX_SHAPE_CLOTH_ALT;
    desc.extra = &source;
    PhysicsLock lock(PhysicsMutex());
    PhxEntity* entity = scene.CreateEntity(&desc);
    if (entity)
        entity->SetGroup(static_cast<std::int32_t>(GetCollisionGroup()));
    return entity;
}

void Actor::PrepareClothCompanion(std::uint32_t partSlot, const std::string& partName,
                                  const float* pose) {
    if (partSlot >= kPartCount || IsOn(kNoClothSwitch) || IsOn(kNoClothSwitch2))
        return;
    const std::uint32_t slot = partSlot + kPartCount;
    PhysicsWorld* world = Globals::Find(&Globals::GetPhysicsWorld);
    PhxScene* physicsScene = world ? world->GetScene() : nullptr;
    const SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    if (!physicsScene || !scene || !scene->IsPhysicsEnabled() || !GetPhysicsSDK())
        return;
    const std::string name = CompanionToLoad(partName);
    if (name.empty())
        return;
    // The companion the slot wears now stays with its geometry: the frame may be drawing it.
    BodyPartEntry* entry = BuildEntryAside(
        slot, name, [&](GeometryActor&) { return BuildClothEntry(slot, name, true); });
    auto* cloth = entry ? dynamic_cast<GeometryCloth*>(entry->geometry) : nullptr;
    if (!cloth || !cloth->IsClothMarked())
        return;
    PreparedCloth prepared;
    prepared.name = name;
    std::copy_n(pose, 16, prepared.pose.begin());
    prepared.entities.assign(cloth->GetMeshCount(), nullptr);
    for (std::uint32_t m = 0; m < cloth->GetMeshCount(); ++m)
        if (const auto* data = dynamic_cast<const ClothMeshData*>(cloth->GetMesh(m)))
            prepared.entities[m] = CreateClothEntity(*physicsScene, *data, pose);
    preparedCloth_[slot] = std::move(prepared);
}

void Actor::DropPreparedCloth() {
    if (preparedCloth_.empty())
        return;
    PhysicsLock lock(PhysicsMutex());
    for (auto& [slot, prepared] : preparedCloth_)
        for (PhxEntity* entity : prepared.entities)
            if (entity)
                PhxEntity::ReleaseIfLive(entity);
    preparedCloth_.clear();
}

void Actor::DropClothPiece(Slot& slot, Cloth* piece) {
    auto sub = std::find_if(slot.subEntities.begin(), slot.subEntities.end(),
                            [piece](SubEntity* e) { return e && e->GetMesh() == piece; });
    if (sub != slot.subEntities.end()) {
        std::vector<SubEntity*> dropped{*sub};
        slot.subEntities.erase(sub);
        // A library copy the piece took keeps no reference for a use that is gone.
        OnSlotReleased(GiveBackPieces(dropped));
    }
    std::erase_if(slot.pieces,
                  [piece](const std::unique_ptr<Cloth>& p) { return p.get() == piece; });
}

void Actor::RebuildCloth() {
    const std::uint32_t life = GetGeneration();
    for (std::uint32_t slot = kPartCount; slot < kSlotCount; ++slot) {
        const bool hasPiece =
            std::any_of(slots_[slot].subEntities.begin(), slots_[slot].subEntities.end(),
                        [](SubEntity* e) { return e && dynamic_cast<Cloth*>(e->GetMesh()); });
        if (hasPiece) {
            const std::string name = slots_[slot].name;
            LoadClothPart(slot, name, true);
            // A listener the rebuild told released the actor: it is its next user's.
            if (GetGeneration() != life)
                return;
            // Materials made afresh for the new pieces (copies no piece held any more were
            // collected with the old ones) take the body texture the old ones drew with.
            for (SubEntity* sub : slots_[slot].subEntities)
                if (Material* material = sub ? sub->GetOwnMaterial() : nullptr)
                    TakeBodyTexture(*material, true);
        }
    }
    ClearStateBits(NODE_BOUNDS_DIRTY);
}

void Actor::SetPartsFlag(std::uint8_t flag) {
    const bool on = flag != 0;
    for (std::uint32_t slot = 0; slot < kPartCount; ++slot)
        for (SubEntity* sub : slots_[slot].subEntities)
            if (Mesh* mesh = sub ? sub->GetMesh() : nullptr)
                mesh->SetRenderEnabled(on);
    for (std::uint32_t slot = kPartCount; slot < kSlotCount; ++slot)
        for (const std::unique_ptr<Cloth>& piece : slots_[slot].pieces)
            if (piece->GetPhysicsCloth())
                piece->SetEnabled(on);
    partsFlag_ = flag;
}

void Actor::SetClothPhysics(bool on) {
    for (std::uint32_t slot = kPartCount; slot < kSlotCount; ++slot)
        for (const std::unique_ptr<Cloth>& piece : slots_[slot].pieces) {
            PhxCloth* physical = piece->GetPhysicsCloth();
            if (!physical)
                continue;
            {
                PhysicsLock lock(PhysicsMutex());
                physical->SetSleeping(!on);
            }
            piece->SetPhysicsActive(!on);
        }
    // The collision shapes on the bones rest and wake with the cloth they hold off.
    SetBoneBoundsSleeping(!on);
    clothPhysics_ = on;
    if (on)
        Cloth::SetGlobalEnabled(true);
}

void Actor::StepCloth(float) {
    const SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    const bool simulate = clothPhysics_ && scene && scene->IsPhysicsEnabled();
    // The pieces rest while the cloth starts up (the physics step clears the flag one simulated
    // second after cloth was switched on) and are woken after it.
    const bool startingUp = IsClothStartupFlagSet();
    for (std::uint32_t slot = kPartCount; slot < kSlotCount; ++slot)
        for (SubEntity* sub : slots_[slot].subEntities) {
            // A piece whose mesh went away is passed over; the others still step.
            Mesh* mesh = sub ? sub->GetMesh() : nullptr;
            if (!mesh || mesh->GetMeshType() != kClothMeshType)
                continue;
            auto* piece = dynamic_cast<Cloth*>(mesh);
            if (!piece)
                continue;
            piece->SetPhysicsActive(startingUp);
            piece->UpdateSkinning(simulate);
        }
}

// ---- Materials ----

std::uint32_t Actor::GetPartMaterialIndex(const std::string& materialName, bool cloth) {
    const std::uint32_t column = cloth ? 10u : 0u;
    if (materialName.size() > 2 || materialName.empty())
        return column;
    const int n = std::atoi(materialName.c_str());
    if (n < 0 || n > 20) {
        LogTyped(LOG_ENGINE_INIT, "非法BP3材质名称 %s", materialName.c_str());
        return column;
    }
    return kMaterialRows[n] + column;
}

Material* Actor::GetActorMaterial(std::uint32_t slot) const {
    return slot < kMaterialSlotCount ? materials_[slot] : nullptr;
}

Material* Actor::CreateMaterial(std::uint32_t slot, bool* made) {
    if (made)
        *made = false;
    if (materials_[slot])
        return materials_[slot];
    const std::uint32_t w = kMaterialSettings[slot];
    auto* material = new Material(nullptr, "ActorMaterial", "", 0);
    material->flags = (material->flags | MF_SHADOW_MAP | MF_LIT) & ~MF_FLOOR;
    material->lightingMode = 1;
    material->firstSettingWord = 4;
    material->secondSettingWord = 12;
    Pass* pass = material->CreatePass(0);
    pass->passFlags |= PF_AMBIENT_VERTEX_MODULATE;
    if (w & kSortedPass)
        pass->passFlags |= PF_DEPTH_SORTED;
    const bool cloth = (w & kClothLayout) != 0;
    pass->vertexFlags = cloth ? 0x13u : 0xC013u;
    pass->vertexProgramKind = cloth ? kUnskinnedProgram : kSkinnedLitProgram;
    pass->influenceCount = cloth ? kRigidInfluences : kSkinnedInfluences;
    RenderState& state = pass->renderState;
    state.cullMode = (w & kTwoSided) ? CULL_NONE : CULL_CLOCKWISE;
    AssignBit(state.flags, RSF_DEPTH_WRITE, (w & kDepthWrite) != 0);
    AssignBit(state.flags, RSF_DEPTH_TEST, (w & kDepthTest) != 0);
    if (w & kAlphaBlend) {
        state.flags |= RSF_ALPHA_BLEND;
        state.srcBlend = BLEND_SRC_ALPHA;
        state.destBlend = BLEND_INV_SRC_ALPHA;
    }
    if (w & kAdditiveBlend) {
        state.flags |= RSF_ALPHA_BLEND;
        state.srcBlend = BLEND_SRC_ALPHA;
        state.destBlend = BLEND_ONE;
    }
    if (w & kAlphaTest) {
        state.flags |= RSF_ALPHA_TEST;
        state.alphaRef = 10;
    }
    if (TextureManager* textures = Globals::Find(&Globals::GetTextureManager)) {
        state.stages[0].SetTexture(textures->GetDefaultTexture());
        state.stages[0].flags &= ~1u;
        if (w & kReflection) {
            state.stages[kReflectionStage].SetTexture(textures->GetActorReflectionTexture());
            state.stages[kReflectionStage].flags &= ~1u;
        }
    }
    FinishEffect(*material);
    if (Material* first = materials_[slot]) {
        // Held by nothing but this call: it goes as the actor's unused materials go.
        retired_.push_back(material);
        SweepRetiredMaterials();
        return first;
    }
    materials_[slot] = material;
    if (made)
        *made = true;
    return material;
}

Material* Actor::GetPartMaterial(const std::string& partName, const Mesh& mesh) {
    const std::uint32_t slot = GetPartMaterialIndex(mesh.GetMaterialName(), false);
    if (materials_[slot]) {
        TakeBodyTexture(*materials_[slot], true);
        return materials_[slot];
    }
    bool made = false;
    Material* material = CreateMaterial(slot, &made);
    const bool marked = partName.size() > 3 && ((partName[2] == '9' && partName[3] == '3'));
    const bool thirdIsThree = partName.size() > 2 && partName[2] == '3';
    const std::uint32_t w = kMaterialSettings[slot];
    if (made && !marked && !thirdIsThree && (w & kTwoSided) && (w & kAlphaBlend))
        GenerateShader(*material);
    TakeBodyTexture(*material, true);
    return material;
}

Material* Actor::GetOrCreatePartMaterial(const std::string& materialName, bool cloth) {
    const std::uint32_t slot = GetPartMaterialIndex(materialName, cloth);
    Material* material = CreateMaterial(slot);
    TakeBodyTexture(*material, false);
    return material;
}

void Actor::GenerateShader(Material& material) {
    Pass* first = material.GetPass(0);
    if (!first)
        return;
    Pass* second = material.GetPass(1) ? material.GetPass(1) : material.CreatePass(1);
    first->CopyTo(*second);
    second->passIndex = 1;
    second->passFlags |= kPassSecondPass;
    second->renderState.cullMode = CULL_CLOCKWISE;
    first->passFlags &= ~kPassSecondPass;
    first->renderState.cullMode = CULL_COUNTER_CLOCKWISE;
    FinishEffect(material);
}

void Actor::ReleaseMaterials() {
    for (Material*& material : materials_) {
        if (!material)
            continue;
        // Another holder (a sub-entity given elsewhere, a host clone) keeps its material: the
        // actor's reference waits until it is the only one left.
        retired_.push_back(material);
        material = nullptr;
    }
    SweepRetiredMaterials();
    materialLibrary_->CheckCleanup();
}

void Actor::SweepRetiredMaterials() {
    std::erase_if(retired_, [](Material* material) {
        if (material->GetRefCount() > 1)
            return false;
        material->Unload();
        delete material;
        return true;
    });
}

template <class Fn>
void Actor::ForEachSlotPiece(Fn fn) const {
    for (const Slot& slot : slots_)
        for (SubEntity* sub : slot.subEntities)
            if (sub)
                fn(*sub);
}

void Actor::RebuildRenderLists() {
    opaque_.clear();
    blended_.clear();
    ForEachSlotPiece([this](SubEntity& sub) {
        const Material* material = sub.GetOwnMaterial();
        (material && material->HasBlendedPass() ? blended_ : opaque_).push_back(&sub);
    });
}

void Actor::BuildMaterialLists() {
    for (auto& list : materialLists_) list.clear();
    ForEachSlotPiece([this](SubEntity& sub) {
        for (std::uint32_t m = 0; m < kMaterialSlotCount; ++m)
            if (materials_[m] && materials_[m] == sub.GetOwnMaterial())
                materialLists_[m].push_back(&sub);
    });
}

const std::vector<SubEntity*>& Actor::GetDrawnSubEntities() {
    allPieces_.clear();
    ForEachSlotPiece([this](SubEntity& sub) { allPieces_.push_back(&sub); });
    return allPieces_;
}

const std::vector<SubEntity*>& Actor::GetAllSubEntities() {
    GetDrawnSubEntities();
    const std::vector<SubEntity*>& attached = Entity::GetAllSubEntities();
    allPieces_.insert(allPieces_.end(), attached.begin(), attached.end());
    return allPieces_;
}

void Actor::SetShiftColor(float r, float g, float b, float a, float ratio) {
    hostLooks_.shift = std::array<float, 5>{r, g, b, a, ratio};
    ForEachSlotPiece([&](SubEntity& sub) { sub.SetShiftColor(r, g, b, a, ratio); });
}

void Actor::TintOwnPieces(const float rgba[4]) {
    Entity::TintOwnPieces(rgba);
    std::copy_n(rgba, 4, hostLooks_.tint);
    ForEachSlotPiece([rgba](SubEntity& sub) { sub.SetTint(rgba); });
}

void Actor::TakeHostLooks(SubEntity& piece) const {
    piece.SetTint(hostLooks_.tint);
    if (const auto& s = hostLooks_.shift)
        piece.SetShiftColor((*s)[0], (*s)[1], (*s)[2], (*s)[3], (*s)[4]);
}

void Actor::SetShiftColorByMaterialName(const std::string& materialName, float r, float g, float b,
                                        float a, float ratio) {
    ForEachSlotPiece([&](SubEntity& sub) {
        const Material* own = sub.GetOwnMaterial();
        if (own && own->GetName() == materialName)
            sub.SetShiftColor(r, g, b, a, ratio);
    });
}

void Actor::CollectTextures(std::set<TextureBase*>& textures) const {
    ForEachSlotPiece([&textures](SubEntity& sub) { sub.CollectTextures(textures); });
}

void Actor::RebuildMaterials() {
    WeldPartSeams();
    if (!RebuildBodyTexture())
        return;
    BuildMaterialLists();
    refreshAll_ = true;
    RebuildRenderLists();
    UnloadPartImages();
    ReleasePickOctree();
    materialLibrary_->CollectUnused();
}

void Actor::WeldPartSeams() {
    // Neighbouring parts whose open edges meet; the second of each pair moves onto the first.
    constexpr std::pair<std::uint32_t, std::uint32_t> kSeamPairs[] = {
        {2, 3}, {2, 4}, {3, 4}, {4, 5}, {4, 6}, {6, 7}, {7, 8}};
    constexpr std::uint32_t kUpperBody = 3;
    Timer timer;
    timer.Reset();
    const auto meshesOf = [this](std::uint32_t slot) {
        std::vector<Mesh*> meshes;
        for (const SubEntity* sub : slots_[slot].subEntities)
            if (sub && sub->GetMesh())
                meshes.push_back(sub->GetMesh());
        return meshes;
    };
    for (const auto& [a, b] : kSeamPairs) WeldDeformedSeams(meshesOf(a), meshesOf(b));
    WeldDeformedSeamsToParts(meshesOf(kUpperBody), slots_[kUpperBody + kPartCount].subEntities);
    timer.Tick();
    if (FrameStats* stats = Globals::Find(&Globals::GetFrameStats))
        (*stats)[FRAME_ACTOR_SEAM_WELD_TIME] +=
            static_cast<std::uint32_t>(double(timer.GetElapsed()) * 1000.0);
}

void Actor::UpdatePlacement() {
    if (!(GetState() & NODE_BOUNDS_DIRTY)) {
        SkeletonModel::UpdatePlacement();
        return;
    }
    const float* world = GetWorldMatrix();
    AABB box;
    box.SetEmpty();
    ForEachSlotPiece([&](SubEntity& piece) { MergePosedBounds(piece, world, box); });
    if (box.IsEmpty()) {
        SkeletonModel::UpdatePlacement();
        return;
    }
    SetBoundingBox(box);
    SceneNode::UpdatePlacement();
}

void Actor::TakeShadowPieces(std::vector<SubEntity*>& out) const {
    ForEachSlotPiece([&out](SubEntity& piece) { out.push_back(&piece); });
}

void Actor::ClearRenderMarks() {
    ForEachSlotPiece([](SubEntity& s) { s.SetRenderMark(0); });
}

void Actor::ClearOncePerFrameMarks() {
    ForEachSlotPiece([](SubEntity& s) { s.SetOncePerFrameMark(0); });
}

bool Actor::AdmittedToFrame() {
    // One verdict per frame, taken at the actor's first push into any of the frame's pipes:
    // the host may draw its light pipes first, or push an actor into light pipes only.
    const SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    const std::uint32_t frame = scene ? scene->GetFrameId() : 0;
    if (!admission_ || admission_->frame != frame)
        admission_ = Admission{frame, AdmitToFrame()};
    return admission_->admitted;
}

bool Actor::AdmitToFrame() {
    if (!IsOn(kDrawActorSwitch))
        return false;
    FrameStats* stats = Globals::Find(&Globals::GetFrameStats);
    const GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager);
    if (!stats || !config)
        return true;
    std::uint32_t& pushed = (*stats)[FRAME_PUSHED_ACTORS];
    if (static_cast<std::int64_t>(pushed) >= config->GetActorLimit())
        return false;
    ++pushed;
    return true;
}

void Actor::QueueRenderLists(RenderQueue* queue, Light* light, Material* material,
                             void (SubEntity::*add)(RenderQueue*, Light*, Material*)) {
    if ((flagWord_ & kBodyTextureDirty) && !RebuildBodyTexture())
        return;
    // The pieces of a part taken since the lists were last made are drawn from the next frame.
    RebuildRenderLists();
    QueuePieces(opaque_, queue, light, material, add);
    if (IsOn(kDrawClothSwitch)) {
        QueuePieces(blended_, queue, light, material, add);
        return;
    }
    // The cloth companions' pieces (slots 9-17) stay out of the blended ones.
    queuedBlended_.clear();
    for (SubEntity* piece : blended_) {
        bool cloth = false;
        for (std::uint32_t slot = kPartCount; slot < kSlotCount && !cloth; ++slot)
            cloth = std::find(slots_[slot].subEntities.begin(), slots_[slot].subEntities.end(),
                              piece) != slots_[slot].subEntities.end();
        if (!cloth)
            queuedBlended_.push_back(piece);
    }
    QueuePieces(queuedBlended_, queue, light, material, add);
}

void Actor::AddSubEntitiesToQueue(RenderQueue* queue, Light* light, Material* material) {
    if (AdmittedToFrame())
        QueueRenderLists(queue, light, material, &SubEntity::AddToRenderQueue);
}

void Actor::AddSubEntitiesForLight(RenderQueue* queue, Light* light, Material* material) {
    // Light pipes draw the actors the frame admitted: an actor past the limit stays out.
    if (AdmittedToFrame())
        QueueRenderLists(queue, light, material, &SubEntity::AddToRenderQueueForLight);
}

void Actor::SetMaterialsTwoSided(bool twoSided) {
    for (std::uint32_t slot = 0; slot < kMaterialSlotCount; slot += 2)
        if (Material* material = materials_[slot])
            for (Pass* pass : material->GetPasses())
                pass->renderState.cullMode = twoSided ? CULL_NONE : CULL_CLOCKWISE;
    for (Material* material : materials_)
        if (material)
            FinishEffect(*material);
}

const std::vector<SubEntity*>& Actor::GetMaterialList(std::uint32_t slot) const {
    return slot < kMaterialSlotCount ? materialLists_[slot] : kNoSubEntities;
}

// ---- Spliced body texture ----

namespace {

// The body-part header reports its new byte size after it read an image again.
void RecountBodyPart(GeometryBodyPart& part) {
    CResourceManager* manager = part.IsLoaded() ? part.GetManager() : nullptr;
    if (manager)
        manager->OnUnloaded(&part, part.IsInGarbage());
    part.CalculateSize();
    if (manager)
        manager->OnLoaded(&part);
}

// ".bp4" parts are made for the newer character and ".bp3" parts for this one; ".bp5" parts are
// served on both through the material library.
constexpr std::uint32_t kOlderPartKind = 15;
constexpr std::uint32_t kNewerPartKind = 16;

const char* BodyPartClassName(const GeometryBodyPart& part) {
    switch (part.GetKind()) {
        case kNewerPartKind:
            return "GeometryBodyPart4";
        case 17:
            return "GeometryBodyPart5";
        default:
            return "GeometryBodyPart";
    }
}

}  // namespace

bool Actor::IsPartOfOtherCharacter(const GeometryBodyPart& part) const {
    return part.GetKind() == (IsNewActor() ? kOlderPartKind : kNewerPartKind);
}

bool Actor::SetCustomTexture(std::uint32_t part, float u, float v, std::uint32_t width,
                             std::uint32_t height, const std::uint8_t* data,
                             std::uint64_t bufferSize) {
    // Placed and checked in this character's own layout (the newer character has its own).
    return custom_.Set(part, GetPartTexRect(part < kPartCount ? part : 0), u, v, width, height,
                       data, bufferSize);
}

bool Actor::ApplyCustomTexture(std::uint32_t part, float u, float v, std::uint32_t width,
                               std::uint32_t height, const std::uint8_t* data,
                               std::uint64_t bufferSize) {
    if (!SetCustomTexture(part, u, v, width, height, data, bufferSize))
        return false;
    flagWord_ |= kBodyTextureDirty;
    if (!RebuildBodyTexture())
        return false;
    UnloadPartImages();
    custom_.Drop();
    return true;
}

void Actor::UnloadPartImages() {
    for (Slot& slot : slots_)
        if (slot.geometry)
            slot.geometry->UnloadImages();
}

void Actor::ComposeBodyParts(std::uint8_t* atlas, bool dxt) {
    // A part image of another size is scaled into this room, which the scaling fills whole: it is
    // made once for the largest part and left unfilled until then.
    std::unique_ptr<std::uint8_t[]> resized;
    std::size_t resizedBytes = 0;
    for (std::uint32_t part : kPartComposeOrder) {
        GeometryBodyPart* geometry = slots_[part].geometry;
        Image* image = slots_[part].image;
        if (!geometry || !image)
            continue;
        if (!image->IsLoaded() && geometry->ReloadImage(*image))
            RecountBodyPart(*geometry);
        if (IsPartOfOtherCharacter(*geometry))
            LogTyped(LOG_ENGINE_INIT, "actor 类型和 GeometryBodyPart类型不匹配 ：%s figname : %s",
                     IsNewActor() ? "newActor" : "Actor", BodyPartClassName(*geometry));
        const std::uint32_t format = image->GetFormat();
        const ImageSurface* surface = image->GetFirstSurface();
        if ((format != PF_A8R8G8B8 && format != PF_X8R8G8B8) || !surface || !surface->GetData()) {
            LogTyped(LOG_ENGINE_INIT, "Actor=%X ACTOR贴图格式不正确: %s",
                     static_cast<unsigned>(actorId_), image->GetName().c_str());
            continue;
        }
        // A ".bp5" part is laid out by the material library's table: its image is scaled to
        // fill its block; the other parts use the second table.
        std::uint32_t width = 0, height = 0;
        PartTexRect rect = GetPartTexRectAlt(part);
        if (geometry->GetKind() == GEOMETRY_KIND_BODY_PART5) {
            const ActorMaterialLibrary::PartSize size = ActorMaterialLibrary::GetPartTexSize(part);
            const TextureRect r = ActorMaterialLibrary::GetPartTexRect(part);
            width = size.width;
            height = size.height;
            rect = {r.atlas[0],  r.atlas[1],  r.atlas[2],  r.atlas[3],
                    r.source[0], r.source[1], r.source[2], r.source[3]};
        } else {
            GetPartTexSize(part, &width, &height);
        }
        const std::uint8_t* pixels = surface->GetData();
        if (surface->GetWidth() != width || surface->GetHeight() != height) {
            const std::size_t bytes = std::size_t(width) * height * 4;
            if (bytes > resizedBytes) {
                resized = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
                resizedBytes = bytes;
            }
            const SurfacePixels from{surface->GetData(), surface->GetWidth(), surface->GetHeight(),
                                     1};
            const SurfacePixels to{resized.get(), width, height, 1};
            if (!ResamplePixels(from, to, format, RESAMPLE_LINEAR_MIP))
                continue;
            pixels = resized.get();
        }
        ComposePartBlock(atlas, pixels, width, height, rect, dxt);
    }
}

bool Actor::RebuildBodyTexture() {
    if (!IsOn(kBodyTextureSwitch))
        return true;
    TextureManager* textures = Globals::Find(&Globals::GetTextureManager);
    if (!textures)
        return true;
    std::uint8_t* atlas = textures->GetScratchBuffer4M();
    std::uint8_t* small = textures->GetScratchBuffer2M();
    if (!atlas || !small)
        return true;
    const bool worn = std::any_of(slots_.begin(), slots_.begin() + kPartCount,
                                  [](const Slot& s) { return s.geometry != nullptr; });
    if (!worn || !(flagWord_ & kBodyTextureDirty))
        return true;
    std::memset(atlas, 0, TextureManager::ScratchBuffer4MSize());
    std::memset(small, 0, TextureManager::ScratchBuffer2MSize());
    std::uint32_t width = 0, height = 0;
    std::int32_t format = PF_A8R8G8B8;
    BodyTextureShape(&width, &height, &format);
    const bool dxt = format == PF_DXT5;
    ComposeBodyParts(atlas, dxt);
    if (custom_.IsHeld())
        ComposeCustomTexture(atlas, custom_, dxt);
    // Any size other than the atlas's is scaled into the smaller buffer, which then holds the
    // pixels; the other buffer is the work room of the upload.
    std::uint8_t* pixels = atlas;
    std::uint8_t* other = small;
    if (width != kAtlasSize || height != kAtlasSize) {
        const SurfacePixels from{atlas, kAtlasSize, kAtlasSize, 1};
        const SurfacePixels to{small, width, height, 1};
        if (ResamplePixels(from, to, PF_A8R8G8B8, RESAMPLE_LINEAR_MIP)) {
            pixels = small;
            other = atlas;
        }
    }
    if (pixels == atlas && (width != kAtlasSize || height != kAtlasSize))
        width = height = kAtlasSize;
    const std::uint32_t life = GetGeneration();
    TextureBase* texture = ObtainBodyTexture(width, height, format);
    // Composed of what the released actor wore: none of it goes to the pool's next user.
    if (GetGeneration() != life) {
        if (texture)
            RetireBodyTexture(SharedPtr<TextureBase>(texture));
        return false;
    }
    if (texture) {
        if (dxt)
            UploadDxt5Levels(*texture, pixels, width, height, other,
                             textures->GetScratchBufferRoom(other));
        else
            UploadArgbLevels(*texture, pixels, width, height, other, pixels);
        BindBodyTexture(texture);
    }
    flagWord_ &= ~kBodyTextureDirty;
    custom_.Drop();
    return true;
}

void Actor::BodyTextureShape(std::uint32_t* width, std::uint32_t* height,
                             std::int32_t* format) const {
    TextureManager* textures = Globals::Find(&Globals::GetTextureManager);
    std::int32_t level = lodLevel_, w = 0, h = 0;
    *format = PF_A8R8G8B8;
    if (!textures || !textures->GetTexturePoolLevel(&level, format, &w, &h))
        *format = PF_A8R8G8B8;
    *width = static_cast<std::uint32_t>(std::max(w, 0));
    *height = static_cast<std::uint32_t>(std::max(h, 0));
    ClampLodSize(width, height);
}

bool Actor::CloneTextures(const Actor* source) {
    const DeviceCaps* caps = Globals::Find(&Globals::GetDeviceCaps);
    const std::uint32_t shaders = DEVICE_VS_1_1 | DEVICE_PS_1_1;
    const bool capable = caps && (caps->featureFlags & shaders) == shaders;
    TextureManager* textures = Globals::Find(&Globals::GetTextureManager);
    const RenderDevice* device = textures ? textures->GetRenderDevice() : nullptr;
    const bool olderPath = device && device->GetFixedFunctionMode() != MODE_SHADER;
    if (capable && !olderPath && CopyBodyTexture(source)) {
        flagWord_ &= ~kBodyTextureDirty;
        return true;
    }
    flagWord_ |= kBodyTextureDirty;
    if (!RebuildBodyTexture())
        return false;
    LogTyped(LOG_ENGINE_INIT,
             capable && !olderPath ? "Clone Texture Failed, So UpdateTexture By Hand,ActorStamp=%ld"
                                   : "Do Not Support DX8, So UpdateTexture By Hand,ActorStamp=%ld",
             long(actorId_));
    flagWord_ &= ~kBodyTextureDirty;
    return true;
}

bool Actor::CopyBodyTexture(const Actor* source) {
    if (!source)
        return false;
    TextureBase* from = source->bodyTexture_.Get();
    if (!from) {
        LogTyped(LOG_ENGINE_INIT, "Can Not Get Clone's Texture");
        return false;
    }
    if (!bodyTexture_) {
        ReleaseBodyTextures();
        std::uint32_t width = 0, height = 0;
        std::int32_t format = PF_A8R8G8B8;
        BodyTextureShape(&width, &height, &format);
        if (TextureBase* made = ObtainBodyTexture(width, height, format))
            BindBodyTexture(made);
    }
    // Every level comes from the source: they are what its own build made of the same pixels.
    TextureBase* to = bodyTexture_.Get();
    IDirect3DTexture9* device = to ? to->GetDeviceTexture() : nullptr;
    if (!device || !to->CopyLevelsFrom(int(device->GetLevelCount()), from, nullptr)) {
        LogTyped(LOG_ENGINE_INIT, "Copy Clone Texture Failed!");
        return false;
    }
    return true;
}

TextureBase* Actor::ObtainBodyTexture(std::uint32_t width, std::uint32_t height,
                                      std::int32_t format) {
    TextureManager* textures = Globals::Find(&Globals::GetTextureManager);
    if (!textures)
        return nullptr;
    ActorBodyTexture* registry = Globals::Find(&Globals::GetActorBodyTexture);
    if (lodLevel_ != 0)
        if (TextureBase* recycled = textures->TakeFromTexturePool(lodLevel_)) {
            if (recycled->GetWidth() == int(width) && recycled->GetHeight() == int(height) &&
                recycled->GetFormat() == format) {
                // Listed again while an actor draws with it (the bin's copy is not listed).
                if (registry)
                    registry->Add(recycled);
                return recycled;
            }
            textures->ReturnToTexturePool(recycled);
        }
    TextureBase* texture = textures->CreateTexture(MP_MANAGED, 2);
    if (!texture)
        return nullptr;
    if (!texture->Create(int(width), int(height), 1, 2, format, 0, false)) {
        textures->ForceRemove(texture);
        return nullptr;
    }
    texture->SetName("ActorTexture");
    if (registry)
        registry->Add(texture);
    return texture;
}

void Actor::BindBodyTexture(TextureBase* texture) {
    SharedPtr<TextureBase> previous = std::move(bodyTexture_);
    bodyTexture_.Assign(texture);
    ApplyBodyTexture();
    if (previous.Get() != texture)
        RetireBodyTexture(std::move(previous));
}

void Actor::RetireBodyTexture(SharedPtr<TextureBase> previous) {
    RetireBodyTexture(std::move(previous), lodLevel_);
}

void Actor::RetireBodyTexture(SharedPtr<TextureBase> previous, std::int32_t lodLevel) {
    // Taken off between processing a pipe and drawing it, the texture is still held by the passes
    // the frame draws (the materials went on with copies): it goes once the frame lets go of them.
    if (SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
        previous && scene && scene->FrameHoldsObjects()) {
        scene->ReleaseWhenFrameLetsGo([previous, lodLevel]() mutable {
            RetireBodyTexture(std::move(previous), lodLevel);
        });
        return;
    }
    TextureBase* texture = previous.Get();
    previous.Reset();
    TextureManager* textures = Globals::Find(&Globals::GetTextureManager);
    if (!texture || !textures)
        return;
    // The registry's own reference would keep the texture alive: it leaves the list, so that a
    // texture in the recycle bin goes with the bin's clearing and collection.
    ActorBodyTexture* registry = Globals::Find(&Globals::GetActorBodyTexture);
    const bool listed = registry && registry->Remove(texture);
    // Only a texture nobody else holds (the manager's reference alone is left) goes to the bin:
    // the bin hands it to the next actor to draw its body over, under a host or a material that
    // kept it.
    if (lodLevel != 0 && texture->GetRefCount() == 1 && textures->ReturnToTexturePool(texture))
        return;
    // A texture that some other holder keeps from being removed comes back to the list.
    if (!textures->ForceRemove(texture) && listed)
        registry->Add(texture);
}

void Actor::ReleaseBodyTextures() {
    if (!bodyTexture_)
        return;
    for (Material* material : materials_)
        if (material)
            ActorMaterialLibrary::ReleaseFirstStages(*material, bodyTexture_.Get());
    // The library's copies hold it too: left holding it they would keep it from being destroyed.
    materialLibrary_->ReleaseBodyTexture();
}

void Actor::ApplyBodyTexture() {
    for (Material* material : materials_)
        if (material)
            TakeBodyTexture(*material, true);
    // The copies the parts draw with took the texture they were copied with: they take the new
    // one too, letting the old one go.
    materialLibrary_->BindBodyTexture();
}

void Actor::TakeBodyTexture(Material& material, bool allPasses) {
    if (bodyTexture_)
        ActorMaterialLibrary::BindFirstStages(material, bodyTexture_.Get(),
                                              allPasses ? material.GetPassCount() : 1);
}

// ---- Make-up ----

Image* Actor::LayMakeup() {
    // Laying loads the layers' images and tells the host's listeners, which may release this
    // actor (its make-up state goes, and the pool may hand the actor to a new user): the state is
    // held through the lay, and a lay whose actor went meanwhile is dropped.
    const std::shared_ptr<MakeupState> makeup = makeup_;
    const std::uint32_t life = GetGeneration();
    Image* composed = makeup ? makeup->Compose(*this) : nullptr;
    return GetGeneration() == life ? composed : nullptr;
}

bool Actor::SetMakeupValue(std::int32_t layer, std::int32_t style, std::int32_t colour) {
    GeometryBodyPart* face = slots_[2].geometry;
    if (!face || face->GetFigureKind() != kFaceFigureKind || !makeup_)
        return false;
    if (layer != kMakeupCompose)
        return makeup_->Set(layer, style, colour);
    Image* composed = LayMakeup();
    if (!composed)
        return false;
    slots_[2].image = composed;
    flagWord_ |= kBodyTextureDirty;
    return RebuildBodyTexture();
}

// ---- Actions ----

Action* Actor::FindAction(std::string_view name) {
    if (Action* action = FindTreeAction(name))
        return action;
    // Channels take the names of the action tree or of the skeleton's shared set, as a skinned
    // model's do: an action the host shared for this skeleton plays on the actor too.
    ActionManager* actions = Globals::Find(&Globals::GetActionManager);
    Skeleton* skeleton = GetSkeleton();
    return actions && skeleton
               ? actions->GetSharedActionByName(ActionManager::SetIdOf(skeleton), name)
               : nullptr;
}

Action* Actor::FindTreeAction(std::string_view name) {
    ActionManager* actions = Globals::Find(&Globals::GetActionManager);
    Action* action = nullptr;
    if (!actions || !actions->GetTreeItemAction(*this, name, &action) || !action)
        return nullptr;
    // Channels know their actions by file name; a skeleton change finds them again by id.
    treeIds_[action->GetName()] = std::string(name);
    return action;
}

std::string Actor::TreeIdOf(const std::string& actionName) const {
    const auto it = treeIds_.find(actionName);
    return it == treeIds_.end() ? actionName : it->second;
}

Action* Actor::GetAnimation(const std::string& name) {
    return FindTreeAction(name);
}

const ActionTreeNode* Actor::OwnActionTree() {
    const ActionManager* actions = Globals::Find(&Globals::GetActionManager);
    Skeleton* skeleton = GetSkeleton();
    return actions && skeleton ? actions->GetActionTree(skeleton) : nullptr;
}

std::uint32_t Actor::GetAnimationIds(const char** out, std::uint32_t capacity) {
    const ActionTreeNode* tree = out ? OwnActionTree() : nullptr;
    std::uint32_t n = 0;
    for (const std::string* id = nullptr; tree && n < capacity && (id = tree->GetItemIdAt(n)); ++n)
        out[n] = id->c_str();
    return n;
}

std::uint32_t Actor::GetAnimationNames(char* buffer, std::uint32_t count, std::uint32_t width) {
    const ActionTreeNode* tree = buffer && width != 0 ? OwnActionTree() : nullptr;
    std::uint32_t n = 0;
    for (const std::string* id = nullptr; tree && n < count && (id = tree->GetItemIdAt(n)); ++n) {
        char* slot = buffer + std::size_t(n) * width;
        std::memset(slot, 0, width);
        std::memcpy(slot, id->data(), std::min<std::size_t>(id->size(), width - 1));
    }
    return n;
}

Skeleton* Actor::GetSkeleton() {
    // A figure the manager did not hold when the actor was made or dressed (the action trees
    // were away) is taken once it is there: the one of the face worn, as a part change takes it,
    // else the default one.
    if (!skeleton_ && !IsNewActor() && figureKind_ != 0)
        LoadSkeleton(figureKind_);
    if (!skeleton_)
        LoadDefaultSkeleton();
    return skeleton_;
}

// ---- Per-frame update ----

void Actor::Update(std::uint32_t* counter, float dt, std::uint32_t frameId) {
    const GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager);
    if (!config || !config->RunUpdate() || !IsOn(kUpdateActorSwitch))
        return;
    SetFrameId(frameId);
    const float elapsed = ElapsedStep(dt);
    if (IsOn(kUpdateActionsSwitch)) {
        if (GetBoneStateCount() == 0) {
            Entity::Update(counter, elapsed, frameId);
        } else {
            UpdateAnimation(elapsed);
            Entity::Update(counter, elapsed, frameId);
        }
    }
    PostUpdate(elapsed);
}

void Actor::PostUpdate(float dt) {
    // Set by the last material rebuild, until the next part is taken.
    if (refreshAll_) {
        ForEachSlotPiece([](SubEntity& sub) { sub.Refresh(0); });
        for (const std::vector<SubEntity*>& list : materialLists_)
            for (SubEntity* sub : list)
                if (sub)
                    sub->Refresh(0);
    }
    StepCloth(dt);
}

void Actor::UpdateAnimation(float dt) {
    for (std::uint32_t n = 0; n < kChannelCount; ++n) GetChannel(n)->Update(dt);
    SampleFromChannels();
    if (pinch_)
        pinch_->ApplyPre(*this);
    // Pinch scales and bone-scale presets only reach the matrices with bone scale on.
    const bool boneScale = IsGlobalBoneScale() || IsBoneScaleEnabled();
    EvaluateBones(boneScale);
    PlaceRoot(dt);
    // The turned head and spine reach their children through the tree; the root's shift is in
    // bone 0's position, so it survives the evaluation.
    if (UpdateLookAt(dt, boneScale))
        EvaluateBones(boneScale);
    if (pinch_)
        pinch_->ApplyPost(*this);
    std::copy_n(GetBoneState(0)->translation, 3, rootPosition_);
    SetStateBits(NODE_BOUNDS_DIRTY);
    UpdateBoneBounds();
}

void Actor::ReadFeet(float feet[2][3], float root[3]) {
    Skeleton* skeleton = GetSkeleton();
    const BoneState* state = GetBoneState(0);
    Translation(state->modelMatrix, root);
    for (int side = 0; side < 2; ++side) {
        const std::int32_t bone = skeleton ? skeleton->GetFootBone(side) : -1;
        state = bone >= 0 ? GetBoneState(static_cast<std::uint32_t>(bone)) : nullptr;
        if (!state) {
            std::copy_n(root, 3, feet[side]);
            continue;
        }
        Translation(state->modelMatrix, feet[side]);
    }
}

void Actor::RootFromFeet(const float feet[2][3], float point[3]) const {
    if (FootLockParams::Global().enabled) {
        std::copy_n(feet[footLock_.plantedFoot], 3, point);
        return;
    }
    for (int k = 0; k < 3; ++k) point[k] = 0.5f * (feet[0][k] + feet[1][k]);
}

void Actor::TakeSnapshot(const float feet[2][3], const float root[3]) {
    footLock_.snapshotRoot[0] = root[0];
    footLock_.snapshotRoot[1] = root[1];
    for (int side = 0; side < 2; ++side) std::copy_n(feet[side], 3, footLock_.snapshotFeet[side]);
    footLock_.accumulatedTime = 0.0f;
}

void Actor::PlaceRoot(float dt) {
    const FootLockParams& params = FootLockParams::Global();
    AnimationChannel& channel = *GetChannel(0);
    footLock_.accumulatedTime += dt;
    const Action* action = channel.GetCurrentAction();
    const float length = action ? action->GetLength() : 0.0f;
    const float phase = length > 0.0f ? channel.GetPlayTime() / length : 0.0f;
    // Placement works in the model's own space, z up, whatever way the host turned the node:
    // the offsets it applies are across the ground under the feet, never up or down.
    float feet[2][3], root[3], point[3];
    ReadFeet(feet, root);
    if (params.enabled) {
        if (!channel.RootMotionInProgress()) {
            footLock_.firstDecisionDone = footLock_.secondDecisionDone = false;
            if (footLock_.accumulatedTime > kSnapshotInterval)
                TakeSnapshot(feet, root);
        } else {
            if (!footLock_.firstDecisionDone && channel.PendingActionReady()) {
                // A fade starts where the character stands: no offset an earlier fade left
                // behind carries a foot planted anew away from it.
                std::fill_n(footLock_.savedOffset, 3, 0.0f);
                footLock_.plantedFoot = FirstDecision(channel, feet, root, phase);
                footLock_.firstDecisionDone = true;
                footLock_.secondDecisionDone = false;
            }
            if (footLock_.firstDecisionDone && !footLock_.secondDecisionDone && phase < 0.5f &&
                channel.PendingActionReady())
                SecondDecision(channel, feet, phase);
        }
    }
    RootFromFeet(feet, point);
    channel.SetRootTarget(point);
    if (channel.RootMotionInProgress() && channel.PendingActionReady()) {
        const float* target = channel.GetRootTarget();
        for (int k = 0; k < 3; ++k) footLock_.savedOffset[k] = target[k] - point[k];
        const float x = footLock_.savedOffset[0], y = footLock_.savedOffset[1];
        ShiftBones(x, y);
        BoneState* root0 = GetBoneState(0);
        root0->translation[0] += x;
        root0->translation[1] += y;
        ReadFeet(feet, root);
        RootFromFeet(feet, point);
        const float applied[3] = {x, y, 0.0f};
        channel.SetAppliedOffset(applied);
    }
    const float* node = GetWorldMatrix();
    Matrix4::RotateVector(node, rootPoint_, point);
    for (int k = 0; k < 3; ++k) rootPoint_[k] += node[4 * k + 3];
    SetRootWorldPosition(rootPoint_);
}

void Actor::ShiftBones(float x, float y) {
    const float* node = GetWorldMatrix();
    const float world[3] = {node[0] * x + node[1] * y, node[4] * x + node[5] * y,
                            node[8] * x + node[9] * y};
    for (std::uint32_t i = 0; i < GetBoneStateCount(); ++i) {
        BoneState& state = *GetBoneState(i);
        // A translation put in front of a matrix moves only its translation column; the skin
        // matrices stay in model space, as the skinning expects them.
        state.modelMatrix[3] += x;
        state.modelMatrix[7] += y;
        state.skinMatrix[3] += x;
        state.skinMatrix[7] += y;
        state.worldMatrix[3] += world[0];
        state.worldMatrix[7] += world[1];
        state.worldMatrix[11] += world[2];
    }
}

int Actor::FirstDecision(const AnimationChannel& channel, const float feet[2][3],
                         const float root[3], float phase) {
    const FootLockParams& params = FootLockParams::Global();
    footLock_.predictionMade = PredictFootPositions(channel);
    if (!footLock_.predictionMade)
        return feet[0][2] < feet[1][2] ? 0 : 1;
    for (int side = 0; side < 2; ++side)
        footLock_.predictedDistance[side] =
            HorizontalDistance(footLock_.predicted[side], footLock_.predicted[2]);
    const float* left = footLock_.predicted[0];
    const float* right = footLock_.predicted[1];
    if (std::fabs(left[2] - right[2]) > params.predictedHeightGap)
        return left[2] < right[2] ? 0 : 1;

    float rootVelocity[2] = {0.0f, 0.0f};
    float footVelocity[2][3] = {};
    const float elapsed = footLock_.accumulatedTime;
    // Without time since the snapshot there is no velocity, and no direction to agree with.
    int chosen = -1;
    if (elapsed > 0.0f) {
        const float inverse = 1.0f / elapsed;
        for (int k = 0; k < 2; ++k)
            rootVelocity[k] = (root[k] - footLock_.snapshotRoot[k]) * inverse;
        for (int side = 0; side < 2; ++side)
            for (int k = 0; k < 3; ++k)
                footVelocity[side][k] = (feet[side][k] - footLock_.snapshotFeet[side][k]) * inverse;
        chosen = ChooseByDirection(params, feet, footVelocity, rootVelocity);
    }
    if (chosen >= 0)
        return chosen;
    const float measure[2] = {HorizontalDistance(feet[0], root), HorizontalDistance(feet[1], root)};
    const float spread[3] = {feet[0][0] - feet[1][0], feet[0][1] - feet[1][1],
                             feet[0][2] - feet[1][2]};
    if (root[2] < params.rootHeightLimit || Length3(spread) > params.footSpreadLimit)
        return measure[0] < measure[1] ? 0 : 1;
    const float heights[2] = {feet[0][2], feet[1][2]};
    const float speeds[2] = {Length3(footVelocity[0]), Length3(footVelocity[1])};
    return ChoosePlantedFoot(params, measure, heights, speeds, phase);
}

void Actor::SecondDecision(AnimationChannel& channel, const float feet[2][3], float phase) {
    const FootLockParams& params = FootLockParams::Global();
    footLock_.secondDecisionDone = true;
    // Without a look ahead at the next action there is nothing to plant another foot for: the
    // predicted positions are an earlier action's, or none.
    if (!footLock_.predictionMade)
        return;
    int foot;
    if (footLock_.predicted[2][2] >= params.rootHeightLimit) {
        const float heights[2] = {footLock_.predicted[0][2], footLock_.predicted[1][2]};
        const float still[2] = {0.0f, 0.0f};
        foot = ChoosePlantedFoot(params, footLock_.predictedDistance, heights, still, phase);
    } else {
        foot = footLock_.predictedDistance[0] < footLock_.predictedDistance[1] ? 0 : 1;
    }
    if (foot != footLock_.plantedFoot) {
        footLock_.plantedFoot = foot;
        channel.RequestRootTarget();
        float target[3];
        for (int k = 0; k < 3; ++k) target[k] = feet[foot][k] + footLock_.savedOffset[k];
        channel.SetRootTarget(target);
    }
}

bool Actor::PredictFootPositions(const AnimationChannel& channel) {
    Skeleton* skeleton = GetSkeleton();
    const Action* pending = channel.GetNextAction();
    if (!skeleton || !pending || !pending->GetResource())
        return false;
    predictor_.Bind(pending->GetResource(), skeleton);
    float time = 0.0f;
    predictor_.Sample(time, false);
    const std::int32_t bones[3] = {skeleton->GetFootBone(0), skeleton->GetFootBone(1),
                                   skeleton->GetRootIndex()};
    for (int b = 0; b < 3; ++b) {
        if (bones[b] < 0)
            return false;
        // The bone's origin carried up its chain: each ancestor turns it and moves it.
        float p[3] = {0.0f, 0.0f, 0.0f};
        for (const Bone* bone = skeleton->GetBone(static_cast<std::uint32_t>(bones[b])); bone;
             bone = bone->GetParent()) {
            const AnimationState* state =
                predictor_.GetState(static_cast<std::uint32_t>(bone->GetIndex()));
            if (!state)
                return false;
            float turned[3];
            RotateByQuaternion(state->GetRotation(), p, turned);
            for (int k = 0; k < 3; ++k) p[k] = turned[k] + state->GetPosition()[k];
        }
        std::copy_n(p, 3, footLock_.predicted[b]);
    }
    return true;
}

// ---- Pinch ----

bool Actor::SetPinchValue(std::int32_t id, float value) {
    if (id >= 6 && id <= 32)
        return false;
    if (id >= 33) {
        const GeometryBodyPart* face = slots_[2].geometry;
        if (!face || face->GetFigureKind() != kFaceFigureKind)
            return false;
    }
    if (!pinch_) {
        pinch_ = std::make_unique<PinchState>(*this, sex_ != 0);
        SetBoneScaleEnabled(1);
    }
    pinch_->SetValue(id, value);
    return true;
}

}  // namespace Zel
