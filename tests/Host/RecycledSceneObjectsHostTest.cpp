// Scene objects a host makes after it gave others of their kind back: cameras, lights, levels,
// models, billboards and sky balls come from pools (of objects or of wrappers), and one taken again must answer as the first one
// of its kind did before the host touched it. Box widgets the host
// never gives back do not outlive the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Core/GlobalConfigManager.h"
#include "Interface/IBillboard.h"
#include "Interface/ICamera.h"
#include "Interface/IDecal.h"
#include "Interface/ILevel.h"
#include "Interface/ILight.h"
#include "Interface/ISkyBall.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IShader.h"
#include "Interface/IWidget.h"
#include "Interface/IWidgetRender.h"
#include "Interface/ZelEngine.h"
#include "Pipeline/WidgetRenderImpl.h"
#include "Platform/Win32/Win32Time.h"
#include "demo/DemoDataTree.h"
#include "fixtures/ImageFixtures.h"
#include "fixtures/MaterialXmlFixtures.h"
#include "modelgen/ModelFiles.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/OneDecalReceiver.h"

namespace ZelTest {
namespace {

constexpr const char* kSky = "../resources/models/sky.dm3";

// What a host reads back from a scene object, in one list of numbers.
class Answers {
public:
    void Add(const float* values, int count) {
        if (!values) {
            numbers_.push_back(-12345.0f);  // no answer
            return;
        }
        numbers_.insert(numbers_.end(), values, values + count);
    }
    void Add(float value) { numbers_.push_back(value); }
    const std::vector<float>& Numbers() const { return numbers_; }

private:
    std::vector<float> numbers_;
};

// Everything IMoveObject answers without a frame; the world values after the object's update.
void ReadMoveObject(ZelI::IMoveObject& object, Answers& out) {
    float v[16] = {};
    out.Add(float(object.GetObjectKind()));
    out.Add(object.GetPosition(v), 3);
    out.Add(object.GetOrientation(v), 4);
    out.Add(object.GetScale(v), 3);
    out.Add(object.GetDirection(v), 3);
    out.Add(float(object.GetUserValue()));
    out.Add(float(object.GetStateWord()));
    out.Add(object.GetConstantColour(), 4);
    out.Add(object.GetChild(0) ? 1.0f : 0.0f);
    out.Add(object.GetParent() ? 1.0f : 0.0f);
    out.Add(object.IsAnimationEnabled() ? 1.0f : 0.0f);
    out.Add(object.GetAnimationPlayValue());
    out.Add(float(object.GetMaterialCount()));
    out.Add(float(object.GetEntityWord()));
    object.Update();
    out.Add(object.GetWorldMatrix(), 16);
    out.Add(object.GetLocalMatrix(), 16);
    float box[6] = {};
    object.GetLocalBox(box);
    out.Add(box, 6);
    object.GetWorldBox(box);
    out.Add(box, 6);
}

// How a host uses an object before it gives it back: moved, turned, scaled, marked, hung under
// a parent with a child of its own, and drawn.
void UseMoveObject(ZelI::IMoveObject& object, ZelI::IMoveObject& parent,
                   ZelI::IMoveObject& child) {
    const float position[3] = {3.0f, -2.0f, 5.0f}, scale[3] = {2.0f, 3.0f, 4.0f};
    const float turn[4] = {0.0f, 0.70710678f, 0.0f, 0.70710678f};
    const float direction[3] = {1.0f, 0.0f, 0.0f}, red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    object.SetPosition(position);
    object.SetOrientation(turn);
    object.SetScale(scale);
    object.SetDirection(direction);
    object.SetUserValue(77);
    object.SetHighlight(red, true);
    object.AttachTo(&parent);
    object.AddChild(&child);
    object.Update();
}

struct Kind {
    const char* what;
    std::function<ZelI::IMoveObject*(ZelI::IRender&)> make;
    // Reads and uses what the kind adds to IMoveObject.
    std::function<void(ZelI::IMoveObject&, Answers&)> read;
    std::function<void(ZelI::IMoveObject&)> use;
};

ZelI::ILight& AsLight(ZelI::IMoveObject& object) { return static_cast<ZelI::ILight&>(object); }
ZelI::ICamera& AsCamera(ZelI::IMoveObject& object) {
    return static_cast<ZelI::ICamera&>(object);
}

void ReadLight(ZelI::IMoveObject& object, Answers& out) {
    ZelI::ILight& light = AsLight(object);
    float colour[4] = {};
    out.Add(float(light.GetLightType()));
    out.Add(light.GetDiffuse(colour), 4);
    out.Add(light.GetSpecular(colour), 4);
    out.Add(light.GetAmbient(colour), 4);
    out.Add(light.GetRange());
    out.Add(light.GetIntensity());
}

void UseLight(ZelI::IMoveObject& object) {
    ZelI::ILight& light = AsLight(object);
    const float diffuse[4] = {0.9f, 0.1f, 0.2f, 1.0f}, specular[4] = {0.3f, 0.4f, 0.5f, 0.6f};
    const float ambient[4] = {0.7f, 0.7f, 0.1f, 1.0f};
    light.SetDiffuse(diffuse);
    light.SetSpecular(specular);
    light.SetAmbient(ambient);
    light.SetRange(42.0f);
}

void ReadCamera(ZelI::IMoveObject& object, Answers& out) {
    ZelI::ICamera& camera = AsCamera(object);
    out.Add(camera.GetUp(), 3);
    out.Add(camera.GetRight(), 3);
    out.Add(camera.GetViewMatrix(), 16);
    out.Add(camera.GetProjectionMatrix(), 16);
    const float box[6] = {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    out.Add(float(camera.IntersectBox(box)));
}

void UseCamera(ZelI::IMoveObject& object) {
    ZelI::ICamera& camera = AsCamera(object);
    const float eye[3] = {10.0f, 4.0f, -3.0f}, at[3] = {0.0f, 1.0f, 0.0f}, up[3] = {0, 1, 0};
    camera.LookAt(eye, at, up);
    camera.Yaw(0.4f);
    camera.Pitch(-0.2f);
    camera.Roll(0.1f);
    camera.MoveAlongDirection(2.0f);
    camera.Update();
}

ZelI::IBillboard& AsBillboard(ZelI::IMoveObject& object) {
    return static_cast<ZelI::IBillboard&>(object);
}

void ReadBillboard(ZelI::IMoveObject& object, Answers& out) {
    ZelI::IBillboard& board = AsBillboard(object);
    float size[2] = {};
    board.GetSize(size);
    out.Add(size, 2);
    out.Add(float(board.GetKind()));
    out.Add(board.GetBillboardValue());
    out.Add(float(board.GetUserInt()));
    out.Add(board.GetUserFloat());
}

void UseBillboard(ZelI::IMoveObject& object) {
    ZelI::IBillboard& board = AsBillboard(object);
    board.SetSize(4.0f, 0.5f);
    board.SetColor(0x2040FF80u);
    board.SetBillboardValue(3.5f);
    board.SetUserInt(9);
    board.SetUserFloat(-1.5f);
    board.SetModelValue(0.25f);
    board.Update();
}

void Nothing(ZelI::IMoveObject&, Answers&) {}
void NoUse(ZelI::IMoveObject&) {}

const std::vector<Kind>& Kinds() {
    static const std::vector<Kind> kinds = {
        {"camera", [](ZelI::IRender& r) -> ZelI::IMoveObject* { return r.CreateCamera(); },
         ReadCamera, UseCamera},
        {"directional light",
         [](ZelI::IRender& r) -> ZelI::IMoveObject* { return r.CreateLight(0); }, ReadLight,
         UseLight},
        {"point light", [](ZelI::IRender& r) -> ZelI::IMoveObject* { return r.CreateLight(1); },
         ReadLight, UseLight},
        {"spot light", [](ZelI::IRender& r) -> ZelI::IMoveObject* { return r.CreateLight(2); },
         ReadLight, UseLight},
        {"billboard",
         [](ZelI::IRender& r) -> ZelI::IMoveObject* { return r.CreateNamedBillBoard("b", 0); },
         ReadBillboard, UseBillboard},
        {"billboard facing the camera",
         [](ZelI::IRender& r) -> ZelI::IMoveObject* { return r.CreateNamedBillBoard("b", 1); },
         ReadBillboard, UseBillboard},
        {"level",
         [](ZelI::IRender& r) -> ZelI::IMoveObject* { return r.CreateAndLoadLevel(kLevel); },
         Nothing, NoUse},
        {"simplified level",
         [](ZelI::IRender& r) -> ZelI::IMoveObject* { return r.CreateAndLoadSimpLevel(kLevel); },
         Nothing, NoUse},
        {"model", [](ZelI::IRender& r) -> ZelI::IMoveObject* { return r.CreateModel(kCube, 0); },
         Nothing, NoUse},
        {"billboard",
         [](ZelI::IRender& r) -> ZelI::IMoveObject* { return r.CreateNamedBillBoard("board", 0); },
         ReadBillboard, UseBillboard},
        {"sky ball", [](ZelI::IRender& r) -> ZelI::IMoveObject* { return r.CreateSkyBall(kSky); },
         Nothing, NoUse},
    };
    return kinds;
}

// A 2 x 2 image of one opaque colour (red and green given, no blue).
void SaveRedGreenImage(const std::string& file, std::uint8_t r, std::uint8_t g) {
    namespace zf = ZelFixtures;
    zf::RgbaImage image{2, 2, {}};
    for (int i = 0; i < 4; ++i) image.rgba.insert(image.rgba.end(), {r, g, 0, 255});
    const std::vector<std::uint8_t> bytes = zf::WritePng(zf::PngFromRgba(image, true));
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A library "../resources/<name>.xml" of one material of that name, which draws a red texture and
// lays a green one over it by ratio in a second stage (second gives it what more it needs), and
// a cube model in it; answers the model's file.
std::string SaveRatioCube(const std::string& name,
                          const std::function<void(ZelFixtures::LegacyStage&)>& second) {
    namespace zf = ZelFixtures;
    const std::string red = "../resources/textures/" + name + "_red.png";
    const std::string green = "../resources/textures/" + name + "_green.png";
    SaveRedGreenImage(red, 255, 0);
    SaveRedGreenImage(green, 0, 255);
    zf::LegacyShader shader = zf::TexturedLegacyShader(name, red.c_str());
    shader.passes[0].attributes = {{"USE_TEXCOORD", "yes"}};
    shader.passes[0].stages[0].envMode = "TEXENV_TEX_REPLACE";
    zf::LegacyStage blend = shader.passes[0].stages[0];
    blend.textures[0].directory = green;
    blend.envMode = "TEXENV_TEX_BLEND_RATIOALPHA";
    second(blend);
    shader.passes[0].stages.push_back(blend);
    zf::LegacyLibrary library;
    library.shaders.push_back(shader);
    std::ofstream("../resources/" + name + ".xml", std::ios::trunc)
        << zf::WriteLegacyLibrary(library);
    const std::string path = "../resources/models/" + name + ".dm3";
    EXPECT_TRUE(ZelModelGen::WriteGeometryFile(ZelDemo::CubeModel(name, 1.0f)).Save(path));
    return path;
}

class RecycledSceneObjectsHostTest : public OpenWindowTest {
protected:
    RecycledSceneObjectsHostTest() {
        const float eye[3] = {0.0f, 3.0f, -6.0f}, at[3] = {0.0f, 0.0f, 0.0f}, up[3] = {0, 1, 0};
        Render()->LookAt(eye, at, up);
        Render()->SetCameraFov(60.0f, 64.0f / 48.0f, 0.1f, 100.0f);
        Render()->UpdateCameras();
    }
    // Library material "ratio_sky" lays a green texture over a red one by the sky's blend ratio
    // (red at 0, green at 1); a cube model file of it for skies, whose path it answers.
    std::string WriteRatioSky() {
        const std::string path = SaveRatioCube("ratio_sky", [](ZelFixtures::LegacyStage&) {});
        G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
        EXPECT_TRUE(Render()->LoadMaterialLib("../resources/ratio_sky.xml", 0));
        return path;
    }
    Answers Read(const Kind& kind, ZelI::IMoveObject& object) {
        Answers answers;
        ReadMoveObject(object, answers);
        kind.read(object, answers);
        return answers;
    }
    // The window's pixels after a frame of the level alone in each pipe (null: the plain one).
    std::vector<std::uint32_t> LevelFrame(ZelI::ILevel* level,
                                          const std::vector<ZelI::ILight*>& pipes) {
        PipesFrame(pipes, [&] { Render()->PushNodeWithCamera(level); });
        std::vector<std::uint32_t> pixels;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) pixels.push_back(Window()->Pixel(x, y));
        return pixels;
    }
};

// Each kind: the first object's answers, then the same object used the way a host uses it,
// drawn (a light as its pipe's target) and given back; the next one of its kind answers as the
// first did.
TEST_F(RecycledSceneObjectsHostTest, AnObjectTakenAfterAReleaseAnswersAsANewOne) {
    for (const Kind& kind : Kinds()) {
        SCOPED_TRACE(kind.what);
        ZelI::IMoveObject* first = kind.make(*Render());
        ASSERT_NE(first, nullptr);
        const Answers fresh = Read(kind, *first);

        ZelI::IModel* parent = Render()->CreateModel(kCube, 0);
        ZelI::IModel* child = Render()->CreateModel(kCube, 0);
        ASSERT_NE(parent, nullptr);
        ASSERT_NE(child, nullptr);
        UseMoveObject(*first, *parent, *child);
        kind.use(*first);
        auto* light = dynamic_cast<ZelI::ILight*>(first);
        PipeFrame(
            [&] {
                Render()->PushRenderable(parent);
                Render()->PushRenderable(first);
            },
            light);
        first->Release();
        child->Release();
        parent->Release();
        ClearedFrame(0, 0, 0);

        ZelI::IMoveObject* again = kind.make(*Render());
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(Read(kind, *again).Numbers(), fresh.Numbers());
        again->Release();
    }
}

// A level drawn in a plain pipe and in a light's pipe, moved and scaled, then given back: the
// level loaded next from the same file draws the frame the first one drew before the host
// touched it.
TEST_F(RecycledSceneObjectsHostTest, ALevelLoadedAfterAReleaseDrawsAsTheFirstOneDid) {
    const float eye[3] = {0.0f, 6.0f, -0.01f}, at[3] = {0.0f, 0.0f, 0.0f}, up[3] = {0, 0, 1};
    Render()->LookAt(eye, at, up);
    Render()->UpdateCameras();
    ZelI::ILight* light = Render()->CreateLight(1);
    ASSERT_NE(light, nullptr);
    const float above[3] = {0.0f, 2.0f, 0.0f};
    light->SetPosition(above);
    light->SetRange(10.0f);
    light->Update();
    const auto frame = [&](ZelI::ILevel* level) { return LevelFrame(level, {nullptr, light}); };
    ZelI::ILevel* first = Render()->CreateAndLoadLevel(kLevel);
    ASSERT_NE(first, nullptr);
    const std::vector<std::uint32_t> fresh = frame(first);
    ASSERT_NE(std::count(fresh.begin(), fresh.end(), fresh.front()), std::ptrdiff_t(fresh.size()))
        << "the level shows";
    const float moved[3] = {1.5f, 0.0f, -1.0f}, scale[3] = {0.5f, 1.0f, 2.0f};
    first->SetPosition(moved);
    first->SetScale(scale);
    first->Update();
    frame(first);
    first->Release();
    ClearedFrame(0, 0, 0);

    ZelI::ILevel* again = Render()->CreateAndLoadLevel(kLevel);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(frame(again), fresh);
    again->Release();
    light->Release();
}

// A simplified level the host culled with a camera that sees none of it: a simplified level of
// the same file loaded next, while the first stays or after it went, draws the frame the first
// drew before that cull.
TEST_F(RecycledSceneObjectsHostTest, ASimplifiedLevelLoadedAfterAnotherWasCulledAwayDrawsWhole) {
    const float eye[3] = {0.0f, 6.0f, -0.01f}, at[3] = {0.0f, 0.0f, 0.0f}, up[3] = {0, 0, 1};
    Render()->LookAt(eye, at, up);
    Render()->UpdateCameras();
    const auto frame = [&](ZelI::ILevel* level) { return LevelFrame(level, {nullptr}); };
    // A camera far above the level, looking up, away from it.
    ZelI::ICamera* away = Render()->CreateCamera();
    ASSERT_NE(away, nullptr);
    const float high[3] = {0.0f, 500.0f, 0.0f}, sky[3] = {0.0f, 1000.0f, 0.0f};
    away->LookAt(high, sky, up);
    away->Update();
    for (const bool firstStays : {true, false}) {
        SCOPED_TRACE(firstStays ? "the first stays" : "the first went");
        ZelI::ILevel* first = Render()->CreateAndLoadSimpLevel(kLevel);
        ASSERT_NE(first, nullptr);
        const std::vector<std::uint32_t> fresh = frame(first);
        ASSERT_NE(std::count(fresh.begin(), fresh.end(), fresh.front()),
                  std::ptrdiff_t(fresh.size()))
            << "the level shows";
        first->Cull(away);
        if (!firstStays)
            first->Release();
        ZelI::ILevel* next = Render()->CreateAndLoadSimpLevel(kLevel);
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(frame(next), fresh);
        next->Release();
        if (firstStays)
            first->Release();
        ClearedFrame(0, 0, 0);
    }
    away->Release();
}

// A level the host named and gave back: the level taken next carries no name, so it and another
// level the host names as the first was both stay under one parent, as two new levels do.
TEST_F(RecycledSceneObjectsHostTest, ALevelTakenAfterANamedOneKeepsNoName) {
    ZelI::ILevel* first = Render()->CreateAndLoadLevel(kLevel);
    ASSERT_NE(first, nullptr);
    first->SetLevelName("Floor");
    first->Release();

    ZelI::ILevel* again = Render()->CreateAndLoadLevel(kLevel);
    ZelI::ILevel* named = Render()->CreateAndLoadLevel(kLevel);
    ZelI::IModel* parent = Render()->CreateModel(kCube, 0);
    ASSERT_NE(again, nullptr);
    ASSERT_NE(named, nullptr);
    ASSERT_NE(parent, nullptr);
    named->SetLevelName("Floor");
    parent->AddChild(again);
    parent->AddChild(named);
    EXPECT_NE(parent->GetChild(0), nullptr);
    EXPECT_NE(parent->GetChild(1), nullptr) << "both levels stay under the parent";
    EXPECT_EQ(again->GetParent(), parent);
    EXPECT_EQ(named->GetParent(), parent);
    parent->Release();
    named->Release();
    again->Release();
}

// A pipe whose target the host gives back while the pipe is open: the pipe reads nothing of it
// afterwards, and a plain pipe still draws what is pushed into it.
TEST_F(RecycledSceneObjectsHostTest, APipeWhoseTargetWasReleasedDrawsOnWithoutIt) {
    const std::vector<std::pair<const char*, std::function<ZelI::IMoveObject*()>>> targets = {
        {"camera", [this]() -> ZelI::IMoveObject* { return Render()->CreateCamera(); }},
        {"light", [this]() -> ZelI::IMoveObject* { return Render()->CreateLight(1); }},
        {"spot light", [this]() -> ZelI::IMoveObject* { return Render()->CreateLight(2); }},
        {"model", [this]() -> ZelI::IMoveObject* { return Render()->CreateModel(kCube, 0); }},
    };
    ZelI::IModel* cube = Render()->CreateModel(kCube, 0);
    ASSERT_NE(cube, nullptr);
    for (const auto& [what, make] : targets)
        for (const int mode : {0, 2}) {
            SCOPED_TRACE(std::string(what) + " in mode " + std::to_string(mode));
            ZelI::IMoveObject* target = make();
            ASSERT_NE(target, nullptr);
            Render()->FrameBegin();
            Render()->Clear();
            Render()->PushNewPipe(mode, reinterpret_cast<std::intptr_t>(target), 0, 0, 0);
            target->Release();
            const ULONGLONG before = DrawCalls();
            Render()->PushRenderable(cube);
            Render()->ProcessCurrentPipe();
            Render()->RenderPushedPipes();
            if (mode == 0) {
                EXPECT_GT(DrawCalls(), before) << "the plain pipe draws the cube";
            }
            Render()->CleanPushedObjsAndSubModels();
            Render()->RenderTransparentPipeline();
            Render()->ClearTransparentPipeline();
            Render()->FrameEnd();
            Render()->SwapBuffer();
        }
    cube->Release();
}

// The host's own camera made main (after one of its cameras went) pictures the cube as the
// renderer's main camera does from the same place.
TEST_F(RecycledSceneObjectsHostTest, AHostCameraMadeMainDrawsAsTheRenderersOwn) {
    ZelI::IModel* cube = Render()->CreateModel(kCube, 0);
    ASSERT_NE(cube, nullptr);
    const float eye[3] = {2.0f, 3.0f, -4.0f}, at[3] = {0.0f, 0.0f, 0.0f}, up[3] = {0, 1, 0};
    const auto frame = [&] {
        Render()->LookAt(eye, at, up);
        Render()->SetCameraFov(60.0f, 64.0f / 48.0f, 0.1f, 100.0f);
        Render()->UpdateCameras();
        PipeFrame([&] { Render()->PushRenderable(cube); });
        std::vector<std::uint32_t> pixels;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) pixels.push_back(Window()->Pixel(x, y));
        return pixels;
    };
    ZelI::ICamera* own = Render()->GetMainCamera();
    ASSERT_NE(own, nullptr);
    const std::vector<std::uint32_t> renderers = frame();
    ASSERT_NE(std::count(renderers.begin(), renderers.end(), renderers.front()),
              std::ptrdiff_t(renderers.size()))
        << "the cube shows";
    ZelI::ICamera* gone = Render()->CreateCamera();
    ASSERT_NE(gone, nullptr);
    Render()->SetMainCamera(gone);
    frame();
    gone->Release();
    ZelI::ICamera* camera = Render()->CreateCamera();
    ASSERT_NE(camera, nullptr);
    Render()->SetMainCamera(camera);
    EXPECT_EQ(frame(), renderers);
    Render()->SetMainCamera(own);
    camera->Release();
    cube->Release();
}

// A decal projected onto a cube, read and drawn, then used the way a host uses a scene object
// (moved, turned, scaled, marked, hung under a parent with a child, given another material,
// tinted) and given back: the decal projected next with the same values answers and draws as the
// first one did before the host touched it.
TEST_F(RecycledSceneObjectsHostTest, ADecalProjectedAfterAReleaseAnswersAndDrawsAsTheFirstOne) {
    const float eye[3] = {0.0f, 0.0f, 6.0f}, at[3] = {0.0f, 0.0f, 0.0f}, up[3] = {0, 1, 0};
    Render()->LookAt(eye, at, up);
    Render()->UpdateCameras();
    ZelI::IModel* cube = Render()->CreateModel(kCube, 0);
    ZelI::ILight* lamp = Render()->CreateLight(1);
    ASSERT_NE(cube, nullptr);
    ASSERT_NE(lamp, nullptr);
    const float above[3] = {0.5f, 0.5f, 3.0f}, white[4] = {1, 1, 1, 1};
    lamp->SetPosition(above);
    lamp->SetDiffuse(white);
    lamp->SetRange(30.0f);
    lamp->Update();
    ZelFixtures::MaterialPass pass;
    pass.colours = {{"Diffuse", "0.9 0.2 0.2"}};
    ZelFixtures::LibMaterial other;
    other.name = "other_decal";
    other.passes = {pass};
    const std::string library = "../resources/other_decal.xml";
    std::ofstream(library, std::ios::binary) << ZelFixtures::WriteMaterialLibrary({other});
    G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
    ASSERT_TRUE(Render()->LoadMaterialLib(library.c_str(), 0));
    ZelI::IMaterial* material = Render()->FindMaterial("other_decal");
    ASSERT_NE(material, nullptr);
    material->Pin();

    OneReceiver receivers;
    receivers.main = cube;
    const auto project = [&]() -> ZelI::IDecal* {
        const float direction[3] = {0, 0, -1}, decalUp[3] = {0, 1, 0}, centre[3] = {0.2f, 0, 0};
        const float extents[3] = {0.6f, 5.0f, 0.5f}, uvFrom[2] = {0, 0}, uvTo[2] = {1, 1};
        auto word = [](const void* p) { return reinterpret_cast<std::intptr_t>(p); };
        return Render()->CreateDecalEx(word(static_cast<ZelI::IDecalSource*>(&receivers)),
                                       word(direction), word(decalUp), word(centre),
                                       word(extents), 0, word(uvFrom), word(uvTo));
    };
    const auto read = [](ZelI::IDecal& decal) {
        Answers answers;
        answers.Add(decal.IsReady() ? 1.0f : 0.0f);
        answers.Add(decal.GetResource() ? 1.0f : 0.0f);
        for (const float* corner : {decal.GetCorner0(), decal.GetCorner1(), decal.GetCorner2(),
                                    decal.GetCorner3()})
            answers.Add(corner, 3);
        ReadMoveObject(decal, answers);
        return answers.Numbers();
    };
    // The decal alone in a plain pipe, then in the lamp's pipe.
    const auto pictures = [&](ZelI::IDecal* decal) {
        std::vector<std::uint32_t> pixels;
        for (ZelI::ILight* pipe : {static_cast<ZelI::ILight*>(nullptr), lamp}) {
            PipeFrame([&] { Render()->PushToPipe(decal); }, pipe);
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x) pixels.push_back(Window()->Pixel(x, y));
        }
        return pixels;
    };

