// The two roads of object creation give a host the same answers: each case runs once in direct
// mode and once in queued mode (switched as a host switches it, DoCommand 17), and what the host
// gets back (null or an object, the objects counted in the scene, the live actors) is the same.
// A name that names no file makes nothing on either road; a bone-scale preset file that holds no
// document is not kept. A part call leaves the actor's channels as it leaves them on the other
// road.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Core/GlobalConfigManager.h"
#include "Entity/Material/MaterialManager.h"
#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/IEngineMonitor.h"
#include "Interface/IModel.h"
#include "fixtures/MaterialLibFixtures.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "modelgen/ActorRecipe.h"
#include "modelgen/ModelFiles.h"
#include "modelgen/Recipes.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/LibraryCubeFile.h"

namespace ZelTest {
namespace {

// The engine monitor's category of the host's live actors.
constexpr std::int32_t kLiveActors = 4;

class QueuedParityTest : public OpenWindowTest {
protected:
    ~QueuedParityTest() override { Queued(false); }

    void Queued(bool on) {
        Render()->DoCommand(17, on ? "true" : "false", 0, nullptr, 0);
    }
    // Runs body once per road, queued mode switched as the road asks.
    void BothRoads(const std::function<void(const char* road)>& body) {
        for (bool queued : {false, true}) {
            Queued(queued);
            body(queued ? "queued" : "direct");
            Queued(false);
        }
    }
    std::size_t Entities() { return G()->GetSceneManager()->GetEntityCount(); }
    std::uint32_t LiveActors() {
        return Render()->GetEngineMonitor()->GetResourceCount(kLiveActors);
    }
    // A cube of one mesh whose material, of that name, comes from the library named library
    // (beside the model), whose text is given; an empty text writes no library.
    std::string SaveCube(const std::string& folder, const std::string& material,
                         const std::string& library, const std::string& text) {
        return SaveLibraryCubeNaming(folder, material, library, text);
    }
    static std::string Textured(const std::string& name) {
        return ZelFixtures::WriteMaterialLibrary(
            {ZelFixtures::TexturedMaterial(name, "../resources/textures/checker.png", false)});
    }
};

TEST_F(QueuedParityTest, AModelIsMadeAlikeOnBothRoads) {
    G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
    ZelFixtures::LibMaterial unnamed =
        ZelFixtures::TexturedMaterial("", "../resources/textures/checker.png", false);
    unnamed.name = std::nullopt;
    ZelFixtures::Xm3Library binary;
    binary.materials.resize(1);
    binary.materials[0].name = "parity_xm3";
    std::vector<std::uint8_t> xm3 = ZelFixtures::WriteXm3(binary);
    xm3.resize(xm3.size() / 2);
    // A library path longer than a task record's name field, folders included.
    const std::string deep = std::string(120, 'd') + "/" + std::string(120, 'e') + "/lib.xml";
    // Each road loads files of its own (folder and material names end in the road's name), so
    // that what one road loaded is not found by the other.
    struct Case {
        const char* what;
        std::function<std::string(const std::string& road)> file;  // handed to CreateModel
        bool made;
        const char* material;  // a material the model's library gives (and the road's name)
    };
    const auto folder = [](const char* stem, const std::string& road) {
        return "../resources/parity_" + std::string(stem) + "_" + road;
    };
    const Case cases[] = {
        {"an empty name", [](const std::string&) { return std::string(); }, false, nullptr},
        {"a model whose library is missing",
         [&](const std::string& road) {
             return SaveCube(folder("missing", road), "pm", "pm.xml", "");
         },
         true, nullptr},
        {"a model whose library has no root",
         [&](const std::string& road) {
             return SaveCube(folder("rootless", road), "pr", "pr.xml",
                             "<Other><Material name=\"pr\"/></Other>");
         },
         true, nullptr},
        {"a model whose library holds one unnamed material beside a named one",
         [&](const std::string& road) {
             const ZelFixtures::LibMaterial named = ZelFixtures::TexturedMaterial(
                 "parity_named_" + road, "../resources/textures/checker.png", false);
             return SaveCube(folder("unnamed", road), "pu", "pu.xml",
                             ZelFixtures::WriteMaterialLibrary({unnamed, named}));
         },
         true, "parity_named_"},
        {"a model whose library is a cut-short .xm3",
         [&](const std::string& road) {
             return SaveCube(folder("xm3", road), "px", "px.xm3",
                             std::string(xm3.begin(), xm3.end()));
         },
         true, nullptr},
        {"a model whose library path is over 255 characters",
         [&](const std::string& road) {
             return SaveCube(folder("deep", road), "parity_deep_" + road, deep,
                             Textured("parity_deep_" + road));
         },
         true, "parity_deep_"},
    };
    Zel::MaterialManager& materials = *G()->GetMaterialManager();
    for (const Case& c : cases) {
        BothRoads([&](const char* road) {
            const std::string file = c.file(road);
            const std::size_t entities = Entities();
            ZelI::IModel* model = Render()->CreateModel(file.c_str(), 0);
            EXPECT_EQ(model != nullptr, c.made) << c.what << ", " << road;
            EXPECT_EQ(Entities(), entities + (c.made ? 1 : 0)) << c.what << ", " << road;
            if (c.material) {
                EXPECT_NE(materials.FindMaterial(c.material + std::string(road), false), nullptr)
                    << c.what << ", " << road;
            }
            if (model)
                model->Release();
            EXPECT_EQ(Entities(), entities) << c.what << ", " << road;
        });
    }
    // A null name is an empty model on both roads.
    BothRoads([&](const char* road) {
        ZelI::IModel* empty = Render()->CreateModel(nullptr, 0);
        EXPECT_NE(empty, nullptr) << road;
        if (empty)
            empty->Release();
    });
}

TEST_F(QueuedParityTest, AnEmptyPartNameOnAnEmptySlotAnswersFalseOnBothRoads) {
    WriteActorRecipe();
    const std::string file = (std::filesystem::current_path() / "actor.act").string();
    BothRoads([&](const char* road) {
        ZelI::IActor* actor = Render()->CreateActor(file.c_str(), 0, 0);
        ASSERT_NE(actor, nullptr) << road;
        EXPECT_FALSE(actor->SetBodyPart(0, "")) << road;
        EXPECT_FALSE(actor->SetBodyPart(5, "")) << road;
        // A part of that slot still goes on afterwards.
        EXPECT_TRUE(actor->SetBodyPart(0, "part0.bp3")) << road;
        actor->Release();
    });
}

TEST_F(QueuedParityTest, ANameThatNamesNoFileMakesNoActor) {
    WriteActorRecipe();
    std::filesystem::create_directories("actor_folder.act");
    const std::string folder = (std::filesystem::current_path() / "actor_folder.act").string();
    struct Case {
        const char* what;
        std::string name;
    };
    const Case cases[] = {
        {"an empty name", ""},
        {"a folder", folder},
        {"the resource folder, by a name of its own", "."},
    };
    for (const Case& c : cases) {
        BothRoads([&](const char* road) {
            const std::uint32_t actors = LiveActors();
            const std::size_t entities = Entities();
            EXPECT_EQ(Render()->CreateActor(c.name.c_str(), 0, 0), nullptr) << c.what << ", " << road;
            EXPECT_EQ(Render()->CreateNewActor(c.name.c_str(), 0), nullptr)
                << c.what << ", " << road;
            for (bool newActor : {false, true}) {
                ZelI::IActor* slot = nullptr;
                const std::uint32_t id =
                    newActor ? Render()->CreateNewActorAsyn(c.name.c_str(), &slot, 0, 0)
                             : Render()->CreateActorAsyn(c.name.c_str(), &slot, 0, 0);
                ASSERT_NE(id, 0u) << c.what << ", " << road;
                int state = 0;
                for (int pump = 0; pump < 100000; ++pump) {
                    state = Render()->GetTaskState(id);
                    if (state != 1 && state != 3 && state != 4 && state != 5 && state != 6)
                        break;
                    Render()->WaitForIOTasks(0);
                }
                EXPECT_EQ(state, 17) << c.what << ", " << road << (newActor ? ", new" : "");
                EXPECT_EQ(slot, nullptr) << c.what << ", " << road;
            }
            EXPECT_EQ(LiveActors(), actors) << c.what << ", " << road;
            EXPECT_EQ(Entities(), entities) << c.what << ", " << road;
        });
    }
}

TEST_F(QueuedParityTest, ABlankBonePresetIsRefusedAndARightFileLaterIsRead) {
    WriteActorRecipe();
    ZelI::IActor* actor = Render()->CreateActor(
        (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
    ASSERT_NE(actor, nullptr);
    // Whether a bone of the actor, posed, is scaled up (the preset doubles the head).
    const auto scaled = [&] {
        actor->UpdateFrame(0.0f);
        for (std::uint32_t bone = 0; bone < 64; ++bone) {
            float out[3] = {1.0f, 1.0f, 1.0f};
            actor->GetBoneScale(bone, out);
            for (float v : out)
                if (v > 1.5f)
                    return true;
        }
        return false;
    };
    struct Case {
        const char* what;
        const char* text;
    };
    const Case cases[] = {{"empty", ""}, {"blank", "  \r\n\t\n"}};
    for (const Case& c : cases) {
        const std::string path = std::string("preset_") + c.what + ".xml";
        std::ofstream(path, std::ios::binary) << c.text;
        EXPECT_EQ(Render()->LoadBoneScalePreset(path.c_str()), 0) << c.what;
        std::ofstream(path, std::ios::binary)
            << "<ScaleBoneRoot><BoneInfo name=\"Bip01 Head\" scale=\"2,2,2\"/></ScaleBoneRoot>";
        EXPECT_EQ(Render()->LoadBoneScalePreset(path.c_str()), 1) << c.what;
        actor->ResetBoneMatrices();
        ASSERT_FALSE(scaled()) << c.what;
        actor->ApplyBoneScalePreset(path.c_str());
        EXPECT_TRUE(scaled()) << c.what << ": the right file is read";
    }
    actor->Release();
}

// What a host sees of an actor walking (its channel past the blend-in) after one part call. The
// actor wears a face, whose part change plays the channels again.
struct PartCallOutcome {
    bool answer = false;
    std::string current;
    bool blendingIn = false;
    float playTime = 0.0f;
};

TEST_F(QueuedParityTest, TheSameCallsInEitherModeEndInTheSameActor) {
    WriteActorRecipe();
    struct Case {
        const char* what;
        std::int32_t slot;
        const char* part;
    };
    const Case cases[] = {
        {"the part it wears put on again", 0, "part0.bp3"},
        {"the face it wears put on again", 2, "part2.bp3"},
        {"a part of a slot that was empty", 1, "part1.bp3"},
    };
    for (const Case& c : cases) {
        PartCallOutcome outcome[2];
        BothRoads([&](const char* road) {
            ZelI::IActor* actor = CreateRecipeActor();
            ASSERT_NE(actor, nullptr) << c.what << ", " << road;
            ASSERT_TRUE(actor->SetBodyPart(2, "part2.bp3")) << c.what << ", " << road;
            ZelI::IAnimationChannel* channel = actor->GetChannel(1);
            ASSERT_NE(channel, nullptr) << c.what << ", " << road;
            channel->SetBlendInTime(0.3f);
            ASSERT_EQ(channel->PlayAction("walk", true), 0) << c.what << ", " << road;
            actor->UpdateFrame(0.5f);
            ASSERT_FALSE(channel->IsBlendingIn()) << c.what << ", " << road;
            PartCallOutcome& seen = outcome[road[0] == 'q' ? 1 : 0];
            seen.answer = actor->SetBodyPart(c.slot, c.part);
            char name[64] = {};
            if (channel->GetCurrentActionName(name, sizeof(name) - 1) == 1)
                seen.current = name;
            seen.blendingIn = channel->IsBlendingIn();
            seen.playTime = channel->GetPlayTime();
            channel->Release();
            actor->Release();
        });
        EXPECT_EQ(outcome[1].answer, outcome[0].answer) << c.what;
        EXPECT_EQ(outcome[1].current, outcome[0].current) << c.what;
        EXPECT_EQ(outcome[1].blendingIn, outcome[0].blendingIn) << c.what;
        EXPECT_FLOAT_EQ(outcome[1].playTime, outcome[0].playTime) << c.what;
    }
}

}  // namespace
}  // namespace ZelTest
