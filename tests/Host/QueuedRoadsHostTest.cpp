// The calls a host can make in either mode give it the same scene afterwards: each sequence runs
// once in direct mode and once in queued mode (DoCommand 17), and the host compares what it sees
// then: the answers, the task states, the objects the monitor counts, the boxes and matrices, and
// the frame the objects draw.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "Core/GlobalConfigManager.h"
#include "Interface/IAction.h"
#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/IBillboard.h"
#include "Interface/ICamera.h"
#include "Interface/IEngineMonitor.h"
#include "Interface/IGeometry.h"
#include "Interface/IGeometrySkin.h"
#include "Interface/IGlobalConfig.h"
#include "Interface/ILevel.h"
#include "Interface/IModel.h"
#include "Interface/IParticleVB.h"
#include "Interface/IRenderTarget.h"
#include "Interface/IShader.h"
#include "Interface/ISharedActionManager.h"
#include "Interface/ISkeleton.h"
#include "Interface/ISkeletonModel.h"
#include "Interface/ISkyBall.h"
#include "Interface/ITexture.h"
#include "fixtures/MaterialLibFixtures.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/HostEffectManager.h"
#include "tests/Host/FrameSummary.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/LibraryCubeFile.h"
#include "tests/Host/WorkerSteps.h"

namespace ZelTest {
namespace {

namespace fs = std::filesystem;

// The lit cube is the object that the matrix case, the effects' renderer and the effects' model
// case load. The sky file is behind every sky ball case. Both paths are relative to the working
// directory.
constexpr const char* kLitCube = "../resources/models/lit_cube.dm3";
constexpr const char* kSky = "../resources/models/sky.dm3";

// Fixture for comparing the two modes. Each test turns what a host can read into strings, and
// ExpectAlike holds the lines of the direct run against those of the queued run.
class QueuedRoadsTest : public OpenWindowTest {
protected:
    // The actor recipe is written before every test, so actor.act and its parts are on disk for
    // whichever test runs first.
    QueuedRoadsTest() { WriteActorRecipe(); }
    // Leaves queued mode off at teardown, also when an ASSERT ended the test while the switch was
    // on.
    ~QueuedRoadsTest() override { Queued(false); }

    // Command 17 takes "true" or "false" as its text and works as the queued-mode switch. Its
    // other arguments are left empty.
    void Queued(bool on) { Render()->DoCommand(17, on ? "true" : "false", 0, nullptr, 0); }
    // The recipe actor's file, actor.act in the working directory, given as a full path for the
    // calls that load it by name.
    std::string ActorFile() { return (fs::current_path() / "actor.act").string(); }

    // The counts a host reads between frames.
    std::string Counts() {
        // Everything the modes must agree on between frames goes into one line. A task left
        // waiting, or a resource still held in only one mode, changes this string and fails the
        // comparison.
        std::ostringstream out;
        out << "entities " << G()->GetSceneManager()->GetEntityCount() << ", tasks "
            << Render()->GetWorkerTaskCount(0) << ", materials " << Render()->GetMaterialCount()
            << ", monitor";
        // Seven monitor categories, 0 through 6, printed in order. A count that moves from one
        // category to another still changes the line.
        for (std::int32_t category = 0; category <= 6; ++category)
            out << " " << Render()->GetEngineMonitor()->GetResourceCount(category);
        return out.str();
    }
    // The six floats of the world box, printed to three decimals. The two modes must agree only to
    // the nearest thousandth.
    static std::string Box(ZelI::IMoveObject* object) {
        float box[6] = {};
        object->GetWorldBox(box);
        // 160 bytes hold "box " and six numbers of ordinary size. If the text were longer,
        // snprintf would cut it off rather than write past the buffer.
        char text[160];
        std::snprintf(text, sizeof text, "box %.3f %.3f %.3f %.3f %.3f %.3f", box[0], box[1],
                      box[2], box[3], box[4], box[5]);
        return text;
    }
    // All sixteen entries of the world matrix, printed at the stream's default precision of six
    // significant digits.
    static std::string Matrix(ZelI::IMoveObject* object) {
        const float* m = object->GetWorldMatrix();
        std::ostringstream out;
        out << "world";
        for (int n = 0; n < 16; ++n) out << " " << m[n];
        return out.str();
    }
    // One frame of what push() pushes, seen from +z: the draw calls it took and a sum of its
    // pixels.
    std::string Frame(const std::function<void()>& push) {
        // The eye stands at (0, 1, 6) and looks at the origin. The picks and the in-frame release
        // test use the same place.
        const float eye[3] = {0.0f, 1.0f, 6.0f}, at[3] = {0, 0, 0};
        return SummedFrame(eye, at, push);
    }

