// Pinch on actors: the configuration files, which ids an actor accepts, the deltas at the slider
// values, the pose restored after each frame, and the bones it touches after bone states moved
// between models.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ActorFixture.h"
#include "support/LogCapture.h"

namespace {

using namespace ZelTest;
using Zel::Actor;
using Zel::PinchState;

// Op builds one pinchop element from an id, bone name, property path and min and max deltas.
// std::to_string writes the floats with six decimals.
std::string Op(const char* id, const char* bone, const char* property, float min, float max) {
    return std::string("<pinchop id=\"") + id + "\"><bone name=\"" + bone + "\"><property>" +
           property + "</property><min>" + std::to_string(min) + "</min><max>" +
           std::to_string(max) + "</max></bone></pinchop>";
}

class ActorPinchTest : public ActorTest {
protected:
    // The female configuration: STATURE_HEIGHT moves the spine along x (-0.2 at -1, 0.4 at +1);
    // CHEEK_WIDTH moves the head along y.
    void LoadConfig(const std::string& ops) {
        // The master file lists ops.xml by a name relative to its own directory, so both files go
        // under pinch/. They are then loaded through the static LoadPinchConfig, with false
        // selecting the female configuration.
        std::filesystem::create_directories("pinch");
        WriteTextFile("pinch/f_pinch.xml", "<pinchfiles><file>ops.xml</file></pinchfiles>");
        WriteTextFile("pinch/ops.xml", "<PINCHOPS>" + ops + "</PINCHOPS>");
        ASSERT_TRUE(PinchState::LoadPinchConfig(false, "pinch/f_pinch.xml"));
    }
    void LoadSpineConfig() {
        LoadConfig(Op("STATURE_HEIGHT", "Bip01 Spine", "localPos.x", -0.2f, 0.4f) +
                   Op("CHEEK_WIDTH", "Bip01 Head", "localPos.y", -0.1f, 0.1f));
    }
    // Spine resolves the bone index by name through the model generator.
    static std::int32_t Spine() { return ZelModelGen::ActorBoneIndex("Bip01 Spine"); }
};

TEST_F(ActorPinchTest, SliderValuesMoveTheBoneForOneFrameOnly) {
    LoadSpineConfig();
    Actor* a = Dressed();
    Step(*a, 0.0f);
    const float bindX = ModelPosition(*a, Spine())[0];
    const float localX = a->GetBoneState(static_cast<std::uint32_t>(Spine()))->translation[0];
    struct Case {
        float value;
        float delta;
    };
    // Positive values scale toward max and negative values toward min. 0.5 gives half of 0.4,
    // which is 0.2, and -1 gives -0.2.
    const Case cases[] = {{0.0f, 0.0f}, {-1.0f, -0.2f}, {1.0f, 0.4f}, {0.5f, 0.2f}};
    for (const Case& c : cases) {
        ASSERT_TRUE(a->SetPinchValue(0, c.value));
        // A zero step applies the pinch without advancing any animation.
        Step(*a, 0.0f);
        EXPECT_NEAR(ModelPosition(*a, Spine())[0] - bindX, c.delta, kNear) << c.value;
        // The bone state's local translation keeps its sampled value. Pinch shifts the model
        // position for that frame only.
        EXPECT_NEAR(a->GetBoneState(static_cast<std::uint32_t>(Spine()))->translation[0], localX,
                    kNear)
            << "the sampled pose comes back after the frame";
    }
    ASSERT_NE(a->GetPinchState(), nullptr);
    EXPECT_TRUE(a->IsBoneScaleEnabled());
    EXPECT_EQ(a->GetPinchState()->GetResolvedCount(), 2u) << "the host's file was kept";
    // 0.5 is the value the loop left, so setting it again reports no change.
    EXPECT_FALSE(a->GetPinchState()->SetValue(0, 0.5f)) << "the same value is no change";
    EXPECT_TRUE(a->GetPinchState()->SetValue(0, 0.25f));
}

TEST_F(ActorPinchTest, IdsTheActorAccepts) {
    LoadSpineConfig();
    Actor* a = Dressed();
    struct Case {
        std::int32_t id;
        bool accepted;
    };
    // Without the face part, ids 0 to 5 and -1 are accepted and 6 and above are refused. With
    // face8.bp3, 33, 74 and 80 are accepted but 20 is still refused.
    const Case plain[] = {{0, true},   {5, true},   {6, false},  {16, false},
                          {32, false}, {33, false}, {74, false}, {-1, true}};
    for (const Case& c : plain) EXPECT_EQ(a->SetPinchValue(c.id, 0.5f), c.accepted) << c.id;
    ASSERT_TRUE(a->SetBodyPart(2, "face8.bp3"));
    const Case face[] = {{33, true}, {74, true}, {80, true}, {20, false}};
    for (const Case& c : face) EXPECT_EQ(a->SetPinchValue(c.id, 0.5f), c.accepted) << c.id;
}

TEST_F(ActorPinchTest, AnUnknownBoneStopsResolution) {
    LoadConfig(Op("STATURE_HEIGHT", "Bip01 Spine", "localPos.x", -0.2f, 0.4f) +
               Op("HEAD_SIZE", "No Such Bone", "localPos.x", -0.2f, 0.4f) +
               Op("LEG_SIZE", "Bip01 Spine", "localPos.y", -0.2f, 0.4f) +
               Op("WAIST_SIZE", "Bip01 Spine", "noProperty", -0.2f, 0.4f) +
               Op("NOT_A_PARAMETER", "Bip01 Spine", "localPos.x", -0.2f, 0.4f));
    // Of five operations, the unknown property and unknown parameter are dropped at load.
    // HEAD_SIZE stays despite its unknown bone.
    EXPECT_EQ(PinchState::Ops(false).size(), 3u) << "unknown property and parameter skipped";
    Actor* a = Dressed();
    LogCapture log;
    // Setting a value resolves the operations. The missing bone is logged once, and only
    // STATURE_HEIGHT before it resolves.
    ASSERT_TRUE(a->SetPinchValue(3, 1.0f));
    EXPECT_EQ(log.Count("Fig中不存在该骨骼: No Such Bone"), 1);
    EXPECT_EQ(a->GetPinchState()->GetResolvedCount(), 1u);
    Step(*a, 0.0f);
    const float y = ModelPosition(*a, Spine())[1];
    ASSERT_TRUE(a->SetPinchValue(3, 0.0f));
    Step(*a, 0.0f);
    // LEG_SIZE comes after the unknown bone, so changing id 3 from 1 to 0 leaves y where it was.
    EXPECT_NEAR(ModelPosition(*a, Spine())[1], y, kNear) << "after the unknown bone: never applied";
}

TEST_F(ActorPinchTest, AfterBoneStatesMoveBetweenModelsPinchTouchesOnlyItsOwnBones) {
    LoadSpineConfig();
    Actor* a = Dressed();
    ASSERT_TRUE(a->SetPinchValue(0, 1.0f));
    Step(*a, 0.0f);
    const float pinched = ModelPosition(*a, Spine())[0];
    // a's states go back to the pool and come back in another order; b takes states too.
    a->RebuildBoneStates();
    Actor* b = Dressed();
    b->RebuildBoneStates();
    Step(*b, 0.0f);
    const float other = ModelPosition(*b, Spine())[0];
    Step(*a, 0.0f);
    EXPECT_NEAR(ModelPosition(*a, Spine())[0], pinched, kNear);
    Step(*b, 0.0f);
    EXPECT_NEAR(ModelPosition(*b, Spine())[0], other, kNear);
    // At no index do the two actors hold the same state object.
    for (std::uint32_t i = 0; i < b->GetBoneStateCount(); ++i)
        EXPECT_NE(b->GetBoneState(i), a->GetBoneState(i));
}

// The list starts with one entry, and a failed read of an absent file leaves it empty, so the read
// clears it first.
TEST_F(ActorPinchTest, MasterFileFaults) {
    std::vector<Zel::PinchOp> list{{}};
    EXPECT_FALSE(PinchState::ReadPinchFiles("absent.xml", list));
    EXPECT_TRUE(list.empty());
    WriteTextFile("noroot.xml", "<other/>");
    EXPECT_FALSE(PinchState::ReadPinchFiles("noroot.xml", list));
    std::filesystem::create_directories("p");
    WriteTextFile("p/ops.xml",
                  "<PINCHOPS>" + Op("HEAD_SIZE", "Bip01 Head", "localSca.x", 0, 1) + "</PINCHOPS>");
    WriteTextFile("p/master.xml",
                  "<pinchfiles><file>ops.xml</file><file>gone.xml</file></pinchfiles>");
    // A listed file that cannot be read fails the call but keeps the operations already read from
    // earlier files.
    EXPECT_FALSE(PinchState::ReadPinchFiles("p/master.xml", list));
    EXPECT_EQ(list.size(), 1u) << "the first file's operations stay";
    EXPECT_EQ(list[0].kind, 6);
    // LogText holds everything logged, so the read failure and the missing-root message from the
    // earlier call are both found.
    EXPECT_NE(LogText().find("捏脸文件读取失败! gone.xml"), std::string::npos);
    EXPECT_NE(LogText().find("捏脸文件格式错误! 缺乏根pinchfiles标记noroot.xml"),
              std::string::npos);
}

}  // namespace
