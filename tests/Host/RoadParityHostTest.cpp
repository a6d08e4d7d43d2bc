// One host sequence run once in direct mode and once in queued mode (switched as a host switches
// it, DoCommand 17) gives the same answers: what each call answers, the parts the actor wears,
// the levels the pools hold, and no task left counted once the queue is drained.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Entity/Character/Actor.h"
#include "Host/RCInterfaceImpl.h"
#include "Interface/IActor.h"
#include "Interface/IGlobalConfig.h"
#include "Interface/ILevel.h"
#include "Interface/IModel.h"
#include "modelgen/Recipes.h"
#include "tests/Host/ToolFactoryFixture.h"

namespace ZelTest {
namespace {

constexpr const char* kParityLevelFolder = "../resources/road_parity_level";
// The level file named whole: g++ 12 misreads a sum of strings once the test is inlined into a
// batch.
constexpr const char* kParityLevelFile = "../resources/road_parity_level/grid.xml";

// The fixture runs each comparison twice on the one render it provides, so the state the first
// road leaves is the start of the second. CompareRoads drains the worker after each road to bring
// both roads to the same start.
class RoadParityHostTest : public ToolFactoryTest {
protected:
    // Switching queued mode off at teardown means an ASSERT that ends a test in the middle of a
    // queued road still leaves queued mode off.
    ~RoadParityHostTest() override { Queued(false); }

    // Queued mode travels as the text "true" or "false", with the remaining arguments left zero or
    // null. The return value is not read.
    void Queued(bool on) { Render()->DoCommand(17, on ? "true" : "false", 0, nullptr, 0); }

    // What a host sees after one sequence on one road.
    struct Seen {
        std::vector<std::string> answers;  // each call's answer, in order
        std::string slot0;                 // the part slot 0 wears once the queue is drained
        std::string slot1;
        int tasksLeft = 0;  // the loading thread's tasks once drained
        // Only the level test fills this, with the levels in use gained over one road. Every other
        // test leaves it 0 on both roads.
        std::uint32_t levels = 0;
        bool operator==(const Seen&) const = default;
    };

    // Runs body on the direct road, then on the queued road, each from the same start.
    void CompareRoads(const char* what, const std::function<void(Seen&)>& body) {
        // seen[0] is the direct road and seen[1] the queued road. Road 1 switches queued mode on
        // before body runs and off right after it.
        Seen seen[2];
        for (int road = 0; road < 2; ++road) {
            Queued(road == 1);
            body(seen[road]);
            // Queued mode goes off before the drain, so on both roads the worker is drained and
            // its tasks counted in direct mode.
            Queued(false);
            DrainWorker(*Render());
            // The count is read only after the drain. A task that was queued but never consumed
            // therefore shows as a nonzero count.
            seen[road].tasksLeft = Render()->GetWorkerTaskCount(0);
        }
        // Answers compare element by element, so this fails if any call answers differently or if
        // one road makes a different number of calls.
        EXPECT_EQ(seen[1].answers, seen[0].answers) << what;
        EXPECT_EQ(seen[1].slot0, seen[0].slot0) << what;
        EXPECT_EQ(seen[1].slot1, seen[0].slot1) << what;
        EXPECT_EQ(seen[1].levels, seen[0].levels) << what;
        // Each road's task count is checked against zero rather than against the other road. Two
        // roads that leave the same number of tasks still fail.
        EXPECT_EQ(seen[0].tasksLeft, 0) << what << ", direct";
        EXPECT_EQ(seen[1].tasksLeft, 0) << what << ", queued";
    }

