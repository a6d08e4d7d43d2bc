// ASE models as a host makes them through the render object: files of other exporters' habits,
// files cut short, and nodes whose parents name each other.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Interface/IModel.h"
#include "modelgen/AseFile.h"
#include "modelgen/DescriptionFiles.h"
#include "modelgen/Recipes.h"
#include "tests/Host/HostWindowFixture.h"

namespace ZelTest {
namespace {

namespace mg = ZelModelGen;

// A square of two triangles across the middle of the view, facing the camera, in the tree's
// unlit material.
mg::AseObjectDesc Square(const std::string& name, bool faceNumberColon) {
    mg::AseObjectDesc object;
    object.name = name;
    object.materialRef = 0;
    mg::AseMeshDesc mesh;
    mesh.vertices = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    mesh.faces = {{0, 2, 1, 1, 0}, {0, 3, 2, 1, 0}};
    mesh.faceNumberColon = faceNumberColon;
    object.mesh = mesh;
    return object;
}

class AseModelHostTest : public OpenWindowTest {
protected:
    // Writes ../ase/<name>.ase beside the tree's folders and the description naming it, and
    // makes the model of that.
    ZelI::IModel* Load(const std::string& name, const mg::AseSceneDesc& scene,
                       const mg::FaultPlan& faults = mg::FaultPlan()) {
        std::filesystem::create_directories("../ase");
        const std::string path = "../ase/" + name;
        mg::AseSceneDesc withMaterial = scene;
        mg::AseMaterialDesc material;
        material.name = ZelDemo::DemoNames().skyMaterial;
        withMaterial.materials = {material};
        EXPECT_TRUE(mg::WriteAseFile(withMaterial, mg::TextOptions(), faults).Save(path + ".ase"));
        mg::DmlDesc dml;
        dml.meshFile = name + ".ase";
        dml.materialFiles = {ZelDemo::DemoNames().litLibrary};
        EXPECT_TRUE(mg::WriteDmlFile(dml).Save(path + ".dml"));
        return Render()->CreateModel((path + ".dml").c_str(), 0);
    }
    // Pixels of one frame of the model alone that differ from the clear colour.
    int DrawnPixels(ZelI::IModel* model) {
        const float eye[3] = {0.0f, 0.0f, 4.0f}, at[3] = {0, 0, 0}, up[3] = {0, 1, 0};
        Render()->LookAt(eye, at, up);
        Render()->SetCameraFov(60.0f, 64.0f / 48.0f, 0.5f, 50.0f);
        const float black[4] = {0, 0, 0, 1};
        Render()->SetClearColor(black);
        Render()->FrameBegin();
        Render()->Clear();
        Render()->PushNewPipe(0, 0, 0, 0, 0);
        Render()->PushToPipe(model);
        Render()->ProcessCurrentPipe();
        Render()->RenderPushedPipes();
        Render()->CleanPushedObjsAndSubModels();
        Render()->FrameEnd();
        Render()->SwapBuffer();
        int drawn = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) drawn += Window()->Pixel(x, y) != 0xFF000000u;
        return drawn;
    }
};

// The face lines of a widely used converter carry no colon after the face number; the model
// draws as the one with colons does.
TEST_F(AseModelHostTest, FaceLinesWithOrWithoutAColonAfterTheNumberDrawTheSame) {
    std::vector<int> drawn;
    for (bool colon : {true, false}) {
        SCOPED_TRACE(colon ? "with colons" : "without colons");
        mg::AseSceneDesc scene;
        scene.objects = {Square("Square", colon)};
        ZelI::IModel* model = Load(colon ? "colon" : "bare", scene);
        ASSERT_NE(model, nullptr);
        drawn.push_back(DrawnPixels(model));
        model->Release();
    }
    EXPECT_GT(drawn[0], 64 * 48 / 8);
    EXPECT_EQ(drawn[1], drawn[0]);
}

// A file that ends inside a block (a cut download) says so once, naming the file, the block and
// the last line read.
TEST_F(AseModelHostTest, AFileEndingInsideABlockIsLoggedOnce) {
    mg::AseSceneDesc scene;
    scene.objects = {Square("First", true), Square("Second", true)};
    mg::FaultPlan cut;
    cut.TruncateAtSection("object1/mesh/faces", 40);
    ZelI::IModel* model = Load("cut", scene, cut);
    if (model)
        model->Release();
    const std::string log = Log();
    const std::string warning = "cut.ase ends inside its *MESH_FACE_LIST block";
    const std::size_t at = log.find(warning);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(warning, at + 1), std::string::npos);
    EXPECT_EQ(log.find("ends inside its", at + warning.size()), std::string::npos);

    // A whole file says nothing of the kind.
    ZelI::IModel* whole = Load("whole", scene);
    ASSERT_NE(whole, nullptr);
    whole->Release();
    EXPECT_EQ(Log().find("whole.ase ends inside"), std::string::npos);
}

// Nodes whose parents name each other in a ring hang from the model, as a node without a parent
// does, and the model says which.
TEST_F(AseModelHostTest, NodesWhoseParentsNameEachOtherHangFromTheModel) {
    mg::AseSceneDesc scene;
    scene.objects = {Square("A", true), Square("B", true), Square("C", true), Square("D", true)};
    scene.objects[0].parent = "B";
    scene.objects[1].parent = "A";
    scene.objects[3].parent = "A";  // below the ring: it stays below A
    ZelI::IModel* model = Load("ring", scene);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetChildEntityCount(), 3u);
    EXPECT_NE(Log().find("ring.ase: the parents of 2 objects (the first \"A\") name each other "
                         "in a ring"),
              std::string::npos);
    EXPECT_GT(DrawnPixels(model), 64 * 48 / 8);
    model->Release();
}

