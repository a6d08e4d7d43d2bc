// Settings files a host's data tree may hold damaged (values no float holds, cut or garbled
// text) and odd values a host passes, read through the host's roads: the character keeps a pose
// it can come back from, and the library says what it refused.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "Entity/Character/PinchState.h"
#include "Interface/IActor.h"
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

    struct FactoryDeleter {
        void operator()(ZelI::IProxyFactory* factory) const { delete factory; }
    };
    std::unique_ptr<ZelI::IProxyFactory, FactoryDeleter> factory_;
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

}  // namespace
}  // namespace ZelTest
