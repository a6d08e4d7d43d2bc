// The host tool's proxies over the resource managers, the object factories, the light wrappers
// and the host's own effect manager, as the global environment hands them out. Each forwards to
// one manager that lives as long as Globals and is not owned; the proxy is deleted by Release.
// Host thread.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Core/CObjectPool.h"
#include "Core/CResourceManager.h"
#include "Core/Factory.h"
#include "Core/IInsList_Impl.h"
#include "Core/IResList_Impl.h"
#include "Core/ListenerSlots.h"
#include "Core/RendererLife.h"
#include "Core/ScopedLock.h"
#include "Core/SectionGuard.h"
#include "Core/locksection.h"
#include "Core/threadmng.h"
#include "Entity/Scene/SceneManager.h"
#include "Entity/Texture/TextureManager.h"
#include "Host/HostMainLock.h"
#include "Interface/IEffFactoryProxy.h"
#include "Interface/IInsFactoryProxy.h"
#include "Interface/IResMngProxy.h"
#include "Interface/ISpecialEffectManager.h"

namespace Zel {

// The host's effect manager as IRender holds it now; null when none is set.
ZelI::ISpecialEffectManager* CurrentSpecialEffectManager();

// A copy of a list the host's effect manager owns, so the proxy's list stays valid whatever the
// manager does with its own.
std::unique_ptr<IResList_Impl> CopyResList(const ZelI::IResList* list);
std::unique_ptr<IInsList_Impl> CopyInsList(const ZelI::IInsList* list);

// Over one CResourceManager subclass.
template <class Manager>
class IResMngProxy_Impl : public ZelI::IResMngProxy, private RendererLife {
public:
    explicit IResMngProxy_Impl(Manager* manager) : manager_(manager) {}

    void Release() override { delete this; }
    void Enumerate(ZelI::IResVisitor* visitor) override {
        if (visitor && IsLive())
            manager_->Enumerate(visitor);
    }
    bool Contains(const void* resource) override {
        return IsLive() && manager_->Contains(static_cast<const CResource*>(resource));
    }
    bool Exists(const char* name) override {
        return name && IsLive() && manager_->ExistsByName(name);
    }
    ZelI::IResList* GetResList() override { return IsLive() ? manager_->GetActiveList() : nullptr; }
    ZelI::IResList* GetGarbageList() override {
        return IsLive() ? manager_->GetGarbageList() : nullptr;
    }
    std::uint32_t AddCreateListener(ResourceListener listener) override {
        return IsLive() ? manager_->AddCreateListener(listener) : kNoListenerSlot;
    }
    void RemoveCreateListener(std::uint32_t index) override {
        if (IsLive())
            manager_->RemoveCreateListener(index);
    }
    std::uint32_t AddRemoveListener(ResourceListener listener) override {
        return IsLive() ? manager_->AddRemoveListener(listener) : kNoListenerSlot;
    }
    void RemoveRemoveListener(std::uint32_t index) override {
        if (IsLive())
            manager_->RemoveRemoveListener(index);
    }
    // Only a resource nobody else holds can go; one still referenced stays (false). A loading
    // step may have just made the resource and not yet taken it: the removal waits for the step.
    bool Unload(const char* name) override {
        if (!name || !IsLive() || RefusedInsideCreation("IResMngProxy::Unload"))
            return false;
        ScopedLock lock(threadmng::kMainLock);
        CResource* resource = manager_->GetByName(name);
        return resource && manager_->Remove(resource);
    }

protected:
    ~IResMngProxy_Impl() override = default;

private:
    Manager* manager_;
};

// The texture manager's textures (targets = false) or its render targets (targets = true).
template <bool Targets>
class TextureMngProxyBase : public ZelI::IResMngProxy, private RendererLife {
public:
    explicit TextureMngProxyBase(TextureManager* manager) : manager_(manager) {}

