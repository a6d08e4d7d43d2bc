// A host listener told while a level's material library is read (a material or a texture of it
// made) that makes, loads and releases another level of the same files: the inner load finds the
// materials the outer one is still filling and leaves them to it, so the outer level draws as a
// level loaded alone does.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Interface/IGlobalEnvironment.h"
#include "Interface/ILevel.h"
#include "Interface/IResMngProxy.h"
#include "Interface/IShader.h"
#include "tests/Host/ToolFactoryFixture.h"

namespace ZelTest {
namespace {

// What the armed listener runs once, from inside the first call it is told.
std::function<void()>* g_levelReadAction = nullptr;
void RunLevelReadActionOnce(const char*, std::uint32_t) {
    if (!g_levelReadAction || !*g_levelReadAction)
        return;
    const std::function<void()> action = std::move(*g_levelReadAction);
    *g_levelReadAction = nullptr;
    action();
}

class LevelReadByListenerHostTest : public ToolFactoryTest {
protected:
    LevelReadByListenerHostTest() { g_levelReadAction = &action_; }
    ~LevelReadByListenerHostTest() override { g_levelReadAction = nullptr; }

    // The passes of each material of the level's library, and the draw calls of one frame of
    // the level.
    struct LevelLooks {
        std::vector<std::uint32_t> passes;
        ULONGLONG drawCalls = 0;
    };
    LevelLooks Looks(ZelI::ILevel* level) {
        LevelLooks looks;
        for (const char* name : {"grid_floor0", "grid_floor1", "grid_wall"}) {
            ZelI::IMaterial* material = Render()->FindMaterial(name);
            looks.passes.push_back(material ? material->GetPassCount() : 0u);
        }
        HostView view;
        view.eye = {0.0f, 30.0f, 30.0f};
        SetView(view);
        level->UpdateFrame(0.0f);
        const ULONGLONG before = DrawCalls();
        PipeFrame([&] { Render()->PushToPipe(level); });
        looks.drawCalls = DrawCalls() - before;
        return looks;
    }
    // Nothing is left of an earlier load: the library is read anew and tells its listeners.
    void LetGoOfEverything() {
        Render()->ReleaseAllEntities();
        Render()->CollectResources();
    }

    std::function<void()> action_;
};

TEST_F(LevelReadByListenerHostTest, AListenerLoadingAnotherLevelLeavesTheLoadWhole) {
    ZelI::ILevel* alone = Render()->CreateAndLoadLevel(kLevel);
    ASSERT_NE(alone, nullptr);
    const LevelLooks expected = Looks(alone);
    ASSERT_GT(expected.drawCalls, 0u);
    for (const std::uint32_t passes : expected.passes) ASSERT_GT(passes, 0u);
    alone->Release();

    const struct {
        const char* what;
        ResGetter list;
    } rows[] = {
        {"materials made", &ZelI::IGlobalEnvironment::GetMaterialManager},
        {"textures made", &ZelI::IGlobalEnvironment::GetTextureManager},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        LetGoOfEverything();
        ZelI::IResMngProxy* manager = (Env()->*row.list)();
        ASSERT_NE(manager, nullptr);
        bool ran = false;
        action_ = [this, &ran] {
            ran = true;
            ZelI::ILevel* inner = Render()->CreateAndLoadLevel(kLevel);
            if (inner)
                inner->Release();
        };
        const std::uint32_t index = manager->AddCreateListener(&RunLevelReadActionOnce);
        ZelI::ILevel* outer = Render()->CreateAndLoadLevel(kLevel);
        manager->RemoveCreateListener(index);
        action_ = nullptr;
        ASSERT_TRUE(ran) << "the listener must be told during the load";
        ASSERT_NE(outer, nullptr);
        const LevelLooks drawn = Looks(outer);
        EXPECT_EQ(drawn.passes, expected.passes);
        EXPECT_EQ(drawn.drawCalls, expected.drawCalls);
        outer->Release();
    }
}

}  // namespace
}  // namespace ZelTest
