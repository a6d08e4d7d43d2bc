// The shadow and post-effect operations of a host sequence: the shadow quality of each kind a
// host picks and the pass that draws it, the shadow's colour and direction, each post effect the
// host calls wherever the sequence stands, and the post effects every whole frame draws after its
// pipes. Each can change between any two operations; the whole frames and the relations drawn
// over them (Frame.h, Relations.h) draw with what was chosen last.
#pragma once

#include <bit>

#include "fuzz/hostseq/Sequence.h"

namespace ZelHostFuzz {

// A signed byte as a float of about -1..1.
inline float Unit(std::uint8_t byte) {
    return (static_cast<float>(byte) - 128.0f) / 128.0f;
}

// One post-effect call, as a host makes it outside or inside a frame: kind 0 a blur (kernel,
// passes), 1 to 4 the motion blur's steps, 5 the distortion.
inline void Sequence::PostEffect(int kind, std::uint8_t a, std::uint8_t b) {
    switch (kind) {
        case 0: {
            // One kernel past the last and a pass count of 0 or 1 are a host's mistakes too.
            const int kernel = a % 5, passes = b % 5;
            Trace("Blur(%d, 0, %d)", kernel, passes);
            render_->Blur(kernel, 0, passes);
            return;
        }
        case 1:
            Trace("BeginMotionBlur(0)");
            render_->BeginMotionBlur(0);
            return;
        case 2:
            Trace("EndMotionBlur()");
            render_->EndMotionBlur();
            return;
        case 3: {
            const float factor = static_cast<float>(a) / 200.0f;
            Trace("RenderMotionBlur(%.3f)", factor);
            render_->RenderMotionBlur(factor);
            return;
        }
        case 4:
            Trace("ResetMotionBlur()");
            render_->ResetMotionBlur();
            return;
        default: {
            const float strength = static_cast<float>(b) / 64.0f;
            Trace("ApplyDistortion(%d, %.3f)", a * 40, strength);
            render_->ApplyDistortion(a * 40, std::bit_cast<std::uint32_t>(strength));
            return;
        }
    }
}

// Shadows and post effects; false for an operation of another family.
inline bool Sequence::EffectOps(int op) {
    switch (op) {
        case kShadows: {
            const int quality = Byte() % 4;
            shadowPass_ = Byte() & 1;
            Trace("SetShadowQuality(%d); whole frames %s the shadow pass", quality,
                  shadowPass_ ? "draw" : "leave out");
            render_->SetShadowQuality(quality);
            return true;
        }
        case kShadowLook: {
            float colour[4], direction[3];
            for (float& c : colour) c = static_cast<float>(Byte()) / 255.0f;
            for (float& d : direction) d = Unit(Byte());
            Trace("SetShadowVector4(%.2f, %.2f, %.2f, %.2f); SetShadowVector3(%.2f, %.2f, %.2f)",
                  colour[0], colour[1], colour[2], colour[3], direction[0], direction[1],
                  direction[2]);
            render_->SetShadowVector4(colour);
            render_->SetShadowVector3(direction);
            return true;
        }
        case kPostEffect: {
            const int kind = Byte() % 6;
            const std::uint8_t a = Byte(), b = Byte();
            PostEffect(kind, a, b);
            return true;
        }
        case kFramePost: {
            const std::uint8_t bits = Byte();
            post_.motionBlur = bits & 1;
            post_.blurKernel = (bits & 2) ? Byte() % 4 : -1;
            post_.blurPasses = (bits & 2) ? Byte() % 5 : 0;
            post_.distortion = bits & 4;
            Trace("whole frames draw:%s%s%s%s", post_.motionBlur ? " the motion blur" : "",
                  post_.blurKernel >= 0 ? " a blur" : "", post_.distortion ? " the distortion" : "",
                  bits & 7 ? "" : " no post effect");
            return true;
        }
        default:
            return false;
    }
}

}  // namespace ZelHostFuzz
