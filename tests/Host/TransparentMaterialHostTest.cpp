// Whether a model draws blended pieces, as a host reads it (IModel::HasTransparentMaterial), for a
// plain model and for a character, whose pieces are those of the parts it wears.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "Interface/IActor.h"
#include "Interface/IGlobalConfig.h"
#include "Interface/IModel.h"
#include "Interface/IShader.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

using TransparentMaterialHostTest = OpenWindowTest;

// Each kind of model answers false as it is made, and true once the host gives every piece a
// material of one blended pass.
TEST_F(TransparentMaterialHostTest, AModelGivenABlendedMaterialSaysItDrawsBlended) {
    WriteActorRecipe();
    Render()->GetGlobalConfig()->SetValue(59, 1);  // material libraries switched on
    ZelFixtures::LegacyPass pass;
    pass.attributes = {{"BLEND", ZelFixtures::BlendLine(1, "SrcAlpha", "InvSrcAlpha")}};
    ZelFixtures::LegacyShader shader;
    shader.name = "answer_blend";
    shader.passes = {pass};
    ZelFixtures::LegacyLibrary library;
    library.shaders = {shader};
    std::ofstream("../resources/answer_blend.xml", std::ios::binary)
        << ZelFixtures::WriteLegacyLibrary(library);
    ASSERT_TRUE(Render()->LoadMaterialLib("../resources/answer_blend.xml", 0));
    ZelI::IMaterial* blended = Render()->FindMaterial("answer_blend");
    ASSERT_NE(blended, nullptr);
    blended->Pin();  // kept loaded while no model draws with it
    struct Kind {
        const char* what;
        std::function<ZelI::IModel*()> make;
    };
    const Kind kinds[] = {
        {"a cube", [&] { return Render()->CreateModel(kCube, 0); }},
        {"a character wearing a part", [&] { return CreateRecipeActor(); }},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.what);
        ZelI::IModel* model = kind.make();
        ASSERT_NE(model, nullptr);
        ASSERT_NE(model->GetMaterial(0), nullptr) << "the model has a piece";
        EXPECT_FALSE(model->HasTransparentMaterial()) << "as made";
        model->SetMaterial(blended);
        EXPECT_EQ(model->GetMaterial(0), blended);
        EXPECT_TRUE(model->HasTransparentMaterial()) << "given the blended material";
        model->Release();
    }
    blended->Unpin();
}

}  // namespace
}  // namespace ZelTest
