/*
 * Creates materials, reads material libraries and keeps the references that decide when materials
 * go. A library is either binary (".xm3") or XML in one of two dialects: a "MaterialLib" root of
 * "Material" elements, or a legacy shader list of "SHADER" elements. Outside queue mode a library
 * is read in one call; in queue mode OpenMaterialLib gathers the elements into a context, and each
 * element is then parsed, given its textures and finalised (added, passes updated, program
 * assigned). Every material read is listed in the innermost open LibraryListing, or in
 * lastLibrary_ when none is open. held_ keeps the built-ins and other holds, and inUse_ counts
 * KeepInUse references.
 */
#include "Entity/Material/MaterialManager.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Core/ErrorReport.h"
#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"
#include "Core/IZelStream.h"
#include "Core/LogDispatch.h"
#include "Core/PathUtils.h"
#include "Core/QueueMode.h"
#include "Core/ScopedLock.h"
#include "Core/StreamFactory.h"
#include "Core/TextureLoadFlags.h"
#include "Core/XmlElements.h"
#include "Core/threadmng.h"
#include "Entity/Material/DataRootDirectory.h"
#include "Entity/Material/FailedTextures.h"
#include "Entity/Material/IOMaterialBin.h"
#include "Entity/Material/MaterialLibDocument.h"
#include "Entity/Material/MaterialLibLoadContext.h"
#include "Entity/Material/MaterialParser.h"
#include "Entity/Material/MaterialTextureRequests.h"
#include "Entity/Material/Pass.h"
#include "Entity/Texture/TextureManager.h"
#include "Platform/Win32/Win32.h"

