// The wrapper side of the host interface. Every wrapper class (name ending in "ImplRC") derives
// from its host interface IX, from RecycledObject and from RCInterfaceImpl<X>, where X is the
// implementation class it binds. Wrappers live in one pool per wrapper class (WrapperPool<W>,
// filled when the library is loaded, never shrunk before unload), are bound to an object by the
// object's RCInterfaceCarrier and go back to their pool when the host releases them or when the
// object goes away.
//
// The implementation pointer a wrapper shows through IObject::SetImpl and IObject::GetImpl is
// the object's carrier (RCInterfaceCarrier<IX>*); UnwrapInterface (RCInterfaceCarrier.h) turns an
// interface argument back into an object of a wanted class, null when it is of another kind or
// not bound.
//
// Threads: binding and release run on the host's thread or in tasks under the main lock; each
// pool takes its own lock around its list operations.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "Core/CObjectPool.h"
#include "Core/QueueMode.h"
#include "Core/RCInterfaceCarrier.h"
#include "Core/RecycledObject.h"
#include "Core/ScopedLock.h"
#include "Core/locksection.h"
#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Interface/IObject.h"

namespace Zel {

// The pool of one wrapper class and its lock. Capacity 4 at first, growing by half.
template <class W>
class WrapperPool {
public:
    static WrapperPool& Get() {
        static WrapperPool pool;
        return pool;
    }

    // A free wrapper (unbound); null only when memory runs out.
    W* Acquire() {
        lock_.Enter();
        W* wrapper = pool_.Acquire();
        lock_.Leave();
        return wrapper;
    }
    // Back to the free list; a wrapper that is not in use here is ignored.
    void Release(W* wrapper) {
        lock_.Enter();
        pool_.Release(wrapper);
        lock_.Leave();
    }
    // The pool itself, for the light proxy's listing and for tests; hold Lock() around its use.
    CObjectPool<W>& Objects() { return pool_; }
    locksection& Lock() { return lock_; }

private:
    // The acquire listeners are host code, which may wait for another host thread that releases
    // a wrapper of this kind or reads the pool's lists: the pool lets its lock go while they run,
    // as the factories do.
    WrapperPool() { pool_.SetOwnerLock(&lock_); }

    locksection lock_;
    CObjectPool<W> pool_{4, 1.5f, -1};
};

template <class X>
class RCInterfaceImpl : public RCBinding {
public:
    RCInterfaceImpl() = default;
    // A wrapper deleted while bound (only at unload) clears its object's back-pointer.
    virtual ~RCInterfaceImpl() {
        if (impl_)
            Carrier(impl_)->SetBoundInterface(nullptr, nullptr);
    }
    RCInterfaceImpl(const RCInterfaceImpl&) = delete;
    RCInterfaceImpl& operator=(const RCInterfaceImpl&) = delete;

    // Direct mode: Detach. Queued mode: a release task on loading thread 0, run at once; its
    // result is the answer (-1 when the task did not run to its end: it is cancelled and the
    // wrapper stays bound). A release made under the main lock (inside a task step on loading
    // thread 0, or a host call that holds it) detaches directly: the worker needs that lock to
    // run the task, so waiting for it there would never end. So does one the worker cannot run
    // now (stopped, or the caller inside its pump), logged. A wrapper whose object went without
    // it (its owner released or recycled it) is the caller's until now: it goes back to its
    // pool. A free wrapper stays as it is.
    //
    // A wrapper handed out more than once (HandOutInterface) is left as it is by each release
    // but the last of its holders', in either mode: the others still hold it.
    virtual int Release() {
        if (DropHandOut())
            return 0;
        if (!impl_) {
            Recycle();
            return 0;
        }
        if (!IsQueueMode() || threadmng::GetInstance()->CallerHoldsMainLock() ||
            !SyncLoadingThread("IObject::Release")) {
            // A release gives the object back and collects what it held: not while a worker
            // step is loading (steps hold the main lock).
            ScopedLock guard(threadmng::kMainLock);
            Detach();
            return 0;
        }
        return RunReleaseTask();
    }