// Node animation whose keys start after the scene's first frame: before the first key the object
// stands where its node puts it, and between keys it moves from one key to the next, as it does
// when the keys start at the first frame.
TEST_F(AseModelHostTest, NodeAnimationKeysThatStartLatePlayFromTheNodeThroughEveryKey) {
    mg::AseSceneDesc scene;
    scene.scene = mg::AseSceneInfo();
    scene.scene->lastFrame = 3;
    mg::AseObjectDesc mover = Square("Mover", true);
    mover.node.translation = {1, 0, 0};
    mg::AseAnimationDesc animation;
    animation.positionController = mg::AseController::Linear;
    animation.positions = {{160, {2, 0, 0}}, {480, {6, 0, 0}}};  // frames 1 and 3
    mover.animation = animation;
    scene.objects = {mover};
    ZelI::IModel* model = Load("late", scene);
    ASSERT_NE(model, nullptr);
    model->EnableAnimation(true, 0.0f);
    struct Row {
        float step;  // seconds since the previous row
        float x;     // where the square's node is
    };
    const Row rows[] = {{0.0f, 1.0f}, {0.5f / 30.0f, 1.5f}, {1.0f / 30.0f, 3.0f},
                        {1.0f / 30.0f, 5.0f}};
    float time = 0.0f;
    for (const Row& row : rows) {
        time += row.step;
        SCOPED_TRACE("at " + std::to_string(time * 30.0f) + " frames");
        model->UpdateFrame(row.step);
        const float* world = model->GetWorldMatrix();
        ASSERT_NE(world, nullptr);
        EXPECT_NEAR(world[3], row.x, 1e-3f);
    }
    model->Release();
}

// Keys closer together than a frame: each frame plays from the key in force at its start, so a
// frame after a run of close keys moves from the last of them to the next.
TEST_F(AseModelHostTest, NodeAnimationKeysCloserThanAFrameApartAreEachPlayed) {
    mg::AseSceneDesc scene;
    scene.scene = mg::AseSceneInfo();
    scene.scene->lastFrame = 2;
    mg::AseObjectDesc mover = Square("Mover", true);
    mg::AseAnimationDesc animation;
    animation.positionController = mg::AseController::Linear;
    // Ticks 0, 40 and 80 within the first frame, then 320 (frame 2).
    animation.positions = {{0, {0, 0, 0}}, {40, {1, 0, 0}}, {80, {2, 0, 0}}, {320, {10, 0, 0}}};
    mover.animation = animation;
    scene.objects = {mover};
    ZelI::IModel* model = Load("close", scene);
    ASSERT_NE(model, nullptr);
    model->EnableAnimation(true, 0.0f);
    // 1.5 frames is tick 240: two thirds of the way from tick 80 (x = 2) to tick 320 (x = 10).
    model->UpdateFrame(1.5f / 30.0f);
    const float* world = model->GetWorldMatrix();
    ASSERT_NE(world, nullptr);
    EXPECT_NEAR(world[3], 2.0f + 8.0f * 160.0f / 240.0f, 1e-3f);
    model->Release();
}

// A skin's vertices are where the skeleton's bind pose puts them, whatever node the skin object
// hangs under: a skin under a helper draws where the same skin without a parent does.
TEST_F(AseModelHostTest, ASkinUnderAHelperNodeStaysInTheSkeletonsSpace) {
    const mg::SkinnedGeometryDesc skinned = mg::SkinnedModel();
    std::filesystem::create_directories("../ase");
    ASSERT_TRUE(mg::WriteAseFile(mg::SkeletonAseScene(*skinned.skeleton))
                    .Save("../ase/skin_skeleton.ase"));
    std::vector<std::array<float, 6>> boxes;
    for (bool parented : {false, true}) {
        SCOPED_TRACE(parented ? "under a helper" : "without a parent");
        const std::string name = parented ? "skin_held" : "skin_free";
        mg::AseSceneDesc scene = mg::SkinAseScene(skinned);
        ASSERT_FALSE(scene.objects.empty());
        // The skin's pivot stands away from the origin, as modelling tools leave it.
        scene.objects[0].node.translation = {5, 0, 0};
        if (parented) {
            mg::AseObjectDesc holder;
            holder.helper = true;
            holder.name = "Holder";
            holder.node.translation = {5, 0, 0};
            scene.objects[0].parent = "Holder";
            scene.objects.insert(scene.objects.begin(), holder);
        }
        ASSERT_TRUE(mg::WriteAseFile(scene).Save("../ase/" + name + ".ase"));
        mg::ChrDesc chr;
        chr.skeletonFile = "skin_skeleton.ase";
        chr.skinFile = name + ".ase";
        chr.materialFiles = {ZelDemo::DemoNames().litLibrary};
        chr.animations = {{"pose", "skin_skeleton.ase"}};
        ASSERT_TRUE(mg::WriteChrFile(chr).Save("../ase/" + name + ".chr"));
        ZelI::IModel* model = Render()->CreateModel(("../ase/" + name + ".chr").c_str(), 0);
        ASSERT_NE(model, nullptr);
        std::array<float, 6> box{};
        model->GetLocalBox(box.data());
        boxes.push_back(box);
        model->Release();
    }
    ASSERT_EQ(boxes.size(), 2u);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(boxes[1][i], boxes[0][i], 1e-4f) << i;
}

}  // namespace
}  // namespace ZelTest