namespace Zel {

namespace {

// The stage 0 settings of a built-in material; texCoordMod adds one default-constructed texture
// coordinate modifier.
struct BuiltinStage {
    std::uint32_t envMode;
    std::uint32_t filter;
    bool texCoordMod;
};

// One row of kBuiltins, which FillBuiltin turns into the material's single pass.
struct BuiltinMaterial {
    const char* name;
    std::uint32_t vertexFlags;
    std::uint32_t skinningType;
    std::uint32_t vertexProgramKind;
    std::uint32_t positionMode;
    bool ambientModulate;       // pass flag bit 0
    bool depthOff;              // depth test and write off
    bool additiveBlend;         // blending source alpha onto one, depth on, clockwise culling
    const BuiltinStage* stage;  // stage 0 with the default texture, or none
};

constexpr BuiltinStage kDefaultStage{0, 1, false};
constexpr BuiltinStage kQuadStage{1, 2, false};
constexpr BuiltinStage kUiStage{1, 2, true};

// CreateBuiltinMaterials makes these; ReleaseLibraryHolds keeps the hold of any held material
// whose name matches a row here.
constexpr BuiltinMaterial kBuiltins[] = {
    {"Default", 0x11, SKIN_NONE, 4, 0, false, false, false, &kDefaultStage},
    {"DefaultSkeleton", 0xC003, SKIN_HARDWARE, 5, 0, false, false, false, nullptr},
    {"WireFrame", 0x10005, SKIN_NONE, 4, 0, false, false, false, nullptr},
    {"DrawQuad", 0x10015, SKIN_NONE, 4, 1, false, true, false, &kQuadStage},
    {"ZBlend", 0x1, SKIN_NONE, 4, 0, true, false, true, nullptr},
    {"DrawUI", 0x10015, SKIN_NONE, 4, 0, true, true, false, &kUiStage},
    {"DrawProfile", 0x10005, SKIN_NONE, 4, 1, false, true, false, nullptr},
    // Flat single-colour triangles (debug triangles, the entity triangle octree).
    {"Simple", 0x1, SKIN_NONE, 4, 0, false, false, false, nullptr},
};

// Exact, case-sensitive comparison with the material's own name, not its normalised resource name.
bool IsBuiltinName(const std::string& name) {
    return std::any_of(std::begin(kBuiltins), std::end(kBuiltins),
                       [&name](const BuiltinMaterial& builtin) { return name == builtin.name; });
}

// Gives the material the pass and unlit material words of a built-in row; meant for a freshly
// created material, since CreatePass appends rather than replaces.
void FillBuiltin(Material& material, const BuiltinMaterial& builtin) {
    // Only these three bits are cleared; any other flag bits stay as they were.
    material.flags &= ~std::uint32_t(MF_FLOOR | MF_SHADOW_MAP | MF_LIT);
    material.lightingMode = 0;
    material.firstSettingWord = 4;
    material.secondSettingWord = 12;
    material.techniqueCode = 0;
    Pass& pass = *material.CreatePass(0);
    pass.libraryFlag = 1;
    pass.influenceCount = 0;
    pass.vertexFlags = builtin.vertexFlags;
    pass.skinningType = builtin.skinningType;
    pass.vertexProgramKind = builtin.vertexProgramKind;
    pass.positionMode = builtin.positionMode;
    if (builtin.ambientModulate)
        pass.passFlags |= PF_AMBIENT_VERTEX_MODULATE;
    RenderState& state = pass.renderState;
    // Culling is off unless the row blends additively, which sets clockwise culling below.
    state.cullMode = CULL_NONE;
    if (builtin.depthOff)
        state.flags &= ~std::uint32_t(RSF_DEPTH_TEST | RSF_DEPTH_WRITE);
    // Turns depth test and write back on; no row sets both depthOff and additiveBlend, so the two
    // never conflict.
    if (builtin.additiveBlend) {
        state.flags |= RSF_ALPHA_BLEND | RSF_DEPTH_TEST | RSF_DEPTH_WRITE;
        state.srcBlend = BLEND_SRC_ALPHA;
        state.destBlend = BLEND_ONE;
        state.cullMode = CULL_CLOCKWISE;
    }
    if (builtin.stage) {
        TextureStage& stage = state.stages[0];
        TextureManager* textures = Globals::Find(&Globals::GetTextureManager);
        // Without a texture manager, the stage is given a null texture.
        stage.SetTexture(textures ? textures->GetDefaultTexture() : nullptr);
        stage.stageSlot = 0;
        stage.envMode = builtin.stage->envMode;
        stage.texCoordGen = TCG_NONE;
        stage.filter = builtin.stage->filter;
        if (builtin.stage->texCoordMod)
            stage.texCoordMods.emplace_back();
    }
}

// A null node matches no name.
bool IsElement(const XmlNode* node, const char* name) {
    return node && std::strcmp(node->name(), name) == 0;
}

// Both dialects name their materials, in attributes of different names.
const char* ElementName(const XmlNode* element) {
    // Null when the element lacks the attribute; callers then skip the element.
    return XmlAttributeValue(element, IsElement(element, "Material") ? "Name" : "NAME");
}

// Whether two library paths name the same file, as the resource names compare: case and the
// direction of the separators aside.
bool SameLibrary(const std::string& a, const std::string& b) {
    return NormalizePath(a) == NormalizePath(b);
}

}  // namespace

// Registers the resource type name that CreateImpl passes to each material as its group.
MaterialManager::MaterialManager() {
    RegisterType("Material");
    // A definition that failed is read again: its library may have been mended since.
    ReadFailuresAgain();
}

MaterialManager::~MaterialManager() {
    // Gives back one reference per held_ entry and, below, as many references as each inUse_ entry
    // counts; the const_cast is needed because the map key is const.
    for (Material* material : held_) material->DecRef();
    held_.clear();
    for (const auto& [material, entries] : inUse_)
        for (std::uint32_t i = 0; i < entries; ++i) const_cast<Material*>(material)->DecRef();
    inUse_.clear();
    defaultMaterial_.Reset();
    defaultSkeletonMaterial_.Reset();
    lastLibrary_.clear();
}

// Drops the hold on every held material except the built-ins, which stay in held_ in their order;
// clearing lastLibrary_ makes GetMaterialName answer "invalid name" for every index.
void MaterialManager::ReleaseLibraryHolds() {
    lastLibrary_.clear();
    std::vector<Material*> builtins;
    for (Material* material : held_) {
        if (IsBuiltinName(material->GetName()))
            builtins.push_back(material);
        else
            material->DecRef();
    }
    held_ = std::move(builtins);
}

void MaterialManager::RemoveAll() {
    ReleaseLibraryHolds();
    // Each swept material leaves its group through RemoveFromMaps; the built-ins keep theirs.
    Purge();
    // Doomed materials are gathered first and destroyed after the walk, so that ForEachActive does
    // not run over maps that DestroyResource changes; a true answer continues the walk.
    std::vector<CResource*> doomed;
    ForEachActive([&](const std::string&, CResource* resource) {
        const auto* material = static_cast<const Material*>(resource);
        // Built-ins (still in held_) and anything a KeepInUse caller holds survive.
        if (std::find(held_.begin(), held_.end(), resource) == held_.end() && !IsInUse(material))
            doomed.push_back(resource);
        return true;
    });
    for (CResource* resource : doomed) DestroyResource(resource);
}

void MaterialManager::RemoveUnused() {
    ReleaseLibraryHolds();
    Collect();
    Purge();
}

// Searches the whole path, not only its end, and recognises only all-lower or all-upper spellings;
// the order decides mixed cases. For example, "a.xm3" is MFK_BINARY, "a.XM2" is MFK_XM2, while
// "a.Xm3" or a bare "lib" falls through to MFK_XML.
MaterialFileKind MaterialManager::GetMaterialFileKind(std::string_view path) {
    const auto has = [path](std::string_view lower, std::string_view upper) {
        return path.find(lower) != std::string_view::npos ||
               path.find(upper) != std::string_view::npos;
    };
    if (has(".xml", ".XML"))
        return MFK_XML;
    if (has(".xm2", ".XM2"))
        return MFK_XM2;
    if (has(".xm3", ".XM3"))
        return MFK_BINARY;
    return MFK_XML;
}

CResource* MaterialManager::CreateImpl(std::string_view name, std::string_view source) {
    auto* material = new Material(this, name, GetTypeName(), NextHandle());
    material->SetLibraryPath(std::string(source));
    // The reader flag is consumed here, so only the create that CreateForReader asked for starts
    // out being read.
    material->SetBeingRead(std::exchange(creatingForReader_, false));
    return material;
}

// Sets the flag around Create and resets it afterwards, since Create may not reach CreateImpl (for
// instance when the name is taken). The answer is null when nothing was created or the resource is
// not a Material.
Material* MaterialManager::CreateForReader(std::string_view name, std::string_view libraryPath) {
    creatingForReader_ = true;
    auto* created = dynamic_cast<Material*>(Create(name, libraryPath));
    creatingForReader_ = false;
    return created;
}

// Without addReference no reference is taken and nothing is reloaded; with it, the caller gets a
// reference and a Reload request first.
Material* MaterialManager::FindMaterial(std::string_view name, bool addReference) {
    auto* material = dynamic_cast<Material*>(GetByName(name));
    if (material && addReference) {
        material->Reload();
        material->AddRef();
    }
    return material;
}

void MaterialManager::ReadAgainWhenFailed(Material* material) {
    if (!material)
        return;
    // A material whose load finished but failed, and that has a library path, is unloaded first,
    // so the Reload that follows reads its library again instead of keeping the failure.
    if (material->IsLoaded() && !material->IsLoadSucceeded() && !material->GetLoadPath().empty())
        material->Unload();
    material->Reload();
}

// Retries stages that show the default texture in place of a named one. Nothing is done when there
// is no default texture, or when default textures are wanted on purpose. A retry that answers the
// default again leaves the stage as it is.
void ReadFailedTexturesAgain(Material& material) {
    TextureManager* textures = Globals::Find(&Globals::GetTextureManager);
    const TextureBase* standIn = textures ? textures->PeekDefaultTexture() : nullptr;
    if (!standIn || TextureManager::WantsDefaultTextures())
        return;
    // Keeps the data root in force while the texture names are loaded.
    const DataRootDirectory directory;
    for (std::uint32_t i = 0; i < material.GetPassCount(); ++i) {
        Pass* pass = material.GetPass(i);
        if (!pass)
            continue;
        for (TextureStage& stage : pass->renderState.stages) {
            if (stage.GetTexture() != standIn || stage.textureName.empty())
                continue;
            TextureBase* read = textures->LoadNamedTexture(stage.textureName);
            if (read && read != standIn)
                stage.SetTexture(read);
        }
    }
}

void ReadFailedAgainForLibrary(Material& material, const std::string& libraryPath) {
    const auto readAgain = [libraryPath](Material& found) {
        // Another library that merely names a loaded material of the same name is a clash,
        // reported by the caller: the material stays as its own library made it, and so do the
        // objects drawing it. One unloaded since is read again from its own library, as ever.
        // Judged by the material found when it runs: on the loading thread's road, the one of
        // that name at the host's pump.
        if (found.IsLoaded() && !SameLibrary(found.GetLoadPath(), libraryPath))
            return;
        MaterialManager::ReadAgainWhenFailed(&found);
        ReadFailedTexturesAgain(found);
    };
    // On the host the retry runs at once. On a worker it is deferred to the host under the main
    // lock, and the material is looked up again by name there, since the one given may have gone
    // or been replaced by then.
    threadmng* threads = threadmng::GetInstance();
    if (!threads->CallerIsWorker()) {
        readAgain(material);
        return;
    }
    threads->DeferToHost([name = material.GetName(), readAgain] {
        const ScopedLock lock(threadmng::kMainLock);
        MaterialManager* materials = Globals::Find(&Globals::GetMaterialManager);
        if (Material* found = materials ? materials->FindMaterial(name, false) : nullptr)
            readAgain(*found);
    });
}

// Null when the name is taken. The new material has no library path, is marked loaded and is not
// yet added; the caller adds it, as CreateBuiltinMaterials does.
Material* MaterialManager::CreateMaterial(std::string_view name) {
    if (GetByName(name))
        return nullptr;
    auto* material = static_cast<Material*>(CreateImpl(name, ""));
    material->SetLoaded(true);
    return material;
}

Material* MaterialManager::GetDefaultMaterial(bool skeleton) {
    SharedPtr<Material>& held = skeleton ? defaultSkeletonMaterial_ : defaultMaterial_;
    // Looked up once and then held through the SharedPtr; when the built-in is missing, the answer
    // is null and the next call looks again.
    if (!held) {
        Material* material = FindMaterial(skeleton ? "DefaultSkeleton" : "Default", false);
        if (material) {
            material->Reload();
            held.Assign(material);
        }
    }
    return held.Get();
}

const char* MaterialManager::GetMaterialName(std::uint32_t index) const {
    static const char kInvalid[] = "invalid name";
    // Indexes the most recently closed listing; the pointer stays valid only while that material
    // and its name do.
    return index < lastLibrary_.size() ? lastLibrary_[index]->GetName().c_str() : kInvalid;
}

// Removes every entry of the material from lastLibrary_ and from every open listing, so that no
// list keeps a pointer to a material that is going.
void MaterialManager::ForgetListed(const Material* material) {
    std::erase(lastLibrary_, material);
    for (std::vector<Material*>* list : listings_) std::erase(*list, material);
}

// Scoped collector of listed materials. Listings nest, ListLibraryMaterial writes to the innermost
// one, and when a listing closes its list replaces lastLibrary_, so the last one to close decides
// what GetMaterialByIndex-style name lookups see.
MaterialManager::LibraryListing::LibraryListing(MaterialManager& manager) : manager_(manager) {
    manager_.listings_.push_back(&list_);
}

MaterialManager::LibraryListing::~LibraryListing() {
    std::erase(manager_.listings_, &list_);
    manager_.lastLibrary_ = std::move(list_);
}

// Linear walk in ForEachActive order: index 0 is the first active resource, and returning false
// stops the walk. Past the end, or on a resource that is not a Material, the answer is null.
Material* MaterialManager::GetMaterialByIndex(std::uint32_t index) {
    Material* found = nullptr;
    std::uint32_t i = 0;
    ForEachActive([&](const std::string&, CResource* resource) {
        if (i++ != index)
            return true;
        found = dynamic_cast<Material*>(resource);
        return false;
    });
    return found;
}

void MaterialManager::UnLoadMaterials(const std::vector<Material*>& materials) {
    for (Material* material : materials) {
        if (!material)
            continue;
        // Each material gives back one reference; when DecRef answers 1, it is unloaded and the
        // unload is logged. Null entries are skipped.
        if (material->DecRef() == 1) {
            LogTyped(LOG_ENGINE_INIT, "UnLoad引用计数为1的材质:name=%s",
                     material->GetName().c_str());
            material->Unload();
        }
    }
}

bool MaterialManager::LoadBinaryMaterialLib(const std::string& path, bool& success, bool hold,
                                            bool report, std::vector<Material*>* output) {
    success = false;
    // Collects what the binary reader lists, which becomes lastLibrary_ when the function returns.
    LibraryListing listing(*this);
    DataRootDirectory directory;
    // Whatever extension the path has, the ".xm3" file beside it is opened; report controls only
    // the error for a file that will not open.
    const std::string resolved = ReplaceExtension(path, ".xm3");
    IZelStream* stream = OpenFileStream(resolved);
    if (!stream) {
        if (report)
            ReportError("打不开xm3 %s", resolved.c_str());
        return false;
    }
    success =
        IOMaterialBin::ReadMaterialLib(*this, listing.List(), stream, resolved, hold, output);
    stream->Release();
    return success;
}

// taken tells the caller whether the binary road decided the outcome. A ".xm3" path is always
// taken, even when it fails. Any other path is tried as ".xm3" silently, and only when the
// configuration prefers binary files; it is taken only if that read succeeded, so a failed silent
// read falls through to XML.
bool MaterialManager::LoadBinaryRoad(const std::string& path, bool& success, bool hold,
                                     bool* taken, std::vector<Material*>* output) {
    *taken = true;
    if (GetMaterialFileKind(path) == MFK_BINARY)
        return LoadBinaryMaterialLib(path, success, hold, true, output);
    GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager);
    bool binaryRead = false;
    if (config && config->PreferBinaryFiles() &&
        LoadBinaryMaterialLib(ReplaceExtension(path, ".xm3"), binaryRead, hold, false, output)) {
        success = binaryRead;
        return true;
    }
    *taken = false;
    return false;
}

