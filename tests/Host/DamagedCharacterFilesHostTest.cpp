// Character files a host hands the library damaged: a body part cut at every length or with a
// flipped byte is refused, and the actor wears and lists nothing of it; an action file cut short
// gives the channel nothing to play.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "Entity/Character/Actor.h"
#include "Host/RCInterfaceImpl.h"
#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/ISharedActionManager.h"
#include "modelgen/ActorRecipe.h"
#include "modelgen/CompressedActionFile.h"
#include "modelgen/ModelFiles.h"
#include "tests/Host/ActorGeometryEntries.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

bool SaveBytes(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

class DamagedCharacterFilesTest : public OpenWindowTest {
protected:
    void SetUp() override {
        WriteActorRecipe();
        actor_ = CreateRecipeActor();
        ASSERT_NE(actor_, nullptr);
    }
    void TearDown() override {
        if (actor_)
            actor_->Release();
    }
    // The part named in slot 0 after the host asked for name: what SetBodyPart answered must
    // match what the actor wears and what its geometry lists.
    void ExpectWornAsAnswered(const std::string& name, bool answered, bool mayLoad) {
        // Both modes require slot 0 to agree with the answer: a true answer means the name is worn
        // and exactly one mesh is listed under it, a false one means neither. When mayLoad is
        // false the answer itself must also be a refusal.
        const std::string worn = Zel::UnwrapInterface<Zel::Actor>(actor_)->GetBodyPartName(0);
        if (!mayLoad) {
            EXPECT_FALSE(answered) << name;
        }
        EXPECT_EQ(worn == name, answered) << name << " worn " << worn;
        EXPECT_EQ(ListedPartMeshes(*actor_, name, 0), answered ? 1u : 0u) << name;
    }

    ZelI::IActor* actor_ = nullptr;
};

TEST_F(DamagedCharacterFilesTest, ABodyPartCutShortIsRefusedAtEveryLength) {
    const std::vector<std::uint8_t> whole =
        ZelModelGen::WriteBodyPartFile(ZelModelGen::ActorBodyPart(0)).bytes;
    // More than sixteen bytes guarantees the loop below tries that many truncated lengths, not
    // just one or two.
    ASSERT_GT(whole.size(), 16u);
    // Every proper prefix is tried, from the empty file (cut0.bp3) up to one byte short. Each
    // length gets its own file name, so no attempt is named like an earlier one.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        const std::string name = "cut" + std::to_string(length) + ".bp3";
        ASSERT_TRUE(SaveBytes(name, {whole.begin(), whole.begin() + length}));
        const bool answered = actor_->SetBodyPart(0, name.c_str());
        ExpectWornAsAnswered(name, answered, false);
        // Stopping at the first failing length keeps one broken case from repeating the same
        // failure for every later length.
        if (HasFailure())
            break;
    }
    // The whole file loads.
    ASSERT_TRUE(SaveBytes("whole.bp3", whole));
    // After all the refused prefixes the same actor must still take the complete file into slot 0.
    EXPECT_TRUE(actor_->SetBodyPart(0, "whole.bp3"));
    ExpectWornAsAnswered("whole.bp3", true, true);
}

TEST_F(DamagedCharacterFilesTest, ABodyPartWithAFlippedByteLoadsWholeOrNotAtAll) {
    const std::vector<std::uint8_t> whole =
        ZelModelGen::WriteBodyPartFile(ZelModelGen::ActorBodyPart(0)).bytes;
    // Each byte is flipped in turn with XOR 0xFF, so 0x12 becomes 0xED. A flipped byte may still
    // leave a readable file, so loading is allowed and only agreement between answer and worn
    // state is checked.
    for (std::size_t at = 0; at < whole.size(); ++at) {
        std::vector<std::uint8_t> bytes = whole;
        bytes[at] ^= 0xFF;
        const std::string name = "flip" + std::to_string(at) + ".bp3";
        ASSERT_TRUE(SaveBytes(name, bytes));
        const bool answered = actor_->SetBodyPart(0, name.c_str());
        ExpectWornAsAnswered(name, answered, true);
        // Updating a frame after each attempt runs the actor with whatever slot 0 now holds.
        actor_->UpdateFrame(0.0f);
        if (HasFailure())
            break;
    }
}

TEST_F(DamagedCharacterFilesTest, AnActionFileCutShortIsNotAddedAndGivesTheChannelNothing) {
    const std::vector<std::uint8_t> whole =
        ZelModelGen::WriteCompressedActionFile(ZelModelGen::ActorWalkAction()).bytes;
    ZelI::ISharedActionManager* shared = Render()->GetSharedActionManager();
    ASSERT_NE(shared, nullptr);
    ZelI::IAnimationChannel* channel = actor_->GetChannel(0);
    ASSERT_NE(channel, nullptr);
    for (std::size_t length = 0; length < whole.size(); ++length) {
        const std::string name = "cut" + std::to_string(length) + ".ac6";
        ASSERT_TRUE(SaveBytes(name, {whole.begin(), whole.begin() + length}));
        // Every prefix, including the empty one, must be refused by AddAction and must then be
        // neither found by HasAction nor returned by GetActionByName.
        EXPECT_FALSE(shared->AddAction(actor_, name.c_str(), false))
            << name << " of " << whole.size();
        EXPECT_FALSE(shared->HasAction(actor_, name.c_str())) << name;
        EXPECT_EQ(shared->GetActionByName(actor_, name.c_str()), nullptr) << name;
        // Asking the channel to play a name that was never added must answer 1. The complete file
        // added below must answer 0.
        EXPECT_EQ(channel->PlayAction(name.c_str(), true), 1) << name;
        actor_->UpdateFrame(0.1f);
        if (HasFailure())
            break;
    }
    // The whole file is added and plays.
    ASSERT_TRUE(SaveBytes("whole.ac6", whole));
    EXPECT_TRUE(shared->AddAction(actor_, "whole.ac6", false));
    EXPECT_EQ(channel->PlayAction("whole.ac6", true), 0);
    // The channel from GetChannel is released here, while the actor itself is released by
    // TearDown.
    channel->Release();
}

}  // namespace
}  // namespace ZelTest
