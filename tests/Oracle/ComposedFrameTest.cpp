// Frames of generated scenes against the same frame composed another way: a view drawn in a
// viewport of part of the window is the crop of the whole window's frame drawn with the projection
// that puts the view where the viewport stands, and a model hung under a turned and scaled parent
// (itself turned and scaled) draws as the same model standing alone at the composed place. Each
// relation also shows that it sees: the frame composed wrongly (the projection left as it was, the
// hung model placed without its parent's turn and scale) is told apart.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/Oracle/OracleScene.h"

namespace ZelTest {
namespace {

// Pixels of either frame (rows of width pixels) that no pixel of the other within one pixel's
// reach matches in colour: an edge falling on a pixel centre may round to either side.
int UnmatchedPixels(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                    int width) {
    if (a.size() != b.size() || width <= 0)
        return int(a.size() > b.size() ? a.size() : b.size());
    const int height = int(a.size()) / width;
    const auto near = [](std::uint32_t p, std::uint32_t q) {
        for (int shift : {0, 8, 16})
            if (std::abs(int(p >> shift & 0xFF) - int(q >> shift & 0xFF)) > 24)
                return false;
        return true;
    };
    const auto oneWay = [&](const std::vector<std::uint32_t>& from,
                            const std::vector<std::uint32_t>& to) {
        int unmatched = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                bool matched = false;
                for (int dy = -1; dy <= 1 && !matched; ++dy)
                    for (int dx = -1; dx <= 1 && !matched; ++dx) {
                        const int u = x + dx, v = y + dy;
                        matched =
                            u >= 0 && v >= 0 && u < width && v < height &&
                            near(from[std::size_t(y * width + x)], to[std::size_t(v * width + u)]);
                    }
                unmatched += !matched;
            }
        return unmatched;
    };
    return oneWay(a, b) + oneWay(b, a);
}

class ComposedFrameTest : public OracleSceneTest {
protected:
    // Edges that fall on a pixel centre may round to either side in the two frames.
    static constexpr int kRounding = 6;

    // Turns the projection p (read back from the camera) into the one that draws over the whole
    // window what it draws inside the view's viewport, where the viewport stands.
    static void PutIntoViewport(const OracleView& v, float* p) {
        const std::array<int, 4> r = ViewportInWindow(v);
        const float w = float(r[2] - r[0]), h = float(r[3] - r[1]);
        // Device x and y of the viewport's own projection, scaled and moved to the window's.
        const float ax = w / float(kWidth), bx = (2.0f * float(r[0]) + w) / float(kWidth) - 1.0f;
        const float ay = h / float(kHeight), by = 1.0f - (2.0f * float(r[1]) + h) / float(kHeight);
        // A projection of column vectors keeps w in its last row, one of row vectors in its last
        // column: the one whose depth term stands there.
        const bool rows = std::fabs(std::fabs(p[11]) - 1.0f) < 1e-4f && p[15] == 0.0f;
        for (int j = 0; j < 4; ++j) {
            float& x = rows ? p[4 * j + 0] : p[0 + j];
            float& y = rows ? p[4 * j + 1] : p[4 + j];
            const float wTerm = rows ? p[4 * j + 3] : p[12 + j];
            x = ax * x + bx * wTerm;
            y = ay * y + by * wTerm;
        }
    }
    // The case's view drawn over the whole window, cropped to its viewport: with the projection
    // put into the viewport, or left as the camera has it when composed is false.
    std::vector<std::uint32_t> CroppedWindowFrame(const OracleCase& c, bool composed,
                                                  const std::string& save = {}) {
        Made made = MakeObjects(c);
        ApplyView(c.earlier);
        DrawFrame(made);
        MoveObjects(c, made);
        OracleView whole = c.view;
        whole.viewport = false;
        ApplyView(whole);
        if (composed) {
            float projection[16];
            Render()->GetProjectionMatrix(projection);
            PutIntoViewport(c.view, projection);
            Render()->SetProjectionMatrix(projection);
        }
        DrawFrame(made);
        const std::vector<std::uint32_t> pixels = ViewPixels(c.view);
        if (!save.empty())
            SaveFrame(save);
        Release(made);
        // The camera's own projection again for the next frame.
        Render()->SetCameraFov(60.0f, float(kWidth) / float(kHeight), 0.5f, 200.0f);
        return pixels;
    }
    static int ViewWidth(const OracleView& v) {
        const std::array<int, 4> r = ViewportInWindow(v);
        return r[2] - r[0];
    }
    // The case with a viewport of part of the window for its view, one of the seed's when the
    // case has none. Outside the motion blur: its trail is drawn through a square target of its
    // own size, resampled to the viewport, so that edges may land a pixel apart.
    static OracleCase InViewport(OracleCase c) {
        c.motionBlur = false;
        if (!c.view.viewport) {
            std::mt19937 rng(c.seed * 31u + 7u);
            c.view.viewport = true;
            c.view.rect[0] = std::uint16_t(rng() % 32);
            c.view.rect[1] = std::uint16_t(rng() % 24);
            c.view.rect[2] = std::uint16_t(16 + rng() % (kWidth - c.view.rect[0] - 15));
            c.view.rect[3] = std::uint16_t(12 + rng() % (kHeight - c.view.rect[1] - 11));
        }
        return c;
    }