bool MaterialManager::LoadMaterialLib(const std::string& path, bool& success,
                                      std::vector<Material*>* output, bool hold) {
    // Outside queue mode the library is read in one call; in queue mode the steps below run one
    // element at a time over a document the context owns, which keeps the element pointers valid.
    if (!IsQueueMode())
        return LoadMaterialLibAtOnce(path, success, hold, output);
    MaterialLibLoadContext context;
    context.document = std::make_unique<TiXmlDocument>();
    OpenMaterialLib(path, success, context, hold, output);
    std::optional<LibraryListing> listing;
    // Opened after OpenMaterialLib has cleared lastLibrary_; when the binary road took the
    // library, no listing is opened and the element lists are empty, so the loop does nothing.
    BeginSplitListing(context, listing);
    // Legacy shader elements are handled before "Material" elements.
    for (const std::vector<XmlNode*>* elements : {&context.shaders, &context.materials}) {
        for (const XmlNode* element : *elements) {
            MaterialTextureRequests requests;
            Material* material = ParseLibMaterial(element, context, requests);
            LoadLibMaterialTextures(requests);
            FinalizeLibMaterial(material, requests, output, hold);
        }
    }
    return success;
}

bool MaterialManager::LoadMaterialLibAtOnce(const std::string& path, bool& success, bool hold,
                                            std::vector<Material*>* output) {
    success = false;
    const DataRootDirectory directory;
    bool taken = false;
    const bool binary = LoadBinaryRoad(path, success, hold, &taken, output);
    // XML is read only when the binary road did not take the library, always from the ".xml" file
    // beside the given path.
    return taken ? binary
                 : LoadMaterialLibXml(ReplaceExtension(path, ".xml"), success, hold, output);
}

