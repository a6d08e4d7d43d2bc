// The renderer's calls that reach every object at once (the materials removed or reloaded, a
// part's images unloaded, the texture pool cleared), the roads to a device reset, the view and
// projection stacks, the pick material and the host's viewport; with the relations they keep
// over whole frames: each call made between processing a pipe and drawing it leaves the frame as
// queued (Frame.h), a device reset and a view pushed, moved and popped back change no picture,
// and the frame under a viewport the host set draws the same culled and unculled, that viewport
// read back as it was set.
#pragma once

#include "fuzz/hostseq/Relations.h"
#include "fuzz/hostseq/Sequence.h"

namespace ZelHostFuzz {

// One call of the list; the pick material's draws into whatever target is open, so a frame it is
// made inside is not judged.
inline void Sequence::HostCallRun(int call) {
    switch (call) {
        case kCallRemoveAllMaterials:
            render_->RemoveAllMaterials();
            break;
        case kCallReloadAllMaterials:
            render_->ReloadAllMaterials();
            break;
        case kCallUnloadGeometry: {
            const std::uint8_t file = Byte();
            const int owner = Byte() % 4;
            const std::string name =
                file < 64 ? ModelFiles()[file % ModelFiles().size()] : PartFile(file % kPartFiles);
            Trace("  UnloadGeometryByName(\"%s\", %d)", name.c_str(), owner);
            render_->UnloadGeometryByName(name.c_str(), owner);
            break;
        }
        case kCallClearTexturePool:
            render_->ClearTexturePool();
            break;
        case kCallApplyDisplaySettings:
            render_->ApplyDisplaySettings();
            break;
        case kCallSetDisplayMode: {
            ZelI::RenderWindowParams params;
            render_->GetCreateParams(&params);
            render_->SetDisplayMode(&params);
            break;
        }
        case kCallResizeToOwnSize: {
            int width = 0, height = 0;
            render_->GetBackBufferSize(&width, &height);
            render_->ResizeWindow(width, height);
            break;
        }
        case kCallResetDevice:
            render_->ResetDevice();
            break;
        case kCallViewPushed: {
            float away[16];
            render_->PushViewMatrix();
            render_->GetViewMatrix(away);
            away[12] += 5.0f;  // the whole world moved aside
            away[14] -= 3.0f;
            render_->SetViewMatrix(away);
            render_->PopViewMatrix();
            break;
        }
        case kCallProjectionPushed: {
            float other[16];
            render_->PushProjectionMatrix();
            render_->GetProjectionMatrix(other);
            other[0] *= 2.0f;
            other[5] *= 0.5f;
            render_->SetProjectionMatrix(other);
            render_->PopProjectionMatrix();
            break;
        }
        default: {
            Entry* pinned = Pick(kPinnedMaterial, Byte());
            static const float kQuad[12] = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
            static const std::uint16_t kIndices[6] = {0, 1, 2, 0, 2, 3};
            Trace("  SetPickMaterial(%s)", Name(pinned).c_str());
            render_->SetPickMaterial(pinned ? static_cast<ZelI::IMaterial*>(pinned->object)
                                            : nullptr);
            render_->BeginPixelCountQuery(2000);
            render_->DrawPicked(3, reinterpret_cast<std::intptr_t>(kQuad), 4, 12,
                                reinterpret_cast<std::intptr_t>(kIndices), 6, 0, 0, 0);
            // The host keeps a pick material alive only while it is set: its pin may go next.
            render_->SetPickMaterial(nullptr);
            break;
        }
    }
}

// The task waited for at once: RunTaskSync answers the task's end (0 or its failure code), -2 for
// an id the queue no longer knows, -1 for one it cannot run to its end; once it answered an end
// the task is unknown.
inline void Sequence::RunTaskSyncOp(std::uint32_t id) {
    const bool known = Handed(id) && !gone_.count(id);
    const bool releasing = releasing_.count(id) != 0;
    const int answer = render_->RunTaskSync(id, 0);
    Trace("RunTaskSync(%u, 0) -> %d", id, answer);
    if (answer != -1 && answer != -2 && answer != 0 && answer <= 10)
        Fail("RunTaskSync(%u) answers %d", id, answer);
    if (!Handed(id))
        return;
    if (gone_.count(id) && answer != -2)
        Fail("RunTaskSync(%u) answers %d after the task's end was reported", id, answer);
    if (answer == -2 || answer == 0 || answer > 10)
        gone_.insert(id);
    if (known && (answer == 0 || answer > 10)) {
        const int state = render_->GetTaskState(id);
        if (state != 9)
            Fail("GetTaskState(%u) answers %d after RunTaskSync answered %d", id, state, answer);
    }
    // A queued release waited for has run: the object is gone, never the host's again.
    if (releasing && answer != -1)
        releasing_.erase(id);
}

// What a view the host set, moved and popped, a device reset or a viewport leave of whole frames;
// false for an operation of another family.
inline bool Sequence::HostCallOps(int op) {
    switch (op) {
        case kHostCall: {
            const int call = Byte() % kHostCalls;
            Trace("%s", HostCallName(call));
            HostCallRun(call);
            return true;
        }
        case kRunTaskSync: {
            const std::uint8_t which = Byte();
            const std::uint32_t id = which == 0xFF ? 0x7FFFFF00u + Byte()
                                     : tasks_.empty()
                                         ? which
                                         : tasks_[tasks_.size() - 1 - which % tasks_.size()];
            RunTaskSyncOp(id);
            return true;
        }
        case kResetFrames: {
            // Light, call: the frame after the call between frames shows what the frames before
            // it showed. The calls that change what is drawn (the materials, the images, the pick
            // material's draw) are left to the frame they are made inside.
            static constexpr HostCall kKeeping[] = {
                kCallApplyDisplaySettings, kCallSetDisplayMode, kCallResizeToOwnSize,
                kCallResetDevice,          kCallViewPushed,     kCallProjectionPushed};
            const std::uint8_t which = Byte();
            Entry* light = which == 0xFF ? nullptr : Pick(kLight, which);
            ZelI::ILight* lamp = light ? static_cast<ZelI::ILight*>(light->object) : nullptr;
            const std::uint8_t pick = Byte();
            // Past the list: the device lost for a frame and reset by the next.
            const bool lost = pick % (std::size(kKeeping) + 1) == std::size(kKeeping);
            const HostCall call = lost ? kHostCalls : kKeeping[pick % (std::size(kKeeping) + 1)];
            Trace("whole frames under %s around %s:", Name(light).c_str(),
                  lost ? "a lost device reset" : HostCallName(call));
            const Shown first = WholeFrame(lamp, -1);
            const Shown second = WholeFrame(lamp, -1);
            std::uint16_t viewport[4] = {}, back[4] = {};
            render_->GetViewport(viewport);
            int widthBefore = 0, heightBefore = 0;
            render_->GetBackBufferSize(&widthBefore, &heightBefore);
            if (lost) {
                if (SoftDevice9* soft = Soft()) {
                    soft->SetCooperativeLevelResult(D3DERR_DEVICELOST);
                    WholeFrame(lamp, -1);
                    soft->SetCooperativeLevelResult(D3DERR_DEVICENOTRESET);
                    WholeFrame(lamp, -1);
                }
            } else {
                HostCallRun(call);
            }
            const Shown after = WholeFrame(lamp, -1);
            // A window sized again sets the viewport to the whole window, as does a display mode
            // of another size (the creation's parameters after the host resized the window);
            // every other road keeps the host's.
            render_->GetViewport(back);
            int width = 0, height = 0;
            render_->GetBackBufferSize(&width, &height);
            const bool sized = call == kCallResizeToOwnSize ||
                               (!lost && call == kCallSetDisplayMode &&
                                (width != widthBefore || height != heightBefore));
            const std::uint16_t whole[4] = {0, 0, static_cast<std::uint16_t>(width),
                                            static_cast<std::uint16_t>(height)};
            const std::uint16_t* expected = sized ? whole : viewport;
            if (!std::equal(expected, expected + 4, back))
                Fail("GetViewport answers {%u, %u, %u, %u} after %s, {%u, %u, %u, %u} before",
                     back[0], back[1], back[2], back[3],
                     lost ? "a lost device reset" : HostCallName(call), viewport[0], viewport[1],
                     viewport[2], viewport[3]);
            // A viewport of the host's part of the window is a change of picture there.
            const bool sameViewport = std::equal(viewport, viewport + 4, back);
            if (first == second && !(after == second) && sameViewport && !CallbacksMayQueue())
                Fail("whole frames after %s draw another frame: %llu draw calls, %llu before; %s",
                     lost ? "a lost device reset" : HostCallName(call),
                     static_cast<unsigned long long>(after.draws),
                     static_cast<unsigned long long>(second.draws),
                     PixelsApart(second.pixels, after.pixels).c_str());
            return true;
        }
        case kViewportFrame: {
            // Light, then x, y, width, height within the back buffer: the viewport reads back as
            // set, and the frame drawn in it is the same culled and unculled.
            const std::uint8_t which = Byte();
            Entry* light = which == 0xFF ? nullptr : Pick(kLight, which);
            ZelI::ILight* lamp = light ? static_cast<ZelI::ILight*>(light->object) : nullptr;
            int width = 0, height = 0;
            render_->GetBackBufferSize(&width, &height);
            if (width <= 0 || height <= 0)
                return true;
            std::uint16_t rect[4];
            rect[0] = static_cast<std::uint16_t>(Byte() % width);
            rect[1] = static_cast<std::uint16_t>(Byte() % height);
            rect[2] = static_cast<std::uint16_t>(1 + Byte() % (width - rect[0]));
            rect[3] = static_cast<std::uint16_t>(1 + Byte() % (height - rect[1]));
            Trace("SetViewport({%u, %u, %u, %u}), whole frames under %s culled and unculled",
                  rect[0], rect[1], rect[2], rect[3], Name(light).c_str());
            render_->SetViewport(rect);
            std::uint16_t back[4] = {};
            render_->GetViewport(back);
            if (!std::equal(rect, rect + 4, back))
                Fail("GetViewport answers {%u, %u, %u, %u} after SetViewport({%u, %u, %u, %u})",
                     back[0], back[1], back[2], back[3], rect[0], rect[1], rect[2], rect[3]);
            std::string apart;
            if (CullingChangesFrame(lamp, &apart))
                Fail(
                    "under the viewport {%u, %u, %u, %u} the culled and the unculled frame "
                    "differ: %s",
                    rect[0], rect[1], rect[2], rect[3], apart.c_str());
            // The shadow pass and the post effects draw into targets of their own: the host's
            // viewport is the current one again once each frame is drawn.
            render_->GetViewport(back);
            if (!std::equal(rect, rect + 4, back))
                Fail(
                    "GetViewport answers {%u, %u, %u, %u} after whole frames under the viewport "
                    "{%u, %u, %u, %u}",
                    back[0], back[1], back[2], back[3], rect[0], rect[1], rect[2], rect[3]);
            return true;
        }
        default:
            return false;
    }
}

}  // namespace ZelHostFuzz
