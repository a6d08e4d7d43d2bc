// Picks compared with the frame a host drew last: the window of 64 x 48 cleared to a backdrop no
// material draws, the pixels the frame drew into, and the pixels whose one-pixel selection finds
// an object.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "Interface/IModel.h"
#include "Interface/ISkeletonModel.h"
#include "modelgen/ModelFiles.h"
#include "modelgen/Recipes.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {

using PickPixels = std::set<std::pair<int, int>>;

// How a one-pixel selection looks: the nearest object on the ray under the pixel (one result
// kept), or every object the pixel's rectangle reaches.
enum class PickMode { kRay, kRectangle };

// The pixels of the 64 x 48 window whose one-pixel selection finds the object, as the last frame
// drew it.
inline PickPixels PickedPixelsOf(ZelI::IRender& render, ZelI::IMoveObject* object,
                                 PickMode mode = PickMode::kRay) {
    PickPixels picked;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const int rect[4] = {x, y, x, y};
            int keep = mode == PickMode::kRay ? 1 : 2;
            if (render.SelectInRect(rect, &keep) != 1)
                continue;
            render.TestObject(object, 7);
            void* results[2] = {};
            if (render.GetSelectResults(results, 2) == 1)
                picked.emplace(x, y);
        }
    return picked;
}

// The window of 64 x 48 cleared to a blue no material here draws; picks test the objects as the
// last frame drew them.
class FramePickTest : public OpenWindowTest {
protected:
    FramePickTest() {
        ClearedFrame(0.1f, 0.2f, 0.3f);
        backdrop_ = Window()->Pixel(0, 0);
    }

    // The skinned recipe's model made as a host makes it, seen from above: its walk turns the
    // skin about the vertical, away from its rest square. Null when it does not load.
    ZelI::ISkeletonModel* CreateSkinnedSeenFromAbove() {
        auto* model = dynamic_cast<ZelI::ISkeletonModel*>(
            Render()->CreateModel("../resources/skinned/skinned.chr", 0));
        HostView view;
        view.eye = {0.0f, 0.0f, 3.0f};
        view.at = {0.0f, 0.0f, 1.25f};
        view.nearPlane = 0.1f;
        SetView(view);
        return model;
    }
    // The pixels the last frame drew something into.
    PickPixels DrawnPixels() {
        PickPixels drawn;
        const std::shared_ptr<Win32Window> window = Window();
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                if (window->Pixel(static_cast<UINT>(x), static_cast<UINT>(y)) != backdrop_)
                    drawn.emplace(x, y);
        return drawn;
    }
    // One frame of push() through the viewport (x, y, width, height) from the view, placed
    // (SetView), then viewed() when given, on a window first cleared whole (a clear reaches only
    // the viewport).
    void ViewportFrame(const std::uint16_t* viewport, const HostView& view,
                       const std::function<void()>& push,
                       const std::function<void()>& viewed = {}) {
        static constexpr std::uint16_t kWhole[4] = {0, 0, 64, 48};
        Render()->SetViewport(kWhole);
        ClearedFrame(0.1f, 0.2f, 0.3f);
        Render()->SetViewport(viewport);
        SetView(view);
        if (viewed)
            viewed();
        PipeFrame(push);
    }
    // The pixels whose world ray (ScreenToWorldRay through the pixel moved by offset on both
    // axes) meets the model's box.
    PickPixels RayMetPixels(ZelI::IModel* model, float offset) {
        PickPixels met;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                float origin[3] = {}, direction[3] = {};
                EXPECT_EQ(Render()->ScreenToWorldRay(float(x) + offset, float(y) + offset, origin,
                                                     direction),
                          1);
                if (model->IntersectsRay(origin, direction))
                    met.emplace(x, y);
            }
        return met;
    }
    // The pixels whose ray (or rectangle) picks the object.
    PickPixels PickedPixels(ZelI::IMoveObject* object, PickMode mode = PickMode::kRay) {
        return PickedPixelsOf(*Render(), object, mode);
    }
    // The pixels of the set whose four neighbours are in it too: away from an outline, where the
    // rasteriser's and the ray's rounding may differ by a pixel.
    static PickPixels Inside(const PickPixels& pixels) {
        PickPixels inside;
        for (const auto& [x, y] : pixels)
            if (pixels.count({x - 1, y}) && pixels.count({x + 1, y}) && pixels.count({x, y - 1}) &&
                pixels.count({x, y + 1}))
                inside.emplace(x, y);
        return inside;
    }
    // Each pixel of inner that outer lacks, as "(x, y)" words.
    static std::string Missing(const PickPixels& inner, const PickPixels& outer) {
        std::string missing;
        for (const auto& pixel : inner)
            if (!outer.count(pixel))
                missing +=
                    " (" + std::to_string(pixel.first) + ", " + std::to_string(pixel.second) + ")";
        return missing;
    }
    // Expects the picks of the object to agree with the frame just drawn of it alone.
    void ExpectPickedWhereDrawn(ZelI::IMoveObject* object, const char* what,
                                PickMode mode = PickMode::kRay) {
        const PickPixels drawn = DrawnPixels();
        ASSERT_GT(drawn.size(), 20u) << what << ": the frame shows the object";
        const PickPixels picked = PickedPixels(object, mode);
        EXPECT_EQ(Missing(Inside(drawn), picked), "")
            << what << ": pixels the frame drew that a pick misses";
        EXPECT_EQ(Missing(Inside(picked), drawn), "")
            << what << ": pixels a pick finds that the frame left empty";
    }

    // A looping morph model of keys at 0, 1, 2 and 3 s, squares of side 1, 1.5, 2 and 2.5 from
    // the origin in the plane z = 0 on a grid of cells a side, blending, saved in the folder
    // (made when missing) and made as a host makes it; null when it is not made. The caller
    // releases it.
    ZelI::IModel* CreateMorphSquares(const std::string& folder, std::uint32_t cells) {
        std::filesystem::create_directories(folder);
        const std::string file = folder + "/" + std::to_string(cells) + ".an3";
        EXPECT_TRUE(ZelModelGen::WriteMorphGeometryFile(
                        ZelModelGen::MorphModelOf({0.0f, 1.0f, 2.0f, 3.0f}, cells, true))
                        .Save(file));
        return Render()->CreateModel(file.c_str(), 0);
    }
    // The view 4 m above (1, 1, 0) looking down at it: every key of CreateMorphSquares in view.
    static HostView MorphSquaresView() {
        HostView whole;
        whole.eye = {1.0f, 1.0f, 4.0f};
        whole.at = {1.0f, 1.0f, 0.0f};
        return whole;
    }

    DWORD backdrop_ = 0;
};

}  // namespace ZelTest
