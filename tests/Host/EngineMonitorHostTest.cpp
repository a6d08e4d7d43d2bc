// The engine monitor as a host reads it: live actors and their body textures, textures, images
// and actions counted by their managers, and the reports each category writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Entity/Character/Actor.h"
#include "Entity/Texture/TextureBase.h"
#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/IEngineMonitor.h"
#include "Interface/IGlobalConfig.h"
#include "Interface/ITexture.h"
#include "Host/RCInterfaceImpl.h"
#include "modelgen/Recipes.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

enum Category : std::int32_t { kTextures = 0, kImages = 1, kActions = 3, kActors = 4 };

class EngineMonitorHostTest : public OpenWindowTest {
protected:
    void SetUp() override {
        OpenWindowTest::SetUp();
        WriteActorRecipe();
        // The actors splice their parts' images into a body texture.
        Render()->GetGlobalConfig()->SetValue(Zel::Actor::kBodyTextureSwitch, 1);
        // A pushed actor is culled with its own box: the camera looks at where it stands.
        const float eye[3] = {0.0f, -4.0f, 1.0f}, at[3] = {0.0f, 0.0f, 1.0f}, up[3] = {0, 0, 1};
        Render()->LookAt(eye, at, up);
        Render()->UpdateCameras();
    }
    ZelI::IEngineMonitor& Monitor() { return *Render()->GetEngineMonitor(); }
    // An actor of the recipe wearing its nine parts.
    ZelI::IActor* Dressed() {
        ZelI::IActor* actor = Render()->CreateActor(
            (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
        if (!actor)
            return nullptr;
        for (int n = 0; n < 9; ++n)
            EXPECT_TRUE(actor->SetBodyPart(n, ("part" + std::to_string(n) + ".bp3").c_str())) << n;
        actor->Show();
        Frame(actor);
        return actor;
    }
    // One frame with the actor pushed: its body texture is spliced when it is first drawn.
    void Frame(ZelI::IActor* actor) {
        Render()->FrameBegin();
        Render()->Clear();
        Render()->PushNewPipe(0, 0, 0, 0, 0);
        Render()->PushToPipe(actor);
        Render()->ProcessCurrentPipe();
        Render()->RenderPushedPipes();
        Render()->CleanPushedObjsAndSubModels();
        Render()->FrameEnd();
        Render()->SwapBuffer();
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(EngineMonitorHostTest, LiveActorsAndTheirBodyTexturesAreCountedUntilReleased) {
    const std::uint32_t before = Monitor().GetResourceCount(kActors);
    ZelI::IActor* actor = Dressed();
    ASSERT_NE(actor, nullptr);
    EXPECT_EQ(Monitor().GetResourceCount(kActors), before + 1);
    auto* node = Zel::UnwrapInterface<Zel::Actor, ZelI::IMoveObject>(actor);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->GetBodyTexture(), nullptr);
    EXPECT_GT(Monitor().GetResourceBytes(kActors), 0u);
    EXPECT_EQ(Monitor().GetUnreferencedCount(kActors), 0u);
    EXPECT_EQ(Monitor().GetUnreferencedBytes(kActors), 0u);

    actor->Release();
    Render()->ReleaseAllEntities();
    EXPECT_EQ(Monitor().GetResourceCount(kActors), before);
    EXPECT_EQ(Monitor().GetResourceBytes(kActors), 0u);
}

// The two template actors a snapshot makes are the library's own: a host that released its only
// actor counts none.
TEST_F(EngineMonitorHostTest, TheSnapshotTemplatesAreNotCountedAsTheHostsActors) {
    const std::uint32_t before = Monitor().GetResourceCount(kActors);
    ZelI::IActor* actor = Dressed();
    ASSERT_NE(actor, nullptr);
    ASSERT_EQ(actor->RenderSnapshot(32, 32, 0, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(Monitor().GetResourceCount(kActors), before + 1);
    actor->Release();
    EXPECT_EQ(Monitor().GetResourceCount(kActors), before);
}

// The manager-counted categories agree with the reports they write: the "Active" count and the
// active footprint of images and actions, the host's own textures in the texture report.
TEST_F(EngineMonitorHostTest, ImagesActionsAndTexturesAreCountedAsTheirReportsList) {
    ZelI::IActor* actor = Dressed();
    ASSERT_NE(actor, nullptr);
    ASSERT_NE(actor->GetChannel(0), nullptr);
    actor->GetChannel(0)->PlayAction("walk", true);
    ASSERT_GT(Monitor().GetResourceCount(kActions), 0u);
    for (const std::int32_t category : {kImages, kActions}) {
        const std::string file = "report" + std::to_string(category) + ".txt";
        Monitor().DumpResources(category, file.c_str());
        const std::string report = Read(file);
        EXPECT_NE(
            report.find("Active : " + std::to_string(Monitor().GetResourceCount(category)) +
                        ", Garbage : " + std::to_string(Monitor().GetUnreferencedCount(category))),
            std::string::npos)
            << report;
        EXPECT_NE(report.find("Total Active Footprint : " +
                              std::to_string(Monitor().GetResourceBytes(category)) + " Byte"),
                  std::string::npos)
            << report;
    }

    // A texture of the host's own is listed among the client textures; the report's total is
    // what the manager holds, referenced elsewhere or not.
    auto total = [&] {
        return Monitor().GetResourceCount(kTextures) + Monitor().GetUnreferencedCount(kTextures);
    };
    const std::uint32_t textures = total();
    int width = 64, height = 64;
    Render()->FrameBegin();
    ZelI::ITexture* texture = Render()->CreateClientTexture(&width, &height, 0, 0);
    Render()->FrameEnd();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(total(), textures + 1);
    Monitor().DumpResources(kTextures, "textures.txt");
    const std::string report = Read("textures.txt");
    const std::size_t clients = report.find("Client List : ");
    ASSERT_NE(clients, std::string::npos) << report;
    EXPECT_EQ(report.compare(report.find("Count : ", clients), 10, "Count : 1,"), 0) << report;
    EXPECT_NE(report.find("Total Count : " + std::to_string(textures + 1) + ","), std::string::npos)
        << report;
    EXPECT_NE(report.find("actortexture"), std::string::npos) << report;
    texture->Release();
    EXPECT_EQ(total(), textures);
    actor->Release();
}

}  // namespace
}  // namespace ZelTest
