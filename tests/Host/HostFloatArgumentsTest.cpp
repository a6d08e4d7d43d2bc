// Floats a host passes that no integer holds (NaN, infinities, 1e30) through every public
// operation that takes a float, on objects drawn in a frame afterwards: a conversion to an
// integer must clamp or refuse them, never be undefined (the sanitizer build stops on one).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Interface/IActor.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/IAuxRender.h"
#include "Interface/IBillboard.h"
#include "Interface/IGlobalConfig.h"
#include "Interface/ILevel.h"
#include "Interface/ILight.h"
#include "Interface/IModel.h"
#include "Interface/IProxyFactory.h"
#include "Interface/ISkeletonModel.h"
#include "Interface/ISkyBall.h"
#include "Interface/IZelTextBox.h"
#include "Interface/ZelEngine.h"
#include "demo/DemoDataTree.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

// Objects made by the test go in kept_ and are released when the fixture is destroyed, after the
// test body ends; drawn_ lists what Draw pushes into its one pipe each frame.
class HostFloatArgumentsTest : public OpenWindowTest {
protected:
    ~HostFloatArgumentsTest() override {
        for (ZelI::IObject* object : kept_) object->Release();
    }
    // A null result is not stored, so the destructor never releases null. The pointer is returned
    // unchanged, so making and keeping an object fit in one expression.
    template <class T>
    T* Keep(T* object) {
        if (object)
            kept_.push_back(object);
        return object;
    }
    // One frame through a pipe with the objects, as a host draws it.
    void Draw() {
        // Every frame runs the full sequence, including the transparent pass, so any value stored
        // by the float calls is read while drawing before the next case starts.
        Render()->FrameBegin();
        Render()->Clear();
        Render()->PushNewPipe(0, 0, 0, 0, 0);
        for (ZelI::IMoveObject* object : drawn_) Render()->PushToPipe(object);
        Render()->ProcessCurrentPipe();
        Render()->RenderPushedPipes();
        Render()->RenderTransparentPipeline();
        Render()->ClearTransparentPipeline();
        Render()->CleanPushedObjsAndSubModels();
        Render()->FrameEnd();
        Render()->SwapBuffer();
    }

    std::vector<ZelI::IObject*> kept_;
    std::vector<ZelI::IMoveObject*> drawn_;
};