    void Release() override { delete this; }
    void Enumerate(ZelI::IResVisitor* visitor) override {
        if (!visitor || !IsLive())
            return;
        if constexpr (Targets)
            manager_->EnumerateRenderTargets(visitor);
        else
            manager_->Enumerate(visitor);
    }
    bool Contains(const void* resource) override {
        if (!IsLive())
            return false;
        if constexpr (Targets)
            return manager_->ContainsRenderTarget(resource);
        else
            return manager_->Contains(static_cast<const TextureBase*>(resource));
    }
    bool Exists(const char* name) override {
        if (!name || !IsLive())
            return false;
        if constexpr (Targets)
            return manager_->FindRenderTargetByName(name) != nullptr;
        else
            return manager_->FindByName(name) != nullptr;
    }
    ZelI::IResList* GetResList() override {
        if (!IsLive())
            return nullptr;
        if constexpr (Targets)
            return manager_->GetRenderTargetResList();
        else
            return manager_->GetResList();
    }
    ZelI::IResList* GetGarbageList() override { return nullptr; }
    std::uint32_t AddCreateListener(ResourceListener listener) override {
        return IsLive() ? manager_->AddListener(kFirstList, listener) : kNoListenerSlot;
    }
    void RemoveCreateListener(std::uint32_t index) override {
        if (IsLive())
            manager_->RemoveListener(kFirstList, index);
    }
    std::uint32_t AddRemoveListener(ResourceListener listener) override {
        return IsLive() ? manager_->AddListener(kFirstList + 1, listener) : kNoListenerSlot;
    }
    void RemoveRemoveListener(std::uint32_t index) override {
        if (IsLive())
            manager_->RemoveListener(kFirstList + 1, index);
    }
    bool Unload(const char* name) override {
        if constexpr (Targets) {
            (void)name;
            return false;
        } else {
            if (!IsLive() || RefusedInsideCreation("IResMngProxy::Unload"))
                return false;
            ScopedLock lock(threadmng::kMainLock);
            TextureBase* texture = name ? manager_->FindByName(name) : nullptr;
            return texture && manager_->UnloadTexture(texture);
        }
    }

protected:
    ~TextureMngProxyBase() override = default;

private:
    // The texture manager's listener lists 1 and 2 serve textures, 3 and 4 render targets.
    static constexpr int kFirstList = Targets ? 3 : 1;
    TextureManager* manager_;
};

template <>
class IResMngProxy_Impl<TextureManager> : public TextureMngProxyBase<false> {
public:
    using TextureMngProxyBase<false>::TextureMngProxyBase;
};

template <class Manager>
class IRenderTargetMngProxy_Impl;

template <>
class IRenderTargetMngProxy_Impl<TextureManager> : public TextureMngProxyBase<true> {
public:
    using TextureMngProxyBase<true>::TextureMngProxyBase;
};

// A listener added while the host has set no effect manager is stored nowhere: it answers the
// index of no registration (logged), and that index is never passed on to a manager set later,
// whose own listener it could name.
inline std::uint32_t NoEffectManagerSlot() {
    LogWarning("No effect manager is set: the listener was not registered");
    return kNoListenerSlot;
}
inline ZelI::ISpecialEffectManager* EffectManagerForSlot(std::uint32_t index) {
    return index == kNoListenerSlot ? nullptr : CurrentSpecialEffectManager();
}

// The listener indices an effect proxy answered, each with the manager that gave it: an index
// names a slot of that manager's list only, so its removal never reaches a manager the host set
// afterwards, whose own listener the index could name. A manager is known by the address the host
// gave: one set again, after another or none, takes the removals of the listeners it was given,
// so that none of them is told anything after the host took it off. The host's thread, and host
// code the library calls on the loading thread (the effect manager's loads, a listener told
// during a step), may both add and remove: the record is changed under its own lock.
class IssuedEffectSlots {
public:
    std::uint32_t Note(const void* manager, int list, std::uint32_t index) {
        if (index != kNoListenerSlot) {
            SectionGuard guard(lock_);
            issued_.push_back({manager, list, index});
        }
        return index;
    }
    // The current manager, to remove the slot from; null (logged) when this proxy answered the
    // index for another manager only.
    ZelI::ISpecialEffectManager* ManagerFor(int list, std::uint32_t index) {
        ZelI::ISpecialEffectManager* manager = EffectManagerForSlot(index);
        if (!manager)
            return nullptr;
        SectionGuard guard(lock_);
        bool elsewhere = false;
        for (auto it = issued_.begin(); it != issued_.end(); ++it) {
            if (it->list != list || it->index != index)
                continue;
            if (it->manager == manager) {
                issued_.erase(it);
                return manager;
            }
            elsewhere = true;
        }
        if (elsewhere) {
            LogWarning("The listener was added to an effect manager the host has replaced since: "
                       "nothing removed");
            return nullptr;
        }
        return manager;
    }

private:
    struct Slot {
        const void* manager;
        int list;
        std::uint32_t index;
    };
    locksection lock_;
    std::vector<Slot> issued_;
};

// Over the host's effect manager, read from IRender at every call: answers nothing while no
// manager is set, and never reaches one the host has replaced.
template <class Manager>
class IEffMngProxy_Impl : public ZelI::IResMngProxy {
public:
    IEffMngProxy_Impl() = default;