    // Runs the sequence in each mode and expects the same lines from both; run switches the mode
    // it is given on once its setting up is done.
    void ExpectAlike(const char* what, const std::function<std::vector<std::string>(bool)>& run) {
        // A first run, not compared, leaves behind what every later run of the sequence finds
        // (pooled objects, resources kept for reuse).
        run(false);
        // After each run the switch goes off and the worker is drained. A run that left queued
        // mode on, or left tasks waiting, then cannot change how the next run starts.
        Queued(false);
        DrainWorker(*Render());
        // Indexed by the bool: seen[0] holds the direct run and seen[1] the queued one.
        std::vector<std::string> seen[2];
        for (bool queued : {false, true}) {
            // The queued run always comes after the direct run, and both come after the uncompared
            // first run.
            seen[queued] = run(queued);
            Queued(false);
            DrainWorker(*Render());
            // The closing counts are read once the run's leftover tasks have ended. What a
            // sequence leaves behind is therefore compared, even when the run returned early after
            // one line.
            seen[queued].push_back("after: " + Counts());
        }
        // A size mismatch returns from ExpectAlike here. The line loop below therefore never
        // indexes past the end of the shorter list.
        ASSERT_EQ(seen[0].size(), seen[1].size()) << what;
        // Each line is compared on its own, and the message carries its index, so one differing
        // line does not hide the others.
        for (std::size_t n = 0; n < seen[0].size(); ++n)
            EXPECT_EQ(seen[0][n], seen[1][n]) << what << ", line " << n;
    }
};

// Objects made by the synchronous calls: the same objects, placed and drawn alike.
TEST_F(QueuedRoadsTest, SynchronousCreationsLeaveTheSameScene) {
    // Identity in the rotation entries, with 0.5, -0.25 and 0 in entries 12 to 14. This is the
    // matrix the lit cube is created with.
    const float placed[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, -0.25f, 0.0f, 1};
    // Each case makes one object through a different synchronous road. Every lambda returns it as
    // an IMoveObject, so one run body can read box, matrix and frame for all of them.
    struct Case {
        const char* what;
        std::function<ZelI::IMoveObject*()> make;
    };
    const Case cases[] = {
        {"a model by name", [&] { return Render()->CreateModel(kTexturedCube, 0); }},
        {"a model by name and matrix",
         [&] { return Render()->CreateModel(kLitCube, placed, 0, 0); }},
        {"a model by CreateModelByName",
         [&] { return Render()->CreateModelByName(kTexturedCube); }},
        {"a model through the effects' renderer",
         [&] { return Render()->GetEffRender()->CreateModel(kLitCube, 0); }},
        {"a sky ball", [&] { return Render()->CreateSkyBall(kSky); }},
        {"an actor", [&] { return CreateRecipeActor(); }},
        {"a NewActor",
         [&] {
             // NewActor comes without parts. Part 0 is put on only when an actor was made, so that
             // there is something to draw.
             ZelI::IActor* actor = Render()->CreateNewActor(ActorFile().c_str(), 0);
             if (actor)
                 actor->SetBodyPart(0, "part0.bp3");
             return actor;
         }},
        {"a level", [&] { return Render()->CreateAndLoadLevel(kLevel); }},
        {"a simple level", [&] { return Render()->CreateAndLoadSimpLevel(kLevel); }},
        {"a level loaded through the queue",
         [&]() -> ZelI::IMoveObject* {
             // The slot's address is passed as an integer. The test expects the load to write the
             // level there once the load has ended.
             ZelI::ILevel* slot = nullptr;
             ZelI::ILevel* level =
                 Render()->CreateAndLoadLevelEx(kLevel, reinterpret_cast<std::intptr_t>(&slot), 0);
             // Drained before the slot is read, because in queued mode the load may still be
             // waiting on the worker.
             DrainWorker(*Render());
             EXPECT_EQ(slot, level) << "the slot holds the level once its load ended";
             return level;
         }},
        {"a level loaded first in line through the queue",
         [&]() -> ZelI::IMoveObject* {
             // Same as the case above, but with 2 as the last argument, which the case's name
             // calls first in line. The slot must still hold the returned level after the drain.
             ZelI::ILevel* slot = nullptr;
             ZelI::ILevel* level =
                 Render()->CreateAndLoadLevelEx(kLevel, reinterpret_cast<std::intptr_t>(&slot), 2);
             DrainWorker(*Render());
             EXPECT_EQ(slot, level) << "the slot holds the level once its load ended";
             return level;
         }},
    };
    // Every case goes through ExpectAlike, which runs it three times: once uncompared, then in
    // direct mode, then in queued mode.
    for (const Case& c : cases)
        ExpectAlike(c.what, [&](bool queued) {
            std::vector<std::string> seen;
            // The switch is set before the creation, so the synchronous call itself runs in the
            // mode under test.
            Queued(queued);
            ZelI::IMoveObject* object = c.make();
            // A null answer ends the run with this single line. Both modes must then fail alike
            // for the case to pass.
            seen.push_back(object ? "made" : "null");
            if (!object)
                return seen;
            // The creation may leave work queued. The drain lets that work end before counts, box
            // and matrix are read.
            DrainWorker(*Render());
            seen.push_back(Counts());
            seen.push_back(Box(object));
            seen.push_back(Matrix(object));
            // Only models are picked. The other objects skip this line in both modes alike.
            if (auto* model = dynamic_cast<ZelI::IModel*>(object)) {
                // Picks from the camera's place, through the middle and past the side.
                const float from[3] = {0.0f, 1.0f, 6.0f}, ahead[3] = {0.0f, -0.16f, -1.0f},
                            aside[3] = {1.0f, 0.0f, 0.0f};
                // From (0, 1, 6), the ray ahead drops 0.16 for each unit forward, so six units on
                // it passes near y = 0.04 above the origin. The ray aside runs along +x at height
                // 1, six units in front of the origin. The two answers are joined, for example
                // "picks 10".
                seen.push_back("picks " + std::to_string(model->IntersectsRay(from, ahead)) +
                               std::to_string(model->IntersectsRay(from, aside)));
            }
            // A frame with the object pushed. The object is then released, and an empty frame must
            // show it gone in both modes.
            seen.push_back(Frame([&] { Render()->PushToPipe(object); }));
            object->Release();
            // Drawn after the release, so the frame must carry nothing of the released object.
            seen.push_back(Frame([] {}));
            return seen;
        });
}

// Changes of an actor through the calls a host can make in either mode.
TEST_F(QueuedRoadsTest, ActorChangesLeaveTheSameActor) {
    struct Case {
        const char* what;
        std::function<std::string(ZelI::IActor&)> change;
    };
    // A zero id is reported as "id 0" without asking. Any other id is drained first, so the state
    // compared is its final one rather than one caught mid-run.
    const auto state = [this](std::uint32_t id) {
        if (id == 0)
            return std::string("id 0");
        DrainWorker(*Render());
        return "state " + std::to_string(Render()->GetTaskState(id));
    };
    const Case cases[] = {
        {"SetLod", [](ZelI::IActor& a) { a.SetLod(0.5f); return std::string(); }},
        {"SetLodAsyn", [&](ZelI::IActor& a) { return state(a.SetLodAsyn(0.5f, 0)); }},
        {"RebuildMaterials", [](ZelI::IActor& a) { a.RebuildMaterials(); return std::string(); }},
        {"RebuildMaterialsAsyn", [&](ZelI::IActor& a) { return state(a.RebuildMaterialsAsyn(0)); }},
        {"SetBodyPart", [](ZelI::IActor& a) { return std::to_string(a.SetBodyPart(1, "part1.bp3")); }},
        {"SetBodyPartEx",
         [&](ZelI::IActor& a) {
             // A positive answer is a task, and its end state is compared. Zero or a negative code
             // is compared as the number itself.
             const std::int32_t id = a.SetBodyPartEx(1, "part1.bp3", 0);
             return id > 0 ? state(static_cast<std::uint32_t>(id)) : std::to_string(id);
         }},
        {"RemoveBodyPart", [](ZelI::IActor& a) { a.RemoveBodyPart(0); return std::string(); }},
        {"LoadAction",
         [this](ZelI::IActor& a) { return std::to_string(Render()->LoadAction("walk", &a)); }},
        {"LoadActionAsyn",
         [&](ZelI::IActor& a) { return state(Render()->LoadActionAsyn("walk", &a, 0)); }},
        {"LoadActionAsyn of an unknown action",
         [&](ZelI::IActor& a) { return state(Render()->LoadActionAsyn("none", &a, 0)); }},
    };
    for (const Case& c : cases)
        ExpectAlike(c.what, [&](bool queued) {
            std::vector<std::string> seen;
            // A new actor each run. Together with the warm-up run, this puts three actors through
            // each case.
            ZelI::IActor* actor = Render()->CreateActor(ActorFile().c_str(), 0, 0);
            // When no actor is made, the run's only line is "no actor". Both modes must then fail
            // alike.
            if (!actor)
                return std::vector<std::string>{"no actor"};
            actor->SetBodyPart(0, "part0.bp3");
            // The actor is built and given part 0 before the switch flips. Only the change in the
            // case runs in the mode under test.
            Queued(queued);
            seen.push_back(c.change(*actor));
            // Off again at once, so the drain and the readings below run the same way in both
            // modes.
            Queued(false);
            DrainWorker(*Render());
            seen.push_back(Counts());
            // Level of detail and material count are the values the changes in these cases act on
            // directly.
            seen.push_back("lod " + std::to_string(actor->GetLod()) + ", materials " +
                           std::to_string(actor->GetMaterialCount()));
            seen.push_back(Box(actor));
            seen.push_back(Frame([&] { Render()->PushToPipe(actor); }));
            // Released inside the run. The counts ExpectAlike adds afterwards then show whether
            // the actor and its queued work both went.
            actor->Release();
            return seen;
        });
}

// Every object a host holds, released by IObject::Release or by ReleaseObjectAsyn, in either
// mode: the same scene and counts afterwards, and an ended queued release answers 9.
TEST_F(QueuedRoadsTest, EveryReleaseRoadLeavesTheSameScene) {
    // The owner lives across every case. The last three cases take its channel, skeleton and
    // geometry, and it is released only after the loop.
    ZelI::IActor* owner = CreateRecipeActor();  // of the wrappers handed out inside it
    ASSERT_NE(owner, nullptr);
    struct Case {
        const char* what;
        std::function<ZelI::IObject*()> make;
    };
    const Case cases[] = {
        {"a model", [&] { return Render()->CreateModel(kTexturedCube, 0); }},
        {"a sky ball", [&] { return Render()->CreateSkyBall(kSky); }},
        {"an actor", [&] { return CreateRecipeActor(); }},
        {"a NewActor", [&] { return Render()->CreateNewActor(ActorFile().c_str(), 0); }},
        {"a level", [&] { return Render()->CreateAndLoadLevel(kLevel); }},
        {"a billboard", [&] { return Render()->CreateNamedBillBoard("board", 0); }},
        {"a light", [&] { return Render()->CreateLight(1); }},
        {"a camera", [&] { return Render()->CreateCamera(); }},
        {"a particle buffer", [&] { return Render()->CreateParticleVB(); }},
        {"a client texture",
         [&] {
             int width = 32, height = 32;
             return Render()->CreateClientTexture(&width, &height, 0, 0);
         }},
        {"a client render target",
         [&] {
             int width = 32, height = 32;
             return Render()->CreateClientRenderTarget(&width, &height, 0, 0);
         }},
        {"an actor's channel", [&]() -> ZelI::IObject* { return owner->GetChannel(0); }},
        {"an actor's skeleton", [&]() -> ZelI::IObject* { return owner->GetSkeleton(); }},
        {"an actor's geometry", [&]() -> ZelI::IObject* { return owner->GetGeometry(); }},
    };
    // Four roads per case: Release and ReleaseObjectAsyn, each in direct and in queued mode. The
    // enum's value indexes seen.
    enum class Road { Release, ReleaseQueued, Asyn, AsynQueued };
    for (const Case& c : cases) {
        std::vector<std::string> seen[4];
        for (Road road : {Road::Release, Road::ReleaseQueued, Road::Asyn, Road::AsynQueued}) {
            std::vector<std::string>& lines = seen[static_cast<int>(road)];
            // The entity count before the make. Every road must bring the scene back to it.
            const std::size_t entities = G()->GetSceneManager()->GetEntityCount();
            ZelI::IObject* object = c.make();
            // A null make leaves this single line and skips the rest of the road.
            lines.push_back(object ? "made" : "null");
            if (!object)
                continue;
            // Drained before the switch, so that the release is the only thing done in the mode
            // under test.
            DrainWorker(*Render());
            const bool queued = road == Road::ReleaseQueued || road == Road::AsynQueued;
            Queued(queued);
            if (road == Road::Release || road == Road::ReleaseQueued) {
                // The count Release answers is recorded, so both modes must hand back the same
                // count for each object.
                lines.push_back("release " + std::to_string(object->Release()));
            } else {
                // The queued release's id. The state read after the drain goes into the lines in
                // place of a count.
                const std::uint32_t id = Render()->ReleaseObjectAsyn(object);
                lines.push_back(id ? "queued" : "id 0");
                DrainWorker(*Render());
                // The state is read after the drain, once the queued release has had its turn on
                // the worker.
                lines.push_back("state " + std::to_string(Render()->GetTaskState(id)));
            }
            Queued(false);
            DrainWorker(*Render());
            // An empty frame after the release: nothing the object drew may remain on screen.
            lines.push_back(Frame([] {}));
            lines.push_back(Counts());
            // Checked per road, so a road that leaves an entity behind is named by its number in
            // the message.
            EXPECT_EQ(G()->GetSceneManager()->GetEntityCount(), entities)
                << c.what << ", road " << static_cast<int>(road);
        }
        // Release answers its count and ReleaseObjectAsyn a task: each compared with its own
        // road in the other mode, and what is left afterwards with the first road.
        EXPECT_EQ(seen[1], seen[0]) << c.what << ": Release in queued mode";
        // The two ReleaseObjectAsyn roads are compared only with each other. They hold an id and a
        // state that the Release roads do not.
        EXPECT_EQ(seen[3], seen[2]) << c.what << ": ReleaseObjectAsyn in queued mode";
        // An asynchronous road has five lines: made, queued, its state, the frame and the counts.
        // A Release road has four: made, the count, the frame and the counts. Entries 3 and 4 of
        // the one therefore pair with entries 2 and 3 of the other.
        ASSERT_EQ(seen[2].size(), 5u) << c.what;
        EXPECT_EQ(seen[2][1], "queued") << c.what;
        // 9 is the state the test expects for an ended queued release in direct mode. The queued
        // road must match it through the comparison above.
        EXPECT_EQ(seen[2][2], "state 9") << c.what;
        ASSERT_EQ(seen[0].size(), 4u) << c.what;
        // The frame and the counts after ReleaseObjectAsyn must match those after a plain Release
        // of the same kind of object.
        EXPECT_EQ(seen[2][3], seen[0][2]) << c.what << ": the frame after ReleaseObjectAsyn";
        EXPECT_EQ(seen[2][4], seen[0][3]) << c.what << ": the counts after ReleaseObjectAsyn";
    }
    // The owner goes last, once every channel, skeleton and geometry taken from it has been
    // released.
    owner->Release();
}

// A queued change of an actor that the host cancels, or whose actor it releases (and makes the
// next actor, which the pool may build in the same place), at every point of the task: the next
// actor is the same as one made with nothing queued before it, in either mode.
TEST_F(QueuedRoadsTest, AQueuedChangeInterruptedAtAnyPointLeavesTheNextActorAlone) {
    // Each change queues one task on the actor and hands back its id. A zero id stops the test at
    // the ASSERT below.
    struct Change {
        const char* what;
        std::function<std::uint32_t(ZelI::IActor&)> queue;
    };
    const Change changes[] = {
        {"SetLodAsyn", [](ZelI::IActor& a) { return a.SetLodAsyn(0.3f, 0); }},
        {"RebuildMaterialsAsyn", [](ZelI::IActor& a) { return a.RebuildMaterialsAsyn(0); }},
        {"SetBodyPartEx",
         [](ZelI::IActor& a) {
             // Cast to the id type the other changes return, so all four share one signature.
             return static_cast<std::uint32_t>(a.SetBodyPartEx(1, "part1.bp3", 0));
         }},
        {"LoadActionAsyn",
         [this](ZelI::IActor& a) { return Render()->LoadActionAsyn("walk", &a, 0); }},
    };
    // Three ways to end the task early: cancel it and then release the actor, release the actor
    // alone, or queue the actor's release.
    enum class Cut { Cancel, Release, ReleaseAsyn };
    const char* const cutNames[] = {"cancel", "release", "queued release"};
    // Lod, material count, box and frame go into one string. Every way the next actor could differ
    // from a fresh one then shows in a single comparison.
    const auto look = [this](ZelI::IActor* actor) {
        return "lod " + std::to_string(actor->GetLod()) + ", materials " +
               std::to_string(actor->GetMaterialCount()) + ", " + Box(actor) + ", " +
               Frame([&] { Render()->PushToPipe(actor); });
    };
    for (bool queued : {false, true}) {
        // Set once per mode and kept for everything inside, including the fresh actor the later
        // ones are measured against.
        Queued(queued);
        ZelI::IActor* fresh = CreateRecipeActor();
        ASSERT_NE(fresh, nullptr);
        // The reference is a recipe actor made with nothing queued before it, in the same mode as
        // the rounds that follow.
        const std::string expected = look(fresh);
        fresh->Release();
        DrainWorker(*Render());
        // Four changes, three cuts and four pump counts give 48 rounds per mode.
        for (const Change& change : changes)
            for (Cut cut : {Cut::Cancel, Cut::Release, Cut::ReleaseAsyn})
                for (int pumps = 0; pumps < 4; ++pumps) {
                    const std::string at = std::string(change.what) + ", " +
                                           cutNames[static_cast<int>(cut)] + " after " +
                                           std::to_string(pumps) + " pumps, " +
                                           (queued ? "queued" : "direct");
                    // A new actor each round. The pool may build it in the place the last round's
                    // actor freed.
                    ZelI::IActor* actor = CreateRecipeActor();
                    ASSERT_NE(actor, nullptr) << at;
                    const std::uint32_t id = change.queue(*actor);
                    ASSERT_NE(id, 0u) << at;
                    // Each GetTaskState(0) here is made only to pump the host, and its answer is
                    // dropped. Zero to three pumps cut the task at different points of its steps.
                    for (int pump = 0; pump < pumps; ++pump) Render()->GetTaskState(0);
                    if (cut == Cut::Cancel) {
                        // The cancel's answer is not read. The actor is released right after
                        // either way.
                        Render()->CancelTask(id, nullptr);
                        actor->Release();
                    } else if (cut == Cut::Release) {
                        actor->Release();
                    } else {
                        // The actor pointer is not touched after this, since its release is now
                        // queued behind the change.
                        ASSERT_NE(Render()->ReleaseObjectAsyn(actor), 0u) << at;
                    }
                    // Made before the drain, so whatever the cut task still does runs while next
                    // exists. None of it may reach next.
                    ZelI::IActor* next = CreateRecipeActor();
                    ASSERT_NE(next, nullptr) << at;
                    DrainWorker(*Render());
                    // The message names the change, the cut, the pump count and the mode, so a
                    // failing round says which one it was.
                    EXPECT_EQ(look(next), expected) << at;
                    next->Release();
                    DrainWorker(*Render());
                    // Every task of the round, the cut one included, must be gone once next is
                    // released and the worker drained.
                    EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0) << at;
                }
    }
}

// Queued animation loads whose channel or model the host lets go of at every point of the task:
// nothing reaches the next model the pool hands out, and nothing is left queued.
TEST_F(QueuedRoadsTest, AQueuedAnimationLoadWhoseModelGoesLeavesTheNextModelAlone) {
    constexpr const char* kSkinned = "../resources/skinned/skinned.chr";
    constexpr const char* kWalk = "../resources/skinned/skinned_walk.at6";
    struct Case {
        const char* what;
        bool actor;  // the recipe's actor, else the skinned model
        std::function<std::uint32_t(ZelI::ISkeletonModel&, ZelI::IAnimationChannel*)> queue;
        // When set, the channel is released before its model. Otherwise the model goes first and
        // the channel after it.
        bool releaseChannelFirst;
    };
    // Builds a queue function: with next it calls SetNextActionAsyn, otherwise PlayActionAsyn,
    // both for "walk" with true and priority 0.
    const auto play = [](bool next) {
        return [next](ZelI::ISkeletonModel&, ZelI::IAnimationChannel* channel) {
            return next ? channel->SetNextActionAsyn("walk", true, 0)
                        : channel->PlayActionAsyn("walk", true, 0);
        };
    };
    const Case cases[] = {
        {"PlayActionAsyn", true, play(false), false},
        {"PlayActionAsyn, its channel released", true, play(false), true},
        {"SetNextActionAsyn", true, play(true), false},
        {"SetNextActionAsyn, its channel released", true, play(true), true},
        {"LoadSharedActionsAsyn", false,
         [](ZelI::ISkeletonModel& model, ZelI::IAnimationChannel*) {
             // The skinned model's geometry is taken as a skin. Without one the case answers 0,
             // and the ASSERT below stops the test.
             auto* skin = dynamic_cast<ZelI::IGeometrySkin*>(model.GetGeometry());
             return skin ? skin->LoadSharedActionsAsyn("walks", kWalk, 0) : 0u;
         },
         false},
        {"AddActionAsyn", false,
         [this](ZelI::ISkeletonModel& model, ZelI::IAnimationChannel*) {
             // The model and the set name go to the shared action manager, which answers the id of
             // the queued file load.
             return Render()->GetSharedActionManager()->AddActionAsyn(&model, "walks", kWalk, 0);
         },
         false},
    };
    // Makes a recipe actor or a plain skinned model, as the case's flag says. The same function
    // makes next, so next is of the same kind.
    const auto make = [&](bool actor) -> ZelI::ISkeletonModel* {
        if (actor)
            return CreateRecipeActor();
        // The static_cast takes the model loaded from skinned.chr as a skeleton model.
        return static_cast<ZelI::ISkeletonModel*>(Render()->CreateModel(kSkinned, 0));
    };
    for (bool queued : {false, true}) {
        Queued(queued);
        for (const Case& c : cases)
            for (int pumps = 0; pumps < 5; ++pumps) {
                const std::string at = std::string(c.what) + ", after " + std::to_string(pumps) +
                                       " pumps, " + (queued ? "queued" : "direct");
                ZelI::ISkeletonModel* model = make(c.actor);
                ASSERT_NE(model, nullptr) << at;
                // The channel is taken before anything is queued. The play cases queue on it, and
                // it is released in the order the case sets.
                ZelI::IAnimationChannel* channel = model->GetChannel(0);
                ASSERT_NE(channel, nullptr) << at;
                ASSERT_NE(c.queue(*model, channel), 0u) << at;
                // Zero to four pumps, so the task is cut before its first step and at each point
                // after.
                for (int pump = 0; pump < pumps; ++pump) Render()->GetTaskState(0);
                if (c.releaseChannelFirst)
                    channel->Release();
                model->Release();
                if (!c.releaseChannelFirst)
                    channel->Release();
                // Made before the drain, while the released model's task may still be queued.
                ZelI::ISkeletonModel* next = make(c.actor);
                ASSERT_NE(next, nullptr) << at;
                DrainWorker(*Render());
                // Channel 0 of the new model. It must exist and, once the drain is done, play
                // nothing.
                ZelI::IAnimationChannel* nextChannel = next->GetChannel(0);
                ASSERT_NE(nextChannel, nullptr) << at;
                // A fresh model must play nothing. A current action here was left by the released
                // model's task.
                ZelI::IAction* current = nextChannel->GetCurrentAction();
                EXPECT_EQ(current, nullptr) << at << ": the next model plays what the last one asked for";
                // Released when present, so a failing round holds no action into later rounds.
                if (current)
                    current->Release();
                nextChannel->Release();
                next->Release();
                DrainWorker(*Render());
                // Nothing may stay queued once both models are gone and the worker is drained.
                EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0) << at;
            }
    }
}

