// The frame operations of a host sequence.
#pragma once

#include <bit>
#include <utility>

#include "fuzz/hostseq/Sequence.h"

namespace ZelHostFuzz {

inline auto Sequence::FindPlainCall(int op) -> const PlainCall* {
    static const PlainCall kCalls[] = {
        {kFrameBegin, &ZelI::IRender::FrameBegin},
        {kClear, &ZelI::IRender::Clear},
        {kFrameEnd, &ZelI::IRender::FrameEnd},
        {kSwapBuffer, &ZelI::IRender::SwapBuffer},
        {kProcessCurrentPipe, &ZelI::IRender::ProcessCurrentPipe},
        {kRenderPushedPipes, &ZelI::IRender::RenderPushedPipes},
        {kCleanPushedObjsAndSubModels, &ZelI::IRender::CleanPushedObjsAndSubModels},
        {kRenderTransparentPipeline, &ZelI::IRender::RenderTransparentPipeline},
        {kClearTransparentPipeline, &ZelI::IRender::ClearTransparentPipeline}};
    for (const PlainCall& c : kCalls)
        if (c.op == op)
            return &c;
    return nullptr;
}

inline void Sequence::CloseFrame() {
    render_->RenderTransparentPipeline();
    render_->ClearTransparentPipeline();
    render_->CleanPushedObjsAndSubModels();
    render_->FrameEnd();
    render_->SwapBuffer();
}

inline SoftDevice9* Sequence::Soft() {
    Zel::SceneManager* scene = Zel::Globals::GetSingleton()->GetSceneManager();
    Zel::RenderSystem* system = scene ? Zel::AsRenderSystem(scene->GetRenderSystem()) : nullptr;
    auto* device =
        system ? dynamic_cast<Zel::RenderDeviceD3D9*>(system->GetRenderDevice()) : nullptr;
    return device ? SoftDevice9::From(device->GetD3DDevice()) : nullptr;
}

// A whole frame under the light with every drawable pushed, the shadow pass and the post effects
// the sequence chose last, and the operation `inside` (none when negative) made between
// processing the pipe and drawing it.
inline auto Sequence::WholeFrame(ZelI::ILight* light, int inside) -> Shown {
    SoftDevice9* soft = Soft();
    auto draws = [soft] {
        return soft ? soft->CallCount(D3D9Call::DrawPrimitive) +
                          soft->CallCount(D3D9Call::DrawIndexedPrimitive) +
                          soft->CallCount(D3D9Call::DrawPrimitiveUP) +
                          soft->CallCount(D3D9Call::DrawIndexedPrimitiveUP)
                    : 0;
    };
    const std::uint64_t before = draws();
    if (post_.motionBlur)
        render_->ResetMotionBlur();
    render_->FrameBegin();
    render_->Clear();
    if (post_.motionBlur)
        render_->BeginMotionBlur(0);
    render_->PushNewPipe(0, reinterpret_cast<std::intptr_t>(light), 0, 0, 0);
    PushEverything();
    render_->ProcessCurrentPipe();
    if (inside >= 0) {
        Trace("  inside the frame:");
        RunOp(inside);
    }
    render_->RenderPushedPipes();
    if (shadowPass_)
        render_->RenderShadows(nullptr);
    render_->RenderTransparentPipeline();
    render_->ClearTransparentPipeline();
    if (post_.motionBlur) {
        render_->EndMotionBlur();
        render_->RenderMotionBlur(0.5f);
    }
    if (post_.blurKernel >= 0)
        render_->Blur(post_.blurKernel, 0, post_.blurPasses);
    if (post_.distortion)
        render_->ApplyDistortion(1000, std::bit_cast<std::uint32_t>(0.25f));
    render_->CleanPushedObjsAndSubModels();
    render_->FrameEnd();
    render_->SwapBuffer();
    Shown shown;
    shown.draws = draws() - before;
    if (std::shared_ptr<Win32Window> window =
            Win32Window::Find(static_cast<HWND>(render_->GetWindowHandle())))
        shown.pixels = window->Frame();
    return shown;
}

// The frame, each step on its own, and a whole frame at once; false for an operation of another
// family.
inline bool Sequence::FrameOps(int op) {
    if (const PlainCall* plain = FindPlainCall(op)) {
        Trace("%s()", OpName(op));
        (render_->*plain->call)();
        return true;
    }
    switch (op) {
        case kPushNewPipe: {
            const int mode = (Byte() & 1) ? 2 : 0;
            const std::uint8_t which = Byte();
            Entry* light = which == 0xFF ? nullptr : Pick(kLight, which);
            Trace("PushNewPipe(%d, %s)", mode, Name(light).c_str());
            render_->PushNewPipe(mode,
                                 reinterpret_cast<std::intptr_t>(
                                     light ? static_cast<ZelI::ILight*>(light->object) : nullptr),
                                 0, 0, 0);
            return true;
        }
        case kPushToPipe: {
            Entry* e = Pick(kDrawable, Byte());
            Trace("PushToPipe(%s)", Name(e).c_str());
            render_->PushToPipe(AsMoveObject(e));
            return true;
        }
        case kRenderShadows: {
            const std::uint8_t which = Byte();
            Entry* level = which == 0xFF ? nullptr : Pick(kLevel, which);
            Trace("RenderShadows(%s)", Name(level).c_str());
            render_->RenderShadows(level ? static_cast<ZelI::ILevel*>(level->object) : nullptr);
            return true;
        }
        case kDrawFrame:
        case kFrameWithCall:
        case kFrameWithCopyCall:
        case kFrameWithHostCall: {
            const std::uint8_t which = Byte();
            Entry* light = which == 0xFF ? nullptr : Pick(kLight, which);
            ZelI::ILight* lamp = light ? static_cast<ZelI::ILight*>(light->object) : nullptr;
            Trace("a whole frame under %s:", Name(light).c_str());
            if (op == kDrawFrame) {
                WholeFrame(lamp, -1);
                return true;
            }
            // A call made inside the frame leaves the frame as it was queued: the frame with
            // the call shows what the frame before it showed, when that one showed what the one
            // before it did (nothing in the scene moves by itself). Queued work lands at a pump,
            // which no frame call makes.
            static constexpr Op kInside[] = {
                kSetMaterial,     kSetBodyPart,    kSetBodyPartEx,  kRemoveBodyPart,
                kSetLodAsyn,      kRebuildMaterialsAsyn, kCreateModel, kCreateModelAsyn,
                kCreateActor,     kCancelTask,     kLoadFromXmlText, kSetPassTexture,
                kCollectResources, kShadows,      kShadowLook};
            // A copy made there is pushed into no pipe; an actor made a copy of another keeps
            // drawing the parts the pipe queued; a snapshot is refused inside a frame.
            static constexpr Op kCopyInside[] = {kClone, kCloneFrom, kSnapshot,
                                                 kReleasedByListener};
            // Or one of the renderer's calls that reach every object at once (HostCalls.h), its
            // bytes read inside the frame; the pick material's draw lands in the frame.
            const bool hostCall = op == kFrameWithHostCall;
            const std::uint8_t call = hostCall ? 0 : Byte();
            const bool drawsInside =
                hostCall && pos_ < size_ && data_[pos_] % kHostCalls == kCallPickMaterial;
            const Op inside = hostCall                ? kHostCall
                              : op == kFrameWithCall ? kInside[call % std::size(kInside)]
                                                     : kCopyInside[call % std::size(kCopyInside)];
            const Shown first = WholeFrame(lamp, -1);
            const Shown second = WholeFrame(lamp, -1);
            const bool passBefore = shadowPass_;
            subjectWent_ = false;
            const Shown with = WholeFrame(lamp, inside);
            // The shadow pass is a step of its own the host calls after the pipes: a shadow
            // setting made before it draws with it. Only the pipes' part of the frame is judged
            // then, where no pass is drawn.
            if ((inside == kShadows || inside == kShadowLook) && (passBefore || shadowPass_)) {
                Trace("a shadow setting before the shadow pass: not judged by the picture");
                return true;
            }
            // Every entity released from a callback: the frame lets go of all it holds first,
            // and draws none of it.
            if (releasedAllInside_) {
                Trace("every entity released from a callback: not judged by the picture");
                return true;
            }
            // The call's object released from its listener leaves the frame at once.
            if (std::exchange(subjectWent_, false)) {
                Trace("the call's object released from its listener: not judged by the picture");
                return true;
            }
            if (drawsInside) {
                Trace("the call draws into the frame: not judged by the picture");
                return true;
            }
            Trace("%s frames before it alike: %llu draw calls, %llu with the call",
                  first == second ? "the" : "not the",
                  static_cast<unsigned long long>(second.draws),
                  static_cast<unsigned long long>(with.draws));
            if (first == second && !(with == second))
                Fail("%s inside the frame changed it: %llu draw calls, %llu without; %s pixels",
                     OpName(inside), static_cast<unsigned long long>(with.draws),
                     static_cast<unsigned long long>(second.draws),
                     with.pixels == second.pixels ? "the same" : "other");
            return true;
        }
        default:
            return false;
    }
}

}  // namespace ZelHostFuzz
