// Wrappers that objects hand out (a model's material, a skeleton's bone, a geometry's mesh, a
// skinned model's action and one of its parts) released by the host in direct mode and in queued
// mode (DoCommand 17): the same answer, the same wrappers left valid, the same materials in the
// manager and the same frame of the model afterwards, and the model released afterwards leaves
// the same counts.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Interface/IAction.h"
#include "Interface/IAnimation.h"
#include "Interface/IBone.h"
#include "Interface/IGeometry.h"
#include "Interface/IMesh.h"
#include "Interface/IModel.h"
#include "Interface/IShader.h"
#include "Interface/ISkeleton.h"
#include "Interface/ISkeletonModel.h"
#include "modelgen/Recipes.h"
#include "tests/Host/ModeParityFixture.h"

namespace ZelTest {
namespace {

using QueuedHandedWrapperReleaseTest = ModeParityTest;

TEST_F(QueuedHandedWrapperReleaseTest, AHandedOutWrapperReleasedInEitherModeLeavesTheSameModel) {
    std::vector<ZelModelGen::RecipeFile> files;
    std::string error;
    ASSERT_TRUE(ZelModelGen::SaveRecipe("skinned", "handed", {}, files, error)) << error;
    // The path is taken relative to the working directory and must match the "handed" folder and
    // the "skinned" recipe saved just above, or CreateModel below returns null and the case fails.
    const std::string file = (std::filesystem::current_path() / "handed/skinned.chr").string();
    // Each case pairs a label, used in failure messages, with a getter that returns null when the
    // model lacks that part; a null result is recorded as "taken no" and the release steps are
    // skipped.
    struct Case {
        const char* what;
        std::function<ZelI::IObject*(ZelI::IModel&)> take;
    };
    const Case cases[] = {
        {"a material", [](ZelI::IModel& m) -> ZelI::IObject* { return m.GetMaterial(0); }},
        {"a bone",
         [](ZelI::IModel& m) -> ZelI::IObject* {
             ZelI::ISkeleton* skeleton = m.GetSkeleton();
             return skeleton ? skeleton->GetBone(0) : nullptr;
         }},
        {"the root bone",
         [](ZelI::IModel& m) -> ZelI::IObject* {
             ZelI::ISkeleton* skeleton = m.GetSkeleton();
             return skeleton ? skeleton->GetRootBone() : nullptr;
         }},
        {"a mesh",
         [](ZelI::IModel& m) -> ZelI::IObject* {
             ZelI::IGeometry* geometry = m.GetGeometry();
             return geometry ? geometry->GetMesh(0) : nullptr;
         }},
        {"the main action",
         [](ZelI::IModel& m) -> ZelI::IObject* {
             // dynamic_cast gives null for a model that is not an ISkeletonModel, so the three
             // action cases then take nothing.
             auto* skinned = dynamic_cast<ZelI::ISkeletonModel*>(&m);
             return skinned ? skinned->GetMainAction() : nullptr;
         }},
        {"an action by name",
         [](ZelI::IModel& m) -> ZelI::IObject* {
             auto* skinned = dynamic_cast<ZelI::ISkeletonModel*>(&m);
             return skinned ? skinned->GetAnimation("walk") : nullptr;
         }},
        {"a part of the main action",
         [](ZelI::IModel& m) -> ZelI::IObject* {
             auto* skinned = dynamic_cast<ZelI::ISkeletonModel*>(&m);
             return skinned ? skinned->GetMainActionPart(0) : nullptr;
         }},
    };
    for (const Case& c : cases) {
        // Slot 0 collects the direct lines and slot 1 the queued lines.
        std::vector<std::string> seen[2];
        for (int run = 0; run < 3; ++run) {
            // The first run, not compared, leaves behind what the later ones find.
            const bool queued = run == 2;
            // Runs 0 and 1 both write slot 0, and the clear drops run 0's lines, so the direct run
            // 1 and the queued run 2 both start after an earlier run has already loaded and
            // released the same file.
            std::vector<std::string>& lines = seen[run == 2 ? 1 : 0];
            lines.clear();
            ZelI::IModel* model = Render()->CreateModel(file.c_str(), 0);
            ASSERT_NE(model, nullptr) << c.what;
            model->UpdateFrame(0.1f);
            lines.push_back(FrameOf({model}));
            ZelI::IObject* taken = c.take(*model);
            // Taking twice records whether the getter hands back the same wrapper, so both modes
            // must agree on that as well.
            ZelI::IObject* again = c.take(*model);
            lines.push_back(std::string("taken ") + (taken ? "yes" : "no") +
                            (taken && taken == again ? ", the same wrapper" : ""));
            if (taken) {
                // Only the wrapper's Release is issued in the chosen mode; switching back right
                // after it means the checks and the model's release run directly in every run.
                Queued(queued);
                // The count returned by Release is part of the compared text, so both modes must
                // return the same number.
                lines.push_back("release " + std::to_string(taken->Release()));
                Queued(false);
                lines.push_back(std::string("model valid ") + std::to_string(model->IsValid()));
                // Asking again after the release shows whether the model still hands out that
                // wrapper and whether it is valid.
                ZelI::IObject* after = c.take(*model);
                lines.push_back(std::string("taken after ") + (after ? "yes" : "no") +
                                (after ? ", valid " + std::to_string(after->IsValid()) : ""));
            }
            model->UpdateFrame(0.1f);
            lines.push_back(FrameOf({model}));
            lines.push_back(CountsText());
            model->Release();
            // Draining and a frame with no models come before the last counts, so both runs are
            // counted after the same steps.
            DrainWorker(*Render());
            FrameOf({});
            lines.push_back("released: " + CountsText());
        }
        // Sizes are asserted first so the index loop stays inside both vectors.
        ASSERT_EQ(seen[0].size(), seen[1].size()) << c.what;
        // Each mismatch names the case and the line index.
        for (std::size_t n = 0; n < seen[0].size(); ++n)
            EXPECT_EQ(seen[0][n], seen[1][n]) << c.what << ", line " << n;
    }
}

}  // namespace
}  // namespace ZelTest