    // Unbinds and recycles: clears the object's back-pointer, forgets the object, runs the kind's
    // own step on it, returns to the pool. A wrapper left without its object only returns to the
    // pool. The object is forgotten before its step: the step gives the object back, and the
    // listeners told of what goes back with it may call the host, whose calls through this
    // wrapper must reach nothing.
    void Detach() override {
        X* impl = impl_;
        if (!impl) {
            Recycle();
            return;
        }
        Carrier(impl)->SetBoundInterface(nullptr, nullptr);
        impl_ = nullptr;
        DetachStep(impl);
        Recycle();
    }
    // Returns the wrapper to its own class's pool.
    virtual void Recycle() = 0;
    void CountHandOut() override { ++handOuts_; }
    bool DropHandOut() override {
        if (handOuts_ > 1) {
            --handOuts_;
            return true;
        }
        handOuts_ = 0;
        return false;
    }
    // Forgets the object and nothing else (the wrapper stays in use).
    virtual void ClearImpl() { impl_ = nullptr; }

    // Stores the object only; the object's back-pointer is the carrier's business.
    void SetImplObject(X* impl) {
        impl_ = impl;
        handOuts_ = 0;
    }
    X* GetImplObject() const { return impl_; }

    // The holder of the wrapper keeps it, unbound, until it releases it: handing it to the next
    // object from the pool would let the holder's later calls (and its release) reach that one.
    void OnOwnerGone() override { impl_ = nullptr; }
    void ReturnUnhanded() override {
        if (!impl_)
            return;
        impl_ = nullptr;
        handOuts_ = 0;
        Recycle();
    }

protected:
    // What the kind does to its object after the back-pointer is cleared (nothing by default).
    virtual void DetachStep(X* /*impl*/) {}
    // The interface pointer the release task is given: this wrapper as the host holds it.
    virtual ZelI::IObject* AsInterface() = 0;

    static CarrierOf<X>* Carrier(X* impl) { return impl; }

private:
    // Only when SyncLoadingThread has answered the worker.
    int RunReleaseTask() {
        threadio* worker = threadmng::GetInstance()->GetThread(0);
        void* wrapper = AsInterface();
        const std::uint32_t id = QueueReleaseTask(&wrapper);
        if (!worker || id == 0 || id == 0xFFFFFFFFu)
            return threadio::kRefused;
        return RunOwnTask(*worker, id);
    }

    X* impl_ = nullptr;  // the bound object; not owned
    // Holders outside the library that were handed the wrapper through HandOutInterface.
    std::uint32_t handOuts_ = 0;
};

// The four IObject operations of a wrapper class over RCInterfaceImpl<X>, with IX the host
// interface and W the concrete wrapper class (for its pool).
template <class IX, class X, class W>
class IObjectImplRC : public IX, public RecycledObject, public RCInterfaceImpl<X> {
public:
    using Impl = RCInterfaceImpl<X>;

    int Release() override { return Impl::Release(); }
    bool IsValid() override { return Impl::GetImplObject() != nullptr; }
    // impl is an RCInterfaceCarrier<...>* of the object (as GetImpl answers); another kind of
    // object, or null, leaves the wrapper unbound.
    void SetImpl(void* impl) override {
        auto* carrier = static_cast<CarrierOf<X>*>(impl);
        Impl::SetImplObject(carrier ? dynamic_cast<X*>(carrier) : nullptr);
    }
    void* GetImpl() override {
        X* impl = Impl::GetImplObject();
        return impl ? static_cast<CarrierOf<X>*>(impl) : nullptr;
    }
    void Recycle() override { WrapperPool<W>::Get().Release(static_cast<W*>(this)); }
    // Wrappers carry nothing to reset: binding sets everything they hold.
    void Reset() override {}

    // Binds a wrapper of class W from its pool to object and records it in the object's carrier;
    // null when the pool cannot give one.
    static W* Bind(X* object) {
        W* wrapper = WrapperPool<W>::Get().Acquire();
        if (!wrapper)
            return nullptr;
        CarrierOf<X>* carrier = object;
        carrier->SetBoundInterface(wrapper, wrapper);
        wrapper->SetImpl(carrier);
        return wrapper;
    }

protected:
    ZelI::IObject* AsInterface() override { return this; }
    X* Bound() const { return Impl::GetImplObject(); }
};

}  // namespace Zel