// Each value goes through the setters first and is then drawn in one frame, so a conversion can
// fail either when the value is set or when it is drawn.
TEST_F(HostFloatArgumentsTest, FloatsNoIntegerHoldsAreClampedOrRefused) {
    const std::string cube = ZelDemo::HostModelName(ZelDemo::DemoNames().models[0]);
    ZelI::IModel* model = Keep(Render()->CreateModel(cube.c_str(), 0));
    auto* skinned = static_cast<ZelI::ISkeletonModel*>(
        Keep(Render()->CreateModel("../resources/skinned/skinned.chr", 0)));
    // The action library is opened before the actor is made and its "walk" animation played.
    ASSERT_TRUE(Render()->OpenActionLib("actions.xml"));
    ZelI::IActor* actor = Keep(Render()->CreateActor("../resources/actor/actor.act", 0, 0));
    ZelI::ILight* light = Keep(Render()->CreateLight(1));
    ZelI::IBillboard* board = Keep(Render()->CreateNamedBillBoard("floats", 0));
    ZelI::ISkyBall* sky =
        Keep(Render()->CreateSkyBall(ZelDemo::HostModelName(ZelDemo::DemoNames().sky).c_str()));
    Render()->FrameBegin();
    ZelI::ILevel* level = Keep(Render()->CreateAndLoadLevel("../resources/level/grid.xml"));
    Render()->FrameEnd();
    // Keep has already recorded each non-null object, so if this assertion stops the test, the
    // destructor still releases whatever was made.
    ASSERT_TRUE(model && skinned && actor && light && board && sky && level);
    actor->SetBodyPart(0, "../resources/actor/part0.bp3");
    skinned->PlayAnimation("walk");
    actor->PlayAnimation("walk");
    // The light is kept but not pushed; only its SetRange call reaches it.
    drawn_ = {model, skinned, actor, board, sky, level};
    // The factory is deleted at the end of the test; the text box it makes is released by hand at
    // the end.
    std::unique_ptr<ZelI::IProxyFactory> factory(CreateIProxyFactory());
    ASSERT_NE(factory, nullptr);
    ZelI::IAuxRender* aux = factory->GetAuxRender();
    ZelI::IZelTextBox* text = factory->CreateTextBox(2, 2, 0, 0);

    // The values 1e30 and -1e30 are finite, but they lie far beyond the largest 64-bit integer
    // (about 9.2e18), so only a clamp or a refusal handles them.
    const float kValues[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f};
    for (float v : kValues) {
        SCOPED_TRACE(v);
        const float point[3] = {0, 0, 0}, normal[3] = {0, 0, 1}, colour[4] = {1, 1, 1, 1};
        const float axis[3] = {0, 1, 0};
        // The root interface.
        Render()->RotateCamera(v, v, v);
        Render()->SetCameraFov(v, v, v, v);
        Render()->SetCameraFarPlane(v);
        Render()->SetFog(1, colour, v, v, v);
        Render()->SetViewIdentityAt(v, v, v);
        Render()->SetViewTransform(v, axis);
        float origin[3], direction[3];
        Render()->ScreenToWorldRay(v, v, origin, direction);
        Render()->SetActorMoveScale(v);
        Render()->RenderMotionBlur(v);
        // For each of the first 86 indices, the float and the word are read, then v is set, then
        // both are restored, float first and word last. The setter still sees v, but later cases
        // start from the config as it was.
        if (ZelI::IGlobalConfig* config = Render()->GetGlobalConfig())
            for (std::uint32_t index = 0; index < 86; ++index) {
                const float kept = config->GetFloatValue(index);
                const std::int32_t word = config->GetValue(index);
                config->SetFloatValue(index, v);
                config->SetFloatValue(index, kept);
                config->SetValue(index, word);
            }
        // Objects.
        for (ZelI::IModel* m : {model, static_cast<ZelI::IModel*>(skinned),
                                static_cast<ZelI::IModel*>(actor), static_cast<ZelI::IModel*>(sky)}) {
            m->EnableAnimation(true, v);
            m->EnableSecondAnimation(true, v);
            m->SetNodeValue(v);
            m->SetModelValue(v);
            m->SetModelParameter(v);
            m->SetModelParameters(v, v);
            m->SetShiftColor(v, v, v, v, v);
            m->UpdateFrame(v);
        }
        for (ZelI::ISkeletonModel* s : {skinned, static_cast<ZelI::ISkeletonModel*>(actor)}) {
            s->PlayAnimationEx("walk", v, 0, 0);
            s->SetMainTime(v);
            s->SetBlendLength(v);
            s->DrawBoneAxes("Bip01", colour, v);
            // Only channels the model returns are used; a null channel is skipped.
            for (std::uint32_t n = 0; n < 5; ++n)
                if (ZelI::IAnimationChannel* channel = s->GetChannel(n)) {
                    channel->SetBlendActions(0, "walk", v);
                    channel->SetLayerWeight(v);
                    channel->SetBlendInTime(v);
                    channel->SetCrossFadeTime(v);
                    channel->SetPlayTime(v);
                }
        }
        actor->SetActorValue(v);
        actor->SetLod(v);
        actor->SetPinchValue(0, v);
        light->SetRange(v);
        board->SetBillboardValue(v);
        board->SetSize(v, v);
        board->SetUserFloat(v);
        board->SetModelValue(v);
        sky->SetSkyParameter(v);
        level->SetScenePoint(v, v, v);
        level->SetCullParameter(v);
        if (ZelI::ICamera* camera = Render()->GetMainCamera()) {
            camera->Roll(v);
            camera->Yaw(v);
            camera->Pitch(v);
            camera->Rotate(axis, v);
            camera->MoveAlongUp(v);
            camera->MoveAlongRight(v);
            camera->MoveAlongDirection(v);
        }
        if (text)
            text->SetColor(v, v, v, v);
        if (aux) {
            aux->DrawWireCircle(point, v, normal, colour);
            aux->DrawSolidCircle(point, v, normal, colour);
            aux->DrawGrid(point, colour, v, 4);
            aux->DrawWireCone(point, axis, v, v, colour);
            aux->DrawSolidCone(point, axis, v, v, colour);
            aux->DrawWireCylinder(point, v, v, colour);
            aux->DrawSolidCylinder(point, v, v, colour);
            aux->DrawWireSphere(point, v, colour);
            aux->DrawSolidSphere(point, v, colour);
        }
        // This frame draws with every stored v.
        Draw();
        if (aux)
            aux->Flush();
        // Back to sane values, so that the next case starts from a drawable scene.
        const float eye[3] = {0, 2, -6}, at[3] = {0, 0, 0}, up[3] = {0, 1, 0};
        // Only the camera and the fog are reset here. The object setters are not undone, because
        // each case overwrites them with its own value.
        Render()->SetCameraFov(60.0f, 4.0f / 3.0f, 0.1f, 100.0f);
        Render()->LookAt(eye, at, up);
        Render()->DisableFog();
    }
    // The text box is released before the last frame. That frame then draws the objects holding
    // -1e30, the last case's value, under the reset camera.
    if (text)
        text->Release();
    Draw();
}

}  // namespace
}  // namespace ZelTest
