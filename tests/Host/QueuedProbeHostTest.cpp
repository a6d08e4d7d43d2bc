// One host sequence, run once in direct mode and once in queued mode (switched with DoCommand 17,
// as a host switches it), gives the host the same answers: an object or null, the failure code
// GetLastErrorCode reads afterwards, and the objects left in the scene once the host has let go.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "Core/GlobalConfigManager.h"
#include "Interface/IActor.h"
#include "Interface/IGeometrySkin.h"
#include "Interface/ISkeletonModel.h"
#include "Interface/ILevel.h"
#include "Interface/IModel.h"
#include "fixtures/MaterialLibFixtures.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "modelgen/Recipes.h"
#include "tests/Host/CubeSquareFixture.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/LibraryCubeFile.h"

namespace ZelTest {
namespace {

namespace fs = std::filesystem;

// Only SharedActionsByLongNamesLoadOnBothRoads uses this model: it is cast to ISkeletonModel, and
// its geometry must be an IGeometrySkin that takes shared actions.
constexpr const char* kSkinnedModel = "../resources/skinned/skinned.chr";

// What a host sees of one sequence.
struct Answer {
    bool made = false;  // an object (or true) came back
    int error = 0;      // GetLastErrorCode right after
};

// Each test here switches queued mode on around a single call or sequence and off right after. The
// checks and any setup outside that call therefore run in direct mode on both roads.
class QueuedProbeTest : public OpenWindowTest {
protected:
    // The cases read the actor description and its parts from the working directory. They either
    // name them relatively or build the name from fs::current_path(), so the recipe has to be
    // written before any case runs.
    QueuedProbeTest() {
        WriteActorRecipe();
        G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
    }
    // An ASSERT failure returns from the test body, and it can do so between Queued(true) and
    // Queued(false). Switching the mode off here leaves the renderer in direct mode however the
    // body ended.
    ~QueuedProbeTest() override { Queued(false); }

    // Cleared before each road and compared between the two roads. A difference in material count
    // or validity then fails the case even when both roads made an object.
    std::string detail_;  // what the sequence saw of the object it made

    // Queued mode is selected by DoCommand 17 with the text "true" or "false". The other arguments
    // are left at zero and null.
    void Queued(bool on) { Render()->DoCommand(17, on ? "true" : "false", 0, nullptr, 0); }
    // Sampled before and after a sequence. Any object a road leaves in the scene shows up as a
    // higher count.
    std::size_t Entities() { return G()->GetSceneManager()->GetEntityCount(); }

