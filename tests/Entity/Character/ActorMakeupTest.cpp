// Make-up: the configuration file, which settings a state accepts, the layer image names, the
// blend and colour rules on small pixel tables, and a face composed on an actor.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ActorFixture.h"
#include "Entity/Character/MakeupState.h"
#include "Entity/Image/Image.h"
#include "Entity/Image/ImageSurface.h"
#include "Entity/Texture/TextureManager.h"
#include "fixtures/ImageFixtures.h"

namespace {

using namespace ZelTest;
using Zel::Actor;
using Zel::MakeupState;
using Words = std::vector<std::uint32_t>;

// Returns a colour element for the given id; the values may be empty, as in the colour-map entries
// of MOUTH and BLUSHER, which the loader then reads with r, g and b summing to 0 and a curve of
// 0.5.
std::string Colour(int id, const char* values) {
    return "<color id=\"" + std::to_string(id) + "\">" + values + "</color>";
}
// Full channel weights, input and output ranges of 0 to 1 and a curve of 0.5, used for every
// colour of the plain layers.
const char* const kPlainColour =
    "<r>1</r><g>1</g><b>1</b><input_min>0</input_min><input_max>1</input_max>"
    "<output_min>0</output_min><output_max>1</output_max><curve>0.5</curve>";
// The whole unit rectangle; EYELASH shifts x to 0.5 and EYELINE leaves out h, so only those two
// differ from it.
const char* const kRect = "<rect><x>0</x><y>0</y><w>1</w><h>1</h></rect>";

// EYEBROW plain with colours 0 and 3; MOUTH a colour map; EYELASH without colours; BLUSHER skin
// bound colour map; PUPIL_L/R and PUPILLIGHT plain; a layer whose rect lacks h; an unknown name.
std::string MakeupFile() {
    // The flag elements, such as <color_map/>, come first inside the makeup element, followed by
    // the rect, textures and colours.
    auto layer = [](const char* id, const std::string& flags, const std::string& rest) {
        return std::string("<makeup id=\"") + id + "\">" + flags + rest + "</makeup>";
    };
    return "<makeups>" +
           layer("EYEBROW", "",
                 std::string(kRect) + "<tex styleid=\"0\">brow</tex>" + Colour(0, kPlainColour) +
                     Colour(3, kPlainColour)) +
           layer("PUPIL_L", "",
                 std::string(kRect) + "<tex styleid=\"0\">pl</tex>" + Colour(0, kPlainColour)) +
           layer("PUPIL_R", "",
                 std::string(kRect) + "<tex styleid=\"0\">pr</tex>" + Colour(0, kPlainColour)) +
           layer("PUPILLIGHT", "",
                 std::string(kRect) + "<tex styleid=\"0\">pli</tex>" + Colour(0, kPlainColour)) +
           layer("MOUTH", "<color_map/>",
                 std::string(kRect) + "<tex styleid=\"2\">lip</tex><tex>no style</tex>" +
                     Colour(7, "") + Colour(12, "")) +
           layer("EYELASH", "<no_color/>",
                 "<rect><x>0.5</x><y>0</y><w>1</w><h>1</h></rect><tex styleid=\"1\">lash</tex>") +
           layer("BLUSHER", "<color_map/><depend_skin/>",
                 std::string(kRect) + "<tex styleid=\"0\">lip</tex>" + Colour(7, "")) +
           layer("EYELINE", "", "<rect><x>0</x><y>0</y><w>1</w></rect><tex styleid=\"0\">l</tex>") +
           layer("NOSE", "", std::string(kRect) + "<tex styleid=\"0\">n</tex>") + "</makeups>";
}

// The make-up configuration is reset through a static call, so it is cleared before and after each
// test to stop one test's file from reaching the next.
class ActorMakeupTest : public ActorTest {
protected:
    void SetUp() override {
        ActorTest::SetUp();
        MakeupState::ResetConfiguration();
    }
    void TearDown() override {
        MakeupState::ResetConfiguration();
        ActorTest::TearDown();
    }
};

// By the checks below, layer 11 is MOUTH (colour map, style 2 named lip) and layer 8 is EYELASH
// (no colour, x of 0.5).
TEST_F(ActorMakeupTest, TheFileGivesLayersStylesAndColours) {
    WriteTextFile("f_makeup.xml", MakeupFile());
    ASSERT_TRUE(MakeupState::LoadMakeupConfig(false, "f_makeup.xml"));
    const Zel::MakeupConfig& config = MakeupState::GetConfig(false);
    // EYELINE (rect without h) and NOSE (no such layer) are skipped.
    ASSERT_EQ(config.layers.size(), 7u);
    EXPECT_EQ(config.FindLayer(7), nullptr);
    EXPECT_EQ(config.FindLayer(11)->colourMap, 1);
    EXPECT_EQ(config.FindLayer(8)->noColour, 1);
    EXPECT_FLOAT_EQ(config.FindLayer(8)->x, 0.5f);
    EXPECT_EQ(config.FindStyle(11, 2)->name, "lip");
    // Colour 12 of MOUTH was written with no values, so its channels read as 0 while its curve
    // still reads as 0.5.
    const Zel::MakeupColor* mapped = config.FindColour(11, 12);
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(mapped->r + mapped->g + mapped->b, 0.0f);
    EXPECT_EQ(mapped->curve, 0.5f);
    // Reading again replaces the lists rather than appending to them.
    ASSERT_TRUE(MakeupState::LoadMakeupConfig(false, "f_makeup.xml"));
    EXPECT_EQ(MakeupState::GetConfig(false).layers.size(), 7u);
    // A missing file and a file whose root is not makeups both fail, and the lists from the last
    // good read stay.
    EXPECT_FALSE(MakeupState::LoadMakeupConfig(false, "missing.xml"));
    WriteTextFile("bad.xml", "<other/>");
    EXPECT_FALSE(MakeupState::LoadMakeupConfig(false, "bad.xml"));
    EXPECT_EQ(MakeupState::GetConfig(false).layers.size(), 7u) << "a failed read keeps the lists";
}

// A name starts with the style's texture name. The colour-map layers (11 and 9) add the colour as
// two digits, so 7 gives lip_07. The skin-bound BLUSHER (9) also adds the skin index taken from
// slot 0's part: body3.bp3 gives 4 and an empty name gives 1. EYEBROW (4) gets the bare name brow.
TEST_F(ActorMakeupTest, LayerImageNames) {
    WriteTextFile("f_makeup.xml", MakeupFile());
    ASSERT_TRUE(MakeupState::LoadMakeupConfig(false, "f_makeup.xml"));
    const Zel::MakeupConfig& config = MakeupState::GetConfig(false);
    Actor* a = Dressed();
    ASSERT_TRUE(a->SetBodyPart(2, "face8.bp3"));
    ASSERT_NE(a->GetMakeupState(), nullptr);
    const MakeupState& state = *a->GetMakeupState();
    struct Case {
        std::int32_t layer, style, colour;
        std::string slot0;
        const char* name;
    };
    const Case cases[] = {{11, 2, 7, "body0.bp3", "lip_07"},
                          {11, 2, 12, "body0.bp3", "lip_12"},
                          {9, 0, 7, "body3.bp3", "lip_07_4"},
                          {9, 0, 7, "", "lip_07_1"},
                          {4, 0, 0, "body3.bp3", "brow"}};
    for (const Case& c : cases)
        EXPECT_EQ(
            state.GetLayerImageName(*config.FindLayer(c.layer), *config.FindStyle(c.layer, c.style),
                                    c.colour, MakeupState::SkinIndexOf(c.slot0)),
            c.name);
}

// Set accepts only a style and colour pair that the file records for the layer. Layer 4 recorded
// colours 0 and 3 under style 0, so colour 2 and style 1 are refused. EYELASH (8) has no colours
// and takes any colour, such as 99. MOUTH (11) takes style 2 but not style 0.
TEST_F(ActorMakeupTest, SetAcceptsOnlyRecordedChoices) {
    WriteTextFile("f_makeup.xml", MakeupFile());
    ASSERT_TRUE(MakeupState::LoadMakeupConfig(false, "f_makeup.xml"));
    Actor* a = Dressed();
    ASSERT_TRUE(a->SetBodyPart(2, "face8.bp3"));
    MakeupState* state = a->GetMakeupState();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(MakeupState::GetConfig(false).layers.size(), 7u)
        << "the host's file is not replaced by the defaults";
    // EYEBROW, PUPIL_L, PUPIL_R and PUPILLIGHT start with settings already chosen.
    EXPECT_EQ(state->GetSettings().size(), 4u) << "brow and pupils preset";
    struct Case {
        std::int32_t layer, style, colour;
        bool accepted;
    };
    const Case cases[] = {{4, 0, 3, true},   {4, 0, 2, false},  {4, 1, 0, false},
                          {5, 0, 0, false},  {13, 0, 0, false}, {8, 1, 99, true},
                          {11, 2, 12, true}, {11, 0, 12, false}};
    for (const Case& c : cases)
        EXPECT_EQ(state->Set(c.layer, c.style, c.colour), c.accepted)
            << c.layer << "/" << c.style << "/" << c.colour;
    // Settings map each layer to its style and colour. The refused calls for layer 4 left the last
    // accepted choice, (0, 3), in place.
    EXPECT_EQ(state->GetSettings().at(4), std::make_pair(0, 3));
    EXPECT_TRUE(a->SetMakeupValue(4, 0, 0));
    ASSERT_TRUE(a->SetBodyPart(2, "part2.bp3"));
    EXPECT_EQ(a->GetMakeupState(), nullptr) << "another face figure drops the state";
    EXPECT_FALSE(a->SetMakeupValue(4, 0, 0));
}

// Destination 4 x 3, all (A 0x80, grey 0x40); the source is 3 x 2.
TEST(MakeupBlend, ClippedAlphaRules) {
    // Grey carries alpha 0x80. Among the source words, half is red at alpha 0x80 and clear has
    // alpha 0.
    const std::uint32_t grey = 0x80404040u;
    const std::uint32_t red = 0xFFFF0000u, half = 0x80FF0000u, clear = 0x00FFFFFFu;
    const Words source = {red, half, clear, red, red, red};
    struct Case {
        const char* name;
        float x;
        bool eyelash;
        Words expected;
    };
    // Red 0.502 x 255 + 0.498 x 64 = 159.9, green and blue 0.498 x 64 = 31.9, truncated.
    const std::uint32_t mix = 0xFF9F1F1Fu;
    const std::uint32_t lash = 0x809F1F1Fu;
    // The first drawn pixel is x times the destination width (4): 0.5 gives pixel 2 and 2.25 gives
    // pixel 9. Opaque red replaces the destination, clear leaves it as it was, and half mixes with
    // it. Source columns past the row's end and rows past the image's end are dropped, and a
    // negative start draws nothing.
    const Case cases[] = {
        {"from the first pixel",
         0.0f,
         false,
         {red, mix, grey, grey, red, red, red, grey, grey, grey, grey, grey}},
        {"the eyelash keeps the source alpha",
         0.0f,
         true,
         {red, lash, grey, grey, red, red, red, grey, grey, grey, grey, grey}},
        // Start 2: columns 2, 3 are drawn; the third column would wrap to the next row.
        {"clipped at the row's end",
         0.5f,
         false,
         {grey, grey, red, mix, grey, grey, red, red, grey, grey, grey, grey}},
        // Start 9 (row 2): the second source row would fall below the image.
        {"clipped at the last row",
         2.25f,
         false,
         {grey, grey, grey, grey, grey, grey, grey, grey, grey, red, mix, grey}},
        {"before the first pixel", -1.0f, false, Words(12, grey)},
    };
    for (const Case& c : cases) {
        // A fresh destination for each case, so no case sees another's pixels.
        Words destination(12, grey);
        MakeupState::Blend(destination.data(), 4, 3, source.data(), 3, 2, c.x, c.eyelash);
        EXPECT_EQ(destination, c.expected) << c.name;
    }
}

TEST(MakeupColour, CurveTable) {
    Words pixels;
    // An opaque grey ramp covering every value from 0 to 255, plus one transparent pixel; a
    // default MakeupColor leaves all of them unchanged.
    for (std::uint32_t v = 0; v < 256; ++v) pixels.push_back(0xFF000000u | v << 16 | v << 8 | v);
    pixels.push_back(0x00123456u);  // transparent: untouched
    const Words original = pixels;
    Zel::MakeupColor identity;
    MakeupState::TransformColours(pixels.data(), pixels.size(), identity);
    EXPECT_EQ(pixels, original);

    // Red weight 0.5 turns 255 into 127 (127.5 truncated), green weight 0 gives 0, and blue keeps
    // its default weight, so white becomes 0xFF7F00FF.
    Zel::MakeupColor tinted;
    tinted.r = 0.5f;
    tinted.g = 0.0f;
    Words one = {0xFFFFFFFFu, 0x80808080u};
    MakeupState::TransformColours(one.data(), one.size(), tinted);
    EXPECT_EQ(one[0], 0xFF7F00FFu);
    EXPECT_EQ(one[1] >> 24, 0x80u) << "alpha unchanged";

    // Empty ranges read as 0 instead of dividing by zero.
    Zel::MakeupColor empty;
    empty.inputMin = empty.inputMax = 0.3f;
    Words flat = {0xFF808080u};
    MakeupState::TransformColours(flat.data(), flat.size(), empty);
    EXPECT_EQ(flat[0], 0xFF000000u);
    empty = Zel::MakeupColor{};
    // An empty output range gives 0 as well, even though both its ends are 1.
    empty.outputMin = empty.outputMax = 1.0f;
    flat = {0xFF808080u};
    MakeupState::TransformColours(flat.data(), flat.size(), empty);
    EXPECT_EQ(flat[0], 0xFF000000u);
}

// The whole road: a lash image from the make-up folder laid over the face, the result taking the
// face's place in the body texture.
TEST_F(ActorMakeupTest, ComposeLaysTheChosenLayersOverTheFace) {
    // The make-up folder is "..\resources\...": work one folder down.
    std::filesystem::create_directories("w");
    std::filesystem::create_directories("resources/media/shaders/role/makeup/female");
    WriteTextFile("resources/media/shaders/role/makeup/female/f_makeup.xml", MakeupFile());
    // A 2 x 1 RGBA lash image: its first pixel (10, 20, 30) is opaque and its second is fully
    // transparent.
    ZelFixtures::RgbaImage lash{2, 1, {10, 20, 30, 255, 0, 0, 0, 0}};
    const ZelFixtures::Bytes png = ZelFixtures::WritePng(ZelFixtures::PngFromRgba(lash, true));
    std::ofstream("resources/media/shaders/role/makeup/female/lash.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    Actor* a = Dressed();
    const std::filesystem::path home = std::filesystem::current_path();
    // The face part is named relative to w, so "../face8.bp3" points back to the file in the
    // test's own directory.
    std::filesystem::current_path("w");
    ASSERT_TRUE(a->SetBodyPart(2, "../face8.bp3"));
    MakeupState* state = a->GetMakeupState();
    ASSERT_NE(state, nullptr);
    ASSERT_NE(state->GetWorkImage(), nullptr);
    // Style 1 of EYELASH is the lash texture, and a colour of 0 is accepted because the layer has
    // no colours.
    ASSERT_TRUE(state->Set(8, 1, 0));
    // The preset layers have no images here: each is reported and left out.
    Zel::Image* face = a->GetPartImage(2);
    ASSERT_NE(face, nullptr);
    const Zel::ImageSurface* base = face->GetFirstSurface();
    const Words before(reinterpret_cast<const std::uint32_t*>(base->GetData()),
                       reinterpret_cast<const std::uint32_t*>(base->GetData()) +
                           base->GetWidth() * base->GetHeight());
    G()->GetConfigManager()->SetValue(Actor::kBodyTextureSwitch, 1);
    G()->GetTextureManager()->SetDevice(Device().GetD3DDevice(), &Device());
    // This call through the actor composes the face; afterwards the work image stands in for the
    // face in slot 2.
    EXPECT_TRUE(a->SetMakeupValue(13, 0, 0));
    // The working directory is set back before the checks.
    std::filesystem::current_path(home);
    Zel::Image* work = state->GetWorkImage();
    EXPECT_EQ(a->GetPartImage(2), work);
    const auto* after = reinterpret_cast<const std::uint32_t*>(work->GetFirstSurface()->GetData());
    // The lash starts at x = 0.5 of the row: its opaque pixel lands there, its clear one leaves
    // the face as it was.
    const std::uint32_t at = base->GetWidth() / 2;
    // The opaque lash pixel, RGBA (10, 20, 30, 255), read back as the 32-bit word 0xFF0A141E, with
    // alpha in the top byte followed by red, green and blue.
    EXPECT_EQ(after[at], 0xFF0A141Eu);
    EXPECT_EQ(after[at + 1], before[at + 1]);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_NE(a->GetBodyTexture(), nullptr);
}

}  // namespace