bool MaterialManager::LoadMaterialLibXml(const std::string& path, bool& success, bool hold,
                                         std::vector<Material*>* output) {
    success = false;
    DataRootDirectory directory;
    // Lists every material read, a reused duplicate included, and becomes lastLibrary_ on return.
    const LibraryListing listing(*this);
    const MaterialLibDocument library(path);
    const TiXmlDocument* document = library.Get();
    if (!document) {
        LogTyped(LOG_ENGINE_INIT, "无法打开Material文件");
        return false;
    }
    const XmlNode* materialLib = XmlChildElementByName(document, "MaterialLib");
    // The legacy shader list is looked for only when there is no "MaterialLib" root.
    const XmlNode* shaders = materialLib ? nullptr : MaterialParser::LegacyShaderList(document);
    if (!materialLib && !shaders) {
        ReportError("材质 %s 缺少MaterialLib节点 ", path.c_str());
        return false;
    }
    const char* elementName = materialLib ? "Material" : "SHADER";
    for (const XmlNode* element =
             XmlChildElementByName(materialLib ? materialLib : shaders, elementName);
         element; element = XmlNextElementByName(element, elementName)) {
        // Null only for an element with no name or a failed create; a duplicate answers the
        // existing material, which is listed again.
        Material* material = materialLib ? LoadSingleMaterial(element, path)
                                         : LoadSingleLegacyMaterial(element, path);
        if (material)
            ListLibraryMaterial(material, output, hold);
        if (!library.Get())
            MessageBoxA(nullptr, "XML出错,嵌套释放", "", MB_OK);
    }
    // Success means only that the document had a library root; single elements that failed to
    // parse still count as read.
    success = true;
    return true;
}