    void Release() override { delete this; }
    void Enumerate(ZelI::IResVisitor*) override {}
    bool Contains(const void* resource) override {
        Manager* manager = CurrentSpecialEffectManager();
        return manager && manager->ContainsEffect(resource);
    }
    bool Exists(const char* name) override {
        Manager* manager = CurrentSpecialEffectManager();
        return manager && name && manager->HasEffect(name);
    }
    ZelI::IResList* GetResList() override {
        Manager* manager = CurrentSpecialEffectManager();
        if (!manager) {
            list_.reset();
            return nullptr;
        }
        list_ = CopyResList(manager->GetEffectResList());
        return list_.get();
    }
    ZelI::IResList* GetGarbageList() override { return nullptr; }
    std::uint32_t AddCreateListener(ResourceListener listener) override {
        Manager* manager = CurrentSpecialEffectManager();
        return manager ? issued_.Note(manager, kCreated,
                                      manager->AddCreateListener(AsEffectListener(listener)))
                       : NoEffectManagerSlot();
    }
    void RemoveCreateListener(std::uint32_t index) override {
        if (Manager* manager = issued_.ManagerFor(kCreated, index))
            manager->RemoveCreateListener(index);
    }
    std::uint32_t AddRemoveListener(ResourceListener listener) override {
        Manager* manager = CurrentSpecialEffectManager();
        return manager ? issued_.Note(manager, kReleased,
                                      manager->AddReleaseListener(AsEffectListener(listener)))
                       : NoEffectManagerSlot();
    }
    void RemoveRemoveListener(std::uint32_t index) override {
        if (Manager* manager = issued_.ManagerFor(kReleased, index))
            manager->RemoveReleaseListener(index);
    }
    bool Unload(const char*) override { return false; }

private:
    using EffectListener = void (*)(void*, std::uint32_t);
    // The host's manager calls its listeners with the effect; the host registered them through
    // this proxy knowing so, whatever the interface's common listener type says.
    static EffectListener AsEffectListener(ResourceListener listener) {
        return reinterpret_cast<EffectListener>(listener);
    }

protected:
    ~IEffMngProxy_Impl() override = default;

private:
    enum : int { kCreated, kReleased };
    std::unique_ptr<IResList_Impl> list_;
    IssuedEffectSlots issued_;
};

template <class Manager>
class IEffFactoryProxy_Impl : public ZelI::IEffFactoryProxy {
public:
    IEffFactoryProxy_Impl() = default;

    void Release() override { delete this; }
    bool IsInUse(const void* instance) override {
        Manager* manager = CurrentSpecialEffectManager();
        return manager && manager->IsInstanceInUse(instance);
    }
    ZelI::IInsList* GetInUseList() override { return Refill(true, inUse_); }
    ZelI::IInsList* GetFreeList() override { return Refill(false, free_); }
    void Enumerate(ZelI::IResVisitor* visitor) override {
        Manager* manager = CurrentSpecialEffectManager();
        if (manager && visitor)
            manager->EnumerateEffects(visitor);
    }
    std::uint32_t AddListener(std::int32_t list, InstanceListener listener) override {
        Manager* manager = CurrentSpecialEffectManager();
        return manager ? issued_.Note(manager, list, manager->AddInstanceListener(list, listener))
                       : NoEffectManagerSlot();
    }
    void RemoveListener(std::int32_t list, std::uint32_t index) override {
        if (Manager* manager = issued_.ManagerFor(list, index))
            manager->RemoveInstanceListener(list, index);
    }
    std::uint32_t AddDestroyListener(InstanceListener listener) override {
        Manager* manager = CurrentSpecialEffectManager();
        return manager ? issued_.Note(manager, kDestroyed, manager->AddDestroyListener(listener))
                       : NoEffectManagerSlot();
    }
    void RemoveDestroyListener(std::uint32_t index) override {
        if (Manager* manager = issued_.ManagerFor(kDestroyed, index))
            manager->RemoveDestroyListener(index);
    }
    std::uint32_t CollectUnused() override {
        Manager* manager = CurrentSpecialEffectManager();
        return manager ? manager->CollectUnusedInstances() : 0;
    }

protected:
    ~IEffFactoryProxy_Impl() override = default;

private:
    ZelI::IInsList* Refill(bool inUse, std::unique_ptr<IInsList_Impl>& slot) {
        Manager* manager = CurrentSpecialEffectManager();
        slot = manager ? CopyInsList(manager->GetInstanceList(inUse)) : nullptr;
        return slot.get();
    }
    // The destroy list's key among the numbered lists of hand-outs and returns.
    static constexpr int kDestroyed = std::numeric_limits<int>::min();
    std::unique_ptr<IInsList_Impl> inUse_;
    std::unique_ptr<IInsList_Impl> free_;
    IssuedEffectSlots issued_;
};

// Over a pool behind a lock: the pool is only touched with the lock held, so a loading task that
// acquires or releases at the same moment cannot change the lists under the proxy. A pool that
// goes with the renderer (followsRenderer) is reached no more once it went: the proxy then
// answers as over an empty pool.
template <class T>
class PoolProxyBase : public ZelI::IInsFactoryProxy {
public:
    PoolProxyBase(CObjectPool<T>& pool, locksection& lock, bool followsRenderer = false)
        : pool_(pool), lock_(lock), followsRenderer_(followsRenderer) {}

