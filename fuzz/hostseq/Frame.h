// The frame operations of a host sequence.
#pragma once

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

// Pushes every drawable the host holds into the open pipe.
inline void Sequence::PushEverything() {
    for (const Entry& e : live_)
        if (e.kind & kDrawable)
            render_->PushToPipe(AsMoveObject(&e));
}

inline void Sequence::CloseFrame() {
    render_->RenderTransparentPipeline();
    render_->ClearTransparentPipeline();
    render_->CleanPushedObjsAndSubModels();
    render_->FrameEnd();
    render_->SwapBuffer();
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
        case kDrawFrame: {
            const std::uint8_t which = Byte();
            Entry* light = which == 0xFF ? nullptr : Pick(kLight, which);
            Trace("a whole frame under %s:", Name(light).c_str());
            render_->FrameBegin();
            render_->Clear();
            render_->PushNewPipe(0,
                                 reinterpret_cast<std::intptr_t>(
                                     light ? static_cast<ZelI::ILight*>(light->object) : nullptr),
                                 0, 0, 0);
            PushEverything();
            render_->ProcessCurrentPipe();
            render_->RenderPushedPipes();
            CloseFrame();
            return true;
        }
        default:
            return false;
    }
}

}  // namespace ZelHostFuzz
