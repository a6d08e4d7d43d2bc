/*
 * A skinned geometry that also holds body parts: per slot number it keeps a list of entries, each
 * naming a part, its owner (a character id) and one reference to a geometry loaded for it. Every
 * load call first asks PrepareSlot for an existing entry of that owner and name. Otherwise it
 * builds a path and goes through LoadEntry, which creates a unique geometry from the geometry
 * manager, sets it up, loads it and files a new entry. Entries leave through GiveBackEntries,
 * where destroying an entry drops its reference and may remove the geometry from its manager.
 */
#include "Entity/Geometry/GeometryActor.h"

#include <optional>

#include "Core/EnginePaths.h"
#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"
#include "Core/LogDispatch.h"
#include "Core/PathUtils.h"
#include "Core/SharedPtr.h"
#include "Entity/Geometry/BodyPartCharacter.h"
#include "Entity/Geometry/GeometryBodyPart.h"
#include "Entity/Geometry/GeometryCloth.h"
#include "Entity/Geometry/GeometryKind.h"
#include "Entity/Geometry/GeometryManager.h"

namespace Zel {

namespace {

// Whether the name holds a '/' after its first character, so that it names its own folder.
bool NamesItsFolder(const std::string& name) {
    // The search starts at index 1, so a leading slash alone does not count: "a/b" is true, "/b"
    // is false.
    return name.find('/', 1) != std::string::npos;
}

// Only the two spellings "bp3" and "BP3" match; "Bp3" does not, and a name shorter than three
// characters is false.
bool EndsInBp3(const std::string& name) {
    return name.size() >= 3 && (name.compare(name.size() - 3, 3, "bp3") == 0 ||
                                name.compare(name.size() - 3, 3, "BP3") == 0);
}

// With the base-body switch on, a body part is read from the base-body file of its layout, figure
// and slot in place of the named one; null when the switch is off or the slot has no such file.
const char* BaseBodyPath(bool newLayout, std::int32_t sex, std::uint32_t slot) {
    const GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager);
    // Without a config manager the switch counts as off; only slots 0 to 8 can have a base-body
    // file.
    if (!config || config->GetValue(GeometryActor::kBaseBodySwitch) == 0 || slot > 8)
        return nullptr;
    return GetDefaultBodyPartPath(newLayout, sex, static_cast<int>(slot));
}

}  // namespace

// Destroying an entry gives back its reference, so clearing or popping entries is how parts are
// released.
BodyPartEntry::~BodyPartEntry() {
    DropGeometry();
}

// The previous geometry is dropped before the new one is referenced.
void BodyPartEntry::SetGeometry(Geometry* g) {
    DropGeometry();
    geometry = g;
    if (geometry)
        geometry->AddRef();
}

// The pointer is cleared before the reference goes, so a second call during the release finds
// nothing to drop.
void BodyPartEntry::DropGeometry() {
    if (!geometry)
        return;
    Geometry* g = geometry;
    geometry = nullptr;
    g->DecRef();
    CResourceManager* manager = g->GetManager();
    // Traced: a geometry with 2 references before the drop falls to 1 and is removed from its
    // manager; with 3 it falls to 2 and stays.
    if (manager && g->GetRefCount() < 2)
        manager->Remove(g);
}

GeometryActor::GeometryActor(CResourceManager* manager, std::string_view name,
                             std::string_view group, std::uint32_t handle)
    : GeometrySkin(manager, name, group, handle), handleWord_(handle) {}

GeometryActor::~GeometryActor() {
    // The qualified call runs the actor's unload, which clears the entries before the skin's data.
    GeometryActor::UnloadImpl();
}

std::uint32_t GeometryActor::CalculateSize() {
    // Summed in 64 bits and clamped to the 32-bit maximum. Each entry's geometry is measured
    // without changing the size stored on that geometry.
    std::uint64_t size = GeometrySkin::CalculateSize();
    for (auto& [slot, list] : entries_)
        for (auto& entry : list)
            if (entry && entry->geometry)
                size += entry->geometry->MeasureGeometrySize();
    const auto clamped = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, 0xFFFFFFFFu));
    SetSizeField(clamped);
    return clamped;
}

void GeometryActor::UnloadImpl() {
    // Entries go first, so their references are given back before the skin unloads.
    entries_.clear();
    GeometrySkin::UnloadImpl();
}

void GeometryActor::LogResourceName() {
    LogTyped(LOG_ENGINE_INIT, "读取GeometryActor : %s", GetLoadPath().c_str());
}

