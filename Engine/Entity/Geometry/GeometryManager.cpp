/*
 * Creates, finds and reports geometry resources. A kind, usually derived from the path's name,
 * indexes a table of creator functions, so each kind yields its own class. CreateByKind only
 * builds the object and records its path; GetOrCreate and CreateUnique also Add it, and
 * GetOrLoadByKind then loads it. The remaining methods walk the active resources to count, size,
 * release the images of, or list body parts and static geometry.
 */
#include "Entity/Geometry/GeometryManager.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Core/PathUtils.h"
#include "Entity/Geometry/Geometry.h"
#include "Entity/Geometry/GeometryActor.h"
#include "Entity/Geometry/GeometryBodyPart.h"
#include "Entity/Geometry/GeometryCloth.h"
#include "Entity/Geometry/GeometryDeformed.h"
#include "Entity/Geometry/GeometryKind.h"
#include "Entity/Geometry/GeometrySkin.h"
#include "Entity/Geometry/SimpStaticGeometry.h"
#include "Entity/Geometry/StaticGeometry.h"

namespace Zel {

namespace {

using GeometryCreator = Geometry* (*)(CResourceManager* manager, std::string_view name,
                                      std::string_view group, std::uint32_t handle);

// One instantiation per class lets the kind table hold plain function pointers.
template <class T>
Geometry* Make(CResourceManager* manager, std::string_view name, std::string_view group,
               std::uint32_t handle) {
    return new T(manager, name, group, handle);
}

// The class each kind creates.
constexpr GeometryCreator kCreators[GEOMETRY_KIND_COUNT] = {
    &Make<Geometry>,            // 0 ".dml"
    &Make<Geometry>,            // 1 ".dm2"
    &Make<Geometry>,            // 2 ".dm3"
    &Make<StaticGeometry>,      // 3
    &Make<GeometrySkin>,        // 4
    &Make<GeometrySkin>,        // 5
    &Make<GeometrySkin>,        // 6
    &Make<GeometryDeformed>,    // 7
    &Make<GeometryDeformed>,    // 8
    &Make<GeometryDeformed>,    // 9
    &Make<GeometryActor>,       // 10
    &Make<GeometryActor>,       // 11
    &Make<GeometryActor>,       // 12
    &Make<GeometryCloth>,       // 13
    &Make<GeometryCloth>,       // 14
    &Make<GeometryBodyPart>,    // 15
    &Make<GeometryBodyPart4>,   // 16
    &Make<GeometryBodyPart5>,   // 17
    &Make<GeometryNewCloth>,    // 18
    &Make<SimpStaticGeometry>,  // 19
};

}  // namespace

GeometryManager::GeometryManager() {
    RegisterType("Geometry");
}

GeometryManager::~GeometryManager() {
    RemoveAll();
}

CResource* GeometryManager::CreateImpl(std::string_view name, std::string_view source) {
    // The source is not looked at: resources made this way are always of the ".dml" kind.
    return CreateByKind(name, source, GEOMETRY_KIND_DML);
}

void GeometryManager::RemoveAll() {
    // Actor geometries are gathered first and destroyed after the walk, so the active set does not
    // change while it is walked. They go before the base class removes everything else.
    std::vector<CResource*> actors;
    ForEachActive([&](const std::string&, CResource* resource) {
        if (static_cast<Geometry*>(resource)->GetKind() == GEOMETRY_KIND_ACT)
            actors.push_back(resource);
        return true;
    });
    for (CResource* actor : actors) DestroyResource(actor);
    CResourceManager::RemoveAll();
}

Geometry* GeometryManager::GetOrLoadByKind(std::string_view name, std::string_view path,
                                           std::uint32_t kind) {
    auto* geometry = static_cast<Geometry*>(GetByName(name));
    // An existing geometry is used whatever its kind; only a new one gets the kind and path.
    if (!geometry)
        geometry = GetOrCreate(name, path, kind);
    // Null only when the kind has no creator.
    if (!geometry)
        return nullptr;
    // Load is called on every request, for a found geometry as well as a new one, with the given
    // path.
    geometry->Load(std::string(path));
    return geometry;
}

Geometry* GeometryManager::GetOrLoad(std::string_view name, std::string_view path) {
    return GetOrLoadByKind(name, path, GetGeometryKindByName(path));
}

CResource* GeometryManager::Create(std::string_view name, std::string_view path) {
    return GetOrCreate(name, path, GetGeometryKindByName(path));
}

Geometry* GeometryManager::CreateByKind(std::string_view name, std::string_view path,
                                        std::uint32_t kind) {
    // Kinds past the table and empty table slots give null.
    if (kind >= GEOMETRY_KIND_COUNT || !kCreators[kind])
        return nullptr;
    // The object is not added to the manager here; GetOrCreate and CreateUnique do that.
    Geometry* geometry = kCreators[kind](this, name, GetTypeName(), NextHandle());
    geometry->SetLoadPath(std::string(path));
    return geometry;
}

Geometry* GeometryManager::CreateUnique(std::string_view name, std::string_view path,
                                        std::uint32_t kind) {
    std::string unique(name);
    // A taken name gets an index from the manager, so a second request for the same name makes a
    // new geometry under an indexed name instead of returning the first.
    if (GetByName(name))
        unique = MakeIndexedName(name, GetUniqueNameIndex(name));
    Geometry* geometry = CreateByKind(unique, path, kind);
    Add(geometry);
    return geometry;
}

Geometry* GeometryManager::GetOrCreate(std::string_view name, std::string_view path,
                                       std::uint32_t kind) {
    // An existing entry is returned even when its kind or path differs.
    if (CResource* existing = GetByName(name))
        return static_cast<Geometry*>(existing);
    Geometry* geometry = CreateByKind(name, path, kind);
    Add(geometry);
    return geometry;
}

GeometryManager::ClassTotals GeometryManager::TotalsOf(std::uint32_t classId) {
    std::uint64_t bytes = 0;
    std::uint32_t count = 0;
    ForEachActive([&](const std::string&, CResource* resource) {
        if (resource->GetClassId() == classId) {
            ++count;
            bytes += resource->GetSizeField();
        }
        return true;
    });
    // Sizes are summed in 64 bits and clamped: two 3 GB parts give 4294967295 rather than a
    // wrapped value.
    return {count, static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, 0xFFFFFFFFu))};
}

