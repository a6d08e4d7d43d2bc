// Relations a host sequence judges over whole frames of what it holds, drawn with the shadows and
// post effects it chose last: culling changes no picture, and a view is a view whichever road
// placed it. Each relation draws the frame a second time unchanged first and judges only when the
// two agree (nothing in the scene moves by itself, but a host's earlier steps may leave one frame
// settling).
#pragma once

#include "fuzz/hostseq/Sequence.h"

namespace ZelHostFuzz {

// The frustum test of the pushed models (71) and the level's (72).
constexpr std::uint32_t kCullModels = 71, kCullLevel = 72;

inline bool Sequence::CullingOn() {
    ZelI::IGlobalConfig* config = render_->GetGlobalConfig();
    return config && config->GetValue(kCullModels) != 0 && config->GetValue(kCullLevel) != 0;
}

inline void Sequence::SetCulling(bool on) {
    if (ZelI::IGlobalConfig* config = render_->GetGlobalConfig()) {
        config->SetValue(kCullModels, on ? 1 : 0);
        config->SetValue(kCullLevel, on ? 1 : 0);
    }
}

// How many pixels two frames differ in, and by how much at most in one channel.
inline std::string PixelsApart(const std::vector<DWORD>& a, const std::vector<DWORD>& b) {
    std::size_t count = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    int most = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        count += a[i] != b[i];
        for (int shift : {0, 8, 16, 24})
            most = std::max(most, std::abs(int(a[i] >> shift & 0xFF) - int(b[i] >> shift & 0xFF)));
    }
    return std::to_string(count) + " pixels, by up to " + std::to_string(most);
}

// Whole frames drawn culled, unculled and culled again, the host's culling switches kept: true
// when the two culled frames agree and the unculled one differs (apart says by how much).
inline bool Sequence::CullingChangesFrame(ZelI::ILight* lamp, std::string* apart) {
    ZelI::IGlobalConfig* config = render_->GetGlobalConfig();
    if (!config)
        return false;
    const std::int32_t models = config->GetValue(kCullModels),
                       level = config->GetValue(kCullLevel);
    SetCulling(true);
    const Shown culled = WholeFrame(lamp, -1);
    SetCulling(false);
    const Shown whole = WholeFrame(lamp, -1);
    SetCulling(true);
    const Shown again = WholeFrame(lamp, -1);
    config->SetValue(kCullModels, models);
    config->SetValue(kCullLevel, level);
    *apart = PixelsApart(culled.pixels, whole.pixels);
    return again.pixels == culled.pixels && whole.pixels != culled.pixels;
}

// The relations; false for an operation of another family.
inline bool Sequence::RelationOps(int op) {
    if (op != kCullingFrame && op != kViewFrame)
        return false;
    const std::uint8_t which = Byte();
    Entry* light = which == 0xFF ? nullptr : Pick(kLight, which);
    ZelI::ILight* lamp = light ? static_cast<ZelI::ILight*>(light->object) : nullptr;
    if (op == kCullingFrame) {
        Trace("whole frames under %s culled, unculled, culled:", Name(light).c_str());
        std::string apart;
        // Shadows included: a model the frustum test leaves out still casts into the view.
        if (CullingChangesFrame(lamp, &apart))
            Fail("the culled and the unculled frame differ: %s", apart.c_str());
        return true;
    }
    Trace("whole frames under %s from the camera, then from the same view set by the host:",
          Name(light).c_str());
    render_->UpdateCameras();
    const Shown first = WholeFrame(lamp, -1);
    const Shown second = WholeFrame(lamp, -1);
    float view[16], projection[16];
    render_->GetViewMatrix(view);
    render_->GetProjectionMatrix(projection);
    // The main camera looks elsewhere; the host's matrices are the ones the pipe draws with.
    const float eye[3] = {17.0f, 9.0f, -23.0f}, target[3] = {-5.0f, 0.0f, 4.0f},
                up[3] = {0.0f, 1.0f, 0.0f};
    render_->LookAt(eye, target, up);
    render_->SetCameraFov(30.0f, 1.0f, 1.0f, 40.0f);
    render_->UpdateCameras();
    render_->SetViewMatrix(view);
    render_->SetProjectionMatrix(projection);
    const Shown set = WholeFrame(lamp, -1);
    // The camera where the sequence placed it last, drawing again.
    LookAtScene();
    if (first.pixels == second.pixels && set.pixels != second.pixels)
        Fail("the view set with SetViewMatrix and SetProjectionMatrix draws another frame: %s",
             PixelsApart(second.pixels, set.pixels).c_str());
    return true;
}

}  // namespace ZelHostFuzz