void GeometryActor::LogLoadResult(bool ok) {
    if (!ok)
        LogTyped(LOG_ENGINE_INIT, "读取GeometryActor失败");
    else
        LogTyped(LOG_ENGINE_INIT, "%s 占用内存 %d", GetLoadPath().c_str(),
                 static_cast<int>(GetSizeField() >> 10));
}

// Matching entries are moved out of their lists into a local list and only then destroyed;
// kAllSlots matches every slot. A slot whose list becomes empty stays in the map. Answers how many
// entries went.
template <class Drop>
std::uint32_t GeometryActor::GiveBackEntries(std::uint32_t slot, Drop drop) {
    // Held until the entries are given back: a listener's release of the last actor wearing it
    // leaves it to the manager's collection instead of removing it under this call.
    const SharedPtr<GeometryActor> held(this);
    // Destruction waits until the walk over entries_ has ended, so whatever a release triggers
    // does not run while the lists are being iterated.
    EntryList going;
    for (auto& [key, list] : entries_) {
        if (slot != kAllSlots && key != slot)
            continue;
        for (auto it = list.begin(); it != list.end();) {
            if (*it && drop(**it)) {
                going.push_back(std::move(*it));
                it = list.erase(it);
            } else {
                ++it;
            }
        }
    }
    const auto gone = static_cast<std::uint32_t>(going.size());
    // One by one, the list itself no more: what a listener does meanwhile finds it whole.
    while (!going.empty()) going.pop_back();
    return gone;
}

// Answers the owner's valid entry of that name in the slot, or null. With dropOthers it first
// gives back the owner's other-named entries that come before that entry and whose geometry has at
// least two references. Example: in [A "x", B "y", C name], all of the owner, A and B are
// candidates and the walk stops considering entries at C. When no entry has the name, every entry
// of the slot is a candidate. Indexing entries_ creates an empty list for a slot not yet present.
BodyPartEntry* GeometryActor::PrepareSlot(std::uint32_t slot, const std::string& name,
                                          std::int32_t owner, bool dropOthers) {
    const auto owners = [&](const BodyPartEntry& entry) {
        return entry.IsValid() && entry.owner == owner;
    };
    const auto named = [&](const EntryList& list) -> BodyPartEntry* {
        for (const auto& entry : list)
            if (entry && owners(*entry) && entry->name == name)
                return entry.get();
        return nullptr;
    };
    if (dropOthers) {
        // The owner's other entries listed before the one of that name, held elsewhere too.
        const BodyPartEntry* kept = named(entries_[slot]);
        bool before = true;
        GiveBackEntries(slot, [&](const BodyPartEntry& entry) {
            // Once the walk reaches the kept entry, before stays false for every later entry.
            before = before && &entry != kept;
            return before && owners(entry) && entry.name != name && entry.geometry &&
                   entry.geometry->GetRefCount() >= 2;
        });
    }
    // Read afresh: the entries given back told listeners, whose calls may have changed the list.
    return named(entries_[slot]);
}

std::string GeometryActor::PartDirectory() const {
    return GetDirectory(GetLoadPath());
}

bool GeometryActor::NamesOwnPlace(std::string_view name) {
    // A leading '.' marks a relative path and a second character ':' marks a drive letter.
    return (!name.empty() && name[0] == '.') || (name.size() > 1 && name[1] == ':');
}

std::string GeometryActor::NewPartFolder(std::string_view actorPath) {
    // The folder sits two directory levels above the actor's file.
    return JoinPathWithSlash(GetDirectory(GetDirectory(actorPath)), kNewPartFolder);
}

std::string GeometryActor::NewPartPath(std::string_view actorPath, const std::string& name) {
    // A cloth companion is named with the folder in front already: joining it again would look
    // for the file inside itself.
    const std::string folder = NewPartFolder(actorPath);
    const bool inFolder = !folder.empty() && name.size() > folder.size() &&
                          name.compare(0, folder.size(), folder) == 0 &&
                          (name[folder.size()] == '/' || name[folder.size()] == '\\');
    // With folder "F": "F/part" and "F\\part" are used as they stand, while "part" becomes
    // "F/part".
    return NamesOwnPlace(name) || inFolder ? name : JoinPathWithSlash(folder, name);
}