// An object released inside the host's frame, after its pipe was processed and before it is
// drawn, by Release or by a queued release the host pumps there: the frame draws the same in
// either mode, and the next frame draws without the object.
TEST_F(QueuedRoadsTest, AReleaseInsideTheFrameDrawsAlike) {
    struct Case {
        const char* what;
        std::function<ZelI::IMoveObject*()> make;
    };
    const Case cases[] = {
        {"a model", [&] { return Render()->CreateModel(kTexturedCube, 0); }},
        {"a sky ball", [&] { return Render()->CreateSkyBall(kSky); }},
        {"an actor", [&] { return CreateRecipeActor(); }},
        {"a level", [&] { return Render()->CreateAndLoadLevel(kLevel); }},
    };
    // Each case runs twice, once released by Release and once by ReleaseObjectAsyn, and each pass
    // goes through ExpectAlike.
    for (const Case& c : cases)
        for (bool asyn : {false, true})
            ExpectAlike(c.what, [&](bool queued) {
                std::vector<std::string> seen;
                ZelI::IMoveObject* object = c.make();
                if (!object)
                    return std::vector<std::string>{"null"};
                // A whole frame with the object, drawn in direct mode. The switch flips only after
                // it.
                seen.push_back(Frame([&] { Render()->PushToPipe(object); }));
                Queued(queued);
                std::string during;
                // The same eye and target that Frame uses, with +y up, set by hand because
                // PipeFrame is called directly here.
                const float eye[3] = {0.0f, 1.0f, 6.0f}, at[3] = {0, 0, 0}, up[3] = {0, 1, 0};
                Render()->LookAt(eye, at, up);
                // Draw calls are counted around this frame, so the number the released object
                // still took part in is compared.
                const ULONGLONG draws = DrawCalls();
                // The last callback runs inside the frame, after the pipe is processed and before
                // drawing, and the object is released there.
                PipeFrame([&] { Render()->PushToPipe(object); }, nullptr, [&] {
                    if (asyn) {
                        // The drain pumps the queued release there and then, inside the frame.
                        during = Render()->ReleaseObjectAsyn(object) ? "queued" : "id 0";
                        DrainWorker(*Render());
                    } else {
                        during = "release " + std::to_string(object->Release());
                    }
                });
                // What the release answered and the frame's draw count, in one line.
                seen.push_back(during + ", draws " + std::to_string(DrawCalls() - draws));
                Queued(false);
                // The frame after: the released object must no longer draw in either mode.
                seen.push_back(Frame([] {}));
                return seen;
            });
}

