// Binary material libraries (".xm3") made by the fixture writer: the fields of materials, passes,
// render states and stages against their tables, duplicates read into "dummy", cube names, string
// lengths, and every way a hostile file fails: wrong tags, unknown texture types, stage slots past
// the twelve stages, counts the file cannot hold, and truncation at and inside every record.
#include <cstring>

#include "Core/IZelFileStream.h"
#include "Core/StreamFactory.h"
#include "Entity/Material/IOMaterialBin.h"
#include "Entity/Material/MaterialManager.h"
#include "Entity/Material/Pass.h"
#include "Entity/Scene/SceneManager.h"
#include "Pipeline/RenderSystem.h"
#include "fixtures/MaterialLibFixtures.h"
#include "support/LogCapture.h"
#include "tests/Core/CoreRootFixture.h"
#include "tests/Entity/Material/MaterialFakes.h"

namespace {

using Zel::Material;
using Zel::MaterialManager;
using ZelFixtures::Xm3Library;
using ZelFixtures::Xm3Material;
using ZelFixtures::Xm3Pass;
using ZelFixtures::Xm3Stage;

// A stage with one texture name in the given slot; all other fields keep the fixture writer's
// defaults.
Xm3Stage TexturedStage(std::uint32_t slot, const std::string& name) {
    Xm3Stage stage;
    stage.slot = slot;
    stage.texture.names = {name};
    return stage;
}

// Two materials, the first with two passes and stages in slots 5 and 0, the second plain.
Xm3Library RichLibrary() {
    // Rock sets its words and colours explicitly, so each one can be matched against what the
    // reader stores.
    Xm3Library library;
    Xm3Material rock;
    rock.name = "Rock";
    rock.secondString = "ignored";
    rock.flags = 4;
    rock.lightingMode = 2;
    rock.firstWord = 9;
    rock.techniqueCode = 6;
    rock.secondWord = 11;
    // Each group of four colours repeats 0, 0.25, 0.5, 0.75. Index 1 of any group therefore reads
    // 0.25, index 2 reads 0.5 and index 3 reads 0.75.
    for (int i = 0; i < 16; ++i) rock.colours[i] = 0.25f * float(i % 4);
    rock.shininess = 12.5f;

    Xm3Pass first;
    first.index = 0;
    first.libraryFlag = 5;
    first.vertexFlags = 0x8013;
    first.vertexProgramKind = 0;
    first.skinningType = 1;
    first.influenceCount = 3;
    first.positionMode = 1;
    first.passFlags = 0xC;
    first.state.cull = 2;
    first.state.depthFunc = 7;
    first.state.alphaFunc = 4;
    first.state.stencilFunc = 5;
    first.state.srcBlend = 4;
    first.state.destBlend = 5;
    first.state.alphaRef = 200;
    first.state.flags = 0x20015;
    first.state.colourMask = 7;
    // Stage 5 is listed before stage 0, so the reader must place stages by their slot and not by
    // their order in the file.
    Xm3Stage five = TexturedStage(5, "textures\\rock.dds");
    five.address[0] = 0;
    five.address[2] = 3;
    five.colourParam[1] = 0.5f;
    five.constantColour[3] = 0.75f;
    five.filter = 3;
    five.envMode = 27;
    five.flags = 0x6;
    five.colourChannel = 2;
    five.colourGen.codes[2] = 4;
    five.alphaChannel = 3;
    five.alphaGen.second[1] = 2.5f;
    ZelFixtures::Xm3Wave wave;
    wave.codes[0] = 1;
    wave.first[2] = 0.125f;
    // Two wave records: one with set values and one left at its defaults.
    five.waves = {wave, ZelFixtures::Xm3Wave{}};
    first.state.stages = {five, TexturedStage(0, "base.dds")};
    Xm3Pass second;
    second.index = 1;
    second.libraryFlag = 0;
    // A type 4 texture carries six names in one stage; the reader joins them into a single name.
    Xm3Stage cube = TexturedStage(2, "");
    cube.texture.type = 4;
    cube.texture.names = {"a", "b", "c", "d", "e", "f"};
    second.state.stages = {cube};
    rock.passes = {first, second};
    library.materials.push_back(rock);

    Xm3Material plain;
    plain.name = "Plain";
    library.materials.push_back(plain);
    return library;
}

class MaterialLibBinTest : public ZelTest::CoreRootTest {
protected:
    // The stub compiler sits behind a render system on the scene manager, so each material read
    // can request a program. The destructor takes the render system off again because the member
    // dies with the fixture.
    MaterialLibBinTest() {
        renderSystem_.SetShaderCompiler(&compiler_);
        G()->GetSceneManager()->SetRenderSystem(&renderSystem_);
    }
    ~MaterialLibBinTest() override { G()->GetSceneManager()->SetRenderSystem(nullptr); }

