// The world operations of a host sequence.
#pragma once

#include "fuzz/hostseq/Sequence.h"

namespace ZelHostFuzz {

// The camera placed 6 m from the scene's middle at the angle the sequence chose last.
inline void Sequence::LookAtScene() {
    // The eye circles the scene's middle on a ring of radius 6 at height 3: angle 0 gives (0, 3,
    // 6), and angle π/2 gives (6, 3, 0). A byte angle reaches at most 0.05 × 255 = 12.75 radians,
    // about two turns.
    const float eye[3] = {6.0f * std::sin(lookAngle_), 3.0f, 6.0f * std::cos(lookAngle_)};
    const float target[3] = {0.0f, 0.5f, 0.0f}, up[3] = {0.0f, 1.0f, 0.0f};
    render_->LookAt(eye, target, up);
    // The projection is set after the look-at and before UpdateCameras, so that the one update
    // takes in both the new placement and the 4:3 field of view.
    render_->SetCameraFov(60.0f, 64.0f / 48.0f, 0.1f, 100.0f);
    render_->UpdateCameras();
}

// The world and the window: updates, physics, the window's size and modes, the camera, particles,
// text and render targets; false for an operation of another family.
inline bool Sequence::WorldOps(int op) {
    switch (op) {
        case kUpdateFrame: {
            Entry* e = Pick(kDrawable | kCamera, Byte());
            // The step runs from 0 for byte 0 up to 0.004 × 255 = 1.02 for byte 255, so a zero
            // step is among the cases.
            const float step = 0.004f * static_cast<float>(Byte());
            // The trace comes before the null check, so a pick that found nothing is still traced.
            Trace("%s->UpdateFrame(%.3f)", Name(e).c_str(), step);
            if (ZelI::IMoveObject* object = AsMoveObject(e))
                object->UpdateFrame(step);
            return true;
        }
        case kPlace: {
            Entry* e = Pick(kDrawable | kCamera, Byte());
            // Each byte maps to (b − 128) / 8: byte 0 gives −16, byte 128 gives 0, and byte 255
            // gives 15.875.
            float at[3];
            // Up to 16 m from the origin: in view, at its edges or behind the eye.
            for (float& x : at) x = (static_cast<float>(Byte()) - 128.0f) / 8.0f;
            Trace("%s->SetPosition(%.2f, %.2f, %.2f)", Name(e).c_str(), at[0], at[1], at[2]);
            if (ZelI::IMoveObject* object = AsMoveObject(e))
                object->SetPosition(at);
            return true;
        }
        case kStepPhysics: {
            // The step is at most 255, and a zero step is possible. Physics is switched on first,
            // so that every step has physics running.
            const std::uint32_t ms = Byte();
            Trace("SetPhysicsEnabled(1); StepPhysics(%u)", ms);
            render_->SetPhysicsEnabled(1);
            render_->StepPhysics(ms);
            return true;
        }
        case kResizeWindow: {
            // A zero width or zero height is possible: the width ranges from 0 to 95 and the
            // height from 0 to 71.
            const int width = Byte() % 96, height = Byte() % 72;
            Trace("ResizeWindow(%d, %d)", width, height);
            render_->ResizeWindow(width, height);
            return true;
        }
        case kQueueMode: {
            const bool on = Byte() & 1;
            Trace("DoCommand(17, \"%s\")", on ? "true" : "false");
            // The flag is kept as well as sent, because the told-subject check pumps the queue
            // until idle before it compares an object with a fresh one whenever this flag is on.
            queueMode_ = on;
            render_->DoCommand(17, on ? "true" : "false", 0, nullptr, 0);
            return true;
        }
        case kFixedFunctionMode: {
            static const char* const kModes[] = {"7", "8", "9"};
            const char* mode = kModes[Byte() % 3];
            Trace("DoCommand(1, \"%s\")", mode);
            render_->DoCommand(1, mode, 0, nullptr, 0);
            return true;
        }
        case kCollectResources:
            Trace("CollectResources()");
            render_->CollectResources();
            return true;
        case kSetMainCamera: {
            Entry* camera = Pick(kCamera, Byte());
            Trace("SetMainCamera(%s)", Name(camera).c_str());
            if (camera)
                render_->SetMainCamera(static_cast<ZelI::ICamera*>(camera->object));
            return true;
        }
        case kLookAt:
            // The angle is stored, so that later LookAtScene calls place the camera the same way.
            lookAngle_ = 0.05f * static_cast<float>(Byte());
            Trace("LookAt(angle %.2f) + UpdateCameras()", lookAngle_);
            LookAtScene();
            return true;
        case kParticleRun: {
            Entry* particles = Pick(kParticles, Byte());
            ZelI::IMaterial* material = Material(Byte());
            // The material and the count each consume their bytes before the null check, so the
            // byte stream advances the same way whether or not a particle entry exists. The count
            // runs from 0 to 64.
            const std::uint32_t count = Byte() % 65;
            if (!particles)
                return true;
            // The box's two corners, (−1, −1, −1) and (1, 1, 1), are passed as pointers to its two
            // halves. The word helper turns each pointer into the integer the call takes, and a
            // null material becomes 0.
            static const float kBox[6] = {-1, -1, -1, 1, 1, 1};
            auto word = [](const void* p) { return reinterpret_cast<std::intptr_t>(p); };
            Trace("SetParticleInstance(%s, %u)", Name(particles).c_str(), count);
            render_->SetParticleInstance(word(static_cast<ZelI::IParticleVB*>(particles->object)),
                                         word(kBox), word(kBox + 3), count, 0, word(material));
            return true;
        }
        case kDrawText: {
            Entry* box = Pick(kTextBox, Byte());
            Trace("%s->Draw()", Name(box).c_str());
            if (box)
                static_cast<ZelI::IZelTextBox*>(box->object)->Draw();
            return true;
        }
        case kTargetRendering: {
            Entry* target = Pick(kRenderTarget, Byte());
            const bool begin = Byte() & 1;
            Trace("%s->%s", Name(target).c_str(), begin ? "BeginRendering(0)" : "EndRendering()");
            if (target) {
                auto* t = static_cast<ZelI::IRenderTarget*>(target->object);
                if (begin)
                    t->BeginRendering(0);
                else
                    t->EndRendering();
            }
            return true;
        }
        case kClipPlanes: {
            // The block the command reads: a count, then six planes of four floats.
            struct {
                // The block is zero-filled, so the planes beyond the count read as zeros.
                std::int32_t count = 0;
                float planes[6][4] = {};
            } block;
            // The count runs from 0 to 6, and a count of 0 sends only zeros.
            block.count = Byte() % 7;
            for (std::int32_t i = 0; i < block.count; ++i)
                for (int k = 0; k < 4; ++k)
                    block.planes[i][k] =
                        (static_cast<float>(Byte()) - 128.0f) / (k < 3 ? 64.0f : 16.0f);
            Trace("DoCommand(5, %d planes)", block.count);
            render_->DoCommand(5, &block, 0, nullptr, 0);
            return true;
        }
        case kDeviceReset: {
            // A set low bit reapplies the window's own creation parameters. A clear low bit drives
            // the loss-and-reset path instead.
            if (Byte() & 1) {
                Trace("GetCreateParams() + SetDisplayMode()");
                ZelI::RenderWindowParams params;
                render_->GetCreateParams(&params);
                render_->SetDisplayMode(&params);
                return true;
            }
            SoftDevice9* soft = Soft();
            Trace("the device lost for a frame, then reset by the next");
            if (!soft)
                return true;
            // The device reports lost for one whole frame and then not-reset for the next, so that
            // the host meets both answers in order. Without a soft device, nothing is done.
            soft->SetCooperativeLevelResult(D3DERR_DEVICELOST);
            WholeFrame(nullptr, -1);
            soft->SetCooperativeLevelResult(D3DERR_DEVICENOTRESET);
            WholeFrame(nullptr, -1);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace ZelHostFuzz