// Odd arguments to the calls that take the loading thread in queued mode: the same answer, the
// same failure code and the same task state on both roads.
TEST_F(QueuedRoadsTest, OddArgumentsAnswerAlike) {
    constexpr const char* kSkinned = "../resources/skinned/skinned.chr";
    // 200 letters, used as an action name and, with ".xml", as a library name.
    const std::string longName(200, 'w');
    // 300 letters and ".bp3", a body part name of 304 characters.
    const std::string longPart = std::string(300, 'p') + ".bp3";
    // The objects each run builds afresh. A case uses whichever it needs, and the run releases all
    // three.
    struct Held {
        ZelI::IActor* actor = nullptr;
        ZelI::ISkeletonModel* skinned = nullptr;
        ZelI::IModel* cube = nullptr;
    };
    // As in the actor test: a zero id is reported without asking, and other ids are drained and
    // their end state read.
    const auto state = [this](std::uint32_t id) {
        if (id == 0)
            return std::string("id 0");
        DrainWorker(*Render());
        return "state " + std::to_string(Render()->GetTaskState(id));
    };
    // Takes channel 0, runs call on it and releases it. Each channel case holds the channel for
    // that one call only, and a missing channel reads "no channel" in both modes.
    const auto channel = [](ZelI::ISkeletonModel* model, auto call) {
        ZelI::IAnimationChannel* c = model->GetChannel(0);
        if (!c)
            return std::string("no channel");
        const std::string answer = call(*c);
        c->Release();
        return answer;
    };
    // The skinned model's geometry taken as a skin. It is null when the geometry is not one.
    const auto skin = [](ZelI::ISkeletonModel* model) {
        return dynamic_cast<ZelI::IGeometrySkin*>(model->GetGeometry());
    };
    struct Case {
        const char* what;
        std::function<std::string(Held&)> run;
    };
    // Each case answers as text, passing counts, ids, states or booleans through std::to_string,
    // so all of them compare as lines.
    const Case cases[] = {
        {"LoadAction of an unknown action",
         [&](Held& h) { return std::to_string(Render()->LoadAction("none", h.actor)); }},
        {"LoadAction without a model",
         [&](Held&) { return std::to_string(Render()->LoadAction("walk", nullptr)); }},
        {"LoadAction without a name",
         [&](Held& h) { return std::to_string(Render()->LoadAction(nullptr, h.actor)); }},
        {"LoadAction on a model without a skeleton",
         [&](Held& h) { return std::to_string(Render()->LoadAction("walk", h.cube)); }},
        {"LoadAction on a skinned model",
         [&](Held& h) { return std::to_string(Render()->LoadAction("walk", h.skinned)); }},
        {"LoadActionAsyn without a name",
         [&](Held& h) { return state(Render()->LoadActionAsyn(nullptr, h.actor, 0)); }},
        {"LoadActionAsyn without a model",
         [&](Held&) { return state(Render()->LoadActionAsyn("walk", nullptr, 0)); }},
        {"LoadActionAsyn on a model without a skeleton",
         [&](Held& h) { return state(Render()->LoadActionAsyn("walk", h.cube, 0)); }},
        {"PlayAction of an unknown action",
         [&](Held& h) {
             return channel(h.actor, [](ZelI::IAnimationChannel& c) {
                 return std::to_string(c.PlayAction("none", true));
             });
         }},
        {"PlayAction by a long name",
         [&](Held& h) {
             return channel(h.actor, [&](ZelI::IAnimationChannel& c) {
                 return std::to_string(c.PlayAction(longName.c_str(), true));
             });
         }},
        {"SetNextAction of an unknown action",
         [&](Held& h) {
             return channel(h.actor, [](ZelI::IAnimationChannel& c) {
                 return std::to_string(c.SetNextAction("none", true));
             });
         }},
        {"PlayAction on a skinned model",
         [&](Held& h) {
             return channel(h.skinned, [](ZelI::IAnimationChannel& c) {
                 return std::to_string(c.PlayAction("walk", true));
             });
         }},
        {"LoadSharedActions without a set name",
         [&](Held& h) {
             return std::to_string(skin(h.skinned)->LoadSharedActions(
                 nullptr, "../resources/skinned/skinned_walk.at6"));
         }},
        {"LoadSharedActions by an empty set name",
         [&](Held& h) {
             return std::to_string(
                 skin(h.skinned)->LoadSharedActions("", "../resources/skinned/skinned_walk.at6"));
         }},
        {"LoadSharedActions without a file",
         [&](Held& h) { return std::to_string(skin(h.skinned)->LoadSharedActions("set", nullptr)); }},
        {"LoadSharedActions of a missing file",
         [&](Held& h) {
             return std::to_string(skin(h.skinned)->LoadSharedActions("set", "none.at6"));
         }},
        {"LoadSharedActionsAsyn of a missing file",
         [&](Held& h) { return state(skin(h.skinned)->LoadSharedActionsAsyn("set", "none.at6", 0)); }},
        {"AddActionAsyn of a missing file",
         [&](Held& h) {
             return state(Render()->GetSharedActionManager()->AddActionAsyn(h.skinned, "set",
                                                                             "none.at6", 0));
         }},
        {"SetBodyPart by a long name",
         [&](Held& h) { return std::to_string(h.actor->SetBodyPart(1, longPart.c_str())); }},
        {"SetBodyPartEx by a long name",
         [&](Held& h) {
             const std::int32_t id = h.actor->SetBodyPartEx(1, longPart.c_str(), 0);
             return id > 0 ? state(static_cast<std::uint32_t>(id)) : std::to_string(id);
         }},
        {"SetLod below nothing",
         [&](Held& h) { h.actor->SetLod(-1.0f); return std::to_string(h.actor->GetLod()); }},
        {"SetLodAsyn below nothing",
         [&](Held& h) { return state(h.actor->SetLodAsyn(-1.0f, 0)) + ", lod " +
                               std::to_string(h.actor->GetLod()); }},
        {"SetLod far past the last level",
         [&](Held& h) { h.actor->SetLod(1e30f); return std::to_string(h.actor->GetLod()); }},
        {"RebuildMaterials of an actor without parts",
         [&](Held& h) {
             // Part 0 is removed first, so the rebuild runs on an actor with nothing on it.
             h.actor->RemoveBodyPart(0);
             h.actor->RebuildMaterials();
             return std::to_string(h.actor->GetMaterialCount());
         }},
        {"LoadMaterialLib by a long name",
         [&](Held&) {
             // 200 letters and ".xml", a library name of 204 characters.
             return std::to_string(Render()->LoadMaterialLib((longName + ".xml").c_str(), 0));
         }},
        {"CreateSkyBall by an empty name",
         [&](Held&) {
             ZelI::ISkyBall* sky = Render()->CreateSkyBall("");
             if (sky)
                 sky->Release();
             return std::string(sky ? "made" : "null");
         }},
        {"CreateModel of an upper-case character name",
         [&](Held&) {
             // The extension in capitals. Each mode's answer tells whether the name is matched as
             // given.
             ZelI::IModel* model = Render()->CreateModel("../resources/skinned/skinned.CHR", 0);
             if (model)
                 model->Release();
             return std::string(model ? "made" : "null");
         }},
    };
    for (const Case& c : cases)
        ExpectAlike(c.what, [&](bool queued) {
            // Each run builds its own three objects, so no case sees what an earlier case changed.
            Held held;
            held.actor = CreateRecipeActor();
            held.skinned = static_cast<ZelI::ISkeletonModel*>(Render()->CreateModel(kSkinned, 0));
            held.cube = Render()->CreateModel(kTexturedCube, 0);
            // The run then answers only "not made", in whichever mode failed.
            if (!held.actor || !held.skinned || !held.cube)
                return std::vector<std::string>{"not made"};
            // Read once and dropped, so that only the code read after the case takes part in the
            // comparison.
            Render()->GetLastErrorCode();
            Queued(queued);
            // The case runs alone in the mode under test. Everything around it runs in direct
            // mode.
            std::vector<std::string> seen{c.run(held)};
            Queued(false);
            DrainWorker(*Render());
            // The code is read after the drain, so a failure recorded by a queued task counts as
            // well.
            seen.push_back("error " + std::to_string(Render()->GetLastErrorCode()));
            held.actor->Release();
            held.skinned->Release();
            held.cube->Release();
            return seen;
        });
}

