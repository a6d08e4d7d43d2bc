/*
 * Implements the NewActor character, whose meshes draw with per-key copies that an
 * ActorMaterialLibrary makes from each part's description file, read as a material library. A part
 * load runs BeginPartMaterials, then TakePartMaterial for each mesh, then EndPartMaterials. The
 * library's own materials are held on the libraryMaterials_ stack only for the length of that
 * load. Body-texture sizes come from the ".bp4" table and rectangles from BodyTextureRect9.
 * Releasing a slot drops the references of the copies it used, and copies left unused are then
 * collected.
 */
#include "Entity/Character/NewActor.h"

#include <utility>
#include <vector>

#include "Core/Factory.h"
#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"
#include "Core/LogDispatch.h"
#include "Core/PathUtils.h"
#include "Core/StreamFactory.h"
#include "Entity/Geometry/GeometryActor.h"
#include "Entity/Geometry/Mesh.h"
#include "Entity/Material/Material.h"
#include "Entity/Material/MaterialManager.h"
#include "Entity/Material/Pass.h"
#include "Entity/Scene/RenderQueue.h"
#include "Entity/Scene/SceneManager.h"
#include "Entity/Scene/Shadow.h"
#include "Entity/Scene/SubEntity.h"

namespace Zel {

namespace {

// The ".bp4" parts' image sizes, by part slot.
constexpr ActorMaterialLibrary::PartSize kBp4PartSizes[Actor::kPartCount] = {
    {1024, 1024}, {512, 512}, {512, 512}, {512, 256}, {512, 512},
    {512, 128},   {512, 640}, {512, 640}, {512, 640},
};

}  // namespace

NewActor::NewActor() : copies_(*this, ActorMaterialLibrary::Flavour::NewActorParts) {}

NewActor::~NewActor() {
    // The actor's own destructor releases the slots too, but no longer through this class.
    ReleaseAll(false);
    // Runs after the slots are released, so any copy still counted here is reported as a leftover.
    copies_.CheckCleanup();
}

void NewActor::ReleaseToOwnFactory(Globals& globals) {
    if (Factory<NewActor>* factory = globals.GetNewActorFactory())
        factory->Release(this);
}

void NewActor::Reset() {
    Actor::Reset();
    // The copies are checked before the held ones are let go, so the check sees the state the
    // recycled actor left behind.
    copies_.CheckCleanup();
    copies_.LetGoOfHeldCopies();
}

bool NewActor::LoadSkeleton(std::uint32_t) {
    return false;
}

bool NewActor::LoadDefaultSkeleton() {
    const GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager);
    // Without a config manager, or with the action library off, no skeleton is assigned and false
    // is returned.
    if (!config || !config->UseActionLib())
        return false;
    return AssignSkeleton(std::nullopt, true);
}

PartTexRect NewActor::GetPartTexRect(std::uint32_t slot) const {
    // The ".bp4" geometries lay their images out by the same table.
    const TextureRect r = BodyTextureRect9(slot < kPartCount ? static_cast<std::int32_t>(slot) : 0);
    return {r.atlas[0],  r.atlas[1],  r.atlas[2],  r.atlas[3],
            r.source[0], r.source[1], r.source[2], r.source[3]};
}

bool NewActor::GetPartTexSize(std::uint32_t slot, std::uint32_t* width,
                              std::uint32_t* height) const {
    // An out-of-range slot still writes slot 0's size (1024 x 1024) into the outputs but returns
    // false, so callers must check the result before using the sizes.
    const ActorMaterialLibrary::PartSize& size = kBp4PartSizes[slot < kPartCount ? slot : 0];
    *width = size.width;
    *height = size.height;
    return slot < kPartCount;
}

std::string NewActor::DescriptionPath(std::string_view partFile, std::string_view actorPath) {
    if (GeometryActor::NamesOwnPlace(partFile))
        return ActorMaterialLibrary::DescriptionPath(partFile, actorPath);
    // For example, part "body.bp4" with an actor loaded from "chars/a/x.xml" gives
    // "chars/a/body.xml".
    return JoinPathWithSlash(GetDirectory(actorPath), ReplaceExtension(partFile, ".xml"));
}

std::string NewActor::ClothCompanionName(std::string_view partFile, std::string_view actorPath) {
    // The cut is at the last dot, so "coat.v2.bp4" gives "coat.v2_cloth.bp4", and a name with no
    // dot gives an empty string.
    const std::size_t dot = partFile.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    const std::string name = std::string(partFile.substr(0, dot)) + "_cloth.bp4";
    if (GeometryActor::NamesOwnPlace(partFile))
        return name;
    return JoinPathWithSlash(GetDirectory(actorPath), name);
}

std::string NewActor::ClothCompanionOf(const std::string& partName) const {
    const GeometryActor* geometry = GetActorGeometry();
    // Without an actor geometry the actor path is empty, so only the part name and the folder rule
    // shape the companion's path.
    std::string cloth =
        ClothCompanionName(partName, geometry ? geometry->GetLoadPath() : std::string());
    // The virtual file system first, then the plain file.
    if (cloth.empty() || !FileExists(cloth))
        return {};
    return cloth;
}

std::string NewActor::DescriptionPath(std::string_view partFile) const {
    const GeometryActor* geometry = GetActorGeometry();
    return DescriptionPath(partFile, geometry ? geometry->GetLoadPath() : std::string());
}

