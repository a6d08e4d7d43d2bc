/*
 * Keeps one manager's resources in two live maps (by normalised name and by handle) and in a
 * garbage list. Create and Load find or make a resource. Collect moves resources that only the
 * manager holds (count 1) from the maps into the garbage list, and Purge or UnloadGarbage then
 * unloads them and deletes them or keeps them. Three locks guard these containers; where two are
 * nested, the garbage lock comes before the name lock, and the name lock before the handle lock.
 * Active and garbage byte totals are atomic counters, kept in step by OnLoaded, OnUnloaded and
 * every move between the maps and the list. Listeners and visitors run host code, so the walks
 * that call them look entries up again afterwards.
 */
#include "Core/CResourceManager.h"

#include <algorithm>
#include <cstdio>

#include "Core/CResourceGroupManager.h"
#include "Core/Globals.h"
#include "Core/IResList_Impl.h"
#include "Core/IResVisitor.h"
#include "Core/ListenerSlots.h"
#include "Core/LogDispatch.h"
#include "Core/PathUtils.h"
#include "Core/SectionGuard.h"
#include "Core/Timer.h"
#include "Platform/Win32/Win32.h"

namespace Zel {
namespace {

constexpr std::size_t kReportLineSize = 512;

// Callers test the result for null before using it.
CResourceGroupManager* GroupRegistry() {
    return Globals::Find(&Globals::GetResourceGroupManager);
}

// Whole milliseconds since the timer's reset.
std::uint32_t ElapsedMs(Timer& timer) {
    timer.Tick();
    // For example, an elapsed 0.0127 becomes 12.7 and is truncated to 12.
    return static_cast<std::uint32_t>(static_cast<double>(timer.GetElapsed()) * 1000.0);
}

}  // namespace

CResourceManager::CResourceManager() = default;

CResourceManager::~CResourceManager() {
    // The snapshots go first. RemoveAll then deletes every resource while the remove listeners are
    // still registered, so they hear of each one. The listener lists are emptied only after that.
    lastActiveLists_.Clear();
    lastGarbageLists_.Clear();
    RemoveAll();
    {
        SectionGuard guard(nameLock_);
        createListeners_.clear();
        removeListeners_.clear();
    }
    UnregisterType();
}

void CResourceManager::RegisterType(const char* typeName) {
    // The stored type name is also the key UnregisterType checks and the prefix of file report
    // lines.
    typeName_ = typeName;
    if (CResourceGroupManager* registry = GroupRegistry())
        registry->RegisterManager(typeName_, this);
}

void CResourceManager::UnregisterType() {
    CResourceGroupManager* registry = GroupRegistry();
    // Unregisters only while the registry still maps the type name to this manager, so another
    // manager later registered under the same name is kept.
    if (registry && registry->GetManager(typeName_) == this)
        registry->UnregisterManager(typeName_);
}

CResource* CResourceManager::Create(std::string_view name) {
    // The name doubles as the source.
    return Create(name, name);
}

CResource* CResourceManager::Create(std::string_view name, std::string_view source) {
    CResource* resource = nullptr;
    {
        // Found or made and listed in one hold, so that two threads make one resource of a name.
        SectionGuard garbageGuard(garbageLock_);
        SectionGuard nameGuard(nameLock_);
        // GetByName also searches the garbage list, so a collected but not yet purged resource is
        // handed back instead of made a second time.
        if (CResource* existing = GetByName(name))
            return existing;
        resource = CreateImpl(name, source);
        if (!resource)
            return nullptr;
        // List takes a temporary reference that TellCreated gives back once the create listeners
        // are done.
        List(resource);
    }
    // Told with the locks let go: a listener on the loading thread may wait for a host thread
    // that is asking this manager for a resource.
    TellCreated(resource);
    return resource;
}

CResource* CResourceManager::Load(std::string_view name, IZelStream* stream) {
    // Create may answer an existing resource; if that one is already loaded, its Load returns at
    // once, so repeated loads of one name read once.
    CResource* resource = ReadyToLoad(Create(name));
    if (resource)
        resource->Load(std::string(name), stream);
    return resource;
}

CResource* CResourceManager::Load(std::string_view name) {
    CResource* resource = ReadyToLoad(Create(name));
    if (resource)
        resource->Load(std::string(name));
    return resource;
}

CResource* CResourceManager::Load(std::string_view name, std::string_view path) {
    CResource* resource = ReadyToLoad(Create(name, path));
    // The name keys the resource; the path is what is read and stored as its load path.
    if (resource)
        resource->Load(std::string(path));
    return resource;
}

CResource* CResourceManager::ReadyToLoad(CResource* resource) {
    // A resource whose last load failed stays marked loaded, so its own Load would not try
    // again; where the manager reads failures again, it is unloaded first so that a file mended
    // since is read.
    if (resource && readsFailuresAgain_ && resource->IsLoaded() && !resource->IsLoadSucceeded())
        resource->Unload();
    return resource;
}

std::uint32_t CResourceManager::LoadDirectory(const std::string& directory, bool recurse) {
    std::vector<std::string> entries;
    ListDirectory(directory, entries, recurse);
    // Answers how many entries ended up successfully loaded.
    return LoadEach(entries);
}

std::uint32_t CResourceManager::LoadDirectoryFiltered(const std::string& directory,
                                                      std::string_view filter, bool recurse) {
    std::vector<std::string> entries;
    ListDirectoryFiltered(directory, entries, filter, recurse);
    return LoadEach(entries);
}

std::uint32_t CResourceManager::LoadEach(const std::vector<std::string>& names) {
    std::uint32_t loaded = 0;
    for (const std::string& name : names) {
        CResource* resource = Load(std::string_view(name));
        // A name already loaded earlier with success also counts, since Load answers it and its
        // flag is still set. For example, three entries of which one fails answer 2.
        if (resource && resource->IsLoadSucceeded())
            ++loaded;
    }
    return loaded;
}

CResource* CResourceManager::LoadFromBasePath(std::string_view name) {
    // The resource is keyed by the joined path, so the key includes basePath_.
    const std::string path = JoinPath(basePath_, name);
    return Load(std::string_view(path), std::string_view(path));
}

CResource* CResourceManager::LoadFromBasePath(std::string_view name,
                                              std::string_view relativePath) {
    const std::string path = JoinPath(basePath_, relativePath);
    // The key is the given name, while the file read is basePath_ joined with relativePath.
    return Load(name, std::string_view(path));
}

void CResourceManager::UnloadByHandle(std::uint32_t handle) {
    // The lookup also reaches the garbage list, unless that entry is being released.
    if (CResource* resource = GetByHandle(handle))
        resource->Unload();
}

void CResourceManager::UnloadByName(std::string_view name) {
    if (CResource* resource = GetByName(name))
        resource->Unload();
}

void CResourceManager::RemoveAll() {
    if (CResourceGroupManager* registry = GroupRegistry())
        registry->RemoveManagerResources(this);
    // Purge unloads and deletes garbage entries with count 1. Entries that someone took meanwhile
    // are put back into the maps by ReleaseGarbage, and the loop below deletes them with the rest.
    Purge();
    {
        SectionGuard guard(nameLock_);
        // Every listed resource is deleted whatever its count. The remove listeners are told
        // before its unload.
        for (auto& [name, resource] : nameMap_) {
            TellListeners(removeListeners_, resource);
            resource->Unload();
            delete resource;
        }
        nameMap_.clear();
    }
    SectionGuard guard(handleLock_);
    // The handle map points at the resources just deleted, so here it is only emptied.
    handleMap_.clear();
}

void CResourceManager::DestroyResource(CResource* resource) {
    // Unlike Remove, this checks neither the count nor the garbage list. RemoveFromMaps tells the
    // remove listeners before the unload.
    RemoveFromMaps(resource);
    resource->Unload();
    delete resource;
}

void CResourceManager::UnloadAll() {
    SectionGuard guard(nameLock_);
    // The resources stay listed and the garbage list is untouched; a later Load or Reload reads
    // them again.
    for (auto& [name, resource] : nameMap_) resource->Unload();
}

void CResourceManager::ReloadAll() {
    SectionGuard guard(nameLock_);
    // Reload reads again only the resources that are not loaded, each from its stored load path.
    for (auto& [name, resource] : nameMap_) resource->Reload();
}

CResource* CResourceManager::GetByName(std::string_view name) {
    if (CResource* resource = FindActiveByName(name))
        return resource;
    SectionGuard guard(garbageLock_);
    // The check and the lookup run under one hold, so a purge cannot start releasing the entry
    // between them. FindGarbageByName re-enters the same lock on this thread.
    return UnlessReleasing(FindGarbageByName(name));
}

CResource* CResourceManager::GetByHandle(std::uint32_t handle) {
    if (CResource* resource = FindActiveByHandle(handle))
        return resource;
    SectionGuard guard(garbageLock_);
    return UnlessReleasing(FindGarbageByHandle(handle));
}

CResource* CResourceManager::UnlessReleasing(CResource* resource) const {
    // The purge deletes it once its unload returns, whoever took it meanwhile.
    return resource && garbageReleases_.IsReleasing(resource) ? nullptr : resource;
}

// Compares pointers, and only in the name map, so a resource waiting in the garbage list answers
// false.
bool CResourceManager::Contains(const CResource* resource) {
    if (!resource)
        return false;
    SectionGuard guard(nameLock_);
    return std::any_of(nameMap_.begin(), nameMap_.end(),
                       [resource](const auto& entry) { return entry.second == resource; });
}

IResList_Impl* CResourceManager::GetActiveList() {
    auto list = std::make_unique<IResList_Impl>();
    {
        SectionGuard guard(nameLock_);
        for (auto& [name, resource] : nameMap_)
            list->Add(std::make_unique<IResInfo_Impl>(resource));
    }
    // lastActiveLists_ owns the snapshot it answers. The snapshot is built under the name lock but
    // does not follow later changes.
    return lastActiveLists_.Keep(std::move(list));
}

IResList_Impl* CResourceManager::GetGarbageList() {
    auto list = std::make_unique<IResList_Impl>();
    {
        SectionGuard guard(garbageLock_);
        for (CResource* resource : garbage_) list->Add(std::make_unique<IResInfo_Impl>(resource));
    }
    return lastGarbageLists_.Keep(std::move(list));
}

CResource* CResourceManager::FindGarbageByName(std::string_view name) {
    // Names are stored normalised by the CResource constructor, so the key is normalised the same
    // way. The list is searched in order, and the first match wins.
    const std::string key = NormalizePath(name);
    SectionGuard guard(garbageLock_);
    auto it = std::find_if(garbage_.begin(), garbage_.end(), [&key](const CResource* resource) {
        return resource->GetName() == key;
    });
    return it == garbage_.end() ? nullptr : *it;
}

CResource* CResourceManager::FindGarbageByHandle(std::uint32_t handle) {
    SectionGuard guard(garbageLock_);
    auto it = std::find_if(garbage_.begin(), garbage_.end(), [handle](const CResource* resource) {
        return resource->GetHandle() == handle;
    });
    return it == garbage_.end() ? nullptr : *it;
}

CResource* CResourceManager::FindActiveByName(std::string_view name) {
    // Normalising here lets two spellings of one path reach the same map entry.
    const std::string key = NormalizePath(name);
    SectionGuard guard(nameLock_);
    auto it = nameMap_.find(key);
    return it == nameMap_.end() ? nullptr : it->second;
}

CResource* CResourceManager::FindActiveByHandle(std::uint32_t handle) {
    SectionGuard guard(handleLock_);
    auto it = handleMap_.find(handle);
    return it == handleMap_.end() ? nullptr : it->second;
}

bool CResourceManager::ExistsByHandle(std::uint32_t handle) {
    return GetByHandle(handle) != nullptr;
}

bool CResourceManager::ExistsByName(std::string_view name) {
    return GetByName(name) != nullptr;
}

std::uint32_t CResourceManager::OnLoaded(CResource* resource) {
    const std::uint32_t size = resource->GetSizeField();
    // A resource loaded again while it waits in the garbage list counts there, so that Purge
    // moves its bytes back exactly once.
    AddBytes(size, resource->IsInGarbage());
    return size;
}

void CResourceManager::OnUnloaded(CResource* resource, bool inGarbage) {
    // The caller passes the garbage flag read at the start of the unload, so the bytes leave the
    // same counter OnLoaded put them in.
    std::atomic<std::uint32_t>& bytes = inGarbage ? garbageBytes_ : activeBytes_;
    bytes.fetch_sub(resource->GetSizeField(), std::memory_order_relaxed);
}

std::uint32_t CResourceManager::Collect() {
    Timer timer;
    timer.Reset();
    // The garbage lock is held from the gathering on, so that a concurrent Remove cannot
    // delete a gathered resource before it is moved.
    SectionGuard garbageGuard(garbageLock_);
    // Handles are gathered rather than pointers, so that each entry can be looked up again after
    // the listeners of earlier moves have run.
    std::vector<std::uint32_t> unused;
    {
        SectionGuard handleGuard(handleLock_);
        for (auto& [handle, resource] : handleMap_) {
            // A count of 1 is the manager's own reference only. A resource also held by one
            // SharedPtr has count 2 and stays.
            if (resource->GetRefCount() == 1)
                unused.push_back(handle);
        }
    }
    // Each move tells the remove listeners, host code that may unload or take another of the
    // gathered resources: each is looked up again, by its handle (never reused), before it moves.
    for (std::uint32_t handle : unused) {
        CResource* resource = FindActiveByHandle(handle);
        if (!resource || resource->GetRefCount() != 1)
            continue;
        // RemoveFromMaps tells the remove listeners while the garbage lock is still held.
        RemoveFromMaps(resource);
        resource->SetInGarbage(true);
        const std::uint32_t size = resource->GetSizeField();
        activeBytes_.fetch_sub(size, std::memory_order_relaxed);
        garbageBytes_.fetch_add(size, std::memory_order_relaxed);
        garbage_.push_back(resource);
        // Bumps the edit counter that ReleaseGarbage compares, so a walk under way knows its
        // iterator may be stale.
        garbageReleases_.NoteEdit();
    }
    return ElapsedMs(timer);
}

std::uint32_t CResourceManager::Purge() {
    return ReleaseGarbage(true);
}

std::uint32_t CResourceManager::UnloadGarbage() {
    return ReleaseGarbage(false);
}

std::uint32_t CResourceManager::ReleaseGarbage(bool deleteUnused) {
    Timer timer;
    timer.Reset();
    SectionGuard guard(garbageLock_);
    for (auto it = garbage_.begin(); it != garbage_.end();) {
        CResource* resource = *it;
        // This entry is already being unloaded by an outer walk on this thread (a purge reached
        // again from inside an unload), which will finish it.
        if (garbageReleases_.IsReleasing(resource)) {
            ++it;
            continue;
        }
        // Someone took a reference while the entry waited. It goes back to both maps, and its
        // bytes go back to the active total.
        if (resource->GetRefCount() != 1) {
            TakeBackFromGarbage(resource);
            it = garbage_.erase(it);
            garbageReleases_.NoteEdit();
            continue;
        }
        // The unload may run host code (a buffer's release listener) that collects and purges
        // again: the entry is left to this walk, which finds it again if the list changed.
        const std::uint64_t edits = garbageReleases_.Edits();
        {
            ReleaseGuard::Scope releasing(garbageReleases_, resource);
            // The kInGarbage flag is still set, so OnUnloaded lowers garbageBytes_.
            resource->Unload();
        }
        if (garbageReleases_.Edits() != edits)
            it = std::find(garbage_.begin(), garbage_.end(), resource);
        // UnloadGarbage keeps the entry listed, unloaded and flagged. A later Purge deletes it,
        // and a load meanwhile counts its bytes as garbage again through OnLoaded.
        if (!deleteUnused) {
            ++it;
            continue;
        }
        it = garbage_.erase(it);
        garbageReleases_.NoteEdit();
        delete resource;
    }
    return ElapsedMs(timer);
}

void CResourceManager::TakeBackFromGarbage(CResource* resource) {
    {
        SectionGuard guard(nameLock_);
        // The assignment replaces whatever the name currently maps to.
        nameMap_[resource->GetName()] = resource;
    }
    resource->SetInGarbage(false);
    const std::uint32_t size = resource->GetSizeField();
    garbageBytes_.fetch_sub(size, std::memory_order_relaxed);
    activeBytes_.fetch_add(size, std::memory_order_relaxed);
    SectionGuard guard(handleLock_);
    handleMap_[resource->GetHandle()] = resource;
}

std::uint32_t CResourceManager::GetTotalCount() {
    // The two counts come from separate holds, so they are not one consistent snapshot.
    return GetActiveCount() + GetGarbageCount();
}

std::uint32_t CResourceManager::GetGarbageCount() {
    SectionGuard guard(garbageLock_);
    return static_cast<std::uint32_t>(garbage_.size());
}

std::uint32_t CResourceManager::GetActiveCount() {
    SectionGuard guard(nameLock_);
    return static_cast<std::uint32_t>(nameMap_.size());
}

std::uint32_t CResourceManager::GetTotalBytes() {
    return GetActiveBytes() + GetGarbageBytes();
}

std::uint32_t CResourceManager::GetGarbageBytes() {
    return garbageBytes_.load(std::memory_order_relaxed);
}

std::uint32_t CResourceManager::GetActiveBytes() {
    return activeBytes_.load(std::memory_order_relaxed);
}

bool CResourceManager::Remove(CResource* resource) {
    // Refuses any resource that someone besides the manager still holds.
    if (!resource || resource->GetRefCount() != 1)
        return false;
    {
        // A purge under way unloads and deletes it.
        SectionGuard guard(garbageLock_);
        if (garbageReleases_.IsReleasing(resource))
            return false;
    }
    if (CResourceGroupManager* registry = GroupRegistry())
        registry->RemoveResource(resource);
    {
        SectionGuard guard(nameLock_);
        auto it = nameMap_.find(resource->GetName());
        // The pointer is compared, so another resource of the same name is not erased. A collected
        // resource is absent from the map by design, so only a non-garbage miss is logged.
        if (it != nameMap_.end() && it->second == resource)
            nameMap_.erase(it);
        else if (!resource->IsInGarbage())
            LogTyped(LOG_ENGINE_INIT, "Released resource is not in the manager: %s",
                     resource->GetName().c_str());
    }
    {
        SectionGuard guard(handleLock_);
        auto it = handleMap_.find(resource->GetHandle());
        if (it != handleMap_.end() && it->second == resource)
            handleMap_.erase(it);
    }
    {
        SectionGuard guard(garbageLock_);
        // Removes the entry if the resource was waiting in the garbage list; otherwise nothing
        // changes.
        garbage_.remove(resource);
        garbageReleases_.NoteEdit();
    }
    // The list itself, read afresh at each step: a listener removed by one told before it is
    // not called.
    TellListeners(removeListeners_, resource);
    // A resource that came from the garbage list still carries kInGarbage, so its unload lowers
    // garbageBytes_, where its bytes were counted.
    resource->Unload();
    delete resource;
    return true;
}

bool CResourceManager::RemoveIfHeld(CResource* resource) {
    if (!resource)
        return false;
    {
        SectionGuard guard(nameLock_);
        const auto it = nameMap_.find(resource->GetName());
        // Only a resource the name map holds under its own name goes on to Remove; garbage entries
        // answer false.
        if (it == nameMap_.end() || it->second != resource)
            return false;
    }
    return Remove(resource);
}

void CResourceManager::WriteReport(const std::function<void(const char*)>& write, bool withType) {
    // snprintf truncates any line longer than the buffer instead of overrunning it.
    char line[kReportLineSize];
    // File reports start each line with the type name; the string and stream reports start with
    // the entry's index in its list.
    const auto entry = [&](std::uint32_t index, const CResource* resource) {
        if (withType)
            std::snprintf(line, sizeof line, "%s : Ref=%d, %u Byte, %s\n", typeName_.c_str(),
                          resource->GetRefCount(), resource->GetSizeField(),
                          resource->GetName().c_str());
        else
            std::snprintf(line, sizeof line, "%u : Ref=%d ,%u Byte, %s\n", index,
                          resource->GetRefCount(), resource->GetSizeField(),
                          resource->GetName().c_str());
        write(line);
    };
    const char* stars = "********************************************************************\n";
    write(stars);
    // These counts are taken apart from the walks below, so they may differ from the entries
    // listed if the lists change in between.
    std::snprintf(line, sizeof line, "Active : %u, Garbage : %u\n", GetActiveCount(),
                  GetGarbageCount());
    write(line);
    write("Active List : \n");
    std::uint32_t total = 0;
    {
        SectionGuard guard(nameLock_);
        std::uint32_t index = 0;
        for (auto& [name, resource] : nameMap_) {
            entry(index++, resource);
            total += resource->GetSizeField();
        }
    }
    // KB is truncated, so 2047 bytes show as 1 KB.
    std::snprintf(line, sizeof line, "Total Active Footprint : %u Byte,%u KB\n", total,
                  total / 1024);
    write(line);
    write("=======================================================================\n");
    write("Garbage List : \n");
    total = 0;
    {
        SectionGuard guard(garbageLock_);
        std::uint32_t index = 0;
        for (CResource* resource : garbage_) {
            entry(index++, resource);
            total += resource->GetSizeField();
        }
    }
    std::snprintf(line, sizeof line, "Total Garbage Footprint : %u Byte,%u KB\n", total,
                  total / 1024);
    write(line);
    write(stars);
}

void CResourceManager::DumpToFile(const char* path) {
    if (!path)
        return;
    // Append mode, so each dump is added after the previous ones.
    std::FILE* file = fopen_resolved(path, "a+");
    if (!file)
        return;
    WriteReport([file](const char* line) { std::fputs(line, file); }, true);
    std::fclose(file);
}

void CResourceManager::DumpToString(std::string& text) {
    WriteReport([&text](const char* line) { text += line; }, false);
}

void CResourceManager::DumpToStream(std::ostream& stream) {
    WriteReport([&stream](const char* line) { stream << line; }, false);
}

void CResourceManager::AddBytes(std::uint32_t bytes, bool garbage) {
    std::atomic<std::uint32_t>& counter = garbage ? garbageBytes_ : activeBytes_;
    counter.fetch_add(bytes, std::memory_order_relaxed);
}

void CResourceManager::Enumerate(IResVisitor* visitor) {
    if (!visitor)
        return;
    // A visitor is host code that may release, unload or collect while it is told: the walk
    // goes over the names and handles present at its start, each looked up again before its
    // visit, so that it never steps on an entry a visit removed and skips what has gone. The
    // visitor is given a copy of the name, which its own unload cannot take away.
    std::vector<std::string> active;
    {
        SectionGuard guard(nameLock_);
        active.reserve(nameMap_.size());
        // Copies of the keys, since a visit may erase the map entry they belong to.
        for (const auto& entry : nameMap_) active.push_back(entry.first);
    }
    for (const std::string& name : active) {
        std::int32_t refCount = 0;
        {
            SectionGuard guard(nameLock_);
            auto it = nameMap_.find(name);
            if (it == nameMap_.end())
                continue;
            // The count is read under the lock; the visitor gets only the copied name and this
            // number.
            refCount = it->second->GetRefCount();
        }
        const VisitorCallScope visiting;
        visitor->VisitActive(name.c_str(), refCount);
    }
    std::vector<std::uint32_t> garbage;
    {
        SectionGuard guard(garbageLock_);
        // Handles are gathered because garbage entries are not keyed by name.
        for (const CResource* resource : garbage_) garbage.push_back(resource->GetHandle());
    }
    for (std::uint32_t handle : garbage) {
        std::string name;
        std::int32_t refCount = 0;
        {
            SectionGuard guard(garbageLock_);
            // FindGarbageByHandle re-enters the garbage lock already held here.
            const CResource* resource = FindGarbageByHandle(handle);
            if (!resource)
                continue;
            name = resource->GetName();
            refCount = resource->GetRefCount();
        }
        const VisitorCallScope visiting;
        visitor->VisitGarbage(name.c_str(), refCount);
    }
}

std::uint32_t CResourceManager::AddCreateListener(ResourceListener listener) {
    // The listener lists are guarded by the name lock, the same one TellListeners passes when it
    // walks them.
    SectionGuard guard(nameLock_);
    return AddListenerSlot(createListeners_, listener);
}

void CResourceManager::RemoveCreateListener(std::uint32_t index) {
    SectionGuard guard(nameLock_);
    RemoveListenerSlot(createListeners_, index);
}

std::uint32_t CResourceManager::AddRemoveListener(ResourceListener listener) {
    SectionGuard guard(nameLock_);
    return AddListenerSlot(removeListeners_, listener);
}

void CResourceManager::RemoveRemoveListener(std::uint32_t index) {
    SectionGuard guard(nameLock_);
    RemoveListenerSlot(removeListeners_, index);
}

void CResourceManager::RemoveFromMaps(CResource* resource) {
    // The registry forgets the resource first. Each map is then cleared under its own lock, never
    // both at once, and the listeners are told only after both maps are updated.
    if (CResourceGroupManager* registry = GroupRegistry())
        registry->RemoveResource(resource);
    {
        SectionGuard guard(handleLock_);
        auto it = handleMap_.find(resource->GetHandle());
        // The pointer is compared, so an entry for a different resource under the same handle is
        // kept.
        if (it != handleMap_.end() && it->second == resource)
            handleMap_.erase(it);
    }
    {
        SectionGuard guard(nameLock_);
        auto it = nameMap_.find(resource->GetName());
        if (it != nameMap_.end() && it->second == resource)
            nameMap_.erase(it);
    }
    TellListeners(removeListeners_, resource);
}

void CResourceManager::Add(CResource* resource) {
    if (!resource)
        return;
    // For a resource made outside Create. A name already present is logged, and the resource then
    // stays out of both maps.
    List(resource);
    TellCreated(resource);
}

void CResourceManager::List(CResource* resource) {
    {
        SectionGuard nameGuard(nameLock_);
        // try_emplace keeps the existing entry. The handle is added only when the name was new.
        if (!nameMap_.try_emplace(resource->GetName(), resource).second) {
            LogTyped(LOG_ENGINE_INIT, "Add Resource To HashMap Failed! Res Name: %s",
                     resource->GetName().c_str());
        } else {
            SectionGuard handleGuard(handleLock_);
            if (!handleMap_.try_emplace(resource->GetHandle(), resource).second)
                LogTyped(LOG_ENGINE_INIT, "Add Resource Handle To HashMap Failed! Res Name: %s",
                         resource->GetName().c_str());
        }
        // The creator has not taken the resource yet: a listener that unloads what it is told
        // of would free it under Create. Held meanwhile, it is a resource in use, which Remove
        // refuses. Taken under the lock, before anyone else can find it and let go of it.
        resource->AddRef();
    }
}

void CResourceManager::TellCreated(CResource* resource) {
    {
        const CreationNotice notice;
        TellListeners(createListeners_, resource);
    }
    // Gives back the temporary reference from List, returning a new resource to the manager's
    // count of 1.
    resource->DecRef();
}

std::int32_t CResourceManager::GetUniqueNameIndex(std::string_view name) {
    // An empty name answers -1.
    if (name.empty())
        return -1;
    std::int32_t n = 0;
    while (GetByName(MakeIndexedName(name, n))) ++n;
    return n;
}

void CResourceManager::ForEachActive(
    const std::function<bool(const std::string&, CResource*)>& fn) {
    // The whole walk runs under the name lock; a callback answering false ends it early.
    SectionGuard guard(nameLock_);
    for (auto& [name, resource] : nameMap_) {
        if (!fn(name, resource))
            return;
    }
}

CResource* CResourceManager::AcquireByName(std::string_view name) {
    CResource* resource = GetByName(name);
    // The caller now owns one reference and gives it back through ReleaseShared.
    if (resource)
        resource->AddRef();
    return resource;
}

void CResourceManager::ReleaseShared(CResource*& field) {
    CResource* resource = field;
    // The field is cleared before the release, so it never points at a resource that Remove may
    // delete below.
    field = nullptr;
    if (!resource)
        return;
    // Only when the count drops to 1, the manager's own reference, is the resource removed. For
    // example, a count of 2 becomes 1 and the resource goes.
    if (resource->DecRef() != 1)
        return;
    // The resource's own manager is preferred over this one, since only it holds the resource in
    // its maps.
    CResourceManager* owner = resource->GetManager() ? resource->GetManager() : this;
    owner->OnLastSharedRelease(resource);
    owner->Remove(resource);
}

void CResourceManager::ReplaceShared(CResource*& field, std::string_view name) {
    ReleaseShared(field);
    // An empty name leaves the field null.
    if (!name.empty())
        field = AcquireByName(name);
}

void CResourceManager::OnLastSharedRelease(CResource*) {}

void CResourceManager::TellListeners(const std::vector<ResourceListener>& listeners,
                                     const CResource* resource) {
    // The thread id is read once and passed to each listener.
    const DWORD threadId = GetCurrentThreadId();
    TellListenerSlotsUnder(nameLock_, listeners, [&](ResourceListener listener) {
        // The name is passed as a C string, valid for as long as the resource lives.
        listener(resource->GetName().c_str(), threadId);
    });
}

}  // namespace Zel
