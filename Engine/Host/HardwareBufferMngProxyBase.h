// What the host's two hardware-buffer proxies share: each forwards to one buffer kind of the
// hardware buffer manager (its contains check, its resource list and its creation and release
// listener lists). Buffer is HardwareVertexBuffer or HardwareIndexBuffer; the manager type must
// offer Contains/BuildResourceList/AddListener/RemoveListener for it as HardwareBufferManager
// does. The manager is not owned; it lives as long as Globals, and once the renderer it was made
// under is deleted the proxy reaches it no more (empty answers).
// Host thread; every call but Release waits for a loading step.
#pragma once

#include <cstdint>

#include "Core/IResList_Impl.h"
#include "Core/ListenerSlots.h"
#include "Core/RendererLife.h"
#include "Core/ScopedLock.h"
#include "Core/threadmng.h"
#include "Interface/IHardWareResMngProxy.h"

namespace Zel {

template <class Manager, class Buffer>
class HardwareBufferMngProxyBase : public ZelI::IHardWareResMngProxy, private RendererLife {
public:
    HardwareBufferMngProxyBase(const HardwareBufferMngProxyBase&) = delete;
    HardwareBufferMngProxyBase& operator=(const HardwareBufferMngProxyBase&) = delete;

    Manager* GetManager() const { return manager_; }

    void Release() override { delete this; }
    // The manager's lists and listener slots have no lock of their own: a loading step (a
    // queued release's collection) frees buffers and tells the listeners under the main lock,
    // so each call that reads or changes them waits for the step.
    bool Contains(const void* buffer) override {
        if (!IsLive())
            return false;
        ScopedLock lock(threadmng::kMainLock);
        return manager_->Contains(static_cast<const Buffer*>(buffer));
    }
    ZelI::IResList* GetResList() override {
        if (!IsLive())
            return nullptr;
        ScopedLock lock(threadmng::kMainLock);
        return manager_->template BuildResourceList<Buffer>();
    }
    std::uint32_t AddCreateListener(BufferListener listener) override {
        if (!IsLive())
            return kNoListenerSlot;
        ScopedLock lock(threadmng::kMainLock);
        return manager_->AddListener(Manager::template kCreated<Buffer>, listener);
    }
    void RemoveCreateListener(std::uint32_t index) override {
        if (!IsLive())
            return;
        ScopedLock lock(threadmng::kMainLock);
        manager_->RemoveListener(Manager::template kCreated<Buffer>, index);
    }
    std::uint32_t AddReleaseListener(BufferListener listener) override {
        if (!IsLive())
            return kNoListenerSlot;
        ScopedLock lock(threadmng::kMainLock);
        return manager_->AddListener(Manager::template kReleased<Buffer>, listener);
    }
    void RemoveReleaseListener(std::uint32_t index) override {
        if (!IsLive())
            return;
        ScopedLock lock(threadmng::kMainLock);
        manager_->RemoveListener(Manager::template kReleased<Buffer>, index);
    }

protected:
    explicit HardwareBufferMngProxyBase(Manager* manager) : manager_(manager) {}
    ~HardwareBufferMngProxyBase() override = default;

private:
    Manager* manager_;
};

}  // namespace Zel