    static std::string PartIn(ZelI::IActor* actor, std::uint32_t slot) {
        // When the unwrap yields null, both roads record "<no actor>". A failed unwrap on both
        // roads therefore compares equal here, and only the answers can tell the roads apart.
        const Zel::Actor* impl = Zel::UnwrapInterface<Zel::Actor>(actor);
        return impl ? impl->GetBodyPartName(slot) : std::string("<no actor>");
    }
};

TEST_F(RoadParityHostTest, PartCallsEndInTheSameActorOnBothRoads) {
    // The recipe is written once, before any actor the cases make.
    WriteActorRecipe();
    struct Case {
        const char* what;
        std::function<std::vector<std::string>(ZelI::IActor&)> calls;
    };
    // Bool answers become text so they can sit in the same string vector as the queued ids.
    const auto said = [](bool b) { return std::string(b ? "true" : "false"); };
    // Only whether the id is positive matters. Ids 5 and 7 both become "id", and 0 or -1 becomes
    // "none", so the roads may hand out different numbers and still agree.
    const auto queuedId = [](std::int32_t id) { return std::string(id > 0 ? "id" : "none"); };
    const Case cases[] = {
        {"an empty name on the worn slot",
         [&](ZelI::IActor& a) { return std::vector{said(a.SetBodyPart(0, ""))}; }},
        {"a missing file on the worn slot",
         [&](ZelI::IActor& a) { return std::vector{said(a.SetBodyPart(0, "nothing0.bp3"))}; }},
        {"the worn part again after another was queued for the slot",
         [&](ZelI::IActor& a) {
             // Elements of a braced list are evaluated left to right. The SetBodyPartEx call is
             // therefore made before the SetBodyPart call it is tested against.
             return std::vector{queuedId(a.SetBodyPartEx(0, "part1.bp3", 0)),
                                said(a.SetBodyPart(0, "part0.bp3"))};
         }},
        {"the worn part again after the slot was emptied",
         [&](ZelI::IActor& a) {
             a.RemoveBodyPart(0);
             return std::vector{said(a.SetBodyPart(0, "part0.bp3"))};
         }},
        {"an empty name after another part was queued for the slot",
         [&](ZelI::IActor& a) {
             return std::vector{queuedId(a.SetBodyPartEx(0, "part1.bp3", 0)),
                                said(a.SetBodyPart(0, ""))};
         }},
        {"the worn part again while a load of it is queued",
         [&](ZelI::IActor& a) {
             return std::vector{queuedId(a.SetBodyPartEx(1, "part1.bp3", 0)),
                                said(a.SetBodyPart(1, "part1.bp3")),
                                said(a.SetBodyPart(0, "part0.bp3"))};
         }},
        {"the worn part named in capitals",
         [&](ZelI::IActor& a) { return std::vector{said(a.SetBodyPart(0, "PART0.BP3"))}; }},
        {"the worn part in a cloth slot",
         [&](ZelI::IActor& a) { return std::vector{said(a.SetBodyPart(9, "part0.bp3"))}; }},
        {"the worn part again after the same part was queued behind the first",
         [&](ZelI::IActor& a) {
             // Two loads target slot 0, with third arguments 2 and then 0. The list order makes
             // both calls before the plain SetBodyPart.
             return std::vector{queuedId(a.SetBodyPartEx(0, "part1.bp3", 2)),
                                queuedId(a.SetBodyPartEx(0, "part0.bp3", 0)),
                                said(a.SetBodyPart(0, "part0.bp3"))};
         }},
        {"another part after a queued load of the worn part",
         [&](ZelI::IActor& a) {
             return std::vector{queuedId(a.SetBodyPartEx(0, "part0.bp3", 0)),
                                said(a.SetBodyPart(0, "part1.bp3"))};
         }},
    };
    for (const Case& c : cases) {
        // This first run reads the slots straight after the calls, before any drain. It compares
        // what the actor wears at once.
        CompareRoads(c.what, [&](Seen& seen) {
            ZelI::IActor* actor = CreateRecipeActor();
            ASSERT_NE(actor, nullptr) << c.what;
            seen.answers = c.calls(*actor);
            seen.slot0 = PartIn(actor, 0);
            seen.slot1 = PartIn(actor, 1);
            // The actor is released inside body, before CompareRoads drains. Any work still queued
            // for it must therefore be gone by the task count.
            actor->Release();
        });
        // This second run drains before reading the slots, so it compares what the actor wears
        // once every queued load has been consumed.
        CompareRoads(c.what, [&](Seen& seen) {
            ZelI::IActor* actor = CreateRecipeActor();
            ASSERT_NE(actor, nullptr) << c.what;
            seen.answers = c.calls(*actor);
            // On the queued road this drain runs while queued mode is still on, because
            // CompareRoads switches it off only after body returns.
            DrainWorker(*Render());
            seen.slot0 = PartIn(actor, 0);
            seen.slot1 = PartIn(actor, 1);
            actor->Release();
        });
    }
}

TEST_F(RoadParityHostTest, AQueuedLevelReleasedBeforeItsLoadEndsLeavesNothingOnBothRoads) {
    ZelModelGen::RecipeOptions options;
    options.tiles = 2;
    std::vector<ZelModelGen::RecipeFile> files;
    std::string error;
    // On failure, SaveRecipe's error text is streamed into the assertion message.
    ASSERT_TRUE(ZelModelGen::SaveRecipe("level", kParityLevelFolder, options, files, error))
        << error;
    // The name is held in a string for the whole test, so the c_str() pointer passed by loadEx
    // stays valid for every case.
    const std::string file = kParityLevelFile;
    const auto loadEx = [&](ZelI::ILevel** slot) {
        // The slot's address travels as an integer word. Each case reads the slot afterwards:
        // "handed" if a level was written into it, "null" if it was left as it started.
        return Render()->CreateAndLoadLevelEx(file.c_str(), reinterpret_cast<std::intptr_t>(slot),
                                              0);
    };
    struct Case {
        const char* what;
        std::function<void(Seen&)> run;
    };
    const Case cases[] = {
        {"released at once",
         [&](Seen& seen) {
             ZelI::ILevel* slot = nullptr;
             ZelI::ILevel* level = loadEx(&slot);
             seen.answers.push_back(level ? "level" : "null");
             if (level)
                 level->Release();
             DrainWorker(*Render());
             seen.answers.push_back(slot ? "handed" : "null");
         }},
        {"released, then made again by the same name",
         [&](Seen& seen) {
             ZelI::ILevel* first = nullptr;
             ZelI::ILevel* second = nullptr;
             ZelI::ILevel* level = loadEx(&first);
             if (level)
                 level->Release();
             ZelI::ILevel* again = loadEx(&second);
             DrainWorker(*Render());
             seen.answers.push_back(first ? "handed" : "null");
             // This answers "handed" only when the second load wrote the same non-null pointer it
             // also returned.
             seen.answers.push_back(second == again && again ? "handed" : "other");
             seen.answers.push_back(again && again->IsValid() ? "valid" : "invalid");
             if (again)
                 again->Release();
         }},
        {"every entity let go",
         [&](Seen& seen) {
             ZelI::ILevel* slot = nullptr;
             ZelI::ILevel* level = loadEx(&slot);
             // Every entity is let go while the load may still be queued. Both the slot and the
             // level's validity are read only after the drain.
             Render()->ReleaseAllEntities();
             DrainWorker(*Render());
             seen.answers.push_back(slot ? "handed" : "null");
             seen.answers.push_back(level && level->IsValid() ? "valid" : "invalid");
             if (level)
                 level->Release();
         }},
        {"released after a model was made while the load is queued",
         [&](Seen& seen) {
             ZelI::ILevel* slot = nullptr;
             ZelI::ILevel* level = loadEx(&slot);
             // Here the slot is read at three points: after the model is made, after the level is
             // released, and after the drain. Each road must agree at every point.
             ZelI::IModel* model = Render()->CreateModel(kCube, 0);
             seen.answers.push_back(model ? "model" : "null");
             seen.answers.push_back(slot ? "handed" : "null");
             if (level)
                 level->Release();
             seen.answers.push_back(slot ? "handed" : "null");
             if (model)
                 model->Release();
             DrainWorker(*Render());
             seen.answers.push_back(slot ? "handed" : "null");
         }},
        {"released after a frame",
         [&](Seen& seen) {
             ZelI::ILevel* slot = nullptr;
             ZelI::ILevel* level = loadEx(&slot);
             // One frame pushes the level with the camera before it is released, so the release
             // follows a frame the level took part in.
             PipeFrame([&] {
                 if (level)
                     Render()->PushNodeWithCamera(level);
             });
             if (level)
                 level->Release();
             DrainWorker(*Render());
             seen.answers.push_back(slot ? "handed" : "null");
         }},
    };
    for (const Case& c : cases) {
        // The baseline is taken per case, outside both roads. If before is 3 and a road ends with
        // 4 levels in use, that road records 1, and the queued road must record the same.
        const std::uint32_t before = LevelsInUse();
        CompareRoads(c.what, [&](Seen& seen) {
            c.run(seen);
            DrainWorker(*Render());
            seen.levels = LevelsInUse() - before;
        });
        // After both roads, no level may remain beyond the baseline.
        EXPECT_EQ(LevelsInUse(), before) << c.what;
    }
}

// With levels loading empty (switch 47), the level made at once and the level whose load is
// queued are answered alike: a level with nothing loaded, handed to the slot of the queued one.
TEST_F(RoadParityHostTest, ALevelLoadedEmptyIsAnsweredAlikeOnBothRoads) {
    // Each pass sets the switch, runs both roads, and then sets it back to 0 before any check.
    constexpr std::uint32_t kEmptyLevels = 47;
    for (const int empty : {0, 1}) {
        const std::uint32_t before = LevelsInUse();
        Render()->GetGlobalConfig()->SetValue(kEmptyLevels, empty);
        std::vector<std::string> answers[2];
        for (int road = 0; road < 2; ++road) {
            ZelI::ILevel* slot = nullptr;
            // Only the queued road has a slot to hand a level into. The direct road uses the plain
            // call.
            ZelI::ILevel* level =
                road == 0 ? Render()->CreateAndLoadLevel(kLevel)
                          : Render()->CreateAndLoadLevelEx(
                                kLevel, reinterpret_cast<std::intptr_t>(&slot), 0);
            DrainWorker(*Render());
            // On the direct road, "in its slot" is set to hold trivially. The queued road matches
            // only if it wrote the level it returned into the slot.
            if (road == 0)
                slot = level;
            answers[road] = {level ? "level" : "null", level && level->IsValid() ? "valid" : "-",
                             slot == level ? "in its slot" : "not in its slot"};
            if (level)
                level->Release();
        }
        Render()->GetGlobalConfig()->SetValue(kEmptyLevels, 0);
        EXPECT_EQ(answers[1], answers[0]) << "empty levels " << empty;
        // The direct road must return a level with the switch off and on. Two roads that both
        // answer null still fail.
        EXPECT_EQ(answers[0][0], "level") << "empty levels " << empty;
        DrainWorker(*Render());
        EXPECT_EQ(LevelsInUse(), before) << "empty levels " << empty;
    }
}

// A material library named in each way a host may name one is answered alike on both roads: the
// answer, and the materials the library loaded last lists afterwards.
TEST_F(RoadParityHostTest, AMaterialLibraryIsAnsweredAlikeOnBothRoads) {
    constexpr const char* kLibrary = "../data/Materials/lit.xml";
    // The prefix "../data/Materials/" is 18 characters, so this name is 18 + 300 + 4 = 322
    // characters long.
    const std::string tooLong = "../data/Materials/" + std::string(300, 'a') + ".xml";
    // The names cover the library itself, a missing file, an empty name, no extension, capitals, a
    // folder alone, backslashes and the 322-character name.
    const char* names[] = {kLibrary,
                           "../data/Materials/none.xml",
                           "",
                           "../data/Materials/lit",
                           "../data/Materials/LIT.XML",
                           "../data/Materials/",
                           "..\\data\\Materials\\lit.xml",
                           tooLong.c_str()};
    for (const char* name : names) {
        std::string seen[2];
        for (int road = 0; road < 2; ++road) {
            // The list of the library loaded last starts from the same library on both roads.
            ASSERT_TRUE(Render()->LoadMaterialLib(kLibrary, 0));
            Queued(road == 1);
            const bool loaded = Render()->LoadMaterialLib(name, 0);
            Queued(false);
            DrainWorker(*Render());
            // The answer combines the load result and the count, for example "refused, N listed".
            // Both the answer and the material count must therefore match.
            seen[road] = std::string(loaded ? "loaded" : "refused") + ", " +
                         std::to_string(Render()->GetMaterialCount()) + " listed";
        }
        // Only the first 64 characters of the name go into the failure message, so the
        // 322-character name does not flood it.
        EXPECT_EQ(seen[1], seen[0]) << std::string(name).substr(0, 64);
    }
}

}  // namespace
}  // namespace ZelTest
