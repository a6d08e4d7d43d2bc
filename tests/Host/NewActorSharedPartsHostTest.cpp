// Newer characters wearing the same parts, as a host makes, releases and remakes them in direct
// and in queued mode: the one that stays draws as it drew before the other went, and one made
// afterwards draws as the first one did.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Core/QueueMode.h"
#include "Interface/IActor.h"
#include "Interface/IShader.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "modelgen/ActorRecipe.h"
#include "tests/Host/ActorFrameFixture.h"

namespace ZelTest {
namespace {

class NewActorSharedPartsHostTest : public ActorFrameFixture {
protected:
    void TearDown() override {
        Zel::SetQueueMode(0);
        for (ZelI::IActor* actor : made_)
            if (actor)
                actor->Release();
        ActorFrameFixture::TearDown();
    }
    // A dressed newer character of the recipe, shown; null when it could not be made. With a
    // source, the character takes the source's parts instead of its own.
    ZelI::IActor* MakeDressed(ZelI::IActor* source = nullptr) {
        ZelI::IActor* actor = Render()->CreateNewActor(
            (std::filesystem::current_path() / "actor.act").string().c_str(), 0);
        if (!actor)
            return nullptr;
        if (source) {
            EXPECT_EQ(actor->CloneFrom(source), 1);
            actor->Show();
            return actor;
        }
        for (int n = 0; n < 9; ++n)
            EXPECT_TRUE(actor->SetBodyPart(n, ("part" + std::to_string(n) + ".bp4").c_str())) << n;
        actor->Show();
        return actor;
    }
    std::string Frame(ZelI::IActor* actor, const std::string& name) {
        const std::string file = Path(name);
        EXPECT_GT(DrawToFile({actor}, file), 0u);
        if (!empty_.empty()) {
            EXPECT_FALSE(Read(file) == empty_) << name << ": the character is not in the frame";
        }
        return Read(file);
    }
    static std::string Read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    void SetUp() override {
        ActorFrameFixture::SetUp();
        DrawToFile({}, Path("empty.png"));
        empty_ = Read(Path("empty.png"));
    }
    std::vector<ZelI::IActor*> made_;
    std::string empty_;  // the frame without a character
};

TEST_F(NewActorSharedPartsHostTest, TheOneThatStaysAndTheOneMadeAfterDrawAsTheFirst) {
    struct Case {
        const char* what;
        std::uint32_t mode;  // queue mode of the makes and releases
        bool clone;          // the second takes the first's parts by CloneFrom
    };
    const Case cases[] = {{"direct", 0, false},
                          {"queued", 1, false},
                          {"direct clone", 0, true},
                          {"queued clone", 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Zel::SetQueueMode(c.mode);
        ZelI::IActor* first = MakeDressed();
        ZelI::IActor* second = MakeDressed(c.clone ? first : nullptr);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        const std::string alone = Frame(first, std::string(c.what) + "_first.png");
        ASSERT_FALSE(alone.empty());
        EXPECT_TRUE(Frame(second, std::string(c.what) + "_second.png") == alone);
        first->Release();
        EXPECT_TRUE(Frame(second, std::string(c.what) + "_second_after.png") == alone);
        second->Release();
        ZelI::IActor* third = MakeDressed();
        made_.push_back(third);
        ASSERT_NE(third, nullptr);
        EXPECT_TRUE(Frame(third, std::string(c.what) + "_third.png") == alone);
        third->Release();
        made_.pop_back();
    }
}

// A material the host gives one character is copied over that character's own copies only: a
// character dressed in the same parts afterwards, while the first stays or after it went, draws
// as the first drew before.
TEST_F(NewActorSharedPartsHostTest, AMaterialGivenToOneLeavesTheNextOneAsNew) {
    struct Case {
        const char* what;
        std::uint32_t mode;
        bool releaseFirst;  // the first goes before the second is made
    };
    const Case cases[] = {{"direct, first stays", 0, false},
                          {"queued, first stays", 1, false},
                          {"direct, first gone", 0, true},
                          {"queued, first gone", 1, true}};
    ASSERT_NE(LoadGivenMaterial("0.9 0.2 0.2"), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A material nothing draws with is collected when an object goes: found again, it is
        // read again.
        ZelI::IMaterial* material = Render()->FindAndLoadMaterial("given");
        ASSERT_NE(material, nullptr);
        Zel::SetQueueMode(c.mode);
        ZelI::IActor* first = MakeDressed();
        ASSERT_NE(first, nullptr);
        const std::string fresh = Frame(first, std::string(c.what) + "_fresh.png");
        first->SetMaterial(material);
        EXPECT_FALSE(Frame(first, std::string(c.what) + "_given.png") == fresh);
        if (c.releaseFirst)
            first->Release();
        ZelI::IActor* second = MakeDressed();
        ASSERT_NE(second, nullptr);
        EXPECT_TRUE(Frame(second, std::string(c.what) + "_second.png") == fresh);
        second->Release();
        if (!c.releaseFirst)
            first->Release();
    }
}

// The host pins the materials a character draws with and rebuilds them from its own text after
// the character went (its tools keep what they were given): the character dressed in the same
// parts afterwards, which the pool may hand the same object for, draws as the first one did
// before. Both kinds of the character's own copies: its newer parts' and a ".bp5" part's.
TEST_F(NewActorSharedPartsHostTest, AMaterialTheHostKeptOfOneThatWentLeavesTheNextOneAsNew) {
    const std::filesystem::path above = std::filesystem::current_path().parent_path();
    std::filesystem::create_directories(above / "newbpoutput");
    for (const ZelModelGen::RecipeFile& f : ZelModelGen::ActorBp5Files())
        ASSERT_TRUE(f.file.Save((above / f.name).string())) << f.name;
    const std::string bp5 = "part" + std::to_string(ZelModelGen::kActorBp5ClothPart) + ".bp5";
    const struct {
        const char* what;
        std::function<void(ZelI::IActor&)> dress;  // over the recipe's newer parts
    } rows[] = {
        {"newer parts", [](ZelI::IActor&) {}},
        {"a .bp5 part",
         [&bp5](ZelI::IActor& actor) {
             EXPECT_TRUE(actor.SetBodyPart(std::int32_t(ZelModelGen::kActorBp5ClothPart),
                                           bp5.c_str()));
         }},
    };
    // The host's own definition: one pass drawn added onto what lies behind it.
    ZelFixtures::LegacyShader edit;
    edit.name = "edited";
    edit.passes.resize(1);
    edit.passes[0].attributes = {{"BLEND", ZelFixtures::BlendLine(1, "One", "One")}};
    ZelFixtures::LegacyLibrary text;
    text.shaders.push_back(edit);
    const std::string xml = ZelFixtures::WriteLegacyLibrary(text);
    for (const auto& row : rows)
        for (const std::uint32_t mode : {0u, 1u}) {
            const std::string what = std::string(row.what) + (mode ? ", queued" : ", direct");
            SCOPED_TRACE(what);
            Zel::SetQueueMode(mode);
            const auto dressed = [&] {
                ZelI::IActor* actor = MakeDressed();
                if (actor)
                    row.dress(*actor);
                return actor;
            };
            ZelI::IActor* first = dressed();
            ASSERT_NE(first, nullptr);
            const std::string fresh = Frame(first, what + "_fresh.png");
            std::vector<ZelI::IMaterial*> kept;
            for (std::uint32_t i = 0; i < first->GetMaterialCount(); ++i)
                if (ZelI::IMaterial* material = first->GetMaterial(i)) {
                    material->Pin();
                    kept.push_back(material);
                }
            ASSERT_FALSE(kept.empty());
            first->Release();
            for (ZelI::IMaterial* material : kept)
                EXPECT_TRUE(material->LoadFromXmlText(xml.c_str(), "edited"));

            ZelI::IActor* second = dressed();
            made_.push_back(second);
            ASSERT_NE(second, nullptr);
            EXPECT_TRUE(Frame(second, what + "_second.png") == fresh);
            second->Release();
            made_.pop_back();
            for (ZelI::IMaterial* material : kept) material->Unpin();
        }
}

}  // namespace
}  // namespace ZelTest