    void Release() override { delete this; }
    bool IsInUse(const void* instance) override {
        if (!IsLive())
            return false;
        SectionGuard guard(lock_);
        return pool_.IsInUse(static_cast<const T*>(instance));
    }
    ZelI::IInsList* GetInUseList() override {
        if (!IsLive())
            return &gone_;
        SectionGuard guard(lock_);
        return pool_.GetInUseList();
    }
    ZelI::IInsList* GetFreeList() override {
        if (!IsLive())
            return &gone_;
        SectionGuard guard(lock_);
        return pool_.GetFreeList();
    }
    std::uint32_t AddAcquireListener(InstanceListener listener) override {
        return Add(POOL_LISTENER_ACQUIRE, listener);
    }
    void RemoveAcquireListener(std::uint32_t index) override {
        Remove(POOL_LISTENER_ACQUIRE, index);
    }
    std::uint32_t AddReleaseListener(InstanceListener listener) override {
        return Add(POOL_LISTENER_RELEASE, listener);
    }
    void RemoveReleaseListener(std::uint32_t index) override {
        Remove(POOL_LISTENER_RELEASE, index);
    }
    std::uint32_t AddDestroyListener(InstanceListener listener) override {
        return Add(POOL_LISTENER_DESTROY, listener);
    }
    void RemoveDestroyListener(std::uint32_t index) override {
        Remove(POOL_LISTENER_DESTROY, index);
    }

protected:
    ~PoolProxyBase() override = default;

private:
    bool IsLive() const { return !followsRenderer_ || life_.IsLive(); }
    std::uint32_t Add(PoolListenerKind kind, InstanceListener listener) {
        if (!IsLive())
            return kNoListenerSlot;
        SectionGuard guard(lock_);
        return pool_.AddListener(kind, listener);
    }
    void Remove(PoolListenerKind kind, std::uint32_t index) {
        if (!IsLive())
            return;
        SectionGuard guard(lock_);
        pool_.RemoveListener(kind, index);
    }
    CObjectPool<T>& pool_;
    locksection& lock_;
    const bool followsRenderer_;
    RendererLife life_;
    IInsList_Impl gone_;  // the empty list answered once the pool went
};

// Over one Globals factory, which goes with the renderer.
template <class FactoryType>
class IInsFactoryProxy_Impl;

template <class T>
class IInsFactoryProxy_Impl<Factory<T>> : public PoolProxyBase<T> {
public:
    explicit IInsFactoryProxy_Impl(Factory<T>* factory)
        : PoolProxyBase<T>(factory->GetPool(), factory->GetLock(), true) {}
};

// The scene manager's own registry of cameras and lights: no free list, and its second listener
// list stands where the pools keep their destroy listeners.
template <>
class IInsFactoryProxy_Impl<SceneManager> : public ZelI::IInsFactoryProxy, private RendererLife {
public:
    explicit IInsFactoryProxy_Impl(SceneManager* scene) : scene_(scene) {}

    void Release() override { delete this; }
    bool IsInUse(const void* instance) override { return IsLive() && scene_->Contains(instance); }
    ZelI::IInsList* GetInUseList() override { return IsLive() ? scene_->GetInsList() : &gone_; }
    ZelI::IInsList* GetFreeList() override { return nullptr; }
    std::uint32_t AddAcquireListener(InstanceListener listener) override {
        return IsLive() ? scene_->AddListener(listener) : kNoSlot;
    }
    void RemoveAcquireListener(std::uint32_t index) override {
        if (IsLive())
            scene_->RemoveListener(index);
    }
    std::uint32_t AddReleaseListener(InstanceListener) override { return kNoSlot; }
    void RemoveReleaseListener(std::uint32_t) override {}
    std::uint32_t AddDestroyListener(InstanceListener listener) override {
        return IsLive() ? scene_->AddListener2(listener) : kNoSlot;
    }
    void RemoveDestroyListener(std::uint32_t index) override {
        if (IsLive())
            scene_->RemoveListener2(index);
    }

    static constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;

protected:
    ~IInsFactoryProxy_Impl() override = default;

private:
    SceneManager* scene_;
    IInsList_Impl gone_;  // the empty list answered once the scene went
};

}  // namespace Zel