    MaterialManager& Materials() { return *G()->GetMaterialManager(); }

    // Reads bytes as a library named "lib.xm3"; answers the reader's result.
    bool Read(const std::vector<std::uint8_t>& bytes, bool hold = false) {
        // The memory stream is sized to the bytes and filled from them; the stream is released
        // once the reader returns.
        Zel::IZelFileStream* stream =
            Zel::CreateMemoryFileStream("lib.xm3", std::uint32_t(bytes.size()));
        // An empty vector is read as a zero-length stream, with nothing copied.
        if (!bytes.empty())
            std::memcpy(stream->GetData(), bytes.data(), bytes.size());
        const bool ok =
            Zel::IOMaterialBin::ReadMaterialLib(Materials(), list_, stream, "lib.xm3", hold);
        stream->Release();
        return ok;
    }
    Material* Find(const char* name) { return Materials().FindMaterial(name, false); }

    // Every material asks for this effect path, which has no file behind it.
    ZelTest::StubCompiler compiler_{"../Data/Effects/none.fx"};
    Zel::RenderSystem renderSystem_;
    std::vector<Material*> list_;
};

// Each value read is checked against what RichLibrary wrote, plus a few values the library never
// sets.
TEST_F(MaterialLibBinTest, FieldsMatchTheRecordTables) {
    const std::vector<std::uint8_t> bytes = ZelFixtures::WriteXm3(RichLibrary());
    ASSERT_TRUE(Read(bytes));
    ASSERT_EQ(list_.size(), 2u);
    Material* rock = Find("Rock");
    ASSERT_NE(rock, nullptr);
    EXPECT_EQ(list_[0], rock);
    EXPECT_TRUE(rock->IsLoaded());
    EXPECT_TRUE(rock->IsLoadSucceeded());
    EXPECT_EQ(rock->GetLoadPath(), "lib.xm3");
    EXPECT_EQ(rock->GetLibraryOffset(), 289u);  // 12 + 260 + the 17-byte name
    EXPECT_EQ(rock->GetName(), "Rock");
    EXPECT_EQ(rock->flags, 4u);
    EXPECT_EQ(rock->lightingMode, 2u);
    EXPECT_EQ(rock->firstSettingWord, 9u);
    EXPECT_EQ(rock->techniqueCode, 6u);
    EXPECT_EQ(rock->secondSettingWord, 11u);
    EXPECT_FLOAT_EQ(rock->ambient[1], 0.25f);
    EXPECT_FLOAT_EQ(rock->diffuse[2], 0.5f);
    EXPECT_FLOAT_EQ(rock->illumination[3], 0.75f);
    EXPECT_FLOAT_EQ(rock->shininess, 12.5f);
    // Gloss and the third setting word are not set in RichLibrary; the test expects 1.0 and 20
    // after the read.
    EXPECT_FLOAT_EQ(rock->gloss, 1.0f);
    EXPECT_EQ(rock->thirdSettingWord, 20u);
    EXPECT_EQ(compiler_.calls, 2);  // one program request per material

    ASSERT_EQ(rock->GetPassCount(), 2u);
    const Zel::Pass& first = *rock->GetPass(0);
    // The 5 written as the library flag comes back as 1.
    EXPECT_EQ(first.libraryFlag, 1u);
    EXPECT_EQ(first.vertexFlags, 0x8013u);
    EXPECT_EQ(first.vertexProgramKind, 0u);
    EXPECT_EQ(first.skinningType, 1u);
    EXPECT_EQ(first.influenceCount, 3u);
    EXPECT_EQ(first.positionMode, 1u);
    EXPECT_EQ(first.passFlags, 0xCu);
    // The sort key is not written by the fixture; the test expects 100.
    EXPECT_EQ(first.sortKey, 100);
    const Zel::RenderState& state = first.renderState;
    EXPECT_EQ(state.cullMode, 2u);
    EXPECT_EQ(state.depthFunc, 7u);
    EXPECT_EQ(state.alphaFunc, 4u);
    EXPECT_EQ(state.stencilFunc, 5u);
    EXPECT_EQ(state.srcBlend, 4u);
    EXPECT_EQ(state.destBlend, 5u);
    EXPECT_EQ(state.alphaRef, 200u);
    EXPECT_EQ(state.flags, 0x20015u);
    EXPECT_EQ(state.colourWriteMask, 7u);

    const Zel::TextureStage& five = state.stages[5];
    EXPECT_EQ(five.stageSlot, 5u);
    EXPECT_EQ(five.textureName, "textures\\rock.dds");
    EXPECT_EQ(five.addressU, 0u);
    // Only U and W were written (0 and 3); V is expected to read 1.
    EXPECT_EQ(five.addressV, 1u);
    EXPECT_EQ(five.addressW, 3u);
    EXPECT_FLOAT_EQ(five.colourParam[1], 0.5f);
    EXPECT_FLOAT_EQ(five.constantColour[3], 0.75f);
    EXPECT_EQ(five.filter, 3u);
    EXPECT_EQ(five.envMode, 27u);
    EXPECT_EQ(five.flags, 0x6u);  // the pending bit is cleared once the texture is resolved
    EXPECT_EQ(five.texCoordGen, 0u);
    ASSERT_EQ(five.texCoordMods.size(), 2u);
    EXPECT_EQ(five.texCoordMods[0].codes[0], 1u);
    EXPECT_FLOAT_EQ(five.texCoordMods[0].first[2], 0.125f);
    // The second wave was left at its defaults, and its first[0] is expected to read 1.0.
    EXPECT_FLOAT_EQ(five.texCoordMods[1].first[0], 1.0f);
    EXPECT_EQ(five.colourGenChannel, 2u);
    EXPECT_EQ(five.colourGen.codes[2], 4u);
    EXPECT_EQ(five.alphaGenChannel, 3u);
    EXPECT_FLOAT_EQ(five.alphaGen.second[1], 2.5f);
    EXPECT_EQ(state.stages[0].textureName, "base.dds");
    // Slots with no stage in the file keep an empty name but still carry their own slot number.
    for (std::uint32_t i : {1u, 2u, 3u, 4u, 6u, 11u}) {
        EXPECT_TRUE(state.stages[i].textureName.empty()) << i;
        EXPECT_EQ(state.stages[i].stageSlot, i);
    }

    const Zel::Pass& second = *rock->GetPass(1);
    EXPECT_EQ(second.libraryFlag, 0u);
    // The six cube names are joined, each followed by '*'.
    EXPECT_EQ(second.renderState.stages[2].textureName, "a*b*c*d*e*f*");

    Material* plain = Find("Plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetPassCount(), 0u);
    EXPECT_TRUE(plain->IsLoadSucceeded());
}

// A copy of Rock with shininess 99 goes in before Plain. The duplicate is read into a throwaway
// material and logged once, and the first Rock keeps 12.5. Plain is still found after it, which
// shows the duplicate's bytes were consumed exactly. Only two materials are listed and registered.
TEST_F(MaterialLibBinTest, DuplicateNameIsReadIntoDummyAndTheFileStaysInStep) {
    Xm3Library library = RichLibrary();
    Xm3Material again = library.materials[0];
    again.shininess = 99.0f;
    library.materials.insert(library.materials.begin() + 1, again);
    ZelTest::LogCapture log;
    ASSERT_TRUE(Read(ZelFixtures::WriteXm3(library)));
    EXPECT_EQ(log.Count("Rock 发现同名Material"), 1);
    EXPECT_FLOAT_EQ(Find("Rock")->shininess, 12.5f);
    EXPECT_NE(Find("Plain"), nullptr);
    EXPECT_EQ(list_.size(), 2u);
    EXPECT_EQ(Materials().GetTotalCount(), 2u);
}

// With hold set, the held list is exactly the list read, and Rock carries a second reference.
TEST_F(MaterialLibBinTest, HoldFlagKeepsAReferenceInTheHeldList) {
    ASSERT_TRUE(Read(ZelFixtures::WriteXm3(RichLibrary()), true));
    EXPECT_EQ(Materials().GetHeldList(), list_);
    EXPECT_EQ(Find("Rock")->GetRefCount(), 2);
}

// The 255-character name takes 256 bytes with its terminator and reads. The 256-character name
// takes 257 bytes, fails, and logs one string error.
TEST_F(MaterialLibBinTest, StringLengthsUpTo256) {
    for (const auto& [length, ok] : {std::pair{255u, true}, std::pair{256u, false}}) {
        Xm3Library library;
        Xm3Material material;
        material.name = std::string(length, 'n');  // written with its terminator: length + 1
        library.materials.push_back(material);
        ZelTest::LogCapture log;
        EXPECT_EQ(Read(ZelFixtures::WriteXm3(library)), ok) << length;
        EXPECT_EQ(log.Count("BinaryIO Error : Zel::ZelString Error"), ok ? 0 : 1) << length;
    }
}

// Each case breaks one thing of an otherwise good library and names the log line it expects.
TEST_F(MaterialLibBinTest, BrokenLibrariesFailWithTheirMessage) {
    // Each case has a label for the trace, a function that breaks one field of the library, and
    // the message expected in the log.
    struct Case {
        const char* what;
        void (*breakIt)(Xm3Library&);
        const char* message;
    };
    // Stage slots run 0 to 11. The "too many materials" case claims 3 materials but only two are
    // written, and it is matched on the error prefix alone.
    const Case cases[] = {
        {"library tag", [](Xm3Library& l) { l.faults.libTag = 12; },
         "BinaryIO Error : Wrong MaterialLib chunk Tag"},
        {"string null marker", [](Xm3Library& l) { l.faults.stringNullMarker = 1; },
         "BinaryIO Error : Zel::ZelString Error"},
        {"texture type 6",
         [](Xm3Library& l) { l.materials[0].passes[1].state.stages[0].texture.type = 6; },
         "BinaryIO Error : Unknown texture type"},
        {"stage slot 12", [](Xm3Library& l) { l.materials[0].passes[0].state.stages[1].slot = 12; },
         "BinaryIO Error : Texture stage slot out of range"},
        {"material count", [](Xm3Library& l) { l.faults.materialCount = 0xFFFFFFFF; },
         "BinaryIO Error : Count exceeds the bytes left"},
        {"too many materials", [](Xm3Library& l) { l.faults.materialCount = 3; },
         "BinaryIO Error : "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The globals are rebuilt for each case, so materials from an earlier case cannot clash by
        // name. The new scene manager needs the render system set again.
        Zel::Globals::DeleteSingleton();
        Zel::Globals::GetSingleton();
        G()->GetSceneManager()->SetRenderSystem(&renderSystem_);
        Xm3Library library = RichLibrary();
        c.breakIt(library);
        ZelTest::LogCapture log;
        EXPECT_FALSE(Read(ZelFixtures::WriteXm3(library)));
        // At least one log line of the engine-init kind must carry the message.
        EXPECT_GE(log.CountKind(Zel::LOG_ENGINE_INIT, c.message), 1);
    }
}

// The material whose chunk fails leaves the manager: its name stays free for the mended file.
TEST_F(MaterialLibBinTest, AFailedMaterialLeavesTheManager) {
    Xm3Library library = RichLibrary();
    // Plain is read first and succeeds. Rock fails on its second pass's type 6 stage and is no
    // longer found by name.
    std::swap(library.materials[0], library.materials[1]);  // Plain first, then the bad Rock
    library.materials[1].passes[1].state.stages[0].texture.type = 6;
    EXPECT_FALSE(Read(ZelFixtures::WriteXm3(library)));
    EXPECT_TRUE(Find("Plain")->IsLoadSucceeded());
    EXPECT_EQ(Find("Rock"), nullptr);
}

// A count overwritten with 0xFFFFFFFF must be caught by checking it against the bytes left, and
// logged once, before any loop runs on it.
TEST_F(MaterialLibBinTest, CorruptPassAndWaveCountsFailBeforeLooping) {
    std::vector<std::size_t> boundaries;
    const std::vector<std::uint8_t> good = ZelFixtures::WriteXm3(RichLibrary(), &boundaries);
    // boundaries[3]: after the Material chunk header, whose second word is the pass count;
    // boundaries[12]: after the first TextureStage record, whose word at 60 counts its waves.
    for (const std::size_t at : {boundaries[3] - 8, boundaries[12] - 416 + 60}) {
        // The first offset is 8 bytes before the end of the Material chunk header. The second is
        // 60 bytes into the first 416-byte TextureStage record, counted back from the end of that
        // record.
        std::vector<std::uint8_t> bytes = good;
        std::memset(&bytes[at], 0xFF, 4);
        ZelTest::LogCapture log;
        EXPECT_FALSE(Read(bytes)) << at;
        EXPECT_EQ(log.Count("BinaryIO Error : Count exceeds the bytes left"), 1) << at;
    }
}

// The writer reports each record's end offset, and the last offset equals the file size.
TEST_F(MaterialLibBinTest, TruncationAtAndInsideEveryRecordFails) {
    std::vector<std::size_t> boundaries;
    const std::vector<std::uint8_t> good = ZelFixtures::WriteXm3(RichLibrary(), &boundaries);
    ASSERT_EQ(boundaries.back(), good.size());
    // The last boundary is the whole good file, so the loop stops before it.
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        // Each cut lands exactly on a record boundary or two bytes past it. The globals are
        // rebuilt for each cut, so materials from earlier partial reads leave no names behind.
        for (const std::size_t cut : {boundaries[i], boundaries[i] + 2}) {
            Zel::Globals::DeleteSingleton();
            Zel::Globals::GetSingleton();
            // The cast gives the iterator arithmetic a signed offset.
            const std::vector<std::uint8_t> bytes(good.begin(), good.begin() + long(cut));
            EXPECT_FALSE(Read(bytes)) << "cut at " << cut;
        }
    }
    // An empty file fails as well.
    EXPECT_FALSE(Read({}));
}

// Asking for "mats/lib.xml" reads its ".xm3" sibling. Two materials arrive, the second named
// Plain, and each keeps the ".xm3" path as its load path.
TEST_F(MaterialLibBinTest, LoadBinaryMaterialLibOpensTheXm3Sibling) {
    ZelFixtures::Xm3Library library = RichLibrary();
    const std::vector<std::uint8_t> bytes = ZelFixtures::WriteXm3(library);
    dir_.Write("mats/lib.xm3", std::string(bytes.begin(), bytes.end()));
    bool success = false;
    EXPECT_TRUE(Materials().LoadBinaryMaterialLib("mats/lib.xml", success, false, true));
    EXPECT_TRUE(success);
    EXPECT_EQ(Materials().GetMaterialCount(), 2u);
    EXPECT_STREQ(Materials().GetMaterialName(1), "Plain");
    EXPECT_EQ(Find("Rock")->GetLoadPath(), "mats/lib.xm3");

    // Counts the log lines that report a file which could not be opened, searching again from one
    // past each hit.
    const auto reports = [this] {
        const std::string log = LogText();
        std::size_t count = 0;
        for (std::size_t at = log.find("打不开xm3"); at != std::string::npos;
             at = log.find("打不开xm3", at + 1))
            ++count;
        return count;
    };
    // A missing sibling fails, clears success, logs the ".xm3" path and registers nothing.
    EXPECT_FALSE(Materials().LoadBinaryMaterialLib("mats/none.xml", success, false, true));
    EXPECT_FALSE(success);
    EXPECT_NE(LogText().find("打不开xm3 mats/none.xm3"), std::string::npos);
    EXPECT_EQ(Materials().GetMaterialCount(), 0u);
    // With the last argument false, the second failure adds no report, so the count stays at one.
    EXPECT_FALSE(Materials().LoadBinaryMaterialLib("mats/none.xml", success, false, false));
    EXPECT_EQ(reports(), 1u);
}

}  // namespace
