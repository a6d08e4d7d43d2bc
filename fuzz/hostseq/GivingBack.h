// The givingback operations of a host sequence.
#pragma once

#include "fuzz/hostseq/Sequence.h"

namespace ZelHostFuzz {

// Giving objects back: one at a time, queued, every entity at once, or the whole renderer; false
// for an operation of another family.
inline bool Sequence::GivingBackOps(int op) {
    switch (op) {
        case kRelease:
            if (Entry* e = Pick(kAnything, Byte()))
                GiveBack(e);
            return true;
        case kReleaseAsyn:
        case kReleaseAsynThenRelease: {
            Entry* e = Pick(kWrapped, Byte());
            if (!e)
                return true;
            ZelI::IObject* object = AsObject(e);
            const std::uint32_t task = render_->ReleaseObjectAsyn(object);
            Trace("task %u = ReleaseObjectAsyn(%s)", task, Name(e).c_str());
            if (task)
                tasks_.push_back(task);
            // Until the release has run, a cancel gives the object back to the host.
            if (task && op == kReleaseAsyn)
                releasing_[task] = *e;
            if (op == kReleaseAsynThenRelease) {
                Trace("%s->Release()", Name(e).c_str());
                object->Release();
            }
            Drop(e, op == kReleaseAsyn);
            return true;
        }
        case kReleaseAllEntities:
            Trace("ReleaseAllEntities()");
            render_->ReleaseAllEntities();
            ++epoch_;
            // Every entity's wrapper stays the host's, unbound, and so does what it handed
            // out.
            for (Entry& e : live_)
                if (e.kind & kEntity) {
                    if (e.levelSlot && e.levelSlot->value == Untouched())
                        e.levelSlot->watched = true;
                    e.bound = false;
                    OwnerGone(e.id, false);
                }
            for (auto& [task, e] : releasing_)
                if (e.kind & kEntity)
                    e.bound = false;
            return true;
        case kDeleteRenderer:
        case kDeleteRendererKeepingTools: {
            // The host deletes the renderer with its objects and queued work held, then makes
            // a new one: nothing it held is called again.
            const bool keepTools = op == kDeleteRendererKeepingTools;
            Trace("DeleteRenderer() with %zu objects and %zu queued creations held%s", live_.size(),
                  slots_.size(), keepTools ? ", the tools' factories too" : "");
            // A text box and a material proxy table stay the host's past the renderer: it gives
            // them back itself, before the library is unloaded; so do the widgets a host tool
            // keeps with its factory (CloseRenderer).
            ListenersOff();
            CloseRenderer(
                [this] {
                    for (Entry& e : live_)
                        if (e.kind == kTextBox) {
                            Trace("%s->Release() after DeleteRenderer", Name(&e).c_str());
                            static_cast<ZelI::IZelTextBox*>(e.object)->Release();
                        } else if (e.kind == kMatTable) {
                            Trace("%s->Release() after DeleteRenderer", Name(&e).c_str());
                            static_cast<ZelI::IMatProxyTable*>(e.object)->Release();
                        }
                },
                keepTools);
            ListenersDone(true);
            queueMode_ = false;
            live_.clear();
            slots_.clear();
            tasks_.clear();
            gone_.clear();
            releasing_.clear();
            Trace("CreateRenderer() + CreateRenderWindow()");
            {
                std::lock_guard<std::mutex> lock(listenerMutex_);
                listenersLive_ = true;
            }
            if (!OpenRenderer()) {
                lost_ = true;
                CloseRenderer();
            }
            return true;
        }
        default:
            return false;
    }
}

}  // namespace ZelHostFuzz