// What a model or an actor held goes with it once the host released it, in queued mode as in
// direct mode, whatever loading tasks worked on it before: the monitor counts it no longer.
TEST_F(QueuedRoadsTest, AReleasedObjectsResourcesGoWhateverItsTasksHeld) {
    constexpr const char* kSkinned = "../resources/skinned/skinned.chr";
    constexpr const char* kWalk = "../resources/skinned/skinned_walk.at6";
    struct Case {
        const char* what;
        bool actor;
        std::function<void(ZelI::ISkeletonModel&)> work;
    };
    // The skinned model's geometry taken as a skin, for the shared-action cases.
    const auto skin = [](ZelI::ISkeletonModel& model) {
        return dynamic_cast<ZelI::IGeometrySkin*>(model.GetGeometry());
    };
    const Case cases[] = {
        {"shared actions loaded", false,
         [&](ZelI::ISkeletonModel& m) { skin(m)->LoadSharedActions("walks", kWalk); }},
        {"shared actions of a missing file", false,
         [&](ZelI::ISkeletonModel& m) { skin(m)->LoadSharedActions("walks", "none.at6"); }},
        {"shared actions queued", false,
         [&](ZelI::ISkeletonModel& m) {
             // A queued load of the set. It is drained and expected to end with state 0.
             const std::uint32_t id = skin(m)->LoadSharedActionsAsyn("walks", kWalk, 0);
             DrainWorker(*Render());
             EXPECT_EQ(Render()->GetTaskState(id), 0);
         }},
        {"an action loaded", false,
         [&](ZelI::ISkeletonModel& m) { Render()->LoadAction("walk", &m); }},
        {"an actor's action loaded", true,
         [&](ZelI::ISkeletonModel& m) { Render()->LoadAction("walk", &m); }},
        {"an actor's part set", true,
         [](ZelI::ISkeletonModel& m) { static_cast<ZelI::IActor&>(m).SetBodyPart(1, "part1.bp3"); }},
        {"an actor's materials rebuilt", true,
         [](ZelI::ISkeletonModel& m) { static_cast<ZelI::IActor&>(m).RebuildMaterials(); }},
    };
    for (const Case& c : cases)
        for (bool queued : {false, true}) {
            const std::string at = std::string(c.what) + (queued ? ", queued" : ", direct");
            DrainWorker(*Render());
            // The geometry count with no object of the round. Once the object and its geometry are
            // released, the count must be back here.
            const std::uint32_t before =
                Render()->GetEngineMonitor()->GetResourceCount(kAllGeometries);
            Queued(queued);
            // The object is made in the mode under test as well as worked on in it.
            ZelI::ISkeletonModel* model =
                c.actor ? CreateRecipeActor()
                        : static_cast<ZelI::ISkeletonModel*>(Render()->CreateModel(kSkinned, 0));
            ASSERT_NE(model, nullptr) << at;
            // A reference to the geometry, held across the work and released before the model.
            ZelI::IGeometry* geometry = model->GetGeometry();
            c.work(*model);
            // Tasks the work queued end before the releases, so the releases meet an object with
            // nothing pending.
            DrainWorker(*Render());
            if (geometry)
                geometry->Release();
            model->Release();
            // A second drain, for whatever the releases left queued.
            DrainWorker(*Render());
            Queued(false);
            EXPECT_EQ(Render()->GetEngineMonitor()->GetResourceCount(kAllGeometries), before)
                << at;
        }
}

// An effect loaded and unloaded through the host's effect manager, cancelled at every point or
// let run: the same states, the same slot and the same answers in either mode.
TEST_F(QueuedRoadsTest, EffectLoadsAndUnloadsAnswerAlike) {
    // One manager for every round. A handed-over effect shows up as the manager's address in the
    // slot.
    HostEffectManager manager;
    // Round -1 is the uncancelled one. Rounds 0 to 5 cancel after that many pumps.
    for (int pumps = -1; pumps < 6; ++pumps) {
        const std::string at = pumps < 0 ? std::string("uncancelled")
                                         : "cancelled after " + std::to_string(pumps) + " pumps";
        ExpectAlike(at.c_str(), [&](bool queued) {
            std::vector<std::string> seen;
            Queued(queued);
            void* slot = nullptr;
            // The effect "fire.eff" is queued through the manager at priority 0. The slot is
            // expected to receive it if it is handed over.
            const std::uint32_t id = Render()->CreateEffectAsyn("fire.eff", &slot, &manager, 0);
            seen.push_back(id ? "queued" : "id 0");
            // Stays 0 when no cancel is made, which counts as handed over below.
            int cancel = 0;
            if (pumps >= 0) {
                for (int pump = 0; pump < pumps; ++pump) Render()->GetTaskState(0);
                cancel = Render()->CancelTask(id, nullptr);
            }
            DrainWorker(*Render());
            // How far the loading thread got before the cancel is a matter of timing; what the
            // cancel answered decides whether the effect was handed over.
            const bool kept = cancel == 0 || cancel == 3;
            // The slot is printed as handed over when it holds the manager's address, as wrong
            // when it holds anything else, and as none when null. A disagreement with the cancel's
            // answer appends that answer.
            seen.push_back("state " + std::to_string(Render()->GetTaskState(id)) +
                           (slot == &manager ? ", handed over" : slot ? ", wrong" : ", none") +
                           (kept == (slot != nullptr) ? "" : ", against cancel " +
                                                                std::to_string(cancel)));
            // Cancelled rounds end here, before any unload. ExpectAlike turns the switch off after
            // them.
            if (pumps >= 0)
                return seen;
            if (slot) {
                // The handed-over effect is unloaded through the same manager, and its id and end
                // state join the lines.
                const std::uint32_t unload = Render()->UnloadEffectAsyn(slot, &manager, 0);
                DrainWorker(*Render());
                seen.push_back("unload " + std::string(unload ? "queued" : "id 0") + ", state " +
                               std::to_string(Render()->GetTaskState(unload)));
            }
            // Off before returning, as in every other run of this test.
            Queued(false);
            return seen;
        });
    }
}