void GeometryManager::ReleaseBodyPartImages() {
    ForEachActive([](const std::string&, CResource* resource) {
        if (resource->GetClassId() == ClassId::GeometryBodyPart)
            static_cast<Geometry*>(resource)->UnloadImages();
        return true;
    });
}

void GeometryManager::ReleaseBodyPartImagesOf(const char* text, std::int32_t ownerId) {
    // Null text does nothing.
    if (!text)
        return;
    // Names are matched against the normalized text as a substring.
    const std::string wanted = NormalizePath(text);
    ForEachActive([&](const std::string& name, CResource* resource) {
        if (resource->GetClassId() != ClassId::GeometryBodyPart ||
            name.find(wanted) == std::string::npos)
            return true;
        auto* part = static_cast<Geometry*>(resource);
        // A negative owner id never matches, not even a negative ownerId.
        if (part->GetOwnerId() < 0 || part->GetOwnerId() != ownerId)
            return true;
        part->UnloadImages();
        // Returns false after releasing one part; every other branch here, like the other walks,
        // returns true.
        return false;
    });
}

std::uint32_t GeometryManager::CountBodyParts() {
    return TotalsOf(ClassId::GeometryBodyPart).count;
}

std::uint32_t GeometryManager::BodyPartMemory() {
    // Clamped at 4294967295 bytes by TotalsOf.
    return TotalsOf(ClassId::GeometryBodyPart).bytes;
}

std::uint32_t GeometryManager::CountStaticGeometries() {
    return TotalsOf(ClassId::StaticGeometry).count;
}

std::uint32_t GeometryManager::StaticGeometryMemory() {
    return TotalsOf(ClassId::StaticGeometry).bytes;
}

void GeometryManager::DumpGeometries(const char* path) {
    if (!path)
        return;
    // Opened for writing, replacing any earlier content; a file that cannot be opened dumps
    // nothing.
    std::FILE* file = std::fopen(path, "w");
    if (!file)
        return;
    std::uint32_t index = 0;
    ForEachActive([&](const std::string&, CResource* resource) {
        // Only body parts are listed, numbered from 0, with sizes in whole kilobytes: 5000 bytes
        // print as 4 KB.
        if (resource->GetClassId() == ClassId::GeometryBodyPart)
            std::fprintf(file, "%u : %u KB, %s\n", index++, resource->GetSizeField() / 1024,
                         resource->GetName().c_str());
        return true;
    });
    std::fclose(file);
}

}  // namespace Zel