    // Over the seeds' cases where applies holds, first and second draw frames that differ by no
    // more than rounding; a case where they differ is shrunk and reported with its frames saved.
    // The frame wrong composes wrongly must be told apart from first's in some case that shows
    // something (with everyShownTells, in every one).
    void ExpectComposedFrames(std::uint32_t fixedSeeds, const std::string& what,
                              const std::string& save,
                              const std::function<OracleCase(OracleCase)>& plain,
                              const std::function<bool(const OracleCase&)>& applies,
                              const FrameOf& first, const FrameOf& second, const FrameOf& wrong,
                              bool everyShownTells) {
        const auto differences = [&](const OracleCase& s, const std::string& frames) {
            return UnmatchedPixels(first(s, frames.empty() ? frames : frames + "_a.png"),
                                   second(s, frames.empty() ? frames : frames + "_b.png"),
                                   ViewWidth(s.view));
        };
        const auto fails = [&](const OracleCase& s) {
            return applies(s) && differences(s, {}) > kRounding;
        };
        const std::vector<std::uint32_t> seeds = ApplyingSeeds(
            fixedSeeds, [&](std::uint32_t seed) { return applies(plain(RandomCase(seed))); });
        ASSERT_FALSE(seeds.empty()) << what;
        int failed = 0, shown = 0, toldApart = 0;
        for (std::uint32_t seed : seeds) {
            const OracleCase c = plain(RandomCase(seed));
            const std::vector<std::uint32_t> frame = first(c, {});
            int drawn = 0;
            for (std::uint32_t p : frame) drawn += p != 0xff000000u;
            if (drawn * 20 > int(frame.size())) {
                ++shown;
                toldApart += UnmatchedPixels(frame, wrong(c, {}), ViewWidth(c.view)) > kRounding;
            }
            if (UnmatchedPixels(frame, second(c, {}), ViewWidth(c.view)) <= kRounding)
                continue;
            OracleCase smallest = Shrink(c, fails);
            if (!fails(smallest))
                smallest = c;
            const std::string frames = save + std::to_string(seed);
            ADD_FAILURE() << differences(smallest, frames) << " pixels differ: " << what << ", in\n"
                          << smallest.Describe() << "(frames: " << frames << "_*.png)";
            if (++failed == 3)
                break;
        }
        // The relation sees: the wrongly composed frame is told apart (wherever something shows,
        // when every shown case must tell it).
        EXPECT_GT(toldApart, 0) << what << ": the wrongly composed frame passed";
        if (everyShownTells) {
            EXPECT_EQ(toldApart, shown) << what << ": the wrongly composed frame passed";
        }
    }
};

TEST_F(ComposedFrameTest, AViewportShowsTheCropOfTheWholeWindowsFrame) {
    ExpectComposedFrames(
        12, "a view in a viewport and the crop of the whole window's frame",
        "/tmp/zel_composed_viewport", &InViewport, [](const OracleCase&) { return true; },
        [this](const OracleCase& c, const std::string& save) { return CaseFrame(c, {}, save); },
        [this](const OracleCase& c, const std::string& save) {
            return CroppedWindowFrame(c, true, save);
        },
        [this](const OracleCase& c, const std::string& save) {
            return CroppedWindowFrame(c, false, save);
        },
        true);
}

TEST_F(ComposedFrameTest, AModelHungUnderATurnedScaledParentDrawsAsOneStandingAtTheComposedPlace) {
    ExpectComposedFrames(
        6, "a model hung under a turned, scaled parent and the same model standing there alone",
        "/tmp/zel_composed_hung", &TurnedParents, &AnyHangs,
        [this](const OracleCase& c, const std::string& save) { return CaseFrame(c, {}, save); },
        [this](const OracleCase& c, const std::string& save) {
            return CaseFrame(StandingAlone(c), {}, save);
        },
        [this](const OracleCase& c, const std::string& save) {
            return CaseFrame(StandingAlone(c, false), {}, save);
        },
        false);
}

// With shadows on, the shadow map or blobs drawn after the first pipe and a lamp's pipe drawn
// after them, a view in a viewport is still the crop of the whole window's frame: the shadow pass
// leaves the viewport and the view as the host set them for the pipes that follow.
TEST_F(ComposedFrameTest, AViewportShowsTheCropOfTheWholeWindowsFrameWithShadows) {
    const auto withLamp = [](OracleCase c) {
        c = InViewport(c);
        OracleLamp lamp;
        std::copy_n(c.view.at, 3, lamp.at);
        lamp.at[1] += 3.0f;
        c.lamps.push_back(lamp);
        return c;
    };
    ExpectTurnedKindsHold(
        4, "a view in a viewport and the crop of the whole window's frame",
        "/tmp/zel_composed_shadows", kRounding,
        [&](const OracleCase& c, const std::string& save) {
            const OracleCase s = withLamp(c);
            return UnmatchedPixels(
                CaseFrame(s, {}, save.empty() ? save : save + "_a.png"),
                CroppedWindowFrame(s, true, save.empty() ? save : save + "_b.png"),
                ViewWidth(s.view));
        },
        {}, ShadowKinds());
}

}  // namespace
}  // namespace ZelTest