// The path is both the geometry's name and the path it is created with. setUp runs before Load, so
// the part's skeleton, owner and image settings are in place when its file is read. loadFrom, when
// given, replaces the file that is read, while the entry keeps the requested name.
template <class SetUp>
BodyPartEntry* GeometryActor::LoadEntry(std::uint32_t slot, const std::string& name,
                                        std::int32_t owner, const std::string& path,
                                        std::uint32_t kind, SetUp setUp, const char* loadFrom) {
    GeometryManager* manager = Globals::Find(&Globals::GetGeometryManager);
    Geometry* geometry = manager ? manager->CreateUnique(path, path, kind) : nullptr;
    if (!geometry)
        return nullptr;
    setUp(*geometry);
    {
        // A base-body file is named from the data root, wherever the host works.
        std::optional<CurrentDirectoryScope> dataRoot;
        if (loadFrom)
            dataRoot.emplace();
        geometry->Load(loadFrom ? std::string(loadFrom) : path);
    }
    if (!geometry->IsLoadSucceeded()) {
        // A part that did not load is not handed out, nor kept.
        manager->Remove(geometry);
        return nullptr;
    }
    auto entry = std::make_unique<BodyPartEntry>();
    entry->slot = static_cast<std::int32_t>(slot);
    entry->name = name;
    entry->owner = owner;
    // The cloth flag follows from the kind alone.
    entry->cloth = kind == GEOMETRY_KIND_CLOTH_XML || kind == GEOMETRY_KIND_NEW_CLOTH;
    // The entry takes its own reference to the geometry.
    entry->SetGeometry(geometry);
    BodyPartEntry* out = entry.get();
    entries_[slot].push_back(std::move(entry));
    return out;
}

BodyPartEntry* GeometryActor::LoadBodyPart(std::uint32_t slot, const std::string& name,
                                           const BodyPartCharacter& character, bool keepOthers) {
    const std::int32_t owner = character.GetCharacterId();
    if (BodyPartEntry* loaded = PrepareSlot(slot, name, owner, !keepOthers))
        return loaded;
    const bool newActor = character.IsNewActor();
    // A name with its own folder is the path itself (joining it to its folder would double it).
    const std::string path =
        !newActor && NamesItsFolder(name) ? name : JoinPathWithSlash(PartDirectory(), name);
    const std::string skeleton = character.GetSkeletonName();
    // A new actor loads kind BODY_PART4 with images, an old one kind BODY_PART without them.
    return LoadEntry(
        slot, name, owner, path, newActor ? GEOMETRY_KIND_BODY_PART4 : GEOMETRY_KIND_BODY_PART,
        [&](Geometry& g) {
            auto& part = static_cast<GeometryBodyPart&>(g);
            part.SetSharedSkeleton(skeleton);
            part.SetOwnerId(owner);
            part.SetHasImages(newActor);
        },
        BaseBodyPath(newActor, character.GetSex(), slot));
}

BodyPartEntry* GeometryActor::LoadBodyPart5(std::uint32_t slot, const std::string& name,
                                            std::int32_t owner, std::int32_t sex, bool newLayout,
                                            const std::string& skeletonName, bool keepOthers) {
    if (BodyPartEntry* loaded = PrepareSlot(slot, name, owner, !keepOthers))
        return loaded;
    // The path always comes from NewPartPath, for either layout.
    const std::string path = NewPartPath(GetLoadPath(), name);
    return LoadEntry(
        slot, name, owner, path, GEOMETRY_KIND_BODY_PART5,
        [&](Geometry& g) {
            auto& part = static_cast<GeometryBodyPart&>(g);
            part.SetSharedSkeleton(skeletonName);
            part.SetOwnerId(owner);
            part.SetHasImages(newLayout);
        },
        BaseBodyPath(newLayout, sex, slot));
}

BodyPartEntry* GeometryActor::LoadCloth(std::uint32_t slot, std::int32_t owner,
                                        const std::string& name, const std::string& skeletonName,
                                        bool keepOthers) {
    if (BodyPartEntry* loaded = PrepareSlot(slot, name, owner, !keepOthers))
        return loaded;
    // Only a ".bp3" name that has its own folder is taken as the path; any other name is joined to
    // the actor's directory.
    const std::string path = EndsInBp3(name) && NamesItsFolder(name)
                                 ? name
                                 : JoinPathWithSlash(PartDirectory(), name);
    return LoadEntry(
        slot, name, owner, path, GEOMETRY_KIND_CLOTH_XML,
        [&](Geometry& g) { static_cast<GeometryCloth&>(g).SetSkeletonName(skeletonName); },
        nullptr);
}