void NewActor::BeginPartMaterials(const std::string& partName) {
    // The load's entry is made before the library is read: the reading tells the host's
    // listeners, which may put on another part, whose load takes an entry after this one.
    const std::size_t at = libraryMaterials_.size();
    libraryMaterials_.emplace_back();
    MaterialManager* manager = Globals::Find(&Globals::GetMaterialManager);
    if (!manager)
        return;
    std::vector<Material*> loaded;
    bool success = false;
    manager->LoadMaterialLib(DescriptionPath(partName), success, &loaded, true);
    // If the entry is gone from the list by the time the read returns, nothing would hand these
    // materials back at the load's end, so they are unloaded at once.
    if (at < libraryMaterials_.size())
        libraryMaterials_[at] = std::move(loaded);
    else
        manager->UnLoadMaterials(loaded);
}

void NewActor::EndPartMaterials() {
    // An end without a matching begin leaves the list and the manager untouched.
    if (libraryMaterials_.empty())
        return;
    // Taken off the list before they are given back: the listeners told of it may load again.
    const std::vector<Material*> loaded = std::move(libraryMaterials_.back());
    libraryMaterials_.pop_back();
    if (MaterialManager* manager = Globals::Find(&Globals::GetMaterialManager))
        manager->UnLoadMaterials(loaded);
}

Material* NewActor::TakePartMaterial(const std::string& partName, const Mesh& mesh) {
    return copies_.GetPartMaterial(mesh, partName, DescriptionPath(partName));
}

Material* NewActor::GetOrCreateClothMaterial(std::uint32_t clothSlot, const Mesh& mesh,
                                             bool physics) {
    // Cloth slots follow the parts: cloth slot 9 reads the description of body part 0's file, 17
    // that of part 8.
    if (clothSlot < kPartCount || clothSlot >= kSlotCount)
        return nullptr;
    return copies_.GetClothMaterials(clothSlot, mesh, physics,
                                     DescriptionPath(GetBodyPartName(clothSlot - kPartCount)));
}

ShadowCast NewActor::GetShadowCast(SubEntity& piece) const {
    const Material* own = piece.GetOwnMaterial();
    // A piece with no own material, an unloaded one or no index data casts nothing.
    if (!own || !own->IsLoaded() || !piece.HasIndexData())
        return SHADOW_CAST_NONE;
    return ActorMaterialLibrary::IsPhysicsClothCopy(*own) ? SHADOW_CAST_STATIC
                                                           : SHADOW_CAST_SKINNED;
}

void NewActor::ReportMissingPart(std::uint32_t slot, const std::string& name) const {
    LogTyped(LOG_ENGINE_INIT, "找不到Bodypart[%d][%s]", static_cast<int>(slot), name.c_str());
}

Material* NewActor::TakeClothMaterial(std::uint32_t slot, const Mesh& subMesh, bool simulated) {
    return GetOrCreateClothMaterial(slot, subMesh, simulated);
}

template <class Chosen>
void NewActor::CopyMaterialOver(const Material* material, Chosen chosen) {
    if (!material)
        return;
    MarkBodyTextureDirty();
    const SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    // In fixed-function (DX7) mode specular lighting is cleared on every changed copy below.
    const bool fixedFunction = scene && scene->IsDX7Mode();
    for (std::uint32_t slot = 0; slot < kSlotCount; ++slot) {
        for (SubEntity* sub : GetSlotSubEntities(slot)) {
            Material* own = sub ? sub->GetOwnMaterial() : nullptr;
            // Skipping the given material itself keeps CopyOver from copying a material onto
            // itself.
            if (!own || own == material || !chosen(*sub, *own))
                continue;
            const Pass* first = own->GetPassCount() ? own->GetPass(0) : nullptr;
            // CopyOver overwrites the first pass, so its vertex words are saved here and restored
            // afterwards; they decide whether the copy is drawn skinned or as physics cloth.
            const std::uint32_t words[4] = {
                first ? first->vertexFlags : 0u, first ? first->skinningType : 0u,
                first ? first->vertexProgramKind : 0u, first ? first->influenceCount : 0u};
            material->CopyOver(*own);
            // The words go back only when the copy still has a pass after the copy; a copy left
            // with no pass keeps whatever CopyOver gave it.
            if (first && own->GetPassCount()) {
                Pass* kept = own->GetPass(0);
                kept->vertexFlags = words[0];
                kept->skinningType = words[1];
                kept->vertexProgramKind = words[2];
                kept->influenceCount = words[3];
            }
            if (fixedFunction) {
                own->shininess = 0.0f;
                own->SetSpecularColor(0.0f, 0.0f, 0.0f, 1.0f);
            }
            // The copy is marked loaded and its GPU program made again, so the copied passes and
            // restored words take effect.
            own->MarkLoaded(true);
            own->GenerateGpuProgram();
        }
    }
    // One rebuild after every slot is done, not one per changed piece.
    RebuildMaterials();
}

void NewActor::SetMaterialAll(Material* material) {
    CopyMaterialOver(material, [](const SubEntity&, const Material&) { return true; });
}

void NewActor::ReplaceMaterialByName(Material* material, const std::string& materialName) {
    CopyMaterialOver(material, [&materialName](const SubEntity&, const Material& own) {
        return own.GetName() == materialName;
    });
}

void NewActor::SetMaterialByMeshName(Material* material, const std::string& meshName) {
    CopyMaterialOver(material, [&meshName](const SubEntity& sub, const Material&) {
        return sub.GetMesh() && sub.GetMesh()->GetName() == meshName;
    });
}

void NewActor::OnSlotReleased(const std::vector<Material*>& materials) {
    Actor::OnSlotReleased(materials);  // the ".bp5" parts' copies
    // Every reference is dropped before collecting, so a copy shared by several pieces of the slot
    // is collected in a single pass.
    for (Material* material : materials) copies_.ReleaseMaterial(material);
    copies_.CollectUnused();
}

}  // namespace Zel