// A device reset or a resize of the window while a queued model load is under way: the model
// the slot gets draws as one made at once after the same reset.
TEST_F(QueuedRoadsTest, AResetDuringAQueuedLoadLeavesTheModelWhole) {
    // Each case is one way to disturb the device while a load is under way.
    struct Case {
        const char* what;
        std::function<void()> reset;
    };
    const Case cases[] = {
        {"ResetDevice", [&] { Render()->ResetDevice(); }},
        {"ResizeWindow", [&] { Render()->ResizeWindow(64, 48); }},
    };
    for (const Case& c : cases) {
        // The reset comes before the reference too, so the model made at once is drawn after the
        // same reset as the queued loads.
        c.reset();
        ZelI::IModel* made = Render()->CreateModel(kTexturedCube, 0);
        ASSERT_NE(made, nullptr) << c.what;
        // The frame every queued load must reproduce, for this reset.
        const std::string expected = Frame([&] { Render()->PushToPipe(made); });
        made->Release();
        for (bool queued : {false, true})
            for (int pumps = 0; pumps < 6; ++pumps) {
                const std::string at = std::string(c.what) + " after " + std::to_string(pumps) +
                                       " pumps" + (queued ? ", queued" : ", direct");
                Queued(queued);
                ZelI::IModel* slot = nullptr;
                // The load is queued in the mode under test. Its id must be nonzero.
                const std::uint32_t id = Render()->CreateModelAsyn(kTexturedCube, &slot, 0);
                ASSERT_NE(id, 0u) << at;
                // Zero to five pumps before the reset, so it lands at each point of the load.
                for (int pump = 0; pump < pumps; ++pump) Render()->GetTaskState(0);
                c.reset();
                DrainWorker(*Render());
                // The load must end with state 0 even though the device was reset while it ran.
                EXPECT_EQ(Render()->GetTaskState(id), 0) << at;
                Queued(false);
                ASSERT_NE(slot, nullptr) << at;
                // The model the slot got must draw exactly like the one made at once after the
                // reset.
                EXPECT_EQ(Frame([&] { Render()->PushToPipe(slot); }), expected) << at;
                slot->Release();
            }
    }
}

// A host that turns queued mode on before it opens its window: the switch holds, and once the
// window is open the synchronous calls make what they make in direct mode, through the loading
// thread the window started.
// What a host sets on an actor after asking for a queued change, before the change lands, holds
// once it has landed: the actor is the one the same calls give in direct mode, where the change
// is made at once and the setting after it.
TEST_F(QueuedRoadsTest, ActorSettingsMadeWhileAChangeIsQueuedHoldWhenItLands) {
    // Each change has a direct call, a queued call and the number of pumps its task takes to end.
    struct Change {
        const char* what;
        std::function<void(ZelI::IActor&)> direct;
        std::function<std::uint32_t(ZelI::IActor&)> queue;
        int steps;  // the pumps its task takes to end
    };
    const Change changes[] = {
        {"a body part", [](ZelI::IActor& a) { EXPECT_TRUE(a.SetBodyPart(1, "part1.bp3")); },
         [](ZelI::IActor& a) {
             // Cast to the id type the other queued calls return.
             return static_cast<std::uint32_t>(a.SetBodyPartEx(1, "part1.bp3", 0));
         },
         3},
        {"a material rebuild", [](ZelI::IActor& a) { a.RebuildMaterials(); },
         [](ZelI::IActor& a) { return a.RebuildMaterialsAsyn(0); }, 2},
        {"a level of detail", [](ZelI::IActor& a) { a.SetLod(0.3f); },
         [](ZelI::IActor& a) { return a.SetLodAsyn(0.3f, 0); }, 2},
    };
    struct Setting {
        const char* what;
        std::function<void(ZelI::IActor&)> set;
    };
    // The highlight colour, full red with full alpha.
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    const Setting settings[] = {
        {"a tint", [](ZelI::IActor& a) { a.SetDiffuseColor(0xFF00FF00u); }},
        {"a colour shift", [](ZelI::IActor& a) { a.SetShiftColor(0.0f, 0.0f, 1.0f, 1.0f, 0.5f); }},
        {"a highlight", [&](ZelI::IActor& a) { a.SetHighlight(red, true); }},
        {"a place and size",
         [](ZelI::IActor& a) {
             // A place and a scale set together, both read back through look.
             const float at[3] = {0.5f, 0.25f, 0.0f}, size[3] = {1.5f, 1.5f, 1.5f};
             a.SetPosition(at);
             a.SetScale(size);
         }},
        {"hidden", [](ZelI::IActor& a) { a.Hide(); }},
        {"the host's values",
         [](ZelI::IActor& a) {
             // Three host values set together, each read back by look.
             a.SetUserValue(42);
             a.SetActorValue(2.5f);
             a.SetPartsFlag(3);
         }},
        {"a level of detail", [](ZelI::IActor& a) { a.SetLod(0.8f); }},
        {"a frame drawn", [this](ZelI::IActor& a) { Frame([&] { Render()->PushToPipe(&a); }); }},
        {"a clone made and let go",
         [](ZelI::IActor& a) {
             // The copy is released at once. Only what making a clone does to the actor counts.
             if (ZelI::IModel* copy = a.Clone())
                 copy->Release();
         }},
        {"part 1 taken off", [](ZelI::IActor& a) { a.RemoveBodyPart(1); }},
        {"part 1 put on at once", [](ZelI::IActor& a) { a.SetBodyPart(1, "part1.bp3"); }},
        {"another part put in slot 1 at once",
         [](ZelI::IActor& a) { a.SetBodyPart(1, "part2.bp3"); }},
        {"materials rebuilt at once", [](ZelI::IActor& a) { a.RebuildMaterials(); }},
    };
    // Three lines: the actor's readable values, its world box and its frame.
    const auto look = [this](ZelI::IActor& a) {
        // v is reused. GetPosition and GetScale fill it and hand it back, and one entry is read
        // per call.
        float v[4] = {};
        std::ostringstream out;
        // The parts flag is cast to int, so it prints as a number.
        out << "lod " << a.GetLod() << ", materials " << a.GetMaterialCount() << ", shown "
            << a.IsShown() << ", user " << a.GetUserValue() << ", value " << a.GetActorValue()
            << ", parts flag " << int(a.GetPartsFlag()) << ", position";
        for (int n = 0; n < 3; ++n) out << " " << a.GetPosition(v)[n];
        out << ", scale";
        for (int n = 0; n < 3; ++n) out << " " << a.GetScale(v)[n];
        out << ", colour";
        // The four entries of the constant colour, which the tint, shift and highlight settings
        // act on.
        for (int n = 0; n < 4; ++n) out << " " << a.GetConstantColour()[n];
        return std::vector<std::string>{out.str(), Box(&a),
                                        Frame([&] { Render()->PushToPipe(&a); })};
    };
    // The setting is made right after the call, and after each pump of the change's steps.
    for (const Change& change : changes)
        for (const Setting& setting : settings)
            for (int pumps = 0; pumps <= change.steps; ++pumps) {
                // The message names the change, the setting and the pump count at which the
                // setting landed.
                const std::string what = std::string(change.what) + ", then " + setting.what +
                                         " after " + std::to_string(pumps) + " pumps";
                // Each combination of change, setting and pump count is compared across the two
                // modes.
                ExpectAlike(what.c_str(), [&](bool queued) {
                    ZelI::IActor* actor = CreateRecipeActor();
                    if (!actor)
                        return std::vector<std::string>{"no actor"};
                    // The actor is made before the switch, so only the change and the setting run
                    // in the mode under test.
                    Queued(queued);
                    std::uint32_t id = 0;
                    // In queued mode the change is queued and pumped for the given number of
                    // steps. In direct mode it is made at once. The setting follows either way.
                    if (queued) {
                        id = change.queue(*actor);
                        EXPECT_NE(id, 0u) << what;
                        // PumpParkedSteps is expected to answer true for every pump count up to
                        // the change's steps.
                        EXPECT_TRUE(PumpParkedSteps(*Render(), pumps)) << what;
                    } else {
                        change.direct(*actor);
                    }
                    // In queued mode the setting lands before the change has ended, in direct mode
                    // after it. Both must leave the same actor.
                    setting.set(*actor);
                    Queued(false);
                    DrainWorker(*Render());
                    if (id != 0)
                        Render()->GetTaskState(id);  // the ended task is forgotten
                    // Read after the drain and the switch-off, so both modes show the actor after
                    // everything has landed.
                    std::vector<std::string> seen = look(*actor);
                    actor->Release();
                    return seen;
                });
            }
}