BodyPartEntry* GeometryActor::LoadNewCloth(std::uint32_t slot, std::int32_t owner,
                                           const std::string& name, const std::string& skeletonName,
                                           bool keepOthers) {
    if (BodyPartEntry* loaded = PrepareSlot(slot, name, owner, !keepOthers))
        return loaded;
    const std::string path = NewPartPath(GetLoadPath(), name);
    // Unlike body parts, cloth never reads a base-body file.
    return LoadEntry(
        slot, name, owner, path, GEOMETRY_KIND_NEW_CLOTH,
        [&](Geometry& g) { static_cast<GeometryCloth&>(g).SetSkeletonName(skeletonName); },
        nullptr);
}

// Shares the geometry of the first valid entry of that name held by another owner, adding one
// reference, without loading anything. Entries of the same owner are skipped. Null when the slot
// or such an entry is missing.
BodyPartEntry* GeometryActor::LoadCloneBodyPart(std::uint32_t slot, const std::string& name,
                                                std::int32_t owner) {
    const auto found = entries_.find(slot);
    if (found == entries_.end()) {
        LogTyped(LOG_ENGINE_INIT, "Can Not Find Cloneable BodyPartEntry,%s", name.c_str());
        return nullptr;
    }
    EntryList& list = found->second;
    const BodyPartEntry* source = nullptr;
    for (const auto& entry : list) {
        if (!entry || !entry->IsValid()) {
            LogTyped(LOG_ENGINE_INIT, "LoadCloneBodyPart %s continue", name.c_str());
            continue;
        }
        if (entry->owner == owner)
            continue;
        if (entry->name == name) {
            source = entry.get();
            break;
        }
    }
    if (!source)
        return nullptr;
    auto entry = std::make_unique<BodyPartEntry>();
    entry->slot = static_cast<std::int32_t>(slot);
    entry->name = name;
    entry->owner = owner;
    entry->cloth = source->cloth;
    entry->SetGeometry(source->geometry);
    BodyPartEntry* out = entry.get();
    list.push_back(std::move(entry));
    LogTyped(LOG_ENGINE_INIT, "LoadCloneBodyPart %s push_back", name.c_str());
    return out;
}

void GeometryActor::ReleaseSlot(std::uint32_t slot, std::int32_t owner) {
    // Gives back only the owner's valid entries in the slot.
    if (entries_.count(slot))
        GiveBackEntries(
            slot, [owner](const BodyPartEntry& e) { return e.IsValid() && e.owner == owner; });
}

void GeometryActor::DropEntry(std::uint32_t slot, const std::string& name, std::int32_t owner) {
    if (entries_.count(slot))
        GiveBackEntries(slot,
                        [&](const BodyPartEntry& e) { return e.owner == owner && e.name == name; });
}

void GeometryActor::ReleaseAllSlots(std::int32_t owner) {
    // Walks slots 0 to kSlotCount - 1, one give-back per slot.
    for (std::uint32_t slot = 0; slot < kSlotCount; ++slot) ReleaseSlot(slot, owner);
}

std::uint32_t GeometryActor::RemoveBodyPartsOfOwner(std::int32_t owner) {
    // The entry's reference goes with it, so that no geometry outlives every holder.
    return GiveBackEntries(kAllSlots, [owner](const BodyPartEntry& e) { return e.owner == owner; });
}

std::vector<std::uint32_t> GeometryActor::CollectBodyPartIds() const {
    std::vector<std::uint32_t> ids;
    // Lists every slot key in the map's walk order, including slots whose lists are empty.
    for (const auto& [slot, list] : entries_) ids.push_back(slot);
    return ids;
}

std::uint32_t GeometryActor::GetBodyPartMeshCount() const {
    std::uint32_t n = 0;
    // Counts entries, null ones included.
    for (const auto& [slot, list] : entries_) n += static_cast<std::uint32_t>(list.size());
    return n;
}

// i indexes all entries across the slots in map order. With lists of sizes 2 and 3, i = 3 lands in
// the second slot at position 1. Out of range, slot is set to 0 and the answer is "invalid name".
const char* GeometryActor::GetBodyPartMesh(std::uint32_t i, std::uint32_t& slot) const {
    for (const auto& [key, list] : entries_) {
        if (i < list.size()) {
            slot = key;
            // The answer points into listedNames_, not into the entry.
            return list[i] ? listedNames_.insert(list[i]->name).first->c_str() : "invalid name";
        }
        i -= static_cast<std::uint32_t>(list.size());
    }
    slot = 0;
    return "invalid name";
}

}  // namespace Zel
