// The actors operations of a host sequence.
#pragma once

#include "fuzz/hostseq/Sequence.h"

namespace ZelHostFuzz {

// The actor's snapshot: refused with 0 inside the host's frame or while its pipe is open,
// and by an unbound wrapper.
inline void Sequence::Snapshot(Entry* actor, int size) {
    // The host counts as inside its frame when the scene manager reports an open pipe or the
    // render interface reports being inside a frame; a null manager or interface counts as closed
    // on its side.
    const Zel::SceneManager* scene = Zel::Globals::GetSingleton()->GetSceneManager();
    const Zel::IRenderImpl* impl = Zel::Globals::GetSingleton()->GetRenderInterface();
    const bool pipeOpen = (scene && scene->IsPipeOpen()) || (impl && impl->IsInsideFrame());
    // The four floats are static, so their address stays valid through the call; they go in as
    // RenderSnapshot's fifth argument, cast to an integer.
    static constexpr float kBackdrop[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    // The snapshot is square: `size` is passed as both dimensions.
    const std::int32_t answer =
        static_cast<ZelI::IActor*>(actor->object)
            ->RenderSnapshot(size, size, 0, reinterpret_cast<std::intptr_t>(kBackdrop), 0, 0, 0, 0);
    Trace("%s->RenderSnapshot(%d, %d)%s -> %d", Name(actor).c_str(), size, size,
          pipeOpen ? " inside the host's frame" : "", answer);
    // Only a nonzero answer is checked. For example, a bound actor outside a frame that answers 5
    // passes. A zero answer passes in every case.
    if (answer != 0 && (pipeOpen || !actor->bound))
        Fail("%s's snapshot answered %d %s", Name(actor).c_str(), answer,
             pipeOpen ? "inside the host's frame" : "unbound");
}

// The actors: their body parts, detail levels, materials, actions and snapshots; false for an
// operation of another family.
inline bool Sequence::ActorOps(int op) {
    switch (op) {
        case kSetBodyPart:
        case kSetBodyPartEx: {
            // The three bytes are read before the null check, so a missing actor uses the same
            // input bytes and later operations read at the same offsets.
            Entry* actor = Pick(kAnyActor, Byte());
            const int slot = Byte() % kPartSlots, part = Byte() % kPartFiles;
            if (!actor)
                return true;
            auto* a = static_cast<ZelI::IActor*>(actor->object);
            const std::string file = PartFile(part);
            if (op == kSetBodyPart) {
                const bool done = a->SetBodyPart(slot, file.c_str());
                Trace("%s->SetBodyPart(%d, %s) -> %d", Name(actor).c_str(), slot, file.c_str(),
                      done);
            } else {
                const std::int32_t task = a->SetBodyPartEx(slot, file.c_str(), 0);
                char call[96];
                std::snprintf(call, sizeof(call), "%s->SetBodyPartEx(%d, %s)",
                              Name(actor).c_str(), slot, file.c_str());
                // Only a positive task number is handed to Queued with the call text; zero or a
                // negative answer is just traced.
                if (task > 0)
                    Queued(static_cast<std::uint32_t>(task), call);
                else
                    Trace("%s -> %d", call, task);
            }
            return true;
        }
        case kRemoveBodyPart: {
            Entry* actor = Pick(kAnyActor, Byte());
            const int slot = Byte() % kPartSlots;
            Trace("%s->RemoveBodyPart(%d)", Name(actor).c_str(), slot);
            if (actor)
                static_cast<ZelI::IActor*>(actor->object)->RemoveBodyPart(slot);
            return true;
        }
        case kSetLodAsyn:
        case kRebuildMaterialsAsyn: {
            Entry* actor = Pick(kAnyActor, Byte());
            // `level` is 0 to 3. For example, byte 7 gives 7 % 4 = 3, printed by %.0f as "3".
            const float level = static_cast<float>(Byte() % 4);
            if (!actor)
                return true;
            auto* a = static_cast<ZelI::IActor*>(actor->object);
            char call[96];
            if (op == kSetLodAsyn) {
                std::snprintf(call, sizeof(call), "%s->SetLodAsyn(%.0f)", Name(actor).c_str(),
                              level);
                // Unlike SetBodyPartEx, the returned value goes to Queued whatever it is.
                Queued(a->SetLodAsyn(level, 0), call);
            } else {
                std::snprintf(call, sizeof(call), "%s->RebuildMaterialsAsyn()",
                              Name(actor).c_str());
                Queued(a->RebuildMaterialsAsyn(0), call);
            }
            return true;
        }
        case kPlayAnimation: {
            Entry* model = Pick(kSkeletal | kAnyActor, Byte());
            const char* action = (Byte() & 1) ? "walk" : "idle";
            Trace("%s->PlayAnimation(\"%s\")", Name(model).c_str(), action);
            // The picked model is traced either way, but PlayAnimation runs only when AsSkeletal
            // yields a non-null interface.
            if (ZelI::ISkeletonModel* skeletal = AsSkeletal(model))
                skeletal->PlayAnimation(action);
            return true;
        }
        case kSnapshot: {
            Entry* actor = Pick(kAnyActor, Byte());
            // `size` ranges from 8 to 63. For example, byte 200 gives 200 % 56 = 32, plus 8 = 40.
            const int size = 8 + Byte() % 56;
            if (actor)
                Snapshot(actor, size);
            return true;
        }
        case kSnapshotInFrame: {
            Entry* actor = Pick(kAnyActor, Byte());
            Trace("a frame with its pipe open:");
            // The snapshot is taken after the pushed pipe is processed and before the pipes are
            // rendered and the frame closed, so Snapshot sees the host inside its frame and
            // expects a refusal.
            render_->FrameBegin();
            render_->Clear();
            render_->PushNewPipe(0, 0, 0, 0, 0);
            PushEverything();
            render_->ProcessCurrentPipe();
            // Inside the frame the size is fixed at 32, and no input byte is read for it.
            if (actor)
                Snapshot(actor, 32);
            render_->RenderPushedPipes();
            CloseFrame();
            return true;
        }
        default:
            return false;
    }
}

}  // namespace ZelHostFuzz