// Answers an existing material of that name, which the library then reuses. A failed one is read
// again first. A clash with a different library file is reported, in a message that depends on the
// dialect; reading the same library again reports nothing.
Material* MaterialManager::FindLibraryDuplicate(const char* name, const std::string& libraryPath,
                                                bool legacy) {
    Material* existing = FindMaterial(name, false);
    if (!existing)
        return nullptr;
    ReadFailedAgainForLibrary(*existing, libraryPath);
    const std::string& existingPath = existing->GetLoadPath();
    if (!SameLibrary(existingPath, libraryPath)) {
        if (legacy)
            ReportError("材质球同名错误!\n%s\n%s\n同名material[%s]\n", libraryPath.c_str(),
                        existingPath.c_str(), name);
        else
            ReportError("LoadSingleMaterial;%s中%s同名material于%s", libraryPath.c_str(), name,
                        existingPath.c_str());
    }
    return existing;
}

Material* MaterialManager::LoadSingleMaterial(const XmlNode* element,
                                              const std::string& libraryPath) {
    const char* name = XmlAttributeValue(element, "Name");
    if (!name) {
        // An unmanaged, throwaway material, used only so that the parser logs the missing name.
        Material unnamed(nullptr, "", GetTypeName(), 0);
        MaterialParser::Parse(element, unnamed);  // logs the missing name
        return nullptr;
    }
    if (Material* existing = FindLibraryDuplicate(name, libraryPath, false))
        return existing;
    auto* material = CreateForReader(name, libraryPath);
    if (!material)
        return nullptr;
    // Captures the texture settings in force now, so that a later reload of this material reads
    // its textures the same way.
    material->SetTextureLoadOptions(TextureLoadOptions::Capture());
    // Held while it is read: a listener told meanwhile may let go of all else that holds it.
    material->AddRef();
    // MarkLoaded records the parse result and ends the read that CreateForReader began.
    material->MarkLoaded(MaterialParser::Parse(element, *material));
    material->DecRef();
    return material;
}

