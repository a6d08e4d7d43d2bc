// The host's record of a sequence: the wrappers it holds, the slots its queued creations write,
// and how an object it gives back is forgotten.
#pragma once

#include "fuzz/hostseq/Sequence.h"

namespace ZelHostFuzz {

// The live object of the kinds that the byte names, counting from the newest; null when none.
inline auto Sequence::Pick(std::uint32_t kinds, std::uint8_t which) -> Entry* {
    std::vector<Entry*> matching;
    for (auto it = live_.rbegin(); it != live_.rend(); ++it)
        if (it->kind & kinds)
            matching.push_back(&*it);
    return matching.empty() ? nullptr : matching[which % matching.size()];
}

inline std::string Sequence::Name(const Entry* e) const {
    return e ? std::string(KindName(e->kind)) + "#" + std::to_string(e->id) : "null";
}

inline bool Sequence::Full() const {
    return live_.size() >= kMaxObjects;
}

inline auto Sequence::Keep(std::uint32_t kind, void* object, const char* call, int owner)
    -> Entry* {
    if (!object) {
        Trace("%s -> null", call);
        return nullptr;
    }
    // The library may hand back a wrapper the sequence already holds (a pooled wrapper it
    // reuses): one entry each, so that it is given back once. A wrapper the library unbound
    // stays the host's until it releases it, and a channel belongs to one model.
    for (Entry& e : live_)
        if (e.object == object) {
            Trace("%s -> %s again", call, Name(&e).c_str());
            if (!e.bound)
                Fail("%s handed out %s, which the host holds unbound", call, Name(&e).c_str());
            if (e.kind == kChannel && owner && e.owner != owner)
                Fail("%s handed out %s of another model", call, Name(&e).c_str());
            return &e;
        }
    live_.push_back(Entry{kind, nextId_++, object});
    live_.back().owner = owner;
    Trace("%s = %s", Name(&live_.back()).c_str(), call);
    return &live_.back();
}

// Forgets a wrapper the host gave back. What it handed out is unbound once it goes (at once
// unless the release is queued); what hangs under it may go with it.
inline void Sequence::Drop(const Entry* e, bool queued) {
    const int id = e->id;
    if (e->levelSlot && !queued && e->levelSlot->value == Untouched())
        e->levelSlot->watched = true;
    live_.erase(live_.begin() + (e - live_.data()));
    OwnerGone(id, queued);
}

inline void Sequence::OwnerGone(int id, bool queued) {
    for (Entry& other : live_) {
        if (other.owner == id) {
            other.bound = false;
            other.checked = other.checked && !queued;
        }
        if (other.parent == id) {
            other.checked = false;
            OwnerGone(other.id, true);
        }
    }
}

// The results that queued creations wrote into their slots join the tables, read once the
// task reports it has ended, as a host polls: before that the worker may be writing the slot.
inline void Sequence::AdoptFilledSlots(bool all) {
    for (Slot& slot : slots_) {
        if (slot.adopted)
            continue;
        const int state = TaskState(slot.task);
        if (state != 0 && state != 9 && state <= 10) {
            if (all)
                Trace("task %u not ended (state %d)", slot.task, state);
            continue;
        }
        // The object is the host's whether or not its table has room: one filled while the
        // table is full waits in its slot until there is room, or until the host's end.
        if (slot.value && Full() && !all)
            continue;
        slot.adopted = true;
        if (!slot.value)
            continue;
        char call[64];
        std::snprintf(call, sizeof(call), "slot of task %u", slot.task);
        Entry* e = Keep(slot.kind, slot.value, call);
        if (e && slot.epoch != epoch_)
            e->checked = false;
    }
}

inline auto Sequence::NewSlot(std::uint32_t kind) -> Slot* {
    slots_.emplace_back();
    slots_.back().kind = kind;
    slots_.back().epoch = epoch_;
    return &slots_.back();
}

// A queued creation's task: its slot is watched from now on (none was queued for 0).
inline void Sequence::Queued(Slot* slot, std::uint32_t task, const char* what) {
    slot->task = task;
    slot->adopted = task == 0;
    Queued(task, what);
}

inline void Sequence::Queued(std::uint32_t task, const char* what) {
    if (task) {
        tasks_.push_back(task);
        newestQueued_.store(task);
    }
    Trace("task %u = %s", task, what);
}

// The scene object of an entry whose kind is one; null for the other kinds.
inline ZelI::IMoveObject* Sequence::AsMoveObject(const Entry* e) {
    if (!e)
        return nullptr;
    switch (e->kind) {
        case kModel:
        case kSkeletal:
        case kSky:
            return static_cast<ZelI::IModel*>(e->object);
        case kActor:
        case kNewActor:
            return static_cast<ZelI::IActor*>(e->object);
        case kLevel:
            return static_cast<ZelI::ILevel*>(e->object);
        case kBillboard:
            return static_cast<ZelI::IBillboard*>(e->object);
        case kDecal:
            return static_cast<ZelI::IDecal*>(e->object);
        case kLight:
            return static_cast<ZelI::ILight*>(e->object);
        case kCamera:
            return static_cast<ZelI::ICamera*>(e->object);
        default:
            return nullptr;
    }
}

// The wrapper of an entry whose kind has one; null for the text boxes, materials and tables.
inline ZelI::IObject* Sequence::AsObject(const Entry* e) {
    if (ZelI::IMoveObject* object = AsMoveObject(e))
        return object;
    switch (e ? e->kind : 0) {
        case kParticles:
            return static_cast<ZelI::IParticleVB*>(e->object);
        case kRenderTarget:
            return static_cast<ZelI::IRenderTarget*>(e->object);
        case kTexture:
            return static_cast<ZelI::ITexture*>(e->object);
        case kChannel:
            return static_cast<ZelI::IAnimationChannel*>(e->object);
        default:
            return nullptr;
    }
}

inline ZelI::IModel* Sequence::AsModel(const Entry* e) {
    if (!e)
        return nullptr;
    if (e->kind & kAnyActor)
        return static_cast<ZelI::IActor*>(e->object);
    return (e->kind & kAnyModel) ? static_cast<ZelI::IModel*>(e->object) : nullptr;
}

inline ZelI::ISkeletonModel* Sequence::AsSkeletal(const Entry* e) {
    if (!e)
        return nullptr;
    if (e->kind & kAnyActor)
        return static_cast<ZelI::IActor*>(e->object);
    return e->kind == kSkeletal
               ? dynamic_cast<ZelI::ISkeletonModel*>(static_cast<ZelI::IModel*>(e->object))
               : nullptr;
}

inline ZelI::ITexture* Sequence::AsTexture(const Entry* e) {
    if (!e)
        return nullptr;
    return e->kind == kRenderTarget ? static_cast<ZelI::IRenderTarget*>(e->object)
                                    : static_cast<ZelI::ITexture*>(e->object);
}

inline ZelI::IMaterial* Sequence::Material(std::uint8_t which) {
    const std::string& name = MaterialNames()[which % MaterialNames().size()];
    return render_->FindMaterial(name.c_str());
}

// Gives one entry back the way its kind is given back, and forgets it.
inline void Sequence::GiveBack(Entry* e) {
    Trace("%s->Release()", Name(e).c_str());
    switch (e->kind) {
        case kTextBox:
            static_cast<ZelI::IZelTextBox*>(e->object)->Release();
            break;
        case kPinnedMaterial:
            static_cast<ZelI::IMaterial*>(e->object)->Unpin();
            break;
        case kMatTable:
            static_cast<ZelI::IMatProxyTable*>(e->object)->Release();
            break;
        case kWidget:
            static_cast<ZelI::IWidget*>(e->object)->Release();
            break;
        default:
            AsObject(e)->Release();
            break;
    }
    Drop(e);
}

}  // namespace ZelHostFuzz
