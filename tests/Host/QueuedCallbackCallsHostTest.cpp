// The host's synchronous calls made from inside the library's callbacks answer alike in direct
// and in queued mode (DoCommand 17): from the effect manager's load (on the loading thread) and
// from its completion (on the host's thread, inside the worker's pump), each call gives the same
// answer, the same object and leaves the same scene, task count and frame once the worker is
// drained.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Interface/IActor.h"
#include "Interface/IModel.h"
#include "tests/Host/HostEffectManager.h"
#include "tests/Host/ModeParityFixture.h"

namespace ZelTest {
namespace {

// An effect manager whose load (on the loading thread) or completion (inside the pump) runs the
// host's call once.
class CallingEffectManager final : public HostEffectManager {
public:
    // Runs the host's call at most once: std::exchange empties onLoad before calling it, so a
    // later or nested load finds nothing to run. It then hands the request to the base manager, so
    // the effect still loads whether or not a call was set.
    bool LoadEffect(ZelI::EffectLoadRequest* request) override {
        if (onLoad)
            std::exchange(onLoad, nullptr)();
        return HostEffectManager::LoadEffect(request);
    }
    // Runs onComplete once, the same way as onLoad. Nothing else is done here; the base manager's
    // completion is not called.
    void CompleteEffect(void*) override {
        if (onComplete)
            std::exchange(onComplete, nullptr)();
    }
    std::function<void()> onLoad;
    std::function<void()> onComplete;
};

// The actor recipe is written before each test body runs, so every CreateActor and CreateNewActor
// call below can find actor.act.
class QueuedCallbackCallsTest : public ModeParityTest {
protected:
    QueuedCallbackCallsTest() { WriteActorRecipe(); }
};

TEST_F(QueuedCallbackCallsTest, ACallFromAnEffectCallbackAnswersAlikeInEitherMode) {
    const std::string actorFile = (std::filesystem::current_path() / "actor.act").string();
    // What a case may act on. model and actor are made before each run; made is whatever the case
    // itself created and stays null otherwise. The checks and the release loop skip every null
    // entry.
    struct Held {
        ZelI::IModel* model = nullptr;
        ZelI::IActor* actor = nullptr;
        ZelI::IMoveObject* made = nullptr;
    };
    struct Case {
        const char* what;
        // The call's answer as text, compared line by line across modes; an empty string where the
        // call returns nothing.
        std::function<std::string(ZelI::IRender&, Held&)> call;
    };
    const Case cases[] = {
        {"CreateModel",
         [](ZelI::IRender& r, Held& h) {
             h.made = r.CreateModel(kTexturedCube, 0);
             return std::string(h.made ? "made" : "null");
         }},
        {"CreateModel of a missing file",
         [](ZelI::IRender& r, Held& h) {
             h.made = r.CreateModel("../resources/models/none.dm3", 0);
             return std::string(h.made ? "made" : "null");
         }},
        {"CreateActor",
         [&](ZelI::IRender& r, Held& h) {
             h.made = r.CreateActor(actorFile.c_str(), 0, 0);
             return std::string(h.made ? "made" : "null");
         }},
        {"CreateNewActor",
         [&](ZelI::IRender& r, Held& h) {
             h.made = r.CreateNewActor(actorFile.c_str(), 0);
             return std::string(h.made ? "made" : "null");
         }},
        {"SetBodyPart",
         [](ZelI::IRender&, Held& h) { return std::to_string(h.actor->SetBodyPart(1, "part1.bp3")); }},
        {"SetBodyPart of a missing part",
         [](ZelI::IRender&, Held& h) { return std::to_string(h.actor->SetBodyPart(0, "none.bp3")); }},
        {"RebuildMaterials",
         [](ZelI::IRender&, Held& h) {
             h.actor->RebuildMaterials();
             return std::string();
         }},
        {"LoadMaterialLib of a missing library",
         [](ZelI::IRender& r, Held&) { return std::to_string(r.LoadMaterialLib("none.xml", 0)); }},
        {"Release of the model",
         [](ZelI::IRender&, Held& h) {
             // The pointer is cleared after Release so that the validity line, the frame and the
             // release loop below skip this object rather than touch it again.
             const int answer = h.model->Release();
             h.model = nullptr;
             return std::to_string(answer);
         }},
        {"Release of the actor",
         [](ZelI::IRender&, Held& h) {
             const int answer = h.actor->Release();
             h.actor = nullptr;
             return std::to_string(answer);
         }},
        {"ReleaseAllEntities",
         [](ZelI::IRender& r, Held&) {
             r.ReleaseAllEntities();
             return std::string();
         }},
    };
    // Each case runs twice: once from the manager's load and once from its completion.
    for (const Case& c : cases)
        for (bool onLoad : {true, false}) {
            std::vector<std::string> seen[2];
            // Runs 0 and 1 are direct and run 2 is queued. Both direct runs write into seen[0],
            // and the clear below wipes run 0's lines, so only run 1 is compared with run 2.
            for (int run = 0; run < 3; ++run) {
                // The first run, not compared, leaves behind what the later ones find.
                const bool queued = run == 2;
                std::vector<std::string>& lines = seen[queued ? 1 : 0];
                lines.clear();
                Held held;
                held.model = Render()->CreateModel(kTexturedCube, 0);
                held.actor = Render()->CreateActor(actorFile.c_str(), 0, 0);
                ASSERT_NE(held.model, nullptr);
                ASSERT_NE(held.actor, nullptr);
                const float left[3] = {-1.5f, 0.0f, 0.0f};
                held.model->SetPosition(left);
                // Draining settles the creations first, so the callback meets a model and an actor
                // that have already finished.
                DrainWorker(*Render());
                CallingEffectManager manager;
                // Stays "not called" if the callback never ran, so a mode that skips it shows up
                // as a differing line.
                std::string answer = "not called";
                (onLoad ? manager.onLoad : manager.onComplete) = [&] {
                    Queued(queued);
                    answer = c.call(*Render(), held);
                    Queued(false);
                };
                void* effect = nullptr;
                // A zero id fails the run. The callback itself fires during the drain that
                // follows.
                ASSERT_NE(Render()->CreateEffectAsyn("flame", &effect, &manager, 0), 0u);
                DrainWorker(*Render());
                lines.push_back(answer);
                lines.push_back(std::string("effect ") + (effect ? "handed" : "none"));
                std::vector<ZelI::IMoveObject*> objects = {held.model, held.actor, held.made};
                std::string valid = "valid";
                // One entry per non-null object, in the order model, actor, made; with made null
                // the line holds two values.
                for (ZelI::IMoveObject* object : objects)
                    if (object)
                        valid += " " + std::to_string(object->IsValid());
                lines.push_back(valid);
                lines.push_back(CountsText());
                lines.push_back(FrameOf(objects));
                for (ZelI::IMoveObject* object : objects)
                    if (object)
                        object->Release();
                // Draining after the releases, then one frame with no objects, lets the final
                // counts show what remains once everything is given back.
                DrainWorker(*Render());
                FrameOf({});
                lines.push_back("after: " + CountsText());
            }
            // The sizes are compared first, so the index loop below stays inside both vectors.
            ASSERT_EQ(seen[0].size(), seen[1].size()) << c.what;
            for (std::size_t n = 0; n < seen[0].size(); ++n)
                EXPECT_EQ(seen[0][n], seen[1][n])
                    << c.what << (onLoad ? ", from the load" : ", from the completion")
                    << ", line " << n;
        }
}

}  // namespace
}  // namespace ZelTest