// Same road as LoadSingleMaterial for a "SHADER" element, whose parse also assigns the generated
// program.
Material* MaterialManager::LoadSingleLegacyMaterial(const XmlNode* element,
                                                    const std::string& libraryPath) {
    const char* name = XmlAttributeValue(element, "NAME");
    if (!name) {
        Material unnamed(nullptr, "", GetTypeName(), 0);
        MaterialParser::ParseLegacy_New(element, unnamed);  // logs the missing name
        return nullptr;
    }
    if (Material* existing = FindLibraryDuplicate(name, libraryPath, true))
        return existing;
    auto* material = CreateForReader(name, libraryPath);
    if (!material)
        return nullptr;
    // A reload puts these back in force: without them its textures would load as nobody asked.
    material->SetTextureLoadOptions(TextureLoadOptions::Capture());
    material->AddRef();  // held while it is read, as above
    material->MarkLoaded(MaterialParser::ParseLegacyAndGenerate(element, *material));
    material->DecRef();
    return material;
}

bool MaterialManager::OpenMaterialLib(const std::string& path, bool& success,
                                      MaterialLibLoadContext& context, bool hold,
                                      std::vector<Material*>* output) {
    // Fills the context for the split road; answers and sets success exactly as the read at once
    // would for the binary road or the document's root.
    context.hold = hold;
    success = false;
    DataRootDirectory directory;
    bool taken = false;
    const bool binary = LoadBinaryRoad(path, success, hold, &taken, output);
    if (taken)
        return binary;
    // Cleared only on the XML road; the binary road leaves lastLibrary_ to its own listing.
    lastLibrary_.clear();
    context.path = ReplaceExtension(path, ".xml");
    if (!context.document) {
        LogTyped(LOG_ENGINE_INIT, "无法打开Material文件 %s", context.path.c_str());
        return false;
    }
    if (!context.document->LoadFile(context.path.c_str())) {
        ReportError("文件读取失败，fn=%s", context.path.c_str());
        return false;
    }
    const TiXmlDocument* document = context.document.get();
    if (XmlNode* library = XmlChildElementByName(document, "MaterialLib")) {
        for (XmlNode* element = XmlChildElementByName(library, "Material"); element;
             element = XmlNextElementByName(element, "Material"))
            context.materials.push_back(element);
    } else if (const XmlNode* shaders = MaterialParser::LegacyShaderList(document)) {
        for (XmlNode* element = XmlChildElementByName(shaders, "SHADER"); element;
             element = XmlNextElementByName(element, "SHADER"))
            context.shaders.push_back(element);
        // A "SHADERLIB" root with no "SHADER" elements is logged but still counts as success, with
        // nothing to read.
        if (context.shaders.empty() && IsElement(shaders, "SHADERLIB"))
            LogTyped(LOG_ENGINE_INIT, "材质%s缺少MaterialLib节点", context.path.c_str());
    } else {
        LogTyped(LOG_ENGINE_INIT, "材质%s缺少MaterialLib节点", context.path.c_str());
        return false;
    }
    success = true;
    return true;
}