    // A folder path of more than 255 characters below the working directory's parent, each
    // component short enough for the file system.
    static std::string DeepFolder(const std::string& road) {
        // The road in the last component keeps the two roads' folders apart. For "direct" the path
        // is 13 + 130 + 1 + 130 + 1 + 6 = 281 characters. Its longest component, "eee…e_direct",
        // has 137 characters. Callers append "_part", "_lib" and the like, which only lengthens
        // it.
        return "../resources/" + std::string(130, 'd') + "/" + std::string(130, 'e') + "_" + road;
    }
    // A good model's file under folder; its material comes from the library beside it.
    static std::string SaveModel(const std::string& folder, const std::string& road) {
        // The material is named after the road and lives in a library beside the cube. A road
        // therefore never finds the other road's material already loaded. The returned string is
        // used as the model's file name.
        return SaveLibraryCubeNaming(
            folder, "probe_" + road, "probe.xml",
            ZelFixtures::WriteMaterialLibrary({ZelFixtures::TexturedMaterial(
                "probe_" + road, "../resources/textures/checker.png", false)}));
    }
    // The actor recipe's description and parts copied into folder; answers the description.
    static std::string CopyActor(const std::string& folder) {
        // create_directories also makes the deep parents that DeepFolder names, and it does
        // nothing when the folder exists.
        fs::create_directories(folder);
        // Every regular file of the working directory is copied, not only the actor's. Folders
        // such as probe_folder.bp3 are skipped by is_regular_file, and overwrite_existing lets a
        // folder be filled twice.
        for (const fs::directory_entry& entry : fs::directory_iterator(fs::current_path()))
            if (entry.is_regular_file())
                fs::copy_file(entry.path(), fs::path(folder) / entry.path().filename(),
                              fs::copy_options::overwrite_existing);
        // The copy of the description, so the actor and its parts are read from the long path.
        return folder + "/actor.act";
    }
    // The recipe's files in a folder of the road's own; answers the folder.
    static std::string SaveRecipe(const std::string& recipe, const std::string& road) {
        // One folder per recipe and road. "cube" on the direct road and "cube" on the queued road
        // thus never share files.
        const std::string folder = "../resources/probe_" + recipe + "_" + road;
        fs::create_directories(folder);
        // A failed save marks the test failed but goes on. The case then reports its own answer
        // for the missing file.
        for (const ZelModelGen::RecipeFile& f : ZelModelGen::MakeRecipe(recipe))
            EXPECT_TRUE(f.file.Save(folder + "/" + f.name)) << f.name;
        return folder;
    }
    // The garbage is written under the name it is given, so the extension decides what kind of
    // file the renderer takes it for.
    static std::string Damaged(const std::string& file) {
        // Callers pass paths in folders that do not exist yet.
        fs::create_directories(fs::path(file).parent_path());
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before its name is returned.
        std::ofstream(file, std::ios::binary) << "\x01\x02garbage, not a file of this kind";
        return file;
    }
};

// Each case's sequence gets the road's name (so that files of one road are not found cached by
// the other) and answers whether it made its object; the object is released by the sequence.
TEST_F(QueuedProbeTest, CreationsAnswerAlikeOnBothRoads) {
    // An absolute path, so the actor cases do not depend on how the renderer resolves relative
    // names.
    const std::string here = fs::current_path().string();
    // Wraps a path builder into a case run. The path is built anew for each road, and the object's
    // material count and validity go into detail_ before it is released.
    const auto model = [&](std::function<std::string(const std::string&)> file) {
        return [this, file](const std::string& road) {
            // The string from file(road) lives until the end of this full expression, so c_str()
            // is valid for the whole CreateModel call.
            ZelI::IModel* m = Render()->CreateModel(file(road).c_str(), 0);
            if (m) {
                detail_ = "materials " + std::to_string(m->GetMaterialCount()) + ", valid " +
                          std::to_string(m->IsValid());
                m->Release();
            }
            // Only the pointer's value is compared here; m is not dereferenced after Release.
            return m != nullptr;
        };
    };
    // newActor picks CreateNewActor over CreateActor. Both are checked against the same expected
    // answers.
    const auto actor = [&](std::function<std::string(const std::string&)> file, bool newActor) {
        return [this, file, newActor](const std::string& road) {
            // Held in a local so the name outlives the create call.
            const std::string name = file(road);
            ZelI::IActor* a = newActor ? Render()->CreateNewActor(name.c_str(), 0)
                                       : Render()->CreateActor(name.c_str(), 0, 0);
            if (a) {
                detail_ = "materials " + std::to_string(a->GetMaterialCount()) + ", valid " +
                          std::to_string(a->IsValid());
                a->Release();
            }
            return a != nullptr;
        };
    };
    // A null name is passed on both roads and the road is ignored. No detail is recorded, since
    // nothing is expected to be made.
    const auto nameless = [this](bool newActor) {
        return [this, newActor](const std::string&) {
            ZelI::IActor* a = newActor ? Render()->CreateNewActor(nullptr, 0)
                                       : Render()->CreateActor(nullptr, 0, 0);
            if (a)
                a->Release();
            return a != nullptr;
        };
    };
    // made and error are the expected answers. They are the same for both roads, which is what
    // makes the two roads comparable.
    struct Case {
        const char* what;
        std::function<bool(const std::string& road)> run;
        bool made;
        int error;
    };
    // Model failures are expected to leave 15, actor failures 17 and level failures 12. The
    // missing body part case answers false yet leaves 0.
    const Case cases[] = {
        {"a good model",
         model([](const std::string& r) { return SaveModel("../resources/probe_good_" + r, r); }),
         true, 0},
        {"a missing model", model([](const std::string&) { return "../resources/none.dm3"; }),
         false, 15},
        {"a model by an empty name", model([](const std::string&) { return ""; }), false, 15},
        {"a damaged model",
         model([](const std::string& r) {
             // Per-road folder. Damaged creates it, so the file exists but cannot be read as a
             // model.
             return Damaged("../resources/probe_damaged_" + r + "/cube.dm3");
         }),
         false, 15},
        {"a model of no known kind",
         model([](const std::string& r) {
             // The same garbage with an extension the renderer is expected to know no loader for.
             return Damaged("../resources/probe_kind_" + r + "/cube.txt");
         }),
         false, 15},
        {"a model by an actor's name", model([&](const std::string&) { return here + "/actor.act"; }),
         false, 15},
        {"a model by a folder's name",
         model([](const std::string& r) {
             // A directory carrying a model's extension: the name exists but is not a file.
             fs::create_directories("../resources/probe_folder_" + r + ".dm3");
             return "../resources/probe_folder_" + r + ".dm3";
         }),
         false, 15},
        {"a skinned model", model([](const std::string&) { return "../resources/skinned/skinned.chr"; }),
         true, 0},
        {"a skinned model's mesh file",
         model([](const std::string&) { return "../resources/skinned/skinned.ch3"; }), true, 0},
        {"a cube of the older kind",
         model([](const std::string& r) { return SaveRecipe("cube", r) + "/cube.dm2"; }), true, 0},
        {"a cube description",
         model([](const std::string& r) { return SaveRecipe("cube", r) + "/cube.dml"; }), true, 0},
        {"a cube as text",
         model([](const std::string& r) { return SaveRecipe("cube", r) + "/cube.ase"; }), false,
         15},
        {"the sky model", model([](const std::string&) { return "../resources/models/sky.dm3"; }),
         true, 0},
        {"a good model by a path over 255 characters",
         model([](const std::string& r) { return SaveModel(DeepFolder(r), r); }), true, 0},
        {"a good actor", actor([&](const std::string&) { return here + "/actor.act"; }, false),
         true, 0},
        {"a good NewActor", actor([&](const std::string&) { return here + "/actor.act"; }, true),
         true, 0},
        {"a missing actor",
         actor([](const std::string&) { return "../resources/none.act"; }, false), false, 17},
        {"a missing NewActor",
         actor([](const std::string&) { return "../resources/none.act"; }, true), false, 17},
        {"an actor by a folder's name",
         actor([](const std::string& r) {
             // As the model case above: a folder named like an actor description.
             fs::create_directories("../resources/probe_actor_folder_" + r + ".act");
             return "../resources/probe_actor_folder_" + r + ".act";
         }, false),
         false, 17},
        {"an actor by an empty name", actor([](const std::string&) { return ""; }, false), false,
         17},
        {"a nameless actor", nameless(false), false, 17},
        {"a nameless NewActor", nameless(true), false, 17},
        {"a good actor by a path over 255 characters",
         actor([](const std::string& r) { return CopyActor(DeepFolder(r) + "_actor"); }, false),
         true, 0},
        {"a good NewActor by a path over 255 characters",
         actor([](const std::string& r) { return CopyActor(DeepFolder(r) + "_new"); }, true), true,
         0},
        {"a body part by a path over 255 characters",
         [&](const std::string& r) {
             // The parts are copied under the long path. The actor itself is created from the
             // working directory, so only SetBodyPart sees the long path.
             const std::string folder = DeepFolder(r) + "_part";
             CopyActor(folder);
             ZelI::IActor* a = Render()->CreateActor((here + "/actor.act").c_str(), 0, 0);
             const bool set = a && a->SetBodyPart(0, (folder + "/part0.bp3").c_str());
             if (a)
                 a->Release();
             return set;
         },
         true, 0},
        {"a missing body part",
         [&](const std::string&) {
             // SetBodyPart answers false for the missing part, but the case expects
             // GetLastErrorCode to stay 0.
             ZelI::IActor* a = Render()->CreateActor((here + "/actor.act").c_str(), 0, 0);
             const bool set = a && a->SetBodyPart(0, "none.bp3");
             if (a)
                 a->Release();
             return set;
         },
         false, 0},
        {"a good level",
         [this](const std::string&) {
             // The level is released at once; only whether it was made is compared.
             ZelI::ILevel* level = Render()->CreateAndLoadLevel("../resources/level/grid.xml");
             if (level)
                 level->Release();
             return level != nullptr;
         },
         true, 0},
        {"a missing level",
         [this](const std::string&) {
             // A null level needs no release, so only the pointer is compared.
             return Render()->CreateAndLoadLevel("../resources/level/none.xml") != nullptr;
         },
         false, 12},
        {"a missing simple level",
         [this](const std::string&) {
             return Render()->CreateAndLoadSimpLevel("../resources/level/none.xml") != nullptr;
         },
         false, 12},
        {"a material library by a path over 255 characters",
         [this](const std::string& r) {
             // Each road writes its own library, with a material named after the road, under a
             // path over 255 characters.
             const std::string folder = DeepFolder(r) + "_lib";
             fs::create_directories(folder);
             std::ofstream(folder + "/lib.xml", std::ios::binary)
                 << ZelFixtures::WriteMaterialLibrary({ZelFixtures::TexturedMaterial(
                        "probe_lib_" + r, "../resources/textures/checker.png", false)});
             return Render()->LoadMaterialLib((folder + "/lib.xml").c_str(), 0);
         },
         true, 0},
    };
    // For each case the direct road runs first and then the queued road, followed by a comparison
    // of their details.
    for (const Case& c : cases) {
        // Indexed by the bool: [0] direct, [1] queued.
        std::string details[2];
        for (bool queued : {false, true}) {
            const std::string road = queued ? "queued" : "direct";
            // A case that makes nothing then leaves an empty detail on both roads, and the two
            // compare equal.
            detail_.clear();
            Render()->GetLastErrorCode();  // nothing left over from the case before
            // Counted before queued mode is switched on, so it is a count in direct mode on both
            // roads.
            const std::size_t entities = Entities();
            Queued(queued);
            const bool made = c.run(road);
            Queued(false);
            EXPECT_EQ(made, c.made) << c.what << ", " << road;
            // The code is read right after the run, before anything else can change it; the call
            // before the run has already drained any leftover.
            EXPECT_EQ(Render()->GetLastErrorCode(), c.error) << c.what << ", " << road;
            EXPECT_EQ(Entities(), entities) << c.what << ", " << road << ": left in the scene";
            // In queued mode the create call must leave no task on the worker once it has
            // returned.
            EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0) << c.what << ", " << road;
            details[queued] = detail_;
        }
        // Compares what each road saw of its object, beyond whether one was made.
        EXPECT_EQ(details[0], details[1]) << c.what;
    }
}

// Loads on an actor and material libraries: the same answer on both roads, and the same number
// of materials on the actor and in the render system afterwards.
TEST_F(QueuedProbeTest, LoadsAnswerAlikeOnBothRoads) {
    const std::string here = fs::current_path().string();
    // Directories named like a part and like a library, so that a loader is given a name that is a
    // folder.
    fs::create_directories("probe_folder.bp3");
    fs::create_directories("probe_folder.xml");
    Damaged(here + "/probe_damaged.bp3");
    Damaged(here + "/probe_damaged.xml");
    // Opening and flushing with nothing written leaves an empty file, which is the empty library
    // case.
    std::ofstream("probe_empty.xml", std::ios::binary).flush();
    std::ofstream("probe_good.xml", std::ios::binary) << ZelFixtures::WriteMaterialLibrary(
        {ZelFixtures::TexturedMaterial("probe_good", "../resources/textures/checker.png", false)});
    struct Case {
        const char* what;
        std::function<bool(ZelI::IActor& actor)> run;
        bool answer;
    };
    // The slot defaults to 0, the slot the actor is dressed in before each run.
    const auto part = [](const char* name, std::int32_t slot = 0) {
        return [name, slot](ZelI::IActor& a) { return a.SetBodyPart(slot, name); };
    };
    // The actor is not used; the answer is LoadMaterialLib's own.
    const auto library = [this](const char* name) {
        return [this, name](ZelI::IActor&) { return Render()->LoadMaterialLib(name, 0); };
    };
    // The action is loaded onto the case's actor.
    const auto action = [this](const char* name) {
        return [this, name](ZelI::IActor& a) { return Render()->LoadAction(name, &a); };
    };
    // The slot cases expect slots 9 and 17 to take a part while 18, 1000 and -1 are refused.
    const Case cases[] = {
        {"a good part", part("part1.bp3"), true},
        {"the part the slot holds", part("part0.bp3"), true},
        {"a missing part", part("none.bp3"), false},
        {"a damaged part", part("probe_damaged.bp3"), false},
        {"a folder for a part", part("probe_folder.bp3"), false},
        {"a part of no known kind", part("probe_good.xml"), false},
        {"a part in a cloth slot", part("part1.bp3", 9), true},
        {"a part in the last slot", part("part1.bp3", 17), true},
        {"a part past the last slot", part("part1.bp3", 18), false},
        {"a part far past the last slot", part("part1.bp3", 1000), false},
        {"a part in a negative slot", part("part1.bp3", -1), false},
        {"a part by an empty name", part(""), false},
        {"a newer character's part, logged and set", part("part1.bp4"), true},
        {"a good library", library("probe_good.xml"), true},
        {"a missing library", library("none.xml"), false},
        {"an empty library", library("probe_empty.xml"), false},
        {"a damaged library", library("probe_damaged.xml"), false},
        {"a folder for a library", library("probe_folder.xml"), false},
        {"a library by an empty name", library(""), false},
        {"a known action", action("walk"), true},
        {"an unknown action", action("none"), false},
        {"an action by an empty name", action(""), false},
    };
    for (const Case& c : cases) {
        // Indexed by the bool: [0] direct, [1] queued.
        int materials[2] = {};
        std::uint32_t actorMaterials[2] = {};
        for (bool queued : {false, true}) {
            const std::string road = queued ? "queued" : "direct";
            // A fresh actor for each road, dressed in direct mode. Both roads therefore start from
            // the same actor and slot 0 holds part0.bp3.
            ZelI::IActor* actor = Render()->CreateActor((here + "/actor.act").c_str(), 0, 0);
            ASSERT_NE(actor, nullptr) << c.what << ", " << road;
            ASSERT_TRUE(actor->SetBodyPart(0, "part0.bp3")) << c.what << ", " << road;
            Queued(queued);
            EXPECT_EQ(c.run(*actor), c.answer) << c.what << ", " << road;
            Queued(false);
            // Both counts are taken after queued mode is off and before the actor is released.
            // They include whatever the run added.
            materials[queued] = Render()->GetMaterialCount();
            actorMaterials[queued] = actor->GetMaterialCount();
            actor->Release();
        }
        EXPECT_EQ(materials[0], materials[1]) << c.what;
        EXPECT_EQ(actorMaterials[0], actorMaterials[1]) << c.what;
    }
}

// Queued creations the host cancels, or lets run, in either mode: what the cancel answered
// decides whether the slot holds an object; a cancel is not a failure, a nameless actor is.
TEST_F(QueuedProbeTest, CancelledAndNamelessQueuedCreationsAnswerAlike) {
    const std::string actorFile = fs::current_path().string() + "/actor.act";
    // One cube for every case and road. The road is not in its name, since only handover and error
    // codes are compared here.
    const std::string cube = SaveModel("../resources/probe_cancel", "cancel");
    struct Case {
        const char* what;
        std::function<std::uint32_t(ZelI::IObject** slot)> queue;
        // A value of 0 cancels before any pump.
        int pumpsBeforeCancel;  // -1: no cancel
        int error;              // GetLastErrorCode once the task ended, uncancelled
    };
    // The name is captured by value as a std::string, so the lambda owns it and c_str() is valid
    // during the call.
    const auto model = [this](std::string name) {
        return [this, name](ZelI::IObject** slot) {
            return Render()->CreateModelAsyn(name.c_str(), slot, 0);
        };
    };
    // The name is captured as a pointer. actorFile outlives every case, and a null pointer is
    // passed through for the nameless cases.
    const auto actor = [this](const char* name, bool newActor) {
        return [this, name, newActor](ZelI::IObject** slot) {
            return newActor ? Render()->CreateNewActorAsyn(name, slot, 0, 0)
                            : Render()->CreateActorAsyn(name, slot, 0, 0);
        };
    };
    // Only the uncancelled cases carry a failure code. A cancelled creation is expected to leave
    // 0.
    const Case cases[] = {
        {"a model, cancelled at once", model(cube), 0, 0},
        {"a model, cancelled after a pump", model(cube), 1, 0},
        {"a model, cancelled after two pumps", model(cube), 2, 0},
        {"an actor, cancelled at once", actor(actorFile.c_str(), false), 0, 0},
        {"an actor, cancelled after a pump", actor(actorFile.c_str(), false), 1, 0},
        {"a NewActor, cancelled after a pump", actor(actorFile.c_str(), true), 1, 0},
        {"a nameless actor", actor(nullptr, false), -1, 17},
        {"a nameless NewActor", actor(nullptr, true), -1, 17},
        {"a model by an empty name", model(""), -1, 15},
    };
    for (const Case& c : cases) {
        for (bool queued : {false, true}) {
            const std::string road = queued ? "queued" : "direct";
            // Drops any code a previous case or road left, so the check below sees only this run.
            Render()->GetLastErrorCode();
            const std::size_t entities = Entities();
            Queued(queued);
            // The task writes the object into this slot when it hands it over, so null means
            // nothing was handed over.
            ZelI::IObject* slot = nullptr;
            const std::uint32_t id = c.queue(&slot);
            // Even a nameless actor gets a task id; its failure shows only in the error code once
            // the task has ended.
            ASSERT_NE(id, 0u) << c.what << ", " << road;
            int cancel = 0;
            if (c.pumpsBeforeCancel >= 0) {
                // Each GetTaskState(0) call is one pump of the loading work before the cancel.
                for (int pump = 0; pump < c.pumpsBeforeCancel; ++pump)
                    Render()->GetTaskState(0);
                // These tests see -1 for a task still queued, 2 for one under way and 3 for one
                // already done.
                cancel = Render()->CancelTask(id, nullptr);
            }
            // Lets whatever the cancel left run out, so the slot and the entity count are final.
            DrainWorker(*Render());
            Queued(false);
            // Uncancelled cases hand over exactly when no failure is expected. Cancelled ones hand
            // over only when the cancel answered 3, for example a model already finished after two
            // pumps. An answer of 2 leaves the slot null.
            const bool handedOver = c.pumpsBeforeCancel < 0 ? c.error == 0 : cancel == 3;
            EXPECT_EQ(slot != nullptr, handedOver) << c.what << ", " << road << ", cancel " << cancel;
            // A cancel must leave no failure code, whatever it answered.
            EXPECT_EQ(Render()->GetLastErrorCode(), c.pumpsBeforeCancel < 0 ? c.error : 0)
                << c.what << ", " << road << ", cancel " << cancel;
            // An object that was handed over is the only entity the run may add.
            EXPECT_EQ(Entities(), entities + (slot ? 1 : 0)) << c.what << ", " << road;
            // Released so the next road starts from the same entity count.
            if (slot)
                slot->Release();
        }
    }
}

// A host that releases every entity while queued creations are under way: what was handed out
// before is left unbound, what a slot receives afterwards is whole, and nothing else stays.
TEST_F(QueuedProbeTest, ReleasingEveryEntityMidLoadLeavesNothingBehind) {
    const std::string actorFile = fs::current_path().string() + "/actor.act";
    const std::string cube = SaveModel("../resources/probe_release", "release");
    struct Case {
        const char* what;
        std::function<std::uint32_t(ZelI::IObject** slot)> queue;
        int failure;  // the code left when the object went before it was handed out
    };
    const Case cases[] = {
        {"a model",
         [&](ZelI::IObject** slot) { return Render()->CreateModelAsyn(cube.c_str(), slot, 0); },
         15},
        {"an actor",
         [&](ZelI::IObject** slot) {
             return Render()->CreateActorAsyn(actorFile.c_str(), slot, 0, 0);
         },
         17},
        {"a NewActor",
         [&](ZelI::IObject** slot) {
             return Render()->CreateNewActorAsyn(actorFile.c_str(), slot, 0, 0);
         },
         17},
    };
    for (const Case& c : cases) {
        // Zero to four pumps, so the release lands at different points of the load.
        for (int pumps = 0; pumps < 5; ++pumps) {
            for (bool queued : {false, true}) {
                const std::string at = std::string(c.what) + ", " + std::to_string(pumps) +
                                       " pumps, " + (queued ? "queued" : "direct");
                Render()->GetLastErrorCode();
                Queued(queued);
                ZelI::IObject* slot = nullptr;
                // A zero id would mean no task was queued, and the slot checks would then prove
                // nothing.
                ASSERT_NE(c.queue(&slot), 0u) << at;
                for (int pump = 0; pump < pumps; ++pump)
                    Render()->GetTaskState(0);
                // Recorded before the release, since the slot may be filled after it.
                const bool handedOut = slot != nullptr;
                // Every entity goes, including one a slot already holds.
                Render()->ReleaseAllEntities();
                DrainWorker(*Render());
                Queued(false);
                // A pointer handed out before the release stays the host's, but its object is no
                // longer valid and the scene is empty.
                if (handedOut) {
                    EXPECT_FALSE(slot->IsValid()) << at;
                    EXPECT_EQ(Entities(), 0u) << at;
                } else if (slot) {
                    // Made after the release: a whole object of its own.
                    EXPECT_TRUE(slot->IsValid()) << at;
                    EXPECT_EQ(Entities(), 1u) << at;
                } else {
                    // Neither handed out nor made: the load either ended quietly or with the
                    // case's own failure code, and nothing stays in the scene.
                    EXPECT_EQ(Entities(), 0u) << at;
                    const int error = Render()->GetLastErrorCode();
                    EXPECT_TRUE(error == 0 || error == c.failure) << at << ": " << error;
                }
                // Released even when invalid, because the pointer is still the host's. Afterwards
                // the scene must be empty in every branch.
                if (slot)
                    slot->Release();
                EXPECT_EQ(Entities(), 0u) << at;
            }
        }
    }
}

// An action whose id is longer than a loading task's name field is still found in queued mode,
// as in direct mode.
TEST_F(QueuedProbeTest, AnActionOfALongIdLoadsOnBothRoads) {
    // 300 characters, longer than a loading task's name field according to the test's comment.
    const std::string id(300, 'w');
    // Each figure's XML names two actions on the same walk.ac6: "walk" and the long id. Only the
    // id's length differs between them.
    for (const char* figure : {"boy_fig.fig", "girl_fig.fig", "boy_NF_8_fig.fig",
                               "girl_NF_8_fig.fig", "new_boy_fig.fig", "new_girl_fig.fig"})
        std::ofstream(std::string(figure) + ".xml", std::ios::binary)
            << "<DANCE><FigNode RootFigFileName=\"" << figure
            << "\"/><ActionNode><Item id=\"walk\" file=\"walk.ac6\"/><Item id=\"" << id
            << "\" file=\"walk.ac6\"/></ActionNode></DANCE>\n";
    // The library has to open before the loop, or no LoadAction below can find an action.
    ASSERT_TRUE(Render()->OpenActionLib("actions.xml"));
    for (bool queued : {false, true}) {
        const char* road = queued ? "queued" : "direct";
        // Created in direct mode on both roads; only LoadAction runs queued.
        ZelI::IActor* actor =
            Render()->CreateActor((fs::current_path() / "actor.act").string().c_str(), 0, 0);
        ASSERT_NE(actor, nullptr) << road;
        Queued(queued);
        // "walk" is the control: a short id that must load on both roads.
        EXPECT_TRUE(Render()->LoadAction("walk", actor)) << road;
        EXPECT_TRUE(Render()->LoadAction(id.c_str(), actor)) << road;
        Queued(false);
        actor->Release();
    }
}

// A skinned model's shared actions from a file whose path, or a set whose name, is longer than
// a loading task's record holds load in queued mode as in direct mode.
TEST_F(QueuedProbeTest, SharedActionsByLongNamesLoadOnBothRoads) {
    for (bool queued : {false, true}) {
        const std::string road = queued ? "queued" : "direct";
        // Each road copies the action file into a deep folder of its own, over 255 characters
        // long.
        const std::string folder = DeepFolder(road) + "_walk";
        fs::create_directories(folder);
        const std::string walk = folder + "/walk.at6";
        // overwrite_existing lets the copy succeed when the folder is left from an earlier run.
        fs::copy_file("../resources/skinned/skinned_walk.at6", walk,
                      fs::copy_options::overwrite_existing);
        struct Case {
            const char* what;
            std::string set, file;
        };
        // Each case lengthens only one of the two names: a long path with a short set name, or a
        // 200-character set name with a short path.
        const Case cases[] = {
            {"a file by a long path", "walks", walk},
            {"a set of a long name", std::string(200, 's'), "../resources/skinned/skinned_walk.at6"},
        };
        for (const Case& c : cases) {
            auto* model =
                static_cast<ZelI::ISkeletonModel*>(Render()->CreateModel(kSkinnedModel, 0));
            ASSERT_NE(model, nullptr) << road;
            // dynamic_cast gives null when the geometry is not a skin, and the assert then stops
            // the road.
            auto* skin = dynamic_cast<ZelI::IGeometrySkin*>(model->GetGeometry());
            ASSERT_NE(skin, nullptr) << road;
            Queued(queued);
            EXPECT_TRUE(skin->LoadSharedActions(c.set.c_str(), c.file.c_str()))
                << c.what << ", " << road;
            Queued(false);
            // Checked by file after queued mode is off, so it looks at what the queued load left.
            EXPECT_TRUE(skin->HasSharedAction(c.file.c_str())) << c.what << ", " << road;
            model->Release();
        }
    }
}

// What was made on either road draws the same frame.
class QueuedProbeFrameTest : public CubeSquareTest {};

// Each case is made once in queued mode and once in direct mode. Both are rendered, and the pixel
// vectors must match exactly.
TEST_F(QueuedProbeFrameTest, ObjectsMadeOnEitherRoadDrawTheSameFrame) {
    // This fixture is not QueuedProbeTest, so it writes the actor recipe itself.
    WriteActorRecipe();
    const std::string actorFile = fs::current_path().string() + "/actor.act";
    struct Case {
        const char* what;
        std::function<ZelI::IModel*()> make;
    };
    const Case cases[] = {
        {"a textured cube",
         [this] { return Render()->CreateModel("../resources/models/textured_cube.dm3", 0); }},
        {"a lit cube", [this] { return Render()->CreateModel("../resources/models/lit_cube.dm3", 0); }},
        {"a skinned model",
         [this] { return Render()->CreateModel("../resources/skinned/skinned.chr", 0); }},
        {"an actor",
         [&] {
             ZelI::IActor* actor = Render()->CreateActor(actorFile.c_str(), 0, 0);
             // Dresses slots 0 to 8 in partN.bp3. SetBodyPart's answers are not checked here, and
             // a null actor skips the loop.
             for (std::int32_t slot = 0; actor && slot < 9; ++slot)
                 actor->SetBodyPart(slot, ("part" + std::to_string(slot) + ".bp3").c_str());
             return actor;
         }},
    };
    // Counts pixels whose low 24 bits are not all zero; the top byte is ignored. A pixel of
    // 0xFF000000, for instance, counts as unlit.
    const auto lit = [](const std::vector<std::uint32_t>& pixels) {
        std::size_t count = 0;
        for (std::uint32_t p : pixels)
            count += (p & 0x00FFFFFFu) != 0;
        return count;
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> frames[2];
        // The queued road runs first, and frames is indexed by the bool: [1] queued, [0] direct.
        for (bool queued : {true, false}) {
            Render()->DoCommand(17, queued ? "true" : "false", 0, nullptr, 0);
            ZelI::IModel* model = c.make();
            // Switched off before the assert, because this fixture has no destructor that turns
            // queued mode off.
            Render()->DoCommand(17, "false", 0, nullptr, 0);
            ASSERT_NE(model, nullptr) << c.what << (queued ? ", queued" : ", direct");
            frames[queued] = Frame(model);
            model->Release();
        }
        // The direct frame must show something, so the equality below is not between two empty
        // frames.
        EXPECT_GT(lit(frames[0]), 0u) << c.what << ": the object is in view";
        EXPECT_EQ(frames[0], frames[1]) << c.what;
    }
}

}  // namespace
}  // namespace ZelTest
