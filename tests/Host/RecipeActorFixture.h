// An open window with the actor recipe's actor made as a host makes it, and its channel 1 made
// ready for a test's playing.
#pragma once

#include <string>

#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {

// The window with the actor recipe's files written, its action library open and its actor made
// as a host makes it (CreateRecipeActor), released when the test ends unless the test released it
// and cleared actor_.
class RecipeActorTest : public OpenWindowTest {
protected:
    ~RecipeActorTest() override {
        if (actor_)
            actor_->Release();
    }
    void SetUp() override {
        WriteActorRecipe();
        actor_ = CreateRecipeActor();
        ASSERT_NE(actor_, nullptr);
    }
    // The actor's channel 1 reset, without blend-in and with the cross-fade time given; null when
    // it is not handed out. The caller releases it.
    ZelI::IAnimationChannel* ResetChannel(float crossFadeTime = 0.0f) {
        ZelI::IAnimationChannel* channel = actor_->GetChannel(1);
        if (channel) {
            channel->Reset();
            channel->SetBlendInTime(0.0f);
            channel->SetCrossFadeTime(crossFadeTime);
        }
        return channel;
    }

    // The channel's current action's name; empty without one.
    static std::string Current(ZelI::IAnimationChannel& channel) {
        char name[64] = {};
        if (channel.GetCurrentActionName(name, sizeof(name) - 1) != 1)
            return {};
        return name;
    }

    ZelI::IActor* actor_ = nullptr;
};

}  // namespace ZelTest
