// The cameras a host hands the render interface, and the small settings it reads back: a main
// camera of its own that the camera queries follow, a second camera that mirrors the main one's
// moves until the host turns mirroring off, shadow qualities, and the host's own words.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "Interface/ICamera.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

using Corners = std::array<float, 24>;

class HostCameraSettingsTest : public OpenWindowTest {
protected:
    Corners Frustum(const float* (ZelI::IRender::*get)(float*)) {
        Corners corners{};
        EXPECT_NE((Render()->*get)(corners.data()), nullptr);
        return corners;
    }
    std::array<float, 3> Position() {
        std::array<float, 3> p{};
        EXPECT_EQ(Render()->GetCameraPosition(p.data()), p.data());
        return p;
    }
};

// A camera the host makes and hands over becomes the one the camera queries answer for; the
// renderer's own main camera comes back the same way.
TEST_F(HostCameraSettingsTest, TheHostsMainCameraIsTheOneTheQueriesFollow) {
    ZelI::ICamera* own = Render()->GetMainCamera();
    ASSERT_NE(own, nullptr);
    ZelI::ICamera* camera = Render()->CreateCamera();
    ASSERT_NE(camera, nullptr);
    const float eye[3] = {5.0f, 6.0f, 7.0f}, target[3] = {5.0f, 6.0f, 0.0f}, up[3] = {0, 1, 0};
    camera->LookAt(eye, target, up);

    Render()->SetMainCamera(camera);
    EXPECT_EQ(Render()->GetMainCamera(), camera);
    EXPECT_EQ(Position(), (std::array<float, 3>{5.0f, 6.0f, 7.0f}));
    float direction[3] = {};
    Render()->GetCameraDirection(direction);
    EXPECT_NEAR(direction[2], -1.0f, 1e-4f);
    // Behind the camera, nothing shows; in front of it, a box does.
    const float behind[6] = {4.0f, 5.0f, 9.0f, 6.0f, 7.0f, 10.0f};
    const float ahead[6] = {4.0f, 5.0f, -2.0f, 6.0f, 7.0f, -1.0f};
    EXPECT_FALSE(Render()->IsBoxVisible(behind));
    EXPECT_TRUE(Render()->IsBoxVisible(ahead));

    Render()->SetMainCamera(own);
    EXPECT_EQ(Render()->GetMainCamera(), own);
    EXPECT_NE(Position(), (std::array<float, 3>{5.0f, 6.0f, 7.0f}));
    PipeFrame([] {});
    EXPECT_TRUE(Render()->IsFrameBegan());
}

// The second camera follows the main camera's moves while mirroring is on (command 100086
// toggles it); its frustum is the host's to read either way.
TEST_F(HostCameraSettingsTest, TheSecondCameraMirrorsTheMainOneUntilMirroringIsOff) {
    ZelI::ICamera* second = Render()->CreateCamera();
    ASSERT_NE(second, nullptr);
    Render()->SetSecondCamera(second);
    EXPECT_EQ(Render()->GetSecondCamera(), second);

    const float up[3] = {0, 1, 0};
    const float eyeA[3] = {1, 2, 3}, targetA[3] = {0, 0, 0};
    Render()->LookAt(eyeA, targetA, up);
    const Corners mainA = Frustum(&ZelI::IRender::GetCameraFrustum);
    EXPECT_EQ(Frustum(&ZelI::IRender::GetSecondCameraFrustum), mainA) << "mirrored";

    Render()->DoCommand(100086, nullptr, 0, nullptr, 0);  // mirroring off
    const float eyeB[3] = {-4, 1, 8}, targetB[3] = {0, 1, 0};
    Render()->LookAt(eyeB, targetB, up);
    EXPECT_NE(Frustum(&ZelI::IRender::GetCameraFrustum), mainA);
    EXPECT_EQ(Frustum(&ZelI::IRender::GetSecondCameraFrustum), mainA) << "left where it was";

    Render()->DoCommand(100086, nullptr, 0, nullptr, 0);  // on again
    Render()->LookAt(eyeB, targetB, up);
    EXPECT_EQ(Frustum(&ZelI::IRender::GetSecondCameraFrustum),
              Frustum(&ZelI::IRender::GetCameraFrustum));

    Render()->SetSecondCamera(nullptr);
    EXPECT_EQ(Render()->GetSecondCamera(), nullptr);
    float untouched[24] = {};
    EXPECT_EQ(Render()->GetSecondCameraFrustum(untouched), nullptr);
}

// Each quality the host sets is logged by name and reads back as set, and a quality out of range
// changes nothing and logs nothing.
TEST_F(HostCameraSettingsTest, ShadowQualitiesReadBackAsTheHostSetThem) {
    struct Case {
        int quality;
        int answer;
        const char* logged;
    };
    const Case cases[] = {{1, 1, "hard"}, {2, 2, "soft"}, {3, 3, "fake"},
                          {0, 0, "off"},  {7, 0, nullptr}, {-1, 0, nullptr}};
    for (const Case& c : cases) {
        const std::size_t before = Log().size();
        Render()->SetShadowQuality(c.quality);
        EXPECT_EQ(Render()->GetShadowQuality(), c.answer) << c.quality;
        const std::string added = Log().substr(before);
        if (c.logged)
            EXPECT_NE(added.find(std::string("Set shadow quality : ") + c.logged),
                      std::string::npos)
                << c.quality;
        else
            EXPECT_EQ(added.find("Set shadow quality"), std::string::npos) << c.quality;
    }
    Render()->SetShadowQuality(2);
    Render()->SetShadowQuality(5);
    EXPECT_EQ(Render()->GetShadowQuality(), 2) << "kept";
}

// A camera the host released is forgotten as main or second camera, and one made after it (which
// may lie where the released one lay) is not steered in its place.
TEST_F(HostCameraSettingsTest, ACameraMadeAfterAReleasedOneIsNotTakenForIt) {
    ZelI::ICamera* own = Render()->GetMainCamera();
    ASSERT_NE(own, nullptr);
    const float up[3] = {0, 1, 0}, target[3] = {0, 0, 0};
    const float far[3] = {0, 0, 50}, near[3] = {0, 0, 5};
    for (bool asMain : {true, false}) {
        ZelI::ICamera* released = Render()->CreateCamera();
        ASSERT_NE(released, nullptr);
        if (asMain)
            Render()->SetMainCamera(released);
        else
            Render()->SetSecondCamera(released);
        released->Release();
        ZelI::ICamera* fresh = Render()->CreateCamera();
        ASSERT_NE(fresh, nullptr);
        fresh->LookAt(far, target, up);
        Render()->LookAt(near, target, up);
        float position[3] = {};
        fresh->GetPosition(position);
        EXPECT_EQ(position[2], 50.0f) << (asMain ? "main" : "second");
        EXPECT_NE(Render()->GetSecondCamera(), fresh) << (asMain ? "main" : "second");
        fresh->Release();
        Render()->SetMainCamera(own);
    }
}

// The host's own word and render flag are kept as given and answered back.
TEST_F(HostCameraSettingsTest, TheHostsWordsAreKept) {
    EXPECT_EQ(Render()->GetUserWord(), 0);
    for (std::intptr_t word : {std::intptr_t{42}, std::intptr_t{-1}, std::intptr_t{1} << 40}) {
        EXPECT_EQ(Render()->SetUserWord(word), word);
        EXPECT_EQ(Render()->GetUserWord(), word);
    }
    EXPECT_EQ(Render()->SetRenderFlag(7), 7);
}

}  // namespace
}  // namespace ZelTest
