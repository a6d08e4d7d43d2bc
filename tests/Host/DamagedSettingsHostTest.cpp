// Settings files a host's data tree may hold damaged (values no float holds, cut or garbled
// text) and odd values a host passes, read through the host's roads: the character keeps a pose
// it can come back from, and the library says what it refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <memory>
#include <string>

#include "Entity/Character/MakeupState.h"
#include "Entity/Character/PinchState.h"
#include "fixtures/ImageFixtures.h"
#include "Interface/IActor.h"
#include "Interface/ILevel.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/IProxyFactory.h"
#include "Interface/ZelEngine.h"
#include "modelgen/ActorRecipe.h"
#include "tests/Host/ActorFrameFixture.h"
#include "tests/Host/PinchConfigFiles.h"

namespace ZelTest {
namespace {

class DamagedSettingsHostTest : public ActorFrameFixture {
protected:
    void TearDown() override {
        Zel::PinchState::ResetConfiguration();
        Zel::MakeupState::ResetConfiguration();
        ActorFrameFixture::TearDown();
    }
    ZelI::IGlobalConfigProxy* ConfigProxy() {
        if (!factory_)
            factory_.reset(CreateIProxyFactory());
        return factory_ ? factory_->GetGlobalEnvironment()->GetGlobalConfig() : nullptr;
    }
    bool LoadPinch(const std::string& ops) { return LoadFemalePinch(*ConfigProxy(), ops); }
    static std::string Op(const char* bone, const char* property, const std::string& min,
                          const std::string& max) {
        return std::string("<pinchop id=\"STATURE_HEIGHT\"><bone name=\"") + bone +
               "\"><property>" + property + "</property><min>" + min + "</min><max>" + max +
               "</max></bone></pinchop>";
    }
    static std::array<float, 3> BoneAt(ZelI::IActor& actor, const char* bone) {
        const float* m =
            actor.GetBoneSkinMatrix(static_cast<std::uint32_t>(ZelModelGen::ActorBoneIndex(bone)));
        return {m[3], m[7], m[11]};
    }

    ProxyFactoryPtr factory_;
};

// A slider's extreme that no float holds (a garbled file, or a host's slider value that is not a
// number) moves nothing for good: once the host sets the slider back to 0, every bone stands
// where it stood, and a sound slider beside it still pinches.
struct PinchCase {
    const char* what;
    std::string min, max;
    float value;  // the host's slider value
};

TEST_F(DamagedSettingsHostTest, APinchNoFloatHoldsLeavesThePoseItCanComeBackFrom) {
    const PinchCase cases[] = {
        {"max not a number", "-0.2", "nan", 1.0f},
        {"min not a number", "nan", "0.4", -1.0f},
        {"max infinite", "-0.2", "inf", 1.0f},
        {"min infinite", "-inf", "0.4", -0.5f},
        {"max beyond a float", "-0.2", "1e40", 1.0f},
        {"max far beyond the bone", "-0.2", "1e20", 1.0f},
        {"host value not a number", "-0.2", "0.4", NAN},
        {"host value infinite", "-0.2", "0.4", INFINITY},
        {"product beyond a float", "-0.2", "1e30", 1e30f},
    };
    for (const char* property : {"localPos.x", "localRot.y", "localSca.z"})
        for (const PinchCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + property);
            ASSERT_TRUE(LoadPinch(Op("Bip01 Spine", property, c.min, c.max) +
                                  Op("Bip01 Head", "localPos.y", "-0.2", "0.3")));
            ZelI::IActor* actor = Dressed();
            ASSERT_NE(actor, nullptr);
            actor->UpdateFrame(0.0f);
            const auto spine = BoneAt(*actor, "Bip01 Spine");
            actor->SetPinchValue(0, c.value);
            actor->UpdateFrame(0.0f);
            actor->UpdateFrame(0.0f);
            actor->SetPinchValue(0, 0.0f);
            actor->UpdateFrame(0.0f);
            const auto back = BoneAt(*actor, "Bip01 Spine");
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], spine[k], 1e-4f) << "axis " << k;
            actor->SetPinchValue(0, 1.0f);
            actor->UpdateFrame(0.0f);
            const auto raised = BoneAt(*actor, "Bip01 Head");
            EXPECT_TRUE(std::isfinite(raised[0]) && std::isfinite(raised[1]) &&
                        std::isfinite(raised[2]));
            objects_.pop_back();
            actor->Release();
        }
}

// Deltas a float holds but the bone's pose cannot take with them (one far beyond the bone's own
// offset, two whose sum no float holds): every bone stays a number while pinched, and once the
// host sets the slider back to 0 the bones stand where they stood.
struct FarPinchCase {
    const char* what;
    const char* property;
    int ops;  // ops of the slider on the spine, all with the same extremes
    const char* max;
};

