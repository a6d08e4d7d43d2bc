// Loads stepped between whole frames: one queued load (a model, an actor, a body part, a level
// of detail, an actor's materials, an action, a channel's action, a material library, an effect
// through the host's manager) pumped one step at a time, with a whole frame drawn while the
// loading thread runs a step and another once it has parked after it, around two of its steps.
// Until the pump that ends the task every frame shows what the frame before the load showed (the
// actor as it was, nothing of a model or actor being made); the first frame after that pump shows
// the load whole (no later pump changes it), and the same call made in direct mode draws that
// same frame. A slot a part did not load into draws as the slot taken off; a channel's queued
// action only loads it, the channel playing on as it was; an effect's model the library wrote
// into the effect before the pump that ends its load draws whole.
#pragma once

#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Entity/Character/Actor.h"
#include "Host/RCInterfaceImpl.h"
#include "fuzz/hostseq/Sequence.h"

namespace ZelHostFuzz {

// A task's answer that says it has ended (29, a cancel under way, is no end).
inline bool TaskEnded(int state) {
    return state == 0 || state == 9 || (state > 10 && state != 29);
}

inline void Sequence::PushEverything() {
    for (const Entry& e : live_)
        if (e.kind & kDrawable)
            render_->PushToPipe(e.object == standIn_.out ? standIn_.in : AsMoveObject(&e));
    if (alsoPushed_)
        render_->PushToPipe(alsoPushed_);
}

// Runs f with queued mode off, as direct mode runs it, then sets the mode the sequence chose.
inline void Sequence::InDirectMode(const std::function<void()>& f) {
    if (queueMode_)
        render_->DoCommand(17, "false", 0, nullptr, 0);
    f();
    if (queueMode_)
        render_->DoCommand(17, "true", 0, nullptr, 0);
}

// A frame of a stepped load that must show what another shows: judged only when the frames
// before the load agreed and no callback of the host's could make calls meanwhile.
inline void Sequence::SameFrame(bool judged, const Shown& expected, const Shown& got,
                                const char* call, const char* what) {
    if (judged && !(got == expected))
        Fail("%s: %s (%llu draw calls, %llu expected; %s pixels)", call, what,
             static_cast<unsigned long long>(got.draws),
             static_cast<unsigned long long>(expected.draws),
             PixelsApart(expected.pixels, got.pixels).c_str());
}

// The part the actor's slot wears; none for no actor.
inline std::string WornPart(ZelI::IActor* actor, int slot) {
    const Zel::Actor* held = actor ? Zel::UnwrapInterface<Zel::Actor>(actor) : nullptr;
    return held ? held->GetBodyPartName(static_cast<std::uint32_t>(slot)) : std::string();
}

inline bool Sequence::SteppedOps(int op) {
    if (op != kSteppedFrames)
        return false;
    const std::uint8_t which = Byte();
    const int load = Byte() % kSteppedLoads;
    const std::uint8_t pick = Byte(), a = Byte(), b = Byte();
    // The frames are drawn around two steps, from this one on: a run stays bounded.
    const int fromStep = Byte() % 8;
    Zel::threadio* worker = Zel::threadmng::GetInstance()->GetThread(0);
    // Only this load moves: the queue idle first (what it made joins the host's table), and no
    // callback of the host's that may make calls of its own meanwhile.
    if (!worker || PumpUntilIdle() < 0)
        return true;
    AdoptFilledSlots();
    // The entries are read here only: the table grows with what this load makes.
    Entry* light = which == 0xFF ? nullptr : Pick(kLight, which);
    ZelI::ILight* lamp = light ? static_cast<ZelI::ILight*>(light->object) : nullptr;
    Entry* actor = Pick(kAnyActor, pick);
    Entry* posed = Pick(kSkeletal | kAnyActor, pick);
    const std::string actorName = Name(actor), posedName = Name(posed), lightName = Name(light);
    const bool creation = load == kStepModel || load == kStepActor;
    const bool onActor = load == kStepBodyPart || load == kStepLod || load == kStepMaterials;
    const bool onPosed = load == kStepAction || load == kStepChannel;
    // An unbound wrapper's object went: its loads are judged elsewhere.
    if ((creation && Full()) || (onActor && !(actor && actor->bound)) ||
        (onPosed && !(AsSkeletal(posed) && posed->bound)))
        return true;
    ZelI::ISkeletonModel* skeletal = onPosed ? AsSkeletal(posed) : nullptr;
    const char* action = (a & 1) ? "walk" : "idle";
    const std::string library = (a & 1) ? OtherCutFiles()[3].name : ZelDemo::DemoNames().litLibrary;
    auto* const a_ = onActor ? static_cast<ZelI::IActor*>(actor->object) : nullptr;
    const std::string part = PartFile(a % kPartFiles);
    const int slot = b % kPartSlots;
    const float level = static_cast<float>(a % 4);
    const std::string& file = ModelFiles()[a % ModelFiles().size()];
    const bool newer = (a & 1) != 0;
    const std::uint32_t kind = load == kStepActor ? (newer ? kNewActor : kActor)
                               : file.find(".chr") != std::string::npos ? kSkeletal
                                                                        : kModel;
    Trace("whole frames under %s while a load steps:", lightName.c_str());
    const std::string worn = WornPart(a_, slot);
    const Shown first = WholeFrame(lamp, -1);
    const Shown before = WholeFrame(lamp, -1);
    const bool quiet = !CallbacksMayQueue() && first == before;
    char call[160];
    std::uint32_t id = 0;
    Slot* made = nullptr;
    // An effect's model, as the host sees it once the library wrote it into the effect: each
    // frame drawn with it before the load's end, to be drawn whole then.
    std::size_t effectsBefore = 0;
    std::vector<Shown> early;
    const auto effectModel = [&]() -> ZelI::IModel* {
        HostEffects::Effect* effect =
            load == kStepEffect ? effects_.NewestSince(effectsBefore) : nullptr;
        return effect ? effect->model : nullptr;
    };
    switch (load) {
        case kStepBodyPart: {
            const std::int32_t task = a_->SetBodyPartEx(slot, part.c_str(), 0);
            std::snprintf(call, sizeof(call), "%s->SetBodyPartEx(%d, %s)", actorName.c_str(), slot,
                          part.c_str());
            id = task > 0 ? static_cast<std::uint32_t>(task) : 0;
            break;
        }
        case kStepLod:
            id = a_->SetLodAsyn(level, 0);
            std::snprintf(call, sizeof(call), "%s->SetLodAsyn(%.0f)", actorName.c_str(), level);
            break;
        case kStepMaterials:
            id = a_->RebuildMaterialsAsyn(0);
            std::snprintf(call, sizeof(call), "%s->RebuildMaterialsAsyn()", actorName.c_str());
            break;
        case kStepModel:
            made = NewSlot(kind);
            id = render_->CreateModelAsyn(file.c_str(), &made->value, 0);
            std::snprintf(call, sizeof(call), "CreateModelAsyn(\"%s\", slot)", file.c_str());
            break;
        case kStepAction:
            id = render_->LoadActionAsyn(action, skeletal, 0);
            std::snprintf(call, sizeof(call), "LoadActionAsyn(\"%s\", %s)", action,
                          posedName.c_str());
            break;
        case kStepChannel: {
            ZelI::IAnimationChannel* channel = skeletal->GetChannel(0);
            id = channel ? channel->PlayActionAsyn(action, true, 0) : 0;
            std::snprintf(call, sizeof(call), "%s->GetChannel(0)->PlayActionAsyn(\"%s\")",
                          posedName.c_str(), action);
            break;
        }
        case kStepEffect:
            if (effectSlots_.size() >= 16)
                return true;
            effectSlots_.push_back(nullptr);
            effectsBefore = effects_.Count();
            id =
                render_->CreateEffectAsyn(HostEffects::Name(a), &effectSlots_.back(), &effects_, 0);
            std::snprintf(call, sizeof(call), "CreateEffectAsyn(\"%s\", slot, manager)",
                          HostEffects::Name(a));
            break;
        case kStepLibrary:
            id = render_->QueueNamedTask(library.c_str(), 0, 0, 0);
            std::snprintf(call, sizeof(call), "QueueNamedTask(\"%s\")", library.c_str());
            break;
        default:
            made = NewSlot(kind);
            id = newer ? render_->CreateNewActorAsyn(actorFile_, &made->value, 0, 0)
                       : render_->CreateActorAsyn(actorFile_, &made->value, 0, 0);
            std::snprintf(call, sizeof(call), "%s(actor file, slot)",
                          newer ? "CreateNewActorAsyn" : "CreateActorAsyn");
            break;
    }
    if (made)
        Queued(made, id, call);
    else
        Queued(id, call);
    if (id == 0)
        return true;
    int state = 1;
    for (int cycle = 0; cycle < 400 && !TaskEnded(state); ++cycle) {
        state = TaskState(id);
        if (TaskEnded(state))
            break;
        if (cycle < fromStep || cycle >= fromStep + 2) {
            worker->WaitForPark(INFINITE);
            continue;
        }
        const Shown during = WholeFrame(lamp, -1);
        worker->WaitForPark(INFINITE);
        const Shown parked = WholeFrame(lamp, -1);
        if ((alsoPushed_ = effectModel())) {
            early.push_back(WholeFrame(lamp, -1));
            alsoPushed_ = nullptr;
        }
        Trace("  GetTaskState(%u) -> %d: %llu draw calls while the step runs, %llu after it", id,
              state, static_cast<unsigned long long>(during.draws),
              static_cast<unsigned long long>(parked.draws));
        SameFrame(quiet, before, during, call,
                  "a frame drawn while a step runs shows the load");
        SameFrame(quiet, before, parked, call,
                  "a frame drawn between its steps shows the load");
    }
    Trace("GetTaskState(%u) -> %d: the load ended", id, state);
    if (!TaskEnded(state))
        return true;
    // The creation's result joins the host's table, drawn from the next frame on.
    Entry* object = nullptr;
    if (made) {
        made->adopted = true;
        std::snprintf(call + std::strlen(call), sizeof(call) - std::strlen(call), " -> slot");
        object = Keep(kind, made->value, call);
        if (object && made->epoch != epoch_)
            object->checked = false;
    }
    alsoPushed_ = effectModel();
    const Shown ended = WholeFrame(lamp, -1);
    PumpUntilIdle();
    alsoPushed_ = effectModel();
    const Shown settled = WholeFrame(lamp, -1);
    alsoPushed_ = nullptr;
    for (const Shown& shown : early)
        SameFrame(quiet, settled, shown, call,
                  "its effect's model drawn before its end is not whole");
    SameFrame(quiet, settled, ended, call, "the frame after the pump that ended it is not whole");
    // A callback of the host's may have released the object meanwhile: no more calls on it.
    if (load == kStepEffect || !quiet)
        return true;
    // The same call in direct mode.
    if (!made) {
        InDirectMode([&] {
            if (load == kStepBodyPart) {
                // The part the slot wore before, then the same part set at once.
                if (worn.empty())
                    a_->RemoveBodyPart(slot);
                else
                    a_->SetBodyPart(slot, worn.c_str());
                a_->SetBodyPart(slot, part.c_str());
            } else if (load == kStepLod) {
                a_->SetLod(level);
            } else if (load == kStepMaterials) {
                a_->RebuildMaterials();
            } else if (load == kStepAction) {
                render_->LoadAction(action, skeletal);
            } else if (load == kStepLibrary) {
                render_->LoadMaterialLib(library.c_str(), 0);
            }
        });
        // The channel's load only makes the action resident: it plays on as it was.
        if (load == kStepChannel)
            SameFrame(quiet, before, settled, call, "the channel's action load changed the frame");
        const Shown direct = WholeFrame(lamp, -1);
        Trace("the same call in direct mode: %llu draw calls, %llu queued",
              static_cast<unsigned long long>(direct.draws),
              static_cast<unsigned long long>(settled.draws));
        SameFrame(quiet, direct, settled, call, "the same call in direct mode draws another frame");
        // A slot the part did not load into is empty: taking it off changes nothing.
        if (load != kStepBodyPart || !WornPart(a_, slot).empty())
            return true;
        a_->RemoveBodyPart(slot);
        const Shown off = WholeFrame(lamp, -1);
        Trace("%s->RemoveBodyPart(%d) of the slot left empty", actorName.c_str(), slot);
        SameFrame(quiet, direct, off, call,
                  "the slot it left empty, taken off, draws another frame");
        return true;
    }
    ZelI::IModel* twin = nullptr;
    InDirectMode([&] {
        if (load == kStepModel)
            twin = render_->CreateModel(file.c_str(), 0);
        else if (newer)
            twin = render_->CreateNewActor(actorFile_, 0);
        else
            twin = render_->CreateActor(actorFile_, 0, 0);
    });
    Trace("the same creation in direct mode -> %s", twin ? "an object" : "null");
    if ((twin != nullptr) != (object != nullptr) && !releasedAllInside_)
        Fail("%s %s, the same creation in direct mode %s", call,
             object ? "made an object" : "answered null", twin ? "made one" : "answered null");
    if (!twin || !object) {
        if (twin)
            twin->Release();
        return true;
    }
    // The queued one drawn again beside the direct one made, then the direct one drawn where the
    // queued one stood. A creation may change what the frame draws without being pushed: every
    // entity the scene lists whose material is a floor's receives the projected shadows.
    const Shown queued = WholeFrame(lamp, -1);
    standIn_ = {object->object, twin};
    const Shown direct = WholeFrame(lamp, -1);
    standIn_ = {};
    SameFrame(quiet, queued, direct, call, "the same creation in direct mode draws another frame");
    twin->Release();
    return true;
}

}  // namespace ZelHostFuzz
