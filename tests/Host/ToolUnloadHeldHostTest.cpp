// A host tool that unloads by name what its managers list while the host's objects use it: what
// an object holds stays (the unload answers false) and the objects draw and go as before.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Interface/IActor.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IModel.h"
#include "Interface/IResInfo.h"
#include "Interface/IResList.h"
#include "Interface/IResMngProxy.h"
#include "tests/Host/ToolFactoryFixture.h"

namespace ZelTest {
namespace {

// Extends the tool factory fixture with only a reader of a manager's list, so the test can unload
// every name that manager lists.
class ToolUnloadHeldTest : public ToolFactoryTest {
protected:
    // The names the manager lists as active.
    static std::vector<std::string> Listed(ZelI::IResMngProxy* manager) {
        std::vector<std::string> names;
        ZelI::IResList* list = manager->GetResList();
        // The null check on the list sits in the loop condition, so a manager with no list gives
        // an empty vector; a null entry is skipped and a null name is kept as an empty string.
        for (std::uint32_t i = 0; list && i < list->GetCount(); ++i)
            if (ZelI::IResInfo* info = list->GetAt(i))
                names.emplace_back(info->GetName() ? info->GetName() : "");
        return names;
    }
};

TEST_F(ToolUnloadHeldTest, WhatTheHostsObjectsHoldIsNotUnloaded) {
    WriteActorRecipe();
    ZelI::IModel* model = Render()->CreateModel(kTexturedCube, 0);
    ASSERT_NE(model, nullptr);
    ZelI::IActor* actor = CreateRecipeActor();
    ASSERT_NE(actor, nullptr);
    SetView();
    // Both objects are pushed each frame, so one count covers the model and the actor together.
    const auto push = [&] {
        Render()->PushToPipe(model);
        Render()->PushToPipe(actor);
    };
    // Counts only this frame's draw calls, as the difference of the running total before and
    // after.
    const auto drawsOfAFrame = [&] {
        const ULONGLONG before = DrawCalls();
        PipeFrame(push);
        return DrawCalls() - before;
    };
    // This pre-unload count is the baseline every row must match; the assertion keeps a zero count
    // from making those checks empty.
    const ULONGLONG draws = drawsOfAFrame();
    ASSERT_GT(draws, 0u);
    const struct {
        const char* name;
        ResGetter manager;
    } rows[] = {
        {"materials", &ZelI::IGlobalEnvironment::GetMaterialManager},
        {"textures", &ZelI::IGlobalEnvironment::GetTextureManager},
        {"actions", &ZelI::IGlobalEnvironment::GetActionManager},
        {"animations", &ZelI::IGlobalEnvironment::GetAnimationManager},
        {"programs", &ZelI::IGlobalEnvironment::GetGpuProgramManager},
        {"geometries", &ZelI::IGlobalEnvironment::GetGeometryManager},
        {"images", &ZelI::IGlobalEnvironment::GetImageManager},
        {"documents", &ZelI::IGlobalEnvironment::GetXmlManager},
        {"skeletons", &ZelI::IGlobalEnvironment::GetSkeletonManager},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row's member pointer is called on the environment, so one loop reaches all nine
        // managers.
        ZelI::IResMngProxy* manager = (Env()->*row.manager)();
        ASSERT_NE(manager, nullptr);
        for (const std::string& name : Listed(manager)) {
            SCOPED_TRACE(name);
            // The result is left unchecked; what matters is that the next frame still draws the
            // baseline count.
            manager->Unload(name.c_str());
        }
        EXPECT_EQ(drawsOfAFrame(), draws);
    }
    actor->Release();
    model->Release();
    // The objects are released first, so collection can drop what they held before an empty frame
    // runs.
    Render()->CollectResources();
    PipeFrame([] {});
}

}  // namespace
}  // namespace ZelTest
