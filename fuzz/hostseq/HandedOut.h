// The handedout operations of a host sequence.
#pragma once

#include "fuzz/hostseq/Sequence.h"

namespace ZelHostFuzz {

// The wrappers objects hand out: animation channels, widgets and the widget renderer; false for an
// operation of another family.
inline bool Sequence::HandedOutOps(int op) {
    // Each case reads all of its bytes before it returns early on a missing pick or factory, so
    // the later operations read the same bytes whatever the picks turn out to be.
    switch (op) {
        case kGetChannel: {
            Entry* model = Pick(kSkeletal | kAnyActor, Byte());
            // A channel index of 0 to 5; byte 9 asks for channel 3.
            const std::uint32_t index = Byte() % 6;
            if (!model || Full())
                return true;
            ZelI::ISkeletonModel* skeletal = AsSkeletal(model);
            const std::string call = Name(model) + "->GetChannel(" + std::to_string(index) + ")";
            // Keep may move the table.
            const bool bound = model->bound;
            const Entry* channel = Keep(kChannel, skeletal ? skeletal->GetChannel(index) : nullptr,
                                        call.c_str(), model->id);
            // Only a wrapper that was unbound when asked must answer nothing; a null channel
            // passes either way.
            if (channel && !bound)
                Fail("an unbound wrapper handed out %s", Name(channel).c_str());
            return true;
        }
        case kChannelWeight: {
            Entry* channel = Pick(kChannel, Byte());
            // One of five weights from 0 to 1 in quarters: byte 7 gives 7 % 5 = 2, so 0.5.
            const float weight = static_cast<float>(Byte() % 5) * 0.25f;
            Trace("%s->SetLayerWeight(%.2f)", Name(channel).c_str(), weight);
            if (!channel)
                return true;
            auto* c = static_cast<ZelI::IAnimationChannel*>(channel->object);
            c->SetLayerWeight(weight);
            // Only an unbound channel already marked checked is judged: after any weight is set it
            // must still read 0.
            if (!channel->bound && channel->checked && c->GetLayerWeight() != 0.0f)
                Fail("unbound %s answers a weight", Name(channel).c_str());
            return true;
        }
        case kCreateWidget: {
            // Either of the two factory slots may be empty, and then the byte is spent for
            // nothing.
            ZelI::IProxyFactory* factory = factories_[Byte() % 2];
            if (!factory || Full())
                return true;
            // A box one unit wide in x and z, standing from 0 to 1 in y.
            static const float kMin[3] = {-0.5f, 0.0f, -0.5f}, kMax[3] = {0.5f, 1.0f, 0.5f};
            ZelI::IWidgetAABB* box = factory->CreateWidgetAABB(kMin, kMax);
            Keep(kWidget, static_cast<ZelI::IWidget*>(box), "factory->CreateWidgetAABB()");
            // Draw modes are set only when the factory answered a box.
            if (box)
                box->SetDrawModes(true, true);
            return true;
        }
        case kAddWidget: {
            Entry* widget = Pick(kWidget, Byte());
            const int f = Byte() % 2;
            Trace("factory%d->GetWidgetRender()->AddWidget(%s)", f, Name(widget).c_str());
            // Nothing is added unless the widget, the factory and its widget renderer all exist.
            if (widget && factories_[f])
                if (ZelI::IWidgetRender* widgets = factories_[f]->GetWidgetRender())
                    widgets->AddWidget(static_cast<ZelI::IWidget*>(widget->object));
            return true;
        }
        case kRenderWidgets: {
            const int f = Byte() % 2;
            const bool clear = Byte() & 1;
            Trace("factory%d->GetWidgetRender()->Render()%s", f, clear ? " + Clear()" : "");
            if (!factories_[f])
                return true;
            if (ZelI::IWidgetRender* widgets = factories_[f]->GetWidgetRender()) {
                widgets->Render();
                // Clear follows Render in the same step, never before it.
                if (clear)
                    widgets->Clear();
            }
            return true;
        }
        default:
            return false;
    }
}

}  // namespace ZelHostFuzz
