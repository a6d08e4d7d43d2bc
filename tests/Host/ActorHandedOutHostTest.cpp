// What a character hands a host as text, held by the host across calls that change the character
// or other characters of its figure: the names of the part meshes its shared geometry lists, and
// the names a proxy table of its materials answers (the materials' own and their textures'),
// which its body texture, composed again at the next draw after a part change, replaces, and
// which the renderer's deletion takes away.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Interface/IActor.h"
#include "Interface/IGeometryActor.h"
#include "Interface/IMatProxy.h"
#include "Interface/IMatProxyTable.h"
#include "tests/Host/ActorFrameFixture.h"

namespace ZelTest {
namespace {

// A text the host was handed, and what it read when it was handed.
struct HeldText {
    const char* text;
    std::string read;
};

// What the host does to a character after it was handed the texts.
struct Change {
    const char* what;
    std::function<void(ZelI::IActor*&)> call;
};

const Change kPartPutOn = {"wears another part",
                           [](ZelI::IActor*& a) { EXPECT_TRUE(a->SetBodyPart(1, "part2.bp3")); }};
const Change kReleased = {"is released", [](ZelI::IActor*& a) {
                              a->Release();
                              a = nullptr;
                          }};

class ActorHandedOutHostTest : public ActorFrameFixture {
protected:
    // The recipe's actor wearing parts 0 and 1, shown; the fixture releases it unless kept is
    // false.
    ZelI::IActor* WearingTwo(bool kept = true) {
        ZelI::IActor* actor = Render()->CreateActor(
            (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
        if (actor && kept)
            Keep(actor);
        for (int n = 0; actor && n < 2; ++n)
            EXPECT_TRUE(actor->SetBodyPart(n, ("part" + std::to_string(n) + ".bp3").c_str()));
        if (actor)
            actor->Show();
        return actor;
    }
    // Each text still reads as it did when handed out.
    static void ExpectUnchanged(const std::vector<HeldText>& held, const char* what) {
        for (const HeldText& h : held) EXPECT_EQ(std::string(h.text), h.read) << what;
    }
    // A drawn actor wearing two parts (the caller's to release) and a proxy table of its
    // materials; into held the names its proxies answer: each material's two and the textures of
    // its first pass's stages, of which there are some.
    ZelI::IMatProxyTable* DrawnTable(ZelI::IActor*& actor, std::vector<HeldText>& held) {
        actor = WearingTwo(false);
        if (!actor)
            return nullptr;
        DrawToFile({actor}, Path("before.png"));
        ZelI::IMatProxyTable* table = actor->CreateMatProxyTable();
        std::size_t textures = 0;
        for (std::int32_t i = 0; table && i < table->GetCount(); ++i) {
            ZelI::IMatProxy* proxy = table->GetAt(i);
            held.push_back({proxy->GetName(), proxy->GetName()});
            held.push_back({proxy->GetResourceName(), proxy->GetResourceName()});
            for (std::int32_t stage = 0; stage < 4; ++stage) {
                if (const char* name = proxy->GetStageTextureName(0, stage)) {
                    held.push_back({name, name});
                    ++textures;
                }
            }
        }
        EXPECT_GT(textures, 0u);
        return table;
    }
};

// The part meshes a character's geometry lists are those of every character of the figure: a
// host holding their names reads them as it was given them whatever another character of the
// figure does since.
TEST_F(ActorHandedOutHostTest, PartMeshNamesStayReadableWhateverAnotherCharacterDoes) {
    const Change cases[] = {
        {"takes its parts off",
         [](ZelI::IActor*& a) {
             a->RemoveBodyPart(0);
             a->RemoveBodyPart(1);
         }},
        kPartPutOn,
        kReleased,
    };
    for (const Change& c : cases) {
        ZelI::IActor* reader = WearingTwo();
        ZelI::IActor* other = WearingTwo(false);
        ASSERT_NE(reader, nullptr);
        ASSERT_NE(other, nullptr);
        auto* geometry = dynamic_cast<ZelI::IGeometryActor*>(reader->GetGeometry());
        ASSERT_NE(geometry, nullptr);
        std::vector<HeldText> held;
        for (std::uint32_t i = 0; i < geometry->GetBodyPartMeshCount(); ++i) {
            std::uint32_t slot = 0;
            const char* name = geometry->GetBodyPartMesh(i, &slot);
            held.push_back({name, name});
        }
        EXPECT_GE(held.size(), 4u) << c.what;
        c.call(other);
        ExpectUnchanged(held, c.what);
        if (other)
            other->Release();
        geometry->Release();
    }
}

// A proxy table of a character's materials: the names its proxies answered read as they did after
// the character's body texture is composed again (a part put on, drawn) or the character goes.
TEST_F(ActorHandedOutHostTest, MaterialProxyNamesStayReadableAfterTheCharacterChanges) {
    const Change cases[] = {
        kPartPutOn,
        {"rebuilds its materials", [](ZelI::IActor*& a) { a->RebuildMaterials(); }},
        kReleased,
    };
    for (const Change& c : cases) {
        ZelI::IActor* actor = nullptr;
        std::vector<HeldText> held;
        ZelI::IMatProxyTable* table = DrawnTable(actor, held);
        ASSERT_NE(table, nullptr) << c.what;
        c.call(actor);
        DrawToFile(
            actor ? std::vector<ZelI::IMoveObject*>{actor} : std::vector<ZelI::IMoveObject*>{},
            Path("after.png"));
        ExpectUnchanged(held, c.what);
        table->Release();
        if (actor)
            actor->Release();
    }
}

// The table outlives the renderer (a host may release it after DeleteRenderer): the names its
// proxies answered before read as they did once the renderer and its materials are gone.
TEST_F(ActorHandedOutHostTest, MaterialProxyNamesStayReadableOverTheRendererDeleted) {
    ZelI::IActor* actor = nullptr;
    std::vector<HeldText> held;
    ZelI::IMatProxyTable* table = DrawnTable(actor, held);
    ASSERT_NE(table, nullptr);
    for (ZelI::IMoveObject* object : objects_) object->Release();
    objects_.clear();
    lamp_ = nullptr;
    DeleteRenderer();
    ExpectUnchanged(held, "the renderer deleted");
    EXPECT_STREQ(table->GetAt(0)->GetName(), "");
    table->Release();
    actor->Release();
}

}  // namespace
}  // namespace ZelTest
