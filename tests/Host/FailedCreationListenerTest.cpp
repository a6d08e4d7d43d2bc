// A host listener told of the entity a failed model creation gives back, which makes a model of
// its own and then releases every entity before that creation has answered: the pool hands the
// new model the very object the failed creation had, and the release reaches it all the same.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "Interface/IGlobalEnvironment.h"
#include "Interface/IInsFactoryProxy.h"
#include "Interface/IInsList.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/ZelEngine.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

constexpr const char* kMissing = "../resources/models/missing.dm3";

// What the release listener does, once, from inside its first call.
std::function<void()>* g_onEntityRelease = nullptr;

void OnEntityReleased(void*, std::uint32_t) {
    if (!g_onEntityRelease || !*g_onEntityRelease)
        return;
    const std::function<void()> once = std::move(*g_onEntityRelease);
    *g_onEntityRelease = nullptr;
    once();
}

class FailedCreationListenerTest : public OpenWindowTest {
protected:
    FailedCreationListenerTest() { g_onEntityRelease = &onRelease_; }
    ~FailedCreationListenerTest() override { g_onEntityRelease = nullptr; }

    ZelI::IInsFactoryProxy* Entities() {
        return factory_->GetGlobalEnvironment()->GetEntityFactory();
    }
    std::uint32_t EntitiesInUse() {
        ZelI::IInsList* list = Entities()->GetInUseList();
        return list ? list->GetCount() : 0;
    }

    ProxyFactoryPtr factory_{CreateIProxyFactory()};
    std::function<void()> onRelease_;
};

TEST_F(FailedCreationListenerTest, AModelMadeWhileAFailedCreationAnswersIsReleasedWithTheRest) {
    const std::uint32_t before = EntitiesInUse();
    ZelI::IModel* made = nullptr;
    onRelease_ = [&] {
        made = Render()->CreateModel(kCube, 0);
        Render()->ReleaseAllEntities();
    };
    const std::uint32_t index = Entities()->AddReleaseListener(&OnEntityReleased);
    EXPECT_EQ(Render()->CreateModel(kMissing, 0), nullptr);
    Entities()->RemoveReleaseListener(index);
    ASSERT_FALSE(onRelease_) << "the failed creation gave its entity back";
    EXPECT_NE(made, nullptr);
    EXPECT_EQ(EntitiesInUse(), before) << "the model made meanwhile is released";
}

}  // namespace
}  // namespace ZelTest
