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

// The window pixels of the corners and the centre of the host's viewport: the ray through each
// (ScreenToWorldRay) comes back to it through WorldToScreen with the current view, projection and
// viewport (its top-left corner in window pixels; the host's viewport counts its y from the
// window's bottom edge). Answers the first pixel that does not, empty when none.
inline std::string Sequence::RaysNotComingBack() {
    int windowWidth = 0, windowHeight = 0;
    render_->GetBackBufferSize(&windowWidth, &windowHeight);
    std::uint16_t rect[4] = {};
    render_->GetViewport(rect);
    const int left = std::min<int>(rect[0], windowWidth);
    const int columns = std::min<int>(rect[2], windowWidth - left);
    const int bottom = std::min<int>(rect[1], windowHeight);
    const int rows = std::min<int>(rect[3], windowHeight - bottom);
    if (columns < 3 || rows < 3)
        return {};
    const int top = windowHeight - bottom - rows;
    float view[16], projection[16];
    render_->GetViewMatrix(view);
    render_->GetProjectionMatrix(projection);
    const int xs[3] = {left + 1, left + columns / 2, left + columns - 2};
    const int ys[3] = {top + 1, top + rows / 2, top + rows - 2};
    for (int x : xs)
        for (int y : ys) {
            float origin[3], direction[3];
            if (render_->ScreenToWorldRay(float(x), float(y), origin, direction) != 1)
                return {};
            const float along[3] = {origin[0] + 4.0f * direction[0],
                                    origin[1] + 4.0f * direction[1],
                                    origin[2] + 4.0f * direction[2]};
            float screen[3] = {};
            render_->WorldToScreen(along, projection, view, left, top, columns, rows, 0.0f, 1.0f,
                                   screen);
            if (!(std::abs(screen[0] - float(x)) <= 0.05f && std::abs(screen[1] - float(y)) <= 0.05f))
                return "the ray through (" + std::to_string(x) + ", " + std::to_string(y) +
                       ") comes back to (" + std::to_string(screen[0]) + ", " +
                       std::to_string(screen[1]) + ")";
        }
    return {};
}

// The view reached by another road than LookAt: the world moved (SetViewIdentityAt, by whole
// eighths of a metre), turned (SetViewTransform, about an axis of small whole numbers) or the
// camera turned (RotateCamera, by up to half a radian each way).
inline void Sequence::ViewRoad(std::uint8_t road, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    const auto signedEighth = [](std::uint8_t v) { return float(std::int8_t(v)) / 8.0f; };
    switch (road % 3) {
        case 0:
            Trace("  SetViewIdentityAt(%.3f, %.3f, %.3f)", signedEighth(a), signedEighth(b),
                  signedEighth(c));
            render_->SetViewIdentityAt(signedEighth(a), signedEighth(b), signedEighth(c));
            break;
        case 1: {
            const float axis[3] = {float(int(b % 5) - 2), float(int(c % 5) - 2),
                                   float(int(b / 5 % 5) - 2)};
            const float degrees = float(a) * 360.0f / 256.0f;
            Trace("  SetViewTransform(%.2f, {%.0f, %.0f, %.0f})", degrees, axis[0], axis[1],
                  axis[2]);
            if (axis[0] != 0.0f || axis[1] != 0.0f || axis[2] != 0.0f)
                render_->SetViewTransform(degrees, axis);
            break;
        }
        default:
            Trace("  RotateCamera(%.3f, %.3f, %.3f)", signedEighth(a) / 32.0f,
                  signedEighth(b) / 32.0f, signedEighth(c) / 32.0f);
            render_->RotateCamera(signedEighth(a) / 32.0f, signedEighth(b) / 32.0f,
                                  signedEighth(c) / 32.0f);
            render_->UpdateCameras();
            break;
    }
}

// The relations; false for an operation of another family.
inline bool Sequence::RelationOps(int op) {
    if (op != kCullingFrame && op != kViewFrame && op != kViewRoadFrame)
        return false;
    const std::uint8_t which = Byte();
    Entry* light = which == 0xFF ? nullptr : Pick(kLight, which);
    ZelI::ILight* lamp = light ? static_cast<ZelI::ILight*>(light->object) : nullptr;
    if (op == kViewRoadFrame) {
        const std::uint8_t road = Byte(), a = Byte(), b = Byte(), c = Byte();
        Trace("whole frames under %s from a view reached another way:", Name(light).c_str());
        ViewRoad(road, a, b, c);
        // Picks and rays read the view as placed; culling culls by it.
        const std::string away = RaysNotComingBack();
        if (!away.empty())
            Fail("after the view's road, %s", away.c_str());
        std::string apart;
        if (CullingChangesFrame(lamp, &apart))
            Fail("from a view reached another way, the culled and the unculled frame differ: %s",
                 apart.c_str());
        // The camera where the sequence placed it last, drawing again.
        LookAtScene();
        return true;
    }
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
