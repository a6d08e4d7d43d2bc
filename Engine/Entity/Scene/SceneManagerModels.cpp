// The scene manager's creation of models by file name.
#include <algorithm>
#include <tuple>
#include <vector>

#include "Core/ErrorReport.h"
#include "Core/Globals.h"
#include "Core/PathUtils.h"
#include "Core/SectionGuard.h"
#include "Core/StreamFactory.h"
#include "Entity/Material/Material.h"
#include "Entity/Scene/DeformedModel.h"
#include "Entity/Scene/Entity.h"
#include "Entity/Scene/SceneManager.h"

namespace Zel {
namespace {

bool NameHas(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// The directory of a path: up to the later of its last "/" and "\".
std::string DirectoryOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

std::int32_t SceneManager::GetModelFileKind(const std::string& path) {
    if (NameHas(path, ".dml"))
        return 0;
    if (NameHas(path, ".dm2") || NameHas(path, ".dm3"))
        return 1;
    if (NameHas(path, ".chr"))
        return FileExists(DirectoryOf(path) + "AnmConfig.xml") ? 11 : 2;
    if (NameHas(path, ".ch2") || NameHas(path, ".ch3"))
        return 3;
    if (NameHas(path, ".act"))
        return 6;
    if (NameHas(path, ".ac2") || NameHas(path, ".ac3"))
        return 7;
    if (NameHas(path, ".anm"))
        return 4;
    if (NameHas(path, ".an2") || NameHas(path, ".an3"))
        return 5;
    if (NameHas(path, ".xml"))
        return 8;
    return -1;
}

SceneManager::MakingScope::~MakingScope() {
    if (!entity_)
        return;
    Entity* released = nullptr;
    {
        SectionGuard guard(scene_.entityLock_);
        auto& making = scene_.inTheMaking_;
        auto [first, last] = making.equal_range(entity_);
        for (auto it = first; it != last; ++it)
            if (it->second == generation_) {
                making.erase(it);
                break;
            }
        // Released while it was made: it goes back once no scope of the same life makes it.
        std::tie(first, last) = making.equal_range(entity_);
        const bool stillMade = std::any_of(
            first, last, [&](const auto& entry) { return entry.second == generation_; });
        auto& parked = scene_.releasedInTheMaking_;
        if (auto it = std::find(parked.begin(), parked.end(), entity_);
            !stillMade && it != parked.end()) {
            released = *it;
            parked.erase(it);
        }
    }
    if (released)
        scene_.RetireEntity(released);
}

void SceneManager::MakingScope::Hold(Entity* entity) {
    if (!entity || entity_)
        return;
    SectionGuard guard(scene_.entityLock_);
    entity_ = entity;
    generation_ = entity->GetGeneration();
    scene_.inTheMaking_.emplace(entity_, generation_);
}

bool SceneManager::IsInTheMaking(const Entity* entity) const {
    auto [first, last] = inTheMaking_.equal_range(entity);
    return std::any_of(first, last, [&](const auto& entry) {
        return entry.second == entity->GetGeneration();
    });
}

Entity* SceneManager::LoadModelGeometry(const std::string& path) {
    // The loading step's half: its load tells the listeners as the direct road's does, and the
    // object is kept through it; a release between the steps reaches it.
    MakingScope making(*this);
    return LoadModelGeometry(path, &making);
}

Entity* SceneManager::LoadModelGeometry(const std::string& path, MakingScope* making) {
    const std::int32_t kind = GetModelFileKind(path);
    if (kind < 0) {
        ReportError("不被支持的资源文件格式！file=%s", path.c_str());
        return nullptr;
    }
    if (kind == 6 || kind == 7 || kind == 8) {
        ReportError("create Actor 不通过CreateEntity有专门接口");
        return nullptr;
    }
    // Each kind is made as the class that reads its file; the object's own geometry kind then
    // picks the reader, so a skinned file is never read as a plain geometry.
    Entity* entity = nullptr;
    switch (kind) {
        case 0:
        case 1:
            entity = CreateEntity();
            break;
        case 2:
        case 3:
            entity = CreateSkeletalEntity(SkeletalKind::SkeletonModel, nullptr);
            break;
        case 4:
        case 5:
            entity = CreateDeformedModel();
            break;
        case 11:
            entity = CreateSkeletalEntity(SkeletalKind::DeformedSkeletonModel, nullptr);
            break;
        default:
            return nullptr;
    }
    if (!entity)
        return nullptr;
    // The load tells the host's listeners, which may release all entities meanwhile.
    if (making)
        making->Hold(entity);
    if (!entity->LoadGeometry(path)) {
        entity->Destroy();
        return nullptr;
    }
    return entity;
}

bool SceneManager::BuildLoadedModel(Entity& entity) {
    // Taking its pieces tells the sub-entity pool's listeners: kept through the build.
    if (StepWhileMaking(entity, [&] { return entity.BuildFromGeometry(); }))
        return true;
    entity.Destroy();
    return false;
}

Entity* SceneManager::CreateModelByFile(const std::string& path) {
    MakingScope making(*this);
    Entity* entity = LoadModelGeometry(path, &making);
    if (!entity)
        return nullptr;
    // The material libraries the geometry names load before the sub-entities look their
    // materials up, so that each piece finds its own material rather than a fallback.
    std::vector<Material*> collected;
    entity->ResolveMaterials(&collected, true);
    const bool built = BuildLoadedModel(*entity);
    for (Material* material : collected)
        if (material)
            material->DecRef();
    return built ? entity : nullptr;
}

Entity* SceneManager::CreateModel(const std::string& fileName) {
    const std::string* directory = Globals::Find(&Globals::GetShaderPath);
    return CreateModelByFile(directory ? JoinPath(*directory, fileName) : fileName);
}

}  // namespace Zel