// What a host sets on a level between CreateAndLoadLevelEx and the end of its load holds once
// the load has ended, as the same settings made on a level loaded at once.
TEST_F(QueuedRoadsTest, LevelSettingsMadeBeforeItsLoadEndsHold) {
    struct Setting {
        const char* what;
        std::function<void(ZelI::ILevel&)> set;
    };
    const Setting settings[] = {
        {"nothing", [](ZelI::ILevel&) {}},
        {"a place",
         [](ZelI::ILevel& l) {
             const float at[3] = {0.5f, -0.25f, -1.0f};
             l.SetPosition(at);
         }},
        {"a size",
         [](ZelI::ILevel& l) {
             const float size[3] = {0.5f, 0.5f, 0.5f};
             l.SetScale(size);
         }},
        {"occlusion off", [](ZelI::ILevel& l) { l.SetOcclusionEnabled(false); }},
        {"a user value", [](ZelI::ILevel& l) { l.SetUserValue(17); }},
    };
    // The setting is made right after the call, between the worker's load and the host's share
    // of it, and after the load has ended.
    for (const Setting& setting : settings)
        for (int pumps = 0; pumps <= 2; ++pumps) {
            const std::string what =
                std::string(setting.what) + " after " + std::to_string(pumps) + " pumps";
            ExpectAlike(what.c_str(), [&](bool queued) {
                ZelI::ILevel* slot = nullptr;
                // Queued mode loads through CreateAndLoadLevelEx with a slot. Direct mode uses the
                // plain load, which is done once it answers.
                ZelI::ILevel* level = queued
                                          ? Render()->CreateAndLoadLevelEx(
                                                kLevel, reinterpret_cast<std::intptr_t>(&slot), 0)
                                          : Render()->CreateAndLoadLevel(kLevel);
                if (!level)
                    return std::vector<std::string>{"no level"};
                if (queued) {
                    // Zero to two pumps put the setting before the load, between its two parts, or
                    // after it.
                    EXPECT_TRUE(PumpParkedSteps(*Render(), pumps)) << what;
                }
                // The setting goes on the level object the call returned, whatever state the load
                // is in.
                setting.set(*level);
                DrainWorker(*Render());
                std::ostringstream out;
                float box[6] = {};
                // The level's own box, six floats, read next to its occluder, part and user
                // values.
                level->GetLevelBox(box);
                out << "occlusion " << level->IsOcclusionEnabled() << ", occluders "
                    << level->GetOccluderCount() << ", parts " << level->GetPartCount() << ", user "
                    << level->GetUserValue() << ", level box";
                for (float f : box) out << " " << f;
                std::vector<std::string> seen{out.str(), Box(level), Matrix(level),
                                              Frame([&] { Render()->PushToPipe(level); })};
                // Once the drain is done, the slot must hold the very level the call returned.
                if (queued) {
                    EXPECT_EQ(slot, level) << what;
                }
                level->Release();
                return seen;
            });
        }
}

// A level the host lets go of at each point of its queued load: the slot is never written, the
// scene and the frame are those of no level at all, and the next level loads whole.
TEST_F(QueuedRoadsTest, ALevelLetGoDuringItsQueuedLoadLeavesNothing) {
    struct Cut {
        const char* what;
        std::function<void(ZelI::ILevel&)> run;
        bool queued;  // the release waits behind the load, which may end first and fill the slot
    };
    const Cut cuts[] = {
        {"Release", [](ZelI::ILevel& l) { l.Release(); }, false},
        {"ReleaseObjectAsyn", [this](ZelI::ILevel& l) { Render()->ReleaseObjectAsyn(&l); }, true},
        {"ReleaseAllEntities",
         [this](ZelI::ILevel& l) {
             Render()->ReleaseAllEntities();
             l.Release();
         },
         false},
    };
    // The reference: a level loaded at once, then its box and frame.
    ZelI::ILevel* whole = Render()->CreateAndLoadLevel(kLevel);
    ASSERT_NE(whole, nullptr);
    const std::string expected = Box(whole) + ", " + Frame([&] { Render()->PushToPipe(whole); });
    whole->Release();
    DrainWorker(*Render());
    // Counts and an empty frame after the reference level went. This is what every cut must return
    // the scene to.
    const std::string empty = Counts() + ", " + Frame([] {});
    for (const Cut& cut : cuts)
        for (int pumps = 0; pumps <= 2; ++pumps) {
            const std::string at =
                std::string(cut.what) + " after " + std::to_string(pumps) + " pumps";
            ZelI::ILevel* slot = nullptr;
            ZelI::ILevel* level =
                Render()->CreateAndLoadLevelEx(kLevel, reinterpret_cast<std::intptr_t>(&slot), 0);
            ASSERT_NE(level, nullptr) << at;
            ASSERT_TRUE(PumpParkedSteps(*Render(), pumps)) << at;
            // A filled slot means the load had landed before the cut.
            const bool ended = slot != nullptr;
            // The level is let go here. After this the pointer is only compared, never used.
            cut.run(*level);
            DrainWorker(*Render());
            // If the load had not landed, a release that runs at once must leave the slot empty. A
            // queued release waits behind the load, so it is left out here.
            if (!ended && !cut.queued) {
                EXPECT_EQ(slot, nullptr) << at;
            }
            // In every case the slot holds either nothing or this same level, never another
            // object.
            EXPECT_TRUE(slot == nullptr || slot == level) << at;
            // The scene and the frame must be those of no level at all, as measured after the
            // reference was released.
            EXPECT_EQ(Counts() + ", " + Frame([] {}), empty) << at;
            // A level loaded at once after the cut must draw and measure like the reference.
            ZelI::ILevel* next = Render()->CreateAndLoadLevel(kLevel);
            ASSERT_NE(next, nullptr) << at;
            EXPECT_EQ(Box(next) + ", " + Frame([&] { Render()->PushToPipe(next); }), expected)
                << at;
            next->Release();
            DrainWorker(*Render());
        }
}

// The calls that collect, drop or reload what the managers hold, made after each pump of a
// queued load of a model whose material and texture only its own library brings, and of a
// skinned model: the model the slot gets is the one a direct load followed by the same call
// gives.
TEST_F(QueuedRoadsTest, ManagerCallsBetweenTheStepsOfAQueuedModelLoadLeaveItWhole) {
    G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
    // Writes a cube whose material and checker texture come only from its own library, and answers
    // the cube file's path.
    const std::string file =
        SaveLibraryCubeNaming("../resources/roads_steps", "roads_steps", "lib.xml",
                              ZelFixtures::WriteMaterialLibrary({ZelFixtures::TexturedMaterial(
                                  "roads_steps", "../resources/textures/checker.png", false)}));
    struct Call {
        const char* what;
        std::function<void()> run;
    };
    const Call calls[] = {
        {"RemoveAllMaterials", [this] { Render()->RemoveAllMaterials(); }},
        {"ReloadAllMaterials", [this] { Render()->ReloadAllMaterials(); }},
        {"CollectResources", [this] { Render()->CollectResources(); }},
        {"ClearTexturePool", [this] { Render()->ClearTexturePool(); }},
        {"a frame drawn", [this] { Frame([] {}); }},
    };
    // Material count, the first material's name, its passes and first texture size, then box and
    // frame.
    const auto look = [this](ZelI::IModel* m) {
        if (!m)
            return std::vector<std::string>{"no model"};
        std::ostringstream out;
        out << "materials " << m->GetMaterialCount();
        // The first material is read through IShader, which IMaterial converts to.
        if (ZelI::IMaterial* material = m->GetMaterial(0)) {
            ZelI::IShader* shader = material;
            out << " " << shader->GetName() << " passes " << shader->GetPassCount();
            // The texture of pass 0 is read only when there is a pass.
            if (ZelI::ITexture* texture =
                    shader->GetPassCount() ? shader->GetPassTexture(0, 0) : nullptr)
                out << " texture " << texture->GetWidth() << "x" << texture->GetHeight();
        }
        return std::vector<std::string>{out.str(), Box(m), Frame([&] { Render()->PushToPipe(m); })};
    };
    // Two models, five calls and twelve pump counts, each combination through ExpectAlike.
    for (const std::string& model : {file, std::string("../resources/skinned/skinned.chr")})
        for (const Call& call : calls)
            for (int pumps = 0; pumps < 12; ++pumps) {
                const std::string what =
                    model + ", " + call.what + " after " + std::to_string(pumps) + " pumps";
                ExpectAlike(what.c_str(), [&](bool queued) {
                    ZelI::IModel* made = nullptr;
                    std::uint32_t id = 0;
                    // Queued: the load is queued and pumped, then the call is made. Direct: the
                    // load is made at once, then the call.
                    if (queued) {
                        id = Render()->CreateModelAsyn(model.c_str(), &made, 0);
                        EXPECT_NE(id, 0u) << what;
                        EXPECT_TRUE(PumpParkedSteps(*Render(), pumps)) << what;
                    } else {
                        made = Render()->CreateModel(model.c_str(), 0);
                    }
                    call.run();
                    DrainWorker(*Render());
                    if (id != 0) {
                        // The queued load must still end with state 0, whatever the call did
                        // between its steps.
                        EXPECT_EQ(Render()->GetTaskState(id), 0) << what;
                    }
                    std::vector<std::string> seen = look(made);
                    if (made)
                        made->Release();
                    // The list of the library loaded last: a queued load that lands after the call
                    // lists its library again, as a direct load after it would.
                    Render()->RemoveAllMaterials();
                    return seen;
                });
            }
}