// Unlike LoadSingleMaterial, the new material is neither created through CreateForReader nor
// added; it belongs to the caller until FinalizeLibMaterial adds or deletes it. requests gathers
// the textures to load and any named effect.
Material* MaterialManager::ParseLibMaterial(const XmlNode* element,
                                            const MaterialLibLoadContext& context,
                                            MaterialTextureRequests& requests) {
    // Each step of the split road reads the names the library holds from the data root, as the
    // library read at once does.
    const DataRootDirectory directory;
    const char* name = ElementName(element);
    if (!name)
        return nullptr;
    // A duplicate is answered as is; FinalizeLibMaterial then finds that it is the registered one
    // and only lists it.
    if (Material* existing =
            FindLibraryDuplicate(name, context.path, !IsElement(element, "Material")))
        return existing;
    auto* material = static_cast<Material*>(CreateImpl(name, context.path));
    material->SetTextureLoadOptions(TextureLoadOptions::Capture());
    bool ok;
    if (IsElement(element, "Material")) {
        ok = MaterialParser::Parse(element, *material, &requests);
    } else {
        // The legacy parse here does not generate a program; FinalizeLibMaterial assigns one.
        ok = MaterialParser::ParseLegacy_New(element, *material, &requests);
    }
    material->MarkLoaded(ok);
    return material;
}