    ZelI::IDecal* first = project();
    ASSERT_NE(first, nullptr) << Log();
    const std::vector<float> fresh = read(*first);
    const std::vector<std::uint32_t> freshPictures = pictures(first);
    ASSERT_NE(std::count(freshPictures.begin(), freshPictures.end(), freshPictures.front()),
              std::ptrdiff_t(freshPictures.size()))
        << "the decal shows";

    ZelI::IModel* parent = Render()->CreateModel(kCube, 0);
    ZelI::IModel* child = Render()->CreateModel(kCube, 0);
    ASSERT_NE(parent, nullptr);
    ASSERT_NE(child, nullptr);
    UseMoveObject(*first, *parent, *child);
    first->SetMaterial(material);
    first->SetShiftColor(0.1f, 0.9f, 0.1f, 1.0f, 0.5f);
    first->Update();
    pictures(first);
    first->Release();
    child->Release();
    parent->Release();
    ClearedFrame(0, 0, 0);

    ZelI::IDecal* again = project();
    ASSERT_NE(again, nullptr) << Log();
    EXPECT_EQ(read(*again), fresh);
    EXPECT_EQ(pictures(again), freshPictures);
    again->Release();
    material->Unpin();
    lamp->Release();
    cube->Release();
}

// A light used every way a host uses one (moved, turned, scaled, tinted, hung under a parent with
// a child, its colours and range changed, drawn as its pipe's light over a cube and the level),
// then given back: the light made next and placed as the first was draws the same frame.
TEST_F(RecycledSceneObjectsHostTest, ALightMadeAfterAReleaseLightsAsTheFirstOneDid) {
    const float eye[3] = {0.0f, 6.0f, -0.01f}, at[3] = {0.0f, 0.0f, 0.0f}, up[3] = {0, 0, 1};
    Render()->LookAt(eye, at, up);
    Render()->UpdateCameras();
    ZelI::IModel* cube = Render()->CreateModel(kCube, 0);
    ZelI::ILevel* level = Render()->CreateAndLoadLevel(kLevel);
    ASSERT_NE(cube, nullptr);
    ASSERT_NE(level, nullptr);
    const auto frame = [&](ZelI::ILight* light) {
        PipesFrame({nullptr, light}, [&] {
            Render()->PushToPipe(level);
            Render()->PushToPipe(cube);
        });
        const std::vector<DWORD>& pixels = Window()->Frame();
        return std::vector<DWORD>(pixels.begin(), pixels.end());
    };
    for (const int kind : {1, 2, 0}) {
        SCOPED_TRACE(kind);
        const auto place = [&](ZelI::ILight* light) {
            const float above[3] = {0.5f, 2.0f, 0.0f};
            light->SetPosition(above);
            light->SetRange(6.0f);
            light->Update();
        };
        ZelI::ILight* first = Render()->CreateLight(kind);
        ASSERT_NE(first, nullptr);
        place(first);
        const std::vector<DWORD> fresh = frame(first);
        PipeFrame([&] {
            Render()->PushToPipe(level);
            Render()->PushToPipe(cube);
        });
        ASSERT_NE(Window()->Frame(), fresh) << "the light shows";
        first->Release();
        ClearedFrame(0, 0, 0);

        ZelI::ILight* used = Render()->CreateLight(kind);
        ZelI::IModel* parent = Render()->CreateModel(kCube, 0);
        ZelI::IModel* child = Render()->CreateModel(kCube, 0);
        ASSERT_TRUE(used && parent && child);
        place(used);
        UseMoveObject(*used, *parent, *child);
        UseLight(*used);
        frame(used);
        used->Release();
        child->Release();
        parent->Release();
        ClearedFrame(0, 0, 0);

        ZelI::ILight* again = Render()->CreateLight(kind);
        ASSERT_NE(again, nullptr);
        place(again);
        EXPECT_EQ(frame(again), fresh);
        again->Release();
        ClearedFrame(0, 0, 0);
    }
    level->Release();
    cube->Release();
}

// A host that never gives its boxes back, with its factory deleted or kept past the renderer:
// the boxes stay the host's after DeleteRenderer (it may still give them back), and the library
// deletes those it never gave back when it unloads (the leak check of the test build sees them
// at the end of the process).
TEST_F(RecycledSceneObjectsHostTest, BoxesTheHostNeverGivesBackOutliveTheRendererOnly) {
    const std::size_t before = Zel::WidgetAABBImpl::LiveCount();
    const float low[3] = {-1.0f, -1.0f, -1.0f}, high[3] = {1.0f, 1.0f, 1.0f};
    ZelI::IProxyFactory* deleted = CreateIProxyFactory();
    ZelI::IProxyFactory* kept = CreateIProxyFactory();
    ASSERT_NE(deleted, nullptr);
    ASSERT_NE(kept, nullptr);
    ZelI::IWidgetAABB* listed = deleted->CreateWidgetAABB(low, high);
    ZelI::IWidgetAABB* alone = kept->CreateWidgetAABB(low, high);
    ZelI::IWidgetAABB* returned = kept->CreateWidgetAABB(low, high);
    deleted->GetWidgetRender()->AddWidget(listed);
    kept->GetWidgetRender()->AddWidget(returned);
    EXPECT_EQ(Zel::WidgetAABBImpl::LiveCount(), before + 3);
    delete deleted;
    DeleteRenderer();
    // Still the host's: it reads them and gives one back.
    float corners[6] = {};
    returned->GetMinMax(corners, corners + 3);
    EXPECT_EQ(corners[3], 1.0f);
    returned->Release();
    delete kept;
    EXPECT_EQ(Zel::WidgetAABBImpl::LiveCount(), before + 2);
    (void)alone;
}

// A library material whose pass texture the host replaced or took away, drawn on a cube, then
// let go and collected: the material the library gives when loaded again draws the cube as the
// first one did before the change.
TEST_F(RecycledSceneObjectsHostTest, AMaterialLoadedAfterItsTextureWasChangedDrawsAsTheFirstDid) {
    const float eye[3] = {0.0f, 0.0f, 6.0f}, at[3] = {0.0f, 0.0f, 0.0f}, up[3] = {0, 1, 0};
    Render()->LookAt(eye, at, up);
    Render()->UpdateCameras();
    G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
    const std::string library = "../resources/recycled_textured.xml";
    std::ofstream(library, std::ios::binary) << ZelFixtures::WriteMaterialLibrary(
        {ZelFixtures::TexturedMaterial("recycled_checks", "../resources/textures/checker.png",
                                       false),
         ZelFixtures::TexturedMaterial("recycled_glass", "../resources/textures/glass.png",
                                       true)});
    const auto picture = [&](ZelI::IMaterial* material) {
        ZelI::IModel* cube = Render()->CreateModel(kCube, 0);
        EXPECT_NE(cube, nullptr);
        if (!cube)
            return std::vector<DWORD>{};
        cube->SetMaterial(material);
        PipeFrame([&] { Render()->PushToPipe(cube); });
        cube->Release();
        const std::vector<DWORD>& pixels = Window()->Frame();
        return std::vector<DWORD>(pixels.begin(), pixels.end());
    };
    const struct {
        const char* what;
        std::function<void(ZelI::IMaterial& material, ZelI::IMaterial& other)> change;
    } changes[] = {
        {"another material's texture",
         [](ZelI::IMaterial& material, ZelI::IMaterial& other) {
             material.SetPassTexture(0, 0, other.GetPassTexture(0, 0));
         }},
        {"no texture",
         [](ZelI::IMaterial& material, ZelI::IMaterial&) {
             material.SetPassTexture(0, 0, nullptr);
         }},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        ASSERT_TRUE(Render()->LoadMaterialLib(library.c_str(), 0));
        ZelI::IMaterial* first = Render()->FindMaterial("recycled_checks");
        ZelI::IMaterial* other = Render()->FindMaterial("recycled_glass");
        ASSERT_TRUE(first && other);
        first->Pin();
        other->Pin();
        const std::vector<DWORD> fresh = picture(first);
        change.change(*first, *other);
        ASSERT_NE(picture(first), fresh) << "the change shows";
        first->Unpin();
        other->Unpin();
        ClearedFrame(0, 0, 0);
        Render()->CollectResources();
        ASSERT_TRUE(Render()->LoadMaterialLib(library.c_str(), 0));
        ZelI::IMaterial* again = Render()->FindMaterial("recycled_checks");
        ASSERT_NE(again, nullptr);
        again->Pin();
        EXPECT_EQ(picture(again), fresh);
        again->Unpin();
        Render()->CollectResources();
    }
}

// A sky that blends its second texture over its first by the ratio the host gives, drawn, then
// given back: the sky made next from the same file draws as the first did before the host gave
// it a ratio, alone or beside another sky of the file that keeps its material in use; a copy
// draws with its source's ratio, the other sky with its own.
TEST_F(RecycledSceneObjectsHostTest, ASkyMadeAfterAReleaseBlendsAsTheFirstOneDid) {
    const std::string path = WriteRatioSky();
    if (HasFailure())
        return;
    const auto centre = [&](ZelI::IMoveObject* sky) {
        PipeFrame([&] { Render()->PushToPipe(sky); });
        return Window()->Pixel(32, 24) & 0xFFFFFFu;
    };
    for (const bool besideAnother : {false, true}) {
        SCOPED_TRACE(besideAnother ? "beside another sky" : "alone");
        ZelI::ISkyBall* other = besideAnother ? Render()->CreateSkyBall(path.c_str()) : nullptr;
        ZelI::ISkyBall* first = Render()->CreateSkyBall(path.c_str());
        ASSERT_NE(first, nullptr);
        const std::uint32_t fresh = centre(first);
        first->SetSkyParameter(1.0f);
        const std::uint32_t blended = centre(first);
        ASSERT_NE(blended, fresh) << "the ratio shows";
        if (other) {
            EXPECT_EQ(centre(other), fresh) << "the ratio is the sky's own";
        }
        // A copy draws as its source does.
        ZelI::IModel* copy = first->Clone();
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(centre(copy), blended);
        copy->Release();
        first->Release();
        ClearedFrame(0, 0, 0);
        ZelI::ISkyBall* again = Render()->CreateSkyBall(path.c_str());
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(centre(again), fresh) << std::hex << fresh << " " << blended;
        again->Release();
        if (other)
            other->Release();
    }
}

// The blend ratio a host gives a sky is the sky's own: another kind of object drawn with the
// sky's material (a host primitive, a billboard), in the frame after the sky's, draws as it does
// with no sky about, and the sky keeps its ratio after it.
TEST_F(RecycledSceneObjectsHostTest, OtherObjectsOfASkysMaterialDrawWithoutTheSkysRatio) {
    const std::string path = WriteRatioSky();
    if (HasFailure())
        return;
    ZelI::IMaterial* material = Render()->FindMaterial("ratio_sky");
    ASSERT_NE(material, nullptr);
    const auto primitive = [&] {
        static constexpr float kPositions[12] = {-2, -2, 0, 2, -2, 0, 2, 2, 0, -2, 2, 0};
        static constexpr std::uint16_t kIndices[12] = {0, 2, 1, 0, 3, 2, 0, 1, 2, 0, 2, 3};
        Render()->FrameBegin();
        Render()->Clear();
        Render()->DrawUserPrimitive(3, reinterpret_cast<std::intptr_t>(kPositions), 4, 12,
                                    reinterpret_cast<std::intptr_t>(kIndices), 12,
                                    reinterpret_cast<std::intptr_t>(material));
        Render()->FrameEnd();
        Render()->SwapBuffer();
        return Window()->Pixel(32, 24) & 0xFFFFFFu;
    };
    const auto pushed = [&](ZelI::IMoveObject* object) {
        PipeFrame([&] { Render()->PushToPipe(object); });
        return Window()->Pixel(32, 24) & 0xFFFFFFu;
    };
    ZelI::IBillboard* board = Render()->CreateNamedBillBoard("ratio_board", 1);
    ASSERT_NE(board, nullptr);
    board->SetMaterial(material);
    board->SetSize(3.0f, 3.0f);
    board->UpdateFrame(0.0f);
    const std::pair<const char*, std::function<std::uint32_t()>> others[] = {
        {"a host primitive", primitive},
        {"a billboard", [&] { return pushed(board); }},
    };
    for (const auto& [what, draw] : others) {
        SCOPED_TRACE(what);
        const std::uint32_t alone = draw();
        ASSERT_NE(alone, 0u) << "it shows";
        ZelI::ISkyBall* sky = Render()->CreateSkyBall(path.c_str());
        ASSERT_NE(sky, nullptr);
        sky->SetSkyParameter(1.0f);
        const std::uint32_t blended = pushed(sky);
        EXPECT_EQ(draw(), alone) << std::hex << alone << " " << blended;
        EXPECT_EQ(pushed(sky), blended);
        sky->Release();
    }
    board->Release();
}

// A model whose texture cross-fades from a red frame to a green one over half a second shows
// the two mixed in the frames between the switches, alone or beside a sky the host gave a blend
// ratio. Under the fixed-step clock, so that the scene time of each frame is known.
TEST_F(RecycledSceneObjectsHostTest, AModelsCrossFadingTextureMixesItsFrames) {
    if (GetFixedClockStepMs() == 0)
        GTEST_SKIP() << "runs with ZEL_FIXED_STEP_MS set";
    namespace zf = ZelFixtures;
    const std::string skyPath = WriteRatioSky();
    if (HasFailure())
        return;
    zf::LegacyShader shader =
        zf::TexturedLegacyShader("fading_frames", "../resources/textures/ratio_red.png");
    shader.passes[0].attributes = {{"USE_TEXCOORD", "yes"}};
    zf::LegacyStage& frames = shader.passes[0].stages[0];
    frames.textureType = "TEXTURE_BLEND_ANIMATION";
    frames.envMode = "TEXENV_TEX_RATIOALPHA_REPLACE";
    frames.textures = {{"../resources/textures/ratio_red.png", std::nullopt, "0.5"},
                       {"../resources/textures/ratio_green.png", std::nullopt, "0.5"}};
    zf::LegacyLibrary library;
    library.shaders.push_back(shader);
    std::ofstream("../resources/fading_frames.xml", std::ios::trunc)
        << zf::WriteLegacyLibrary(library);
    ASSERT_TRUE(Render()->LoadMaterialLib("../resources/fading_frames.xml", 0));
    const char* path = "../resources/models/fading_frames.dm3";
    ASSERT_TRUE(
        ZelModelGen::WriteGeometryFile(ZelDemo::CubeModel("fading_frames", 1.0f)).Save(path));
    ZelI::IModel* cube = Render()->CreateModel(path, 0);
    ASSERT_NE(cube, nullptr);
    for (const bool besideSky : {false, true}) {
        SCOPED_TRACE(besideSky ? "beside a sky" : "alone");
        ZelI::ISkyBall* sky = besideSky ? Render()->CreateSkyBall(skyPath.c_str()) : nullptr;
        if (sky)
            sky->SetSkyParameter(1.0f);
        // A switch shows one frame alone; most frames of a 16 ms step fall between switches.
        int mixed = 0;
        for (int frame = 0; frame < 8; ++frame) {
            PipeFrame([&] {
                if (sky)
                    Render()->PushToPipe(sky);
                Render()->PushToPipe(cube);
            });
            const std::uint32_t pixel = Window()->Pixel(32, 24);
            mixed += (pixel & 0xFF0000u) != 0 && (pixel & 0x00FF00u) != 0 ? 1 : 0;
        }
        EXPECT_GT(mixed, 0);
        if (sky)
            sky->Release();
    }
    cube->Release();
}
// A stage that blends an animated texture's frames by the ratio its frames give, a single frame
// laying itself wholly over the stage before: a model or a sky drawn with it shows that frame, with
// no ratio of the host's set on it.
TEST_F(RecycledSceneObjectsHostTest, AnAnimatedBlendStageBlendsByItsFramesRatio) {
    const std::string file = SaveRatioCube("frames_blend", [](ZelFixtures::LegacyStage& stage) {
        stage.textureType = "TEXTURE_BLEND_ANIMATION";
        stage.textures[0].gradientTime = "1";
    });
    const char* path = file.c_str();
    G()->GetConfigManager()->SetValue(59, 1);  // material libraries switched on
    ASSERT_TRUE(Render()->LoadMaterialLib("../resources/frames_blend.xml", 0));
    const struct {
        const char* what;
        std::function<ZelI::IModel*()> make;
    } rows[] = {
        {"a model", [&] { return Render()->CreateModel(path, 0); }},
        {"a sky", [&] { return static_cast<ZelI::IModel*>(Render()->CreateSkyBall(path)); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ZelI::IModel* model = row.make();
        ASSERT_NE(model, nullptr);
        model->Update();
        PipeFrame([&] { Render()->PushToPipe(model); });
        // The green frame (as the stage's colour modulates it) over the red, none of it left.
        const std::uint32_t centre = Window()->Pixel(32, 24);
        EXPECT_EQ(centre & 0xFF0000u, 0u) << std::hex << centre;
        EXPECT_NE(centre & 0x00FF00u, 0u) << std::hex << centre;
        model->Release();
    }
}

}  // namespace
}  // namespace ZelTest
