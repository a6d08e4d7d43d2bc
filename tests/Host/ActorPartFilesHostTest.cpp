// Body-part files as a host's actor loads them: the base-body files under their switch, the
// geometry manager's byte counters across a part's life, texture entries found by the name the
// file gives them, a body texture named twice in one part, and the seams welded between
// neighbouring parts when the host rebuilds the actor's materials.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/EnginePaths.h"
#include "Core/FrameStats.h"
#include "Entity/Geometry/Mesh.h"
#include "Entity/Geometry/VertexComponentDataPool.h"
#include "Entity/Geometry/VertexData.h"
#include "Entity/Scene/SubEntity.h"
#include "Entity/Geometry/GeometryActor.h"
#include "Entity/Geometry/GeometryBodyPart.h"
#include "Entity/Geometry/GeometryManager.h"
#include "Entity/Image/Image.h"
#include "Interface/IActor.h"
#include "Interface/IGeometry.h"
#include "Entity/Image/ImageSurface.h"
#include "Platform/Vfs/Vfs.h"
#include "fixtures/ImageFixtures.h"
#include "modelgen/ActorRecipe.h"
#include "modelgen/ModelFiles.h"
#include "tests/Entity/Character/ActorFixture.h"

namespace ZelTest {
namespace {

namespace mg = ZelModelGen;

class ActorPartFilesHostTest : public ActorTest {
protected:
    void TearDown() override {
        VFS::UnmountAll();
        ActorTest::TearDown();
    }
    static ZelI::IActor* Host(Zel::Actor* actor) {
        return dynamic_cast<ZelI::IActor*>(actor->GetInterface());
    }
    Zel::GeometryManager& Geometries() { return *G()->GetGeometryManager(); }
    static void Mount(const std::string& path, const mg::BodyPartDesc& part) {
        const std::vector<std::uint8_t> bytes = mg::WriteBodyPartFile(part).bytes;
        VFS::MountMemoryFile(path, bytes.data(), bytes.size());
    }
};

TEST_F(ActorPartFilesHostTest, TheBaseBodySwitchReadsTheFigureAndSlotsBaseBodyFile) {
    // The base-body file of figure 1, slot 3 tells itself from the named part by its part id.
    mg::BodyPartDesc base = mg::ActorBodyPart(3);
    base.setting2 = 777;
    const std::string basePath = Zel::GetDefaultBodyPartPath(false, 1, 3);
    Mount(basePath, base);
    struct Case {
        const char* name;
        bool baseBody;
        std::uint8_t sex;
        bool loads;
        std::uint32_t partId;
        std::string loadPath;
    };
    const Case cases[] = {
        {"switch off: the named file", false, 1, true, 103, "part3.bp3"},
        {"switch on: the figure's base body", true, 1, true, 777, basePath},
        {"switch on, figure 0 has no base-body file here", true, 0, false, 0, ""},
    };
    for (const Case& c : cases) {
        G()->GetConfigManager()->SetValue(Zel::GeometryActor::kBaseBodySwitch, c.baseBody ? 1 : 0);
        Zel::Actor* actor = NewActor(c.sex);
        ASSERT_EQ(Host(actor)->SetBodyPart(3, "part3.bp3"), c.loads) << c.name;
        if (!c.loads)
            continue;
        const Zel::GeometryBodyPart* part = actor->GetBodyPartGeometry(3);
        ASSERT_NE(part, nullptr) << c.name;
        EXPECT_EQ(part->GetPartId(), c.partId) << c.name;
        const std::string& loadPath = part->GetLoadPath();
        EXPECT_EQ(loadPath.substr(loadPath.size() - std::min(loadPath.size(), c.loadPath.size())),
                  c.loadPath)
            << c.name;
        EXPECT_EQ(actor->GetBodyPartName(3), "part3.bp3") << c.name;
    }
}

TEST_F(ActorPartFilesHostTest, MeasuringTheActorKeepsEachPartsSizeAndTheCountersComeBack) {
    // An actor of the test's own, let go before the end, which gives its parts back.
    Zel::Actor* actor = G()->GetActorFactory()->Acquire();
    ASSERT_TRUE(actor->LoadGeometry("actor.act"));
    ZelI::IActor* host = Host(actor);
    const std::uint32_t before = Geometries().GetActiveBytes();
    ASSERT_TRUE(host->SetBodyPart(0, "part0.bp3"));
    ASSERT_TRUE(host->SetBodyPart(5, "part5.bp3"));
    const std::uint32_t size0 = actor->GetBodyPartGeometry(0)->GetSizeField();
    const std::uint32_t size5 = actor->GetBodyPartGeometry(5)->GetSizeField();
    EXPECT_GT(size0, Zel::Geometry::kBaseSize) << "skins and images count";
    EXPECT_EQ(Geometries().GetActiveBytes(), before + size0 + size5);

    ZelI::IGeometry* geometry = host->GetGeometry();
    ASSERT_NE(geometry, nullptr);
    EXPECT_GT(geometry->GetSize(), 0u);
    EXPECT_EQ(actor->GetBodyPartGeometry(0)->GetSizeField(), size0);
    EXPECT_EQ(actor->GetBodyPartGeometry(5)->GetSizeField(), size5);

    G()->GetActorFactory()->Release(actor);
    EXPECT_EQ(Geometries().GetActiveBytes(), before);
}

// Two body textures of one name: the part loads with one entry and one image, which the later
// texture fills, also when the image is read again from the file.
TEST_F(ActorPartFilesHostTest, ABodyTextureNamedTwiceFillsItsOneEntry) {
    mg::BodyPartDesc part = mg::ActorBodyPart(0);
    mg::BodyTextureDesc again = part.textures[0];
    again.image = ZelFixtures::WriteBmpTrueColour(ZelFixtures::MakePatternImage(8, 4), 32, false);
    part.textures.push_back(again);
    ASSERT_TRUE(mg::WriteBodyPartFile(part).Save("twice0.bp3"));
    Zel::Actor* actor = NewActor();
    ASSERT_TRUE(Host(actor)->SetBodyPart(0, "twice0.bp3"));
    Zel::GeometryBodyPart* geometry = actor->GetBodyPartGeometry(0);
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(geometry->GetImages().size(), 1u);
    for (const char* when : {"read with the part", "read again"}) {
        const Zel::Image* image = geometry->FindImage("part0_tex");
        ASSERT_NE(image, nullptr) << when;
        ASSERT_TRUE(image->IsLoadSucceeded()) << when;
        ASSERT_NE(image->GetFirstSurface(), nullptr) << when;
        EXPECT_EQ(image->GetFirstSurface()->GetWidth(), 8u) << when;
        EXPECT_EQ(image->GetFirstSurface()->GetHeight(), 4u) << when;
        geometry->UnloadImages();
    }
}

const float* PositionOf(const Zel::Mesh& mesh, std::uint32_t v) {
    return mesh.GetVertexData()->FindComponent(Zel::VF_POSITION)->GetFloats() + 3 * v;
}

// Part 3's cube worn again in slot 4, 0.0001 off along x: every seam vertex of slot 4 lies within
// the weld tolerance of slot 3's vertex of the same number and moves onto it; the vertices off
// the seam stay where they were.
TEST_F(ActorPartFilesHostTest, RebuildingMaterialsWeldsTheSeamsOfNeighbouringParts) {
    constexpr float kOffset = 1e-4f;
    mg::BodyPartDesc lower = mg::ActorBodyPart(3);
    for (mg::Vec3& p : std::get<mg::SkinDesc>(lower.skins[0].skin.geometry.parts[0]).mesh.positions)
        p.x += kOffset;
    ASSERT_TRUE(mg::WriteBodyPartFile(lower).Save("lower4.bp3"));
    Zel::Actor* actor = NewActor();
    ZelI::IActor* host = Host(actor);
    ASSERT_TRUE(host->SetBodyPart(3, "part3.bp3"));
    ASSERT_TRUE(host->SetBodyPart(4, "lower4.bp3"));
    ASSERT_EQ(actor->GetSlotSubEntities(3).size(), 1u);
    ASSERT_EQ(actor->GetSlotSubEntities(4).size(), 1u);
    const Zel::Mesh& upper = *actor->GetSlotSubEntities(3)[0]->GetMesh();
    const Zel::Mesh& welded = *actor->GetSlotSubEntities(4)[0]->GetMesh();
    ASSERT_EQ(welded.GetVertexCount(), upper.GetVertexCount());
    ASSERT_GT(welded.GetOpenEdgeVertexCount(), 0u);
    std::vector<bool> onSeam(welded.GetVertexCount(), false);
    for (std::uint32_t i = 0; i < welded.GetOpenEdgeVertexCount(); ++i)
        onSeam[welded.GetOpenEdgeVertices()[i]] = true;

    Zel::FrameStats& stats = *G()->GetFrameStats();
    const std::uint32_t welds = stats[Zel::FRAME_SEAM_WELDS];
    host->RebuildMaterials();
    EXPECT_GT(stats[Zel::FRAME_SEAM_WELDS], welds);
    for (std::uint32_t v = 0; v < welded.GetVertexCount(); ++v) {
        const float expected = PositionOf(upper, v)[0] + (onSeam[v] ? 0.0f : kOffset);
        EXPECT_FLOAT_EQ(PositionOf(welded, v)[0], expected) << v;
    }
}

}  // namespace
}  // namespace ZelTest