TEST_F(DamagedSettingsHostTest, APinchFarBeyondTheBoneLeavesThePoseItCanComeBackFrom) {
    const FarPinchCase cases[] = {
        {"offset far beyond the bone's", "localPos.z", 1, "1e20"},
        {"two offsets no float adds up", "localPos.z", 2, "3e38"},
        {"turn far beyond a turn", "localRot.x", 1, "1e20"},
        {"two turns no float adds up", "localRot.x", 2, "3e38"},
        {"two scales no float adds up", "localSca.z", 2, "3e38"},
    };
    const char* const kBones[] = {"Bip01 Spine", "Bip01 Head"};
    for (const FarPinchCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string ops;
        for (int i = 0; i < c.ops; ++i) ops += Op("Bip01 Spine", c.property, "-0.2", c.max);
        ASSERT_TRUE(LoadPinch(ops));
        ZelI::IActor* actor = Dressed();
        ASSERT_NE(actor, nullptr);
        actor->UpdateFrame(0.0f);
        const auto skin = [&](int b) {
            std::array<float, 16> m{};
            std::copy_n(actor->GetBoneSkinMatrix(
                            static_cast<std::uint32_t>(ZelModelGen::ActorBoneIndex(kBones[b]))),
                        16, m.begin());
            return m;
        };
        const std::array<float, 16> before[2] = {skin(0), skin(1)};
        actor->SetPinchValue(0, 1.0f);
        actor->UpdateFrame(0.0f);
        for (int b = 0; b < 2; ++b) {
            const std::array<float, 16> pinched = skin(b);
            for (int k = 0; k < 16; ++k) {
                EXPECT_FALSE(std::isnan(pinched[k])) << kBones[b] << " pinched, element " << k;
            }
        }
        actor->SetPinchValue(0, 0.0f);
        actor->UpdateFrame(0.0f);
        for (int b = 0; b < 2; ++b) {
            const std::array<float, 16> back = skin(b);
            for (int k = 0; k < 16; ++k) {
                EXPECT_NEAR(back[k], before[b][k], 1e-4f) << kBones[b] << " back, element " << k;
            }
        }
        objects_.pop_back();
        actor->Release();
    }
}

// A make-up colour whose numbers no float holds (not a number, beyond a float) lays the layer
// without a conversion of such a number to a pixel byte, and the face stays drawable.
TEST_F(DamagedSettingsHostTest, AMakeUpColourNoFloatHoldsIsLaidWithoutUndefinedBytes) {
    const std::filesystem::path folder = std::filesystem::current_path().parent_path() /
                                         "resources/media/shaders/role/makeup/female";
    std::filesystem::create_directories(folder);
    const ZelFixtures::RgbaImage brow{
        2, 2, {200, 100, 50, 255, 10, 20, 30, 128, 0, 0, 0, 255, 255, 255, 255, 255}};
    const ZelFixtures::Bytes png = ZelFixtures::WritePng(ZelFixtures::PngFromRgba(brow, true));
    std::ofstream(folder / "brow.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    const char* const kNumbers[] = {"nan", "inf", "-1e40"};
    const char* const kFields[] = {"r",         "g",          "b",          "input_min",
                                   "input_max", "output_min", "output_max", "curve"};
    ZelI::IActor* actor = nullptr;
    for (const char* field : kFields)
        for (const char* number : kNumbers) {
            SCOPED_TRACE(std::string(field) + " " + number);
            std::string colour = "<color id=\"0\">";
            const char* const kPlain[] = {"1", "1", "1", "0", "1", "0", "1", "0.5"};
            for (int k = 0; k < 8; ++k)
                colour += std::string("<") + kFields[k] + ">" +
                          (kFields[k] == field ? number : kPlain[k]) + "</" + kFields[k] + ">";
            colour += "</color>";
            std::ofstream("f_makeup.xml", std::ios::binary)
                << "<makeups><makeup id=\"EYEBROW\"><rect><x>0</x><y>0</y><w>1</w><h>1</h>"
                   "</rect><tex styleid=\"0\">brow</tex>"
                << colour << "</makeup></makeups>";
            ASSERT_TRUE(ConfigProxy()->LoadMakeupConfig(false, "f_makeup.xml"));
            if (!actor) {
                actor = Dressed();
                ASSERT_NE(actor, nullptr);
                ASSERT_TRUE(actor->SetBodyPart(2, "face8.bp3"));
            }
            // The colour is looked up when the layers are laid: each file's record is laid.
            EXPECT_TRUE(actor->SetMakeupValue(4, 0, 0));
            actor->SetMakeupValue(Zel::kMakeupCompose, 0, 0);
        }
    DrawToFile({actor}, Path("made_up.png"));
}

// Names a host passes that name no file in a sound way (format directives, very long, only
// separators, a folder) make nothing and draw nothing wrong: each road answers no object.
TEST_F(DamagedSettingsHostTest, NamesOfNoFileMakeNothingOnEveryRoad) {
    std::filesystem::create_directories("folder.xml");
    std::string longName(300, 'a');
    longName += ".dm3";
    const std::string kNames[] = {
        "%s%s%s%n%n.dm3",
        "%99999999d.act",
        longName,
        std::string(5000, '\\'),
        "\\/\\/",
        "folder.xml",
        "..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\x.chr",
        std::string("a\xff\xfe%n.xml"),
    };
    for (const std::string& name : kNames) {
        SCOPED_TRACE(name.substr(0, 40));
        const char* n = name.c_str();
        ZelI::IModel* model = Render()->CreateModel(n, 0);
        EXPECT_EQ(model, nullptr);
        if (model)
            model->Release();
        ZelI::IActor* actor = Render()->CreateActor(n, 0, 0);
        EXPECT_EQ(actor, nullptr);
        if (actor)
            actor->Release();
        EXPECT_FALSE(Render()->LoadMaterialLib(n, 0));
        EXPECT_FALSE(Render()->OpenActionLib(n));
        EXPECT_EQ(Render()->FindAndLoadMaterial(n), nullptr);
        EXPECT_EQ(Render()->LoadBoneScalePreset(n), 0);
        EXPECT_FALSE(Render()->LoadRenderSystemFile(n));
        Render()->FrameBegin();
        ZelI::ILevel* level = Render()->CreateAndLoadLevel(n);
        Render()->FrameEnd();
        EXPECT_EQ(level, nullptr);
        if (level)
            level->Release();
        EXPECT_FALSE(ConfigProxy()->LoadPinchConfig(true, n));
        EXPECT_FALSE(ConfigProxy()->LoadMakeupConfig(true, n));
    }
    DrawToFile({}, Path("after_names.png"));
}

}  // namespace
}  // namespace ZelTest
