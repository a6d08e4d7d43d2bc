// The implementation side of the host's interface wrappers. An object that the library hands to
// the host derives from RCInterfaceCarrier<IX>: it keeps a back-pointer to the one wrapper bound
// to it, so that the host always meets the same object as the same wrapper while it is bound.
// The wrapper classes themselves (and their pools) belong to the host interface above this
// layer; they install a binder per interface that picks the wrapper class for an object's kind.
//
// A wrapper handed out again through HandOutInterface counts its holders and is unbound only at
// the last one's release.
//
// An owner that destroys or recycles a carrier while a wrapper is still bound calls
// DetachInterface (the destructor does it too): the wrapper is unbound, so that the host's later
// calls through it reach no object, and stays the host's until the host releases it; only then
// does it go back to its pool, so no later object is ever reached through it. An owner that
// bound a wrapper the host never got (a cancelled load) gives it back with RecycleInterface.
//
// Threads: the back-pointer is read and written without a lock; callers are the host's thread
// and tasks running under the thread manager's main lock.
#pragma once

#include <string>
#include <type_traits>
#include <utility>

#include "Core/ErrorReport.h"
#include "Interface/IObject.h"

namespace Zel {

// What a bound wrapper offers the library beyond its host interface.
class RCBinding {
public:
    // The object is going away: forget it (without the wrapper's own release step). The wrapper
    // stays with whoever holds it, unbound, and goes back to its pool at that holder's release.
    virtual void OnOwnerGone() = 0;
    // The object is going away and nobody outside the library ever got its wrapper: forget the
    // object and return to the pool at once.
    virtual void ReturnUnhanded() = 0;
    // The host's release carried out: unbind with the kind's own release step and return to
    // the pool (the release task runs it). A wrapper left without its object only returns to
    // the pool; a free one stays as it is.
    virtual void Detach() = 0;
    // One more caller outside the library was handed the wrapper (HandOutInterface). A binding
    // that counts no holders ignores it.
    virtual void CountHandOut() {}
    // One holder's release: true while other callers it was handed to still hold it (the
    // wrapper then stays as it is), false when this release is the last one.
    virtual bool DropHandOut() { return false; }

protected:
    ~RCBinding() = default;
};

template <class IX>
class RCInterfaceCarrier {
public:
    // Binds a wrapper to the carrier and answers it; null when the carrier's kind has no
    // wrapper (or no binder is installed).
    using Binder = IX* (*)(RCInterfaceCarrier<IX>* carrier);

    RCInterfaceCarrier() = default;
    virtual ~RCInterfaceCarrier() { DetachInterface(); }
    RCInterfaceCarrier(const RCInterfaceCarrier&) = delete;
    RCInterfaceCarrier& operator=(const RCInterfaceCarrier&) = delete;

    // The wrapper of this object, binding one on the first request. Not owned by the caller: it
    // gives it back through IObject::Release.
    virtual IX* GetInterface() {
        if (interface_)
            return interface_;
        return binder_ ? binder_(this) : nullptr;
    }

    // The wrapper handed to a caller outside the library that reached this object through
    // another one (a channel, a bone, a material): each such call is a hand-out of its own, and
    // the wrapper stays bound until every caller it was handed to has released it.
    IX* HandOutInterface() {
        IX* wrapper = GetInterface();
        if (wrapper && binding_ && interface_ == wrapper)
            binding_->CountHandOut();
        return wrapper;
    }

    // The bound wrapper, null while none is bound.
    IX* GetBoundInterface() const { return interface_; }
    // Called by the wrapper side only: records (or, with nulls, forgets) the bound wrapper.
    void SetBoundInterface(IX* wrapper, RCBinding* binding) {
        const bool wasBound = interface_ != nullptr;
        interface_ = wrapper;
        binding_ = binding;
        if (wasBound != (wrapper != nullptr))
            OnBindingChanged(wrapper != nullptr);
    }
    // Unbinds the bound wrapper, if any; it goes back to its pool at its holder's release.
    void DetachInterface() {
        if (RCBinding* binding = ForgetBinding())
            binding->OnOwnerGone();
    }
    // Unbinds the bound wrapper, if any, and returns it to its pool at once: only for a wrapper
    // no caller outside the library was given.
    void RecycleInterface() {
        if (RCBinding* binding = ForgetBinding())
            binding->ReturnUnhanded();
    }

    // Debug builds: an object that goes back to its pool must have no wrapper bound any more,
    // or the host could reach the object's next user through the old wrapper. Reports through
    // the assertion reporter; release builds check nothing.
    void CheckUnbound([[maybe_unused]] const char* sourceFile, [[maybe_unused]] int line,
                      [[maybe_unused]] const char* function) const {
#ifndef NDEBUG
        if (!interface_)
            return;
        std::string message;
        std::string location;
        FormatAssertMessage(message, location, sourceFile, line, function, "%s",
                            "interface wrapper still bound at reset");
        ReportAssert(message, location);
#endif
    }

    // Installs the binder of this interface (null removes it). Library load.
    static void SetBinder(Binder binder) {
        binder_ = binder;
    }

protected:
    // A wrapper was bound (true) or unbound (false). A carrier that must hear of it from its own
    // destructor calls DetachInterface there: the base destructor reaches only this one.
    virtual void OnBindingChanged(bool /*bound*/) {}

private:
    RCBinding* ForgetBinding() {
        RCBinding* binding = binding_;
        const bool wasBound = interface_ != nullptr;
        interface_ = nullptr;
        binding_ = nullptr;
        if (wasBound)
            OnBindingChanged(false);
        return binding;
    }

    IX* interface_ = nullptr;       // the bound wrapper, not owned
    RCBinding* binding_ = nullptr;  // the same wrapper's library-side face
    static inline Binder binder_ = nullptr;
};

// The carrier base of an implementation class X (deduced; X has exactly one).
template <class IX>
IX* CarrierInterfaceOf(RCInterfaceCarrier<IX>*);
template <class X>
using CarrierInterface = std::remove_pointer_t<decltype(CarrierInterfaceOf(std::declval<X*>()))>;
template <class X>
using CarrierOf = RCInterfaceCarrier<CarrierInterface<X>>;

// The object behind an interface argument when it is a T; null for null, unbound or another
// kind.
template <class T, class IX = CarrierInterface<T>>
T* UnwrapInterface(ZelI::IObject* object) {
    if (!object)
        return nullptr;
    auto* carrier = static_cast<RCInterfaceCarrier<IX>*>(object->GetImpl());
    return carrier ? dynamic_cast<T*>(carrier) : nullptr;
}

}  // namespace Zel
