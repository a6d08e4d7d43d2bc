// Calls whose own loads tell the host's listeners, with a listener that releases the object the
// call was made on and makes the next object of its kind: the pool may hand the next one the
// released one's place while the call is still under way. Whatever the call had left to do must
// not reach the next object: once the call returns, that object answers as one made afresh by the
// same creation (its channel's actions, its materials). And the animation channel's playing
// calls, whose next actions, sequences, blend-in and cross-fade times the frames then play.
#pragma once

#include <cstdio>
#include <cstring>

#include "Core/RCInterfaceCarrier.h"
#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Entity/Character/Actor.h"
#include "Entity/Material/Material.h"
#include "Entity/Scene/Entity.h"
#include "Entity/Scene/SubEntity.h"
#include "Interface/IAction.h"

#include "fuzz/hostseq/Callbacks.h"
#include "fuzz/hostseq/Sequence.h"

namespace ZelHostFuzz {

inline std::uint32_t SubjectKinds(int call) {
    switch (call) {
        case kSubjectLibraryMaterial:
            return kModel | kSkeletal | kAnyActor;
        case kSubjectSetBodyPart:
        case kSubjectSetLod:
        case kSubjectRebuildMaterials:
        case kSubjectRemoveBodyPart:
        case kSubjectCloneFrom:
            return kAnyActor;
        default:
            return kSkeletal | kAnyActor;
    }
}

inline const char* ActionName(std::uint8_t which) {
    static const char* const kNames[] = {"walk", "idle", "NoSuchAction"};
    return kNames[which % 3];
}

// The next object of a kind, made by the creation the host uses for that kind; null for the kinds
// the listener does not make.
inline void* Sequence::MakeOfKind(std::uint32_t kind) {
    switch (kind) {
        case kModel:
            return render_->CreateModel(ModelFiles().front().c_str(), 0);
        case kSkeletal:
            return render_->CreateModel("../resources/skinned/skinned.chr", 0);
        case kActor:
            return render_->CreateActor(kActorFile, 0, 0);
        case kNewActor:
            return render_->CreateNewActor(kActorFile, 0);
        default:
            return nullptr;
    }
}

// Listener n was told while a call ran on the subject: the subject goes and the next object of
// its kind is made, once. On the loading thread too: the host's thread waits inside the call
// meanwhile, the listener having been armed with the worker parked (a call that queues its work
// and returns has the listener answer nothing later).
inline void Sequence::SubjectTold(int n) {
    std::lock_guard<std::recursive_mutex> lock(subjectMutex_);
    if (subject_.listener.load() != n || !subject_.entry || subject_.released)
        return;
    Entry* e = subject_.entry;
    Trace("  listener %d (%s thread): %s->Release(), then the next of its kind", n,
          OnHostThread() ? "host's" : "loading", Name(e).c_str());
    subject_.released = true;
    AsObject(e)->Release();
    subject_.next = MakeOfKind(e->kind);
}

// What a skinned model or actor plays, and the materials of any model: how the host tells one
// from another made afresh.
inline std::string Sequence::Looks(std::uint32_t kind, void* object) {
    std::string looks;
    ZelI::IModel* model =
        kind & kAnyActor ? static_cast<ZelI::IActor*>(object) : static_cast<ZelI::IModel*>(object);
    ZelI::ISkeletonModel* skeletal = nullptr;
    if (kind & kAnyActor)
        skeletal = static_cast<ZelI::IActor*>(object);
    else if (kind == kSkeletal)
        skeletal = dynamic_cast<ZelI::ISkeletonModel*>(model);
    if (skeletal) {
        char main[96];
        ZelI::IAction* action = skeletal->GetMainAction();
        std::snprintf(main, sizeof(main), "main action %s of %.3f s at %.3f s, blend %.3f s; ",
                      action ? "one" : "none", action ? action->GetLength() : 0.0f,
                      skeletal->GetMainTime(), skeletal->GetBlendLength());
        looks += main;
        if (action)
            action->Release();
        for (std::uint32_t index = 0; index < 2; ++index)
            if (ZelI::IAnimationChannel* channel = skeletal->GetChannel(index)) {
                char name[64] = {};
                looks += "channel " + std::to_string(index) + " plays \"";
                if (channel->GetCurrentActionName(name, sizeof(name) - 1) > 0)
                    looks += name;
                std::memset(name, 0, sizeof(name));
                looks += "\", then \"";
                if (channel->GetNextActionName(name, sizeof(name) - 1) > 0)
                    looks += name;
                looks += "\"; ";
                channel->Release();
            }
    }
    if (kind & kAnyActor) {
        auto* actor = static_cast<ZelI::IActor*>(object);
        looks += "detail " + std::to_string(actor->GetLod()) + ", parts flag " +
                 std::to_string(actor->GetPartsFlag()) + "; ";
    }
    // The pieces it draws and their materials, and an actor's parts.
    auto* entity = Zel::UnwrapInterface<Zel::Entity, ZelI::IMoveObject>(model);
    if (auto* actor = dynamic_cast<Zel::Actor*>(entity))
        for (std::uint32_t slot = 0; slot < Zel::Actor::kPartCount; ++slot)
            looks += "part \"" + actor->GetBodyPartName(slot) + "\"; ";
    for (std::uint32_t i = 0; entity && i < entity->GetAllSubEntityCount(); ++i) {
        const Zel::Material* material = entity->GetAllSubEntities()[i]->GetOwnMaterial();
        looks += "piece \"" + (material ? material->GetName() : std::string()) + "\"; ";
    }
    for (std::uint32_t index = 0; index < 16; ++index) {
        ZelI::IMaterial* material = model->GetMaterial(index);
        if (!material)
            break;
        const char* name = material->GetName();
        looks += std::string("material \"") + (name ? name : "") + "\"; ";
    }
    return looks;
}

// The subject's call, the listener armed on the list given.
inline void Sequence::SubjectCallRun(int call, Entry* e, std::uint8_t arg) {
    const char* action = ActionName(arg & 3);
    ZelI::ISkeletonModel* skeletal = AsSkeletal(e);
    const auto onChannel = [&](auto&& play) {
        if (ZelI::IAnimationChannel* channel =
                skeletal ? skeletal->GetChannel(arg >> 4 & 1) : nullptr) {
            play(channel);
            channel->Release();
        }
    };
    switch (call) {
        case kSubjectPlayAnimation:
            Trace("%s->PlayAnimation(\"%s\")", Name(e).c_str(), action);
            skeletal->PlayAnimation(action);
            return;
        case kSubjectPlayAction:
            Trace("%s->GetChannel(%d)->PlayAction(\"%s\")", Name(e).c_str(), arg >> 4 & 1, action);
            onChannel([&](ZelI::IAnimationChannel* c) { c->PlayAction(action, arg & 8); });
            return;
        case kSubjectSetNextAction:
            Trace("%s->GetChannel(%d)->SetNextAction(\"%s\")", Name(e).c_str(), arg >> 4 & 1,
                  action);
            onChannel([&](ZelI::IAnimationChannel* c) { c->SetNextAction(action, arg & 8); });
            return;
        case kSubjectPlaySequence: {
            Trace("%s->GetChannel(%d)->PlaySequence(\"idle\", \"%s\")", Name(e).c_str(),
                  arg >> 4 & 1, action);
            const char* const names[] = {"idle", action};
            onChannel([&](ZelI::IAnimationChannel* c) { c->PlaySequence(names, 2, arg & 8); });
            return;
        }
        case kSubjectLibraryMaterial: {
            const ZelDemo::DataTreeNames& names = ZelDemo::DemoNames();
            const std::string& material = MaterialNames()[arg % MaterialNames().size()];
            Trace("%s->SetShaderFromFile(\"%s\", \"%s\")", Name(e).c_str(),
                  names.litLibrary.c_str(), material.c_str());
            AsMoveObject(e)->SetShaderFromFile(names.litLibrary.c_str(), material.c_str());
            return;
        }
        case kSubjectSetBodyPart: {
            const std::string file = PartFile(arg % kPartFiles);
            Trace("%s->SetBodyPart(%d, %s)", Name(e).c_str(), arg % kPartSlots, file.c_str());
            static_cast<ZelI::IActor*>(e->object)->SetBodyPart(arg % kPartSlots, file.c_str());
            return;
        }
        case kSubjectSetLod:
            Trace("%s->SetLod(%d)", Name(e).c_str(), arg % 4);
            static_cast<ZelI::IActor*>(e->object)->SetLod(static_cast<float>(arg % 4));
            return;
        case kSubjectRebuildMaterials:
            Trace("%s->RebuildMaterials()", Name(e).c_str());
            static_cast<ZelI::IActor*>(e->object)->RebuildMaterials();
            return;
        case kSubjectRemoveBodyPart:
            Trace("%s->RemoveBodyPart(%d)", Name(e).c_str(), arg % kPartSlots);
            static_cast<ZelI::IActor*>(e->object)->RemoveBodyPart(arg % kPartSlots);
            return;
        case kSubjectCloneFrom:
            if (Entry* other = Pick(kAnyActor, 1); other && other != e) {
                Trace("%s->CloneFrom(%s)", Name(e).c_str(), Name(other).c_str());
                static_cast<ZelI::IActor*>(e->object)
                    ->CloneFrom(static_cast<ZelI::IActor*>(other->object));
            }
            return;
        default:
            return;
    }
}

// The operations of this file; false for an operation of another family.
inline bool Sequence::ToldSubjectOps(int op) {
    switch (op) {
        case kReleasedByListener: {
            const std::uint8_t list = Byte();
            const int call = Byte() % kSubjectCalls;
            Entry* e = Pick(SubjectKinds(call), Byte());
            const std::uint8_t arg = Byte();
            const int n = FreeListener();
            if (!e || !e->bound || n < 0 || Full())
                return true;
            if (!Register(n, list, {}, 0)) {
                Trace("listener %d on %s refused", n,
                      ListenerLists()[list % ListenerLists().size()].name);
                return true;
            }
            Trace("listener %d on %s releases %s when told", n,
                  ListenerLists()[list % ListenerLists().size()].name, Name(e).c_str());
            const std::uint32_t kind = e->kind;
            // A step an earlier pump let go may still be telling the loading thread's listeners;
            // a host's code there leaves alone what its own thread is about to call, so the
            // listener is armed only once the worker has parked: what tells it on the loading
            // thread from here on is a step the call itself waits for.
            if (Zel::threadio* worker = Zel::threadmng::GetInstance()->GetThread(0))
                worker->WaitForPark(INFINITE);
            subject_.entry = e;
            subject_.released = false;
            subject_.next = nullptr;
            subject_.listener.store(n);
            SubjectCallRun(call, e, arg);
            bool released = false;
            void* next = nullptr;
            {
                std::lock_guard<std::recursive_mutex> lock(subjectMutex_);
                released = subject_.released;
                next = subject_.next;
                subject_.Reset();
            }
            Unregister(n);
            if (!released)
                return true;
            subjectWent_ = true;
            // The wrapper went inside the call: the host forgets it; the next object is its own.
            Drop(e);
            if (!next) {
                Trace("  the next of its kind -> null");
                return true;
            }
            Entry* kept = Keep(kind, next, "the listener's next of its kind");
            const int keptId = kept ? kept->id : 0;
            // What the call had left to do reached the next object when it answers otherwise than
            // one made afresh, once the queued work has run (not when another listener released
            // every entity meanwhile).
            if (releasedAllInside_ || !kept)
                return true;
            void* fresh = MakeOfKind(kind);
            if (queueMode_)
                PumpUntilIdle();
            if (!fresh)
                return true;
            const std::string nextLooks = Looks(kind, next), freshLooks = Looks(kind, fresh);
            static_cast<ZelI::IObject*>(kind & kAnyActor ? static_cast<ZelI::IActor*>(fresh)
                                                         : static_cast<ZelI::IModel*>(fresh))
                ->Release();
            Trace("  #%d answers \"%s\"", keptId, nextLooks.c_str());
            if (nextLooks != freshLooks)
                Fail(
                    "#%d, made by a listener while a call ran on the object it released, "
                    "answers \"%s\"; one made afresh answers \"%s\"",
                    keptId, nextLooks.c_str(), freshLooks.c_str());
            return true;
        }
        case kChannelCall: {
            Entry* channel = Pick(kChannel, Byte());
            const int call = Byte() % 6;
            const std::uint8_t arg = Byte();
            if (!channel)
                return true;
            auto* c = static_cast<ZelI::IAnimationChannel*>(channel->object);
            const char* action = ActionName(arg >> 1 & 3);
            const float seconds = static_cast<float>(arg) * 0.05f;
            switch (call) {
                case 0:
                case 3: {
                    const std::int32_t answer = call == 0 ? c->SetNextAction(action, arg & 1)
                                                          : c->PlayAction(action, arg & 1);
                    Trace("%s->%s(\"%s\") -> %d", Name(channel).c_str(),
                          call == 0 ? "SetNextAction" : "PlayAction", action, answer);
                    // A channel whose owner went plays nothing and says so.
                    if (!channel->bound && channel->checked && answer != 0)
                        Fail("unbound %s answered %d", Name(channel).c_str(), answer);
                    return true;
                }
                case 1:
                    Trace("%s->SetBlendInTime(%.2f)", Name(channel).c_str(), seconds);
                    c->SetBlendInTime(seconds);
                    return true;
                case 2:
                    Trace("%s->SetCrossFadeTime(%.2f)", Name(channel).c_str(), seconds);
                    c->SetCrossFadeTime(seconds);
                    return true;
                case 4: {
                    const char* const names[] = {action, "walk"};
                    Trace("%s->QueueSequence(\"%s\", \"walk\")", Name(channel).c_str(), action);
                    c->QueueSequence(names, 2, arg & 1);
                    return true;
                }
                default:
                    Trace("%s->SetPlayTime(%.2f)", Name(channel).c_str(), seconds);
                    c->SetPlayTime(seconds);
                    return true;
            }
        }
        default:
            return false;
    }
}

}  // namespace ZelHostFuzz