// The same calls between the steps of a queued material library load (QueueNamedTask): the
// materials it lists are those a direct load followed by the same call gives.
TEST_F(QueuedRoadsTest, ManagerCallsBetweenTheStepsOfAQueuedLibraryLoadLeaveItWhole) {
    G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
    const std::string library = "../resources/roads_library.xml";
    {
        // Written in binary mode. The two materials share the checker texture and differ in the
        // last argument, and look reports each one's blended pass.
        std::ofstream out(library, std::ios::binary);
        out << ZelFixtures::WriteMaterialLibrary(
            {ZelFixtures::TexturedMaterial("roads_library_a", "../resources/textures/checker.png",
                                           false),
             ZelFixtures::TexturedMaterial("roads_library_b", "../resources/textures/checker.png",
                                           true)});
    }
    struct Call {
        const char* what;
        std::function<void()> run;
    };
    const Call calls[] = {
        {"nothing", [] {}},
        {"RemoveAllMaterials", [this] { Render()->RemoveAllMaterials(); }},
        {"ReloadAllMaterials", [this] { Render()->ReloadAllMaterials(); }},
        {"CollectResources", [this] { Render()->CollectResources(); }},
        {"ClearTexturePool", [this] { Render()->ClearTexturePool(); }},
        {"a frame drawn", [this] { Frame([] {}); }},
    };
    // Lists the count and names of the listed materials, then the passes, blended pass and first
    // texture of each library material.
    const auto look = [this] {
        std::ostringstream out;
        out << "listed " << Render()->GetMaterialCount() << ":";
        // Each entry GetMaterialAt answers is cast to const char* and printed as a name.
        for (int n = 0; n < Render()->GetMaterialCount(); ++n)
            out << " " << reinterpret_cast<const char*>(Render()->GetMaterialAt(n));
        for (const char* name : {"roads_library_a", "roads_library_b"}) {
            out << ", " << name;
            if (ZelI::IShader* shader = Render()->GetShader(name)) {
                out << " passes " << shader->GetPassCount() << " blended "
                    << shader->HasBlendedPass();
                if (ZelI::ITexture* texture =
                        shader->GetPassCount() ? shader->GetPassTexture(0, 0) : nullptr)
                    out << " texture " << texture->GetWidth() << "x" << texture->GetHeight();
            } else {
                out << " none";
            }
        }
        return out.str();
    };
    // The load lands on the host's thread in the third pump: a call made before it stands
    // before a direct load, a call made after it after one.
    constexpr int kLandingPump = 3;
    for (const Call& call : calls)
        for (int pumps = 0; pumps <= kLandingPump; ++pumps) {
            const std::string what =
                std::string(call.what) + " after " + std::to_string(pumps) + " pumps";
            ExpectAlike(what.c_str(), [&](bool queued) {
                // Every run starts with no materials listed, so only this load's materials can
                // appear.
                Render()->RemoveAllMaterials();
                std::vector<std::string> seen;
                if (queued) {
                    // The library is queued at the current texture scale level, which a direct
                    // LoadMaterialLib would use as well.
                    const std::uint32_t id = Render()->QueueNamedTask(
                        library.c_str(), Render()->GetTextureScaleLevel(), 0, 0);
                    EXPECT_NE(id, 0u) << what;
                    EXPECT_TRUE(PumpParkedSteps(*Render(), pumps)) << what;
                    call.run();
                    DrainWorker(*Render());
                    seen.push_back("state " + std::to_string(Render()->GetTaskState(id)));
                } else {
                    // Direct mode follows the landing pump. With 1 pump the call comes before the
                    // direct load, matching a queued call made before the load lands in the third
                    // pump. With 3 pumps it comes after.
                    if (pumps < kLandingPump)
                        call.run();
                    seen.push_back(Render()->LoadMaterialLib(library.c_str(), 0) ? "state 0"
                                                                                 : "failed");
                    if (pumps >= kLandingPump)
                        call.run();
                }
                seen.push_back(look());
                // Emptied again, so the next run and the next test find no library materials.
                Render()->RemoveAllMaterials();
                return seen;
            });
        }
}

// The effects' renderer loads its models and libraries with the effects' own default-file
// switches in force. Another load the host queued first in line, which in queued mode runs while
// the effects' creation waits for its own task, is read as the host asked for, with the host's
// switches: the same objects in both modes.
TEST_F(QueuedRoadsTest, TheEffectsSwitchesHoldOnlyForTheEffectsOwnLoads) {
    constexpr const char* kSkinned = "../resources/skinned/skinned.chr";
    constexpr std::uint32_t kEffectsDefaultCharacter = 43;
    constexpr std::uint32_t kEffectsDefaultTexture = 44;
    G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
    const std::string library = "../resources/roads_effects_library.xml";
    {
        std::ofstream out(library, std::ios::binary);
        out << ZelFixtures::WriteMaterialLibrary({ZelFixtures::TexturedMaterial(
            "roads_effects_a", "../resources/textures/checker.png", false)});
    }
    struct Case {
        const char* what;
        std::uint32_t effectsSwitch;
        const char* queuedFirst;            // the host's load queued first in line
        std::function<bool()> effectsCall;  // through the effects' renderer
    };
    // The effects' renderer, which the cases' calls go through.
    ZelI::IRender* effects = Render()->GetEffRender();
    ASSERT_NE(effects, nullptr);
    const Case cases[] = {
        {"a model", kEffectsDefaultCharacter, kSkinned,
         [&] {
             ZelI::IModel* model = effects->CreateModel(kLitCube, 0);
             return model && model->Release() == 0;
         }},
        {"a material library", kEffectsDefaultTexture, kTexturedCube,
         [&] { return effects->LoadMaterialLib(library.c_str(), 0); }},
    };
    for (const Case& c : cases) {
        ExpectAlike(c.what, [&](bool queued) {
            std::vector<std::string> seen;
            // The effects' switch is turned on through the global config for this run only.
            Render()->GetGlobalConfig()->SetValue(c.effectsSwitch, 1);
            Queued(queued);
            ZelI::IModel* slot = nullptr;
            // The host's load at priority 2, first in line, is queued before the effects' call. In
            // queued mode it runs while that call waits for its own task.
            const std::uint32_t id = Render()->CreateModelAsyn(c.queuedFirst, &slot, 2);
            // The model case answers true only when the effects' model was made and its release
            // answers 0.
            seen.push_back(std::string("effects' call ") + (c.effectsCall() ? "true" : "false"));
            DrainWorker(*Render());
            // The host's load must end in the same state in both modes.
            seen.push_back("state " + std::to_string(Render()->GetTaskState(id)));
            if (slot) {
                seen.push_back(Box(slot));
                seen.push_back(Frame([&] { Render()->PushToPipe(slot); }));
                slot->Release();
            }
            // The switch goes back off before the cleanup below.
            Render()->GetGlobalConfig()->SetValue(c.effectsSwitch, 0);
            // The two loads end in another order in each mode, and with them what the library
            // materials wait for before they are collected: collected here in both.
            DrainWorker(*Render());
            Render()->CollectResources();
            return seen;
        });
    }
}

// A fixture with no window open yet, so the switch can be set before one exists.
class QueuedBeforeWindowTest : public RenderWindowTest {};

TEST_F(QueuedBeforeWindowTest, TheSwitchSetBeforeTheWindowHoldsAndCreationsWork) {
    // The switch is turned on before any window.
    Render()->DoCommand(17, "true", 0, nullptr, 0);
    char answer[8] = {};
    // Command 18 is expected to write the switch's setting as text into answer. Eight bytes leave
    // room for "true" and its terminator.
    Render()->DoCommand(18, nullptr, 0, answer, 0);
    EXPECT_STREQ(answer, "true");
    // Without a window the creation answers null, even with the switch on.
    EXPECT_EQ(Render()->CreateModel(kTexturedCube, 0), nullptr) << "no window yet";
    ZelI::RenderWindowParams params;
    params.width = 64;
    params.height = 48;
    // The answer 100 is expected from a window opened at 64 by 48.
    ASSERT_EQ(Render()->CreateRenderWindow(&params), 100);
    // A device-wait callback that does nothing is installed.
    G()->GetSceneManager()->SetDeviceWait([](std::uint32_t) {});
    Render()->DoCommand(18, nullptr, 0, answer, 0);
    EXPECT_STREQ(answer, "true");
    // The actor recipe is written here, because this fixture does not write it the way
    // QueuedRoadsTest's constructor does.
    for (const ZelModelGen::RecipeFile& f : ZelModelGen::MakeRecipe("actor"))
        ASSERT_TRUE(f.file.Save(f.name)) << f.name;
    ZelI::IModel* model = Render()->CreateModel(kTexturedCube, 0);
    EXPECT_NE(model, nullptr);
    ZelI::IActor* actor =
        Render()->CreateActor((fs::current_path() / "actor.act").string().c_str(), 0, 0);
    ASSERT_NE(actor, nullptr);
    EXPECT_TRUE(actor->SetBodyPart(0, "part0.bp3"));
    ZelI::IModel* slot = nullptr;
    const std::uint32_t id = Render()->CreateModelAsyn(kTexturedCube, &slot, 0);
    EXPECT_NE(id, 0u);
    DrainWorker(*Render());
    // The queued load, run through the worker the window started, has filled the slot.
    EXPECT_NE(slot, nullptr);
    EXPECT_EQ(Render()->GetWorkerTaskCount(0), 0);
    // Each object is released and must answer 0. Null ones are skipped.
    for (ZelI::IObject* object : std::initializer_list<ZelI::IObject*>{model, actor, slot})
        if (object) {
            EXPECT_EQ(object->Release(), 0);
        }
    DrainWorker(*Render());
    // No entity is left once everything is released and drained.
    EXPECT_EQ(G()->GetSceneManager()->GetEntityCount(), 0u);
    // The switch goes off at the end of the test.
    Render()->DoCommand(17, "false", 0, nullptr, 0);
}

}  // namespace
}  // namespace ZelTest