void MaterialManager::LoadLibMaterialTextures(MaterialTextureRequests& requests) {
    const DataRootDirectory directory;
    TextureManager* textures = Globals::Find(&Globals::GetTextureManager);
    // Stages that are not animated resolve their textures only when immediate texture loads are
    // flagged and a texture manager exists; records with no stage are skipped.
    const bool immediate = (GetTextureLoadFlags() & TEXTURE_LOAD_IMMEDIATE) != 0;
    for (LegacyStageAnimBlock& block : requests.blocks) {
        for (LegacyStageAnimRecord& record : block) {
            if (!record.stage)
                continue;
            // A stage still waiting for its texture takes it even when an earlier entry of its
            // slot bound one (a render image), as the library read at once replaces it; a stage
            // bound by its last entry is no longer pending and keeps what it has.
            if (record.kind == LegacyStageAnimRecord::kAnimated ||
                record.kind == LegacyStageAnimRecord::kBlendAnimated)
                MaterialParser::BindAnimatedTexture(record);
            else if (immediate && textures)
                ResolveTextureSlot(*textures, *record.stage);
        }
    }
}

void MaterialManager::BeginSplitListing(const MaterialLibLoadContext& context,
                                        std::optional<LibraryListing>& listing) {
    // OpenMaterialLib names the ".xml" file only once the binary road has passed the library by.
    if (!context.path.empty())
        listing.emplace(*this);
}

void MaterialManager::FinalizeLibMaterial(Material* material,
                                          const MaterialTextureRequests& requests,
                                          std::vector<Material*>* output, bool hold) {
    // Null (an element without a name) lists nothing.
    if (!material)
        return;
    const DataRootDirectory directory;
    Material* existing = FindMaterial(material->GetName(), false);
    // The fresh material was never added, so deleting it here is what frees it.
    if (existing && existing != material) {
        // A library naming a material twice (or one loaded meanwhile) lists the material in
        // force, as the library read at once lists it for each of its elements.
        delete material;
        ListLibraryMaterial(existing, output, hold);
        return;
    }
    // existing equal to material means ParseLibMaterial answered a registered duplicate, which is
    // already complete and is only listed.
    if (!existing) {
        Add(material);
        material->UpdatePasses();
        // The generated program is assigned unless the library named an effect.
        if (requests.effectPath.empty())
            material->AssignGeneratedProgram();
        else
            material->AssignProgramByName(requests.effectPath);
    }
    ListLibraryMaterial(material, output, hold);
}

void MaterialManager::ListLibraryMaterial(Material* material, std::vector<Material*>* output,
                                          bool hold) {
    (listings_.empty() ? lastLibrary_ : *listings_.back()).push_back(material);
    // With hold, each listing takes one reference, so a material listed twice takes two; output
    // receives it only in that case.
    if (!hold)
        return;
    material->AddRef();
    if (output)
        output->push_back(material);
}

void MaterialManager::CreateBuiltinMaterials() {
    for (const BuiltinMaterial& builtin : kBuiltins) {
        Material* material = CreateMaterial(builtin.name);
        // A name already taken is skipped, so a second call adds no duplicates.
        if (!material)
            continue;
        Add(material);
        // The hold keeps the built-in alive through ReleaseLibraryHolds and RemoveAll; only the
        // destructor gives it back.
        HoldMaterial(material);
        FillBuiltin(*material, builtin);
        material->AssignGeneratedProgram();
    }
}

void MaterialManager::HoldMaterial(Material* material) {
    material->AddRef();
    held_.push_back(material);
}

// Each call takes one reference and adds one to the count; RemoveAll spares every material with a
// count.
void MaterialManager::KeepInUse(Material* material) {
    material->AddRef();
    ++inUse_[material];
}

void MaterialManager::GiveBackInUse(Material* material) {
    const auto found = inUse_.find(material);
    // A material never kept in use is ignored, and no reference is given back.
    if (found == inUse_.end())
        return;
    // The entry goes when its count reaches zero, so IsInUse turns false with the last give-back.
    if (--found->second == 0)
        inUse_.erase(found);
    material->DecRef();
}

bool MaterialManager::IsInUse(const Material* material) const {
    return inUse_.contains(material);
}

}  // namespace Zel
