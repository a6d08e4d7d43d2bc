/*
 * Answers the engine monitor's resource queries by category: counts, bytes, the unreferenced share
 * of each, and dumps to a file. Categories 1, 3 and 5 go to a file-resource manager's own counters
 * through CountingManager. The rest are answered by the texture manager, the geometry manager or a
 * walk over the live actors. Each manager is found through Globals::Find; a missing one answers 0
 * or writes nothing. An unknown category answers 0.
 */
#include "Host/IEngineMonitorImplRC.h"

#include <algorithm>
#include <cstdint>

#include "Core/CObjectPool.h"
#include "Core/Factory.h"
#include "Core/Globals.h"
#include "Core/HeapUsage.h"
#include "Core/SectionGuard.h"
#include "Entity/Character/Actor.h"
#include "Entity/Character/ActorTemplates.h"
#include "Entity/Geometry/ActionManager.h"
#include "Entity/Geometry/GeometryManager.h"
#include "Entity/Image/ImageManager.h"
#include "Entity/Texture/TextureBase.h"
#include "Entity/Texture/TextureManager.h"

namespace Zel {
namespace {

// The values are the category numbers the host passes, and every switch below depends on them.
enum MonitorCategory : std::int32_t {
    kTextures = 0,
    kImages = 1,
    kStaticGeometries = 2,
    kActions = 3,
    kActors = 4,
    kAllGeometries = 5,
    kBodyParts = 6,
};

// The file-resource manager that answers a category from its own counters (1, 3, 5), or null.
CResourceManager* CountingManager(std::int32_t category) {
    switch (category) {
        case kImages:
            return Globals::Find(&Globals::GetImageManager);
        case kActions:
            return Globals::Find(&Globals::GetActionManager);
        case kAllGeometries:
            // Category 5 counts every geometry through the manager's generic counters, while 2 and
            // 6 use the geometry manager's own static and body-part counts.
            return Globals::Find(&Globals::GetGeometryManager);
        default:
            return nullptr;
    }
}

// Runs visit on every live actor of the host's: the snapshot templates, which the library makes
// and keeps for itself, are not among them.
template <class Visit>
void ForEachLiveActor(Visit visit) {
    Factory<Actor>* actors = Globals::Find(&Globals::GetActorFactory);
    // With no actor factory nothing is visited, so the actor count and bytes are 0.
    if (!actors)
        return;
    // Without templates, every in-use actor counts.
    const ActorTemplates* templates = Globals::Find(&Globals::GetActorTemplates);
    // The factory's lock is held across the whole walk and every visit call.
    SectionGuard guard(actors->GetLock());
    for (const Actor* actor : actors->GetPool().GetInUseObjects())
        if (!templates || (actor != templates->GetTemplate(0) && actor != templates->GetTemplate(1)))
            visit(*actor);
}

std::uint32_t LiveActors() {
    std::uint32_t count = 0;
    ForEachLiveActor([&count](const Actor&) { ++count; });
    return count;
}

// The level-0 bytes of the live actors' body textures.
std::uint32_t LiveActorBodyTextureBytes() {
    // The sum is taken in 64 bits and clamped when returned. For example, two textures of
    // 3,000,000,000 bytes sum to 6,000,000,000 and give 4294967295 rather than a wrapped value.
    std::uint64_t bytes = 0;
    ForEachLiveActor([&bytes](const Actor& actor) {
        if (const TextureBase* texture = actor.GetBodyTexture())
            bytes += texture->GetSizeInBytes();
    });
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, UINT32_MAX));
}

}  // namespace

std::uint32_t IEngineMonitorImplRC::GetResourceCount(std::int32_t category) {
    // The counting categories return here, so the switch below only decides 0, 2, 4 and 6.
    if (CResourceManager* manager = CountingManager(category))
        return manager->GetActiveCount();
    TextureManager* textures = Globals::Find(&Globals::GetTextureManager);
    GeometryManager* geometries = Globals::Find(&Globals::GetGeometryManager);
    switch (category) {
        case kTextures:
            return textures ? textures->GetActiveTextureCount() : 0;
        case kStaticGeometries:
            return geometries ? geometries->CountStaticGeometries() : 0;
        case kActors:
            return LiveActors();
        case kBodyParts:
            return geometries ? geometries->CountBodyParts() : 0;
        default:
            return 0;
    }
}

std::uint32_t IEngineMonitorImplRC::GetUnreferencedCount(std::int32_t category) {
    if (CResourceManager* manager = CountingManager(category))
        return manager->GetGarbageCount();
    TextureManager* textures = Globals::Find(&Globals::GetTextureManager);
    // Apart from the counting categories, only textures have an unreferenced count; 2, 4 and 6
    // answer 0.
    return category == kTextures && textures ? textures->GetUnreferencedTextureCount() : 0;
}

std::uint32_t IEngineMonitorImplRC::GetResourceBytes(std::int32_t category) {
    if (CResourceManager* manager = CountingManager(category))
        return manager->GetActiveBytes();
    TextureManager* textures = Globals::Find(&Globals::GetTextureManager);
    GeometryManager* geometries = Globals::Find(&Globals::GetGeometryManager);
    switch (category) {
        case kTextures:
            return textures ? textures->GetActiveTextureBytes() : 0;
        case kStaticGeometries:
            return geometries ? geometries->StaticGeometryMemory() : 0;
        case kActors:
            // An actor's bytes are only its body texture's size, not its geometry.
            return LiveActorBodyTextureBytes();
        case kBodyParts:
            return geometries ? geometries->BodyPartMemory() : 0;
        default:
            return 0;
    }
}

std::uint32_t IEngineMonitorImplRC::GetUnreferencedBytes(std::int32_t category) {
    if (CResourceManager* manager = CountingManager(category))
        return manager->GetGarbageBytes();
    TextureManager* textures = Globals::Find(&Globals::GetTextureManager);
    return category == kTextures && textures ? textures->GetUnreferencedTextureBytes() : 0;
}

std::uint32_t IEngineMonitorImplRC::GetProcessHeapBytes() {
    // The qualified name reaches the namespace function; the unqualified name would find this
    // member and call itself.
    return Zel::GetProcessHeapBytes();
}

std::uint32_t IEngineMonitorImplRC::GetTextureMemoryCounter() {
    // This reads the device-side texture bytes, which can differ from the manager's active-texture
    // bytes in category 0.
    TextureManager* textures = Globals::Find(&Globals::GetTextureManager);
    return textures ? textures->GetDeviceTextureBytes() : 0;
}

void IEngineMonitorImplRC::DumpResources(std::int32_t category, const char* fileName) {
    // Only the counting categories, textures and body parts write a dump; categories 2 and 4 and
    // unknown ones write nothing.
    if (CResourceManager* manager = CountingManager(category)) {
        manager->DumpToFile(fileName);
        return;
    }
    if (category == kTextures) {
        if (TextureManager* textures = Globals::Find(&Globals::GetTextureManager))
            textures->DumpResources(fileName);
    } else if (category == kBodyParts) {
        if (GeometryManager* geometries = Globals::Find(&Globals::GetGeometryManager))
            geometries->DumpGeometries(fileName);
    }
}

}  // namespace Zel
