// Morph animation: the keys a deformed mesh keeps or bakes to 30 a second, the key a switching
// blend shows, the shape a deformed model's piece draws at its time, the model's clock, and the
// morph models a deformed skeleton model carries on its bones.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/GlobalConfigManager.h"
#include "Device/RenderCodes.h"
#include "Device/RenderOperation.h"
#include "Entity/Character/DeformedSkeletonModel.h"
#include "Entity/Geometry/AnimationTrack.h"
#include "Entity/Geometry/DeformedMesh.h"
#include "Entity/Geometry/GeometryDeformed.h"
#include "Entity/Geometry/GeometryKind.h"
#include "Entity/Geometry/GeometryManager.h"
#include "Entity/Geometry/MeshSerializer.h"
#include "Entity/Geometry/Skeleton.h"
#include "Entity/Geometry/Skin.h"
#include "Entity/Geometry/VertexComponentDataPool.h"
#include "Entity/Geometry/VertexData.h"
#include "Entity/Scene/DeformedModel.h"
#include "Entity/Scene/SubEntity.h"
#include "modelgen/DescriptionFiles.h"
#include "modelgen/ModelFiles.h"
#include "modelgen/Recipes.h"
#include "support/LogCapture.h"
#include "tests/Entity/Scene/SceneFixture.h"

namespace {

using namespace Zel;
namespace mg = ZelModelGen;

// Fixture for the morph tests. Each morph file it writes gets a new name from files_, and the
// helpers below turn a list of key times and a grid size into loaded geometry or a built model.
class DeformedModelTest : public ZelTest::SceneTest {
protected:
    // The base path is cleared so the relative paths the tests write under are loaded as given.
    // The skeleton fixture below switches the binary-file preference back on after this runs.
    void SetUp() override {
        ZelTest::SceneTest::SetUp();
        G()->GetGeometryManager()->SetBasePath("");
        G()->GetConfigManager()->SetPreferBinaryFiles(false);
    }

    // The morph model of MorphModelOf, written under a fresh name and loaded.
    GeometryDeformed* LoadMorph(const std::vector<float>& times, std::uint32_t cells, bool blend,
                                bool loop = true) {
        // MorphModelOf supplies the keys and grid. Only the loop flag is set here: 1 makes the
        // model's clock restart at its length, 0 makes it stop there.
        mg::MorphGeometryDesc desc = mg::MorphModelOf(times, cells, blend);
        desc.morphFlag = loop ? 1 : 0;
        // Each call writes a new path, so a case never receives geometry that the manager loaded
        // earlier for another case.
        const std::string path = "m/morph" + std::to_string(files_++) + ".an3";
        EXPECT_TRUE(mg::WriteMorphGeometryFile(desc).Save(path));
        // The cast yields null if the loaded geometry is not deformed. The helper only records the
        // failure with EXPECT, so callers ASSERT on the result before using it.
        auto* geometry = dynamic_cast<GeometryDeformed*>(
            G()->GetGeometryManager()->GetOrLoadByKind(path, path, GEOMETRY_KIND_DEFORMED));
        EXPECT_NE(geometry, nullptr);
        EXPECT_TRUE(geometry && geometry->IsLoadSucceeded());
        return geometry;
    }

    // The model is created in the fixture's scene, so the caller releases it through
    // Scene().ReleaseEntity when a test builds several.
    DeformedModel* MakeModel(const std::vector<float>& times, std::uint32_t cells, bool blend,
                             bool loop) {
        GeometryDeformed* geometry = LoadMorph(times, cells, blend, loop);
        DeformedModel* model = Scene().CreateDeformedModel();
        EXPECT_NE(model, nullptr);
        EXPECT_TRUE(model->LoadGeometry(geometry->GetName()));
        EXPECT_TRUE(model->BuildFromGeometry());
        return model;
    }

    // The x of the grid vertex at (size, 0): vertex `cells` of a grid of that many squares.
    static float EdgeX(const Mesh& mesh, std::uint32_t cells) {
        // Positions are three floats per vertex, so vertex `cells` starts at float 3 * cells. For
        // one cell that is float 3, the vertex at (size, 0).
        return mesh.GetVertexData()->FindComponent(VF_POSITION)->GetFloats()[3 * cells];
    }

    // The grid size MorphModelOf gives at time t when its keys blend: key k has size 1 + 0.5 k.
    static float SizeAt(const std::vector<float>& times, float t) {
        // Before or at the first key the size is 1, and at or after the last key it is that key's
        // size. In between, w is the earlier key's weight. Example: times {0, 1} at t = 0.5 gives
        // w = 0.5 and size 1 * 0.5 + 1.5 * 0.5 = 1.25.
        if (t <= times.front())
            return 1.0f;
        for (std::size_t k = 1; k < times.size(); ++k)
            if (t < times[k]) {
                const float w = (times[k] - t) / (times[k] - times[k - 1]);
                return (1.0f + 0.5f * float(k - 1)) * w + (1.0f + 0.5f * float(k)) * (1 - w);
            }
        return 1.0f + 0.5f * float(times.size() - 1);
    }

    // Counts the files LoadMorph has written, giving each one a distinct name.
    int files_ = 0;
};

// Baked counts: {0, 1} samples 0, 1/30 … 29/30 and then the last key 1.0, giving 31. {0, 0.5,
// 1.05} samples 0 … 31/30 (32 keys) plus 1.05, giving 33.
TEST_F(DeformedModelTest, KeysAreKeptOrBakedEveryThirtiethOfASecond) {
    struct Case {
        const char* what;
        std::vector<float> times;
        std::uint32_t cells;
        bool baked;
        bool blendMode;  // when kept
        std::uint32_t count;
    };
    const Case cases[] = {
        {"sparse keys of a small mesh", {0.0f, 1.0f}, 1, true, false, 31},
        {"a sample on every key boundary", {0.0f, 0.5f, 1.0f}, 1, true, false, 31},
        {"a last key off the grid gets its own key", {0.0f, 0.5f, 1.05f}, 1, true, false, 33},
        {"the grid starts at the first key", {0.2f, 1.2f}, 1, true, false, 31},
        {"20 or more vertices keep their keys and blend", {0.0f, 1.0f}, 4, false, true, 2},
        {"dense keys are switched", {0.0f, 0.02f, 0.04f}, 1, false, false, 3},
        {"a single key blends", {0.5f}, 1, false, true, 1},
        {"decreasing times stay as they are", {0.0f, 1.0f, 0.5f}, 1, false, false, 3},
        {"repeated times stay as they are", {0.0f, 0.5f, 0.5f, 1.0f}, 1, false, false, 4},
    };
    // Every case is loaded with blending on, so whether keys are baked, kept, or set to blend
    // comes from the keys' times and the mesh size alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GeometryDeformed* geometry = LoadMorph(c.times, c.cells, true);
        ASSERT_NE(geometry, nullptr);
        const DeformedMesh& mesh = *geometry->GetMorphTarget(0);
        const auto& keys = mesh.GetKeys();
        ASSERT_EQ(keys.size(), c.count);
        // Kept keys must keep their source times in their source order, even when those times
        // decrease or repeat.
        if (!c.baked) {
            EXPECT_EQ((mesh.GetModeFlags() & DeformedMesh::MODE_BLEND) != 0, c.blendMode);
            for (std::size_t k = 0; k < keys.size(); ++k) EXPECT_EQ(keys[k]->time, c.times[k]);
            continue;
        }
        // Baked keys switch rather than blend: neither the mesh nor any key carries the blend
        // flag.
        EXPECT_EQ(mesh.GetModeFlags() & DeformedMesh::MODE_BLEND, 0u);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            // The last baked key lands exactly on the last source time. Every other key sits i/30
            // of a second after the first source time, not after zero.
            const float want =
                i + 1 == keys.size() ? c.times.back() : c.times.front() + float(i) / 30.0f;
            EXPECT_NEAR(keys[i]->time, want, 1e-5f) << "key " << i;
            EXPECT_FALSE(keys[i]->blend);
            // Each baked shape must equal the blend of its two source keys at that time, so baking
            // samples the blended animation.
            EXPECT_NEAR(EdgeX(*keys[i]->mesh, c.cells), SizeAt(c.times, keys[i]->time), 1e-4f)
                << "key " << i;
        }
    }
}

// A switching key shows the earlier shape until 90% of the way: the earlier key's weight w
// must fall to 0.1 before the later one is copied.
TEST_F(DeformedModelTest, ASwitchingKeyShowsLate) {
    // Three grids, each one cell wide, whose edge vertex sits at x = 1, 5 and 0. out receives the
    // morph result.
    Mesh& a = MakeMesh(1.0f);
    Mesh& b = MakeMesh(5.0f);
    Mesh& out = MakeMesh(0.0f);
    // Keys are {time, mesh, blend}. kb starts with blend off, so MorphBlend switches to it instead
    // of mixing.
    DeformedMesh::Key ka{0.0f, &a, false}, kb{1.0f, &b, false}, ko{0.0f, &out, false};
    struct Case {
        float w;
        float x;
    };
    // w is the earlier key's weight. Down to 0.11 the earlier shape (x = 1) stays; from 0.1 down
    // the later shape (x = 5) is copied.
    for (const Case& c : {Case{1.0f, 1.0f}, Case{0.5f, 1.0f}, Case{0.11f, 1.0f}, Case{0.1f, 5.0f},
                          Case{0.05f, 5.0f}, Case{0.0f, 5.0f}}) {
        ASSERT_TRUE(DeformedMesh::MorphBlend(ka, kb, c.w, ko, 0));
        EXPECT_EQ(EdgeX(out, 0), c.x) << "w " << c.w;
    }
    // With blend on, the later key mixes linearly: 0.25 * 1 + 0.75 * 5 = 4.
    kb.blend = true;
    ASSERT_TRUE(DeformedMesh::MorphBlend(ka, kb, 0.25f, ko, 0));
    EXPECT_FLOAT_EQ(EdgeX(out, 0), 0.25f * 1.0f + 0.75f * 5.0f);
}

TEST_F(DeformedModelTest, ABlendingMeshShowsItsKeysAtTheirTimes) {
    constexpr std::uint32_t kCells = 4;
    // Four cells make a 5 × 5 grid of 25 vertices, enough that the keys are kept and blended
    // rather than baked.
    GeometryDeformed* geometry = LoadMorph({0.0f, 1.0f, 2.0f}, kCells, true);
    ASSERT_NE(geometry, nullptr);
    DeformedMesh& mesh = *geometry->GetMorphTarget(0);
    ASSERT_NE(mesh.GetModeFlags() & DeformedMesh::MODE_BLEND, 0u);
    struct Case {
        std::uint32_t key;
        float time;
        float size;
    };
    // Halfway from key 0 (size 1) toward key 1 (size 1.5) gives 1.25.
    const Case cases[] = {
        {0, 0.0f, 1.0f},  {1, 1.0f, 1.5f},  {2, 2.0f, 2.0f},  // each key at its own time
        {0, 0.5f, 1.25f}, {1, 1.5f, 1.75f},                   // halfway between keys
        {3, 0.0f, 1.75f},                                     // no such key: unchanged
    };
    for (const Case& c : cases) {
        // The dirty flag is cleared before each call, so the check below sees only the rewrite
        // made by this ShowKey.
        mesh.GetVertexData()->SetDirty(false);
        mesh.ShowKey(c.key, c.time, VF_POSITION | VF_NORMAL);
        // The mesh's own accessor must return the base Mesh's vertex data. A blending mesh
        // rewrites its own buffer instead of pointing at a key's data.
        EXPECT_EQ(mesh.GetVertexData(), mesh.Mesh::GetVertexData())
            << "blending draws its own data";
        // Key 3 does not exist, so the size stays at 1.75 from the case before it.
        EXPECT_NEAR(EdgeX(mesh, kCells), c.size, 1e-5f) << "key " << c.key << " at " << c.time;
        EXPECT_EQ(mesh.GetVertexData()->IsDirty(), c.key < 3) << "the buffer is rewritten";
    }
}

// Both models run the keys {0, 1}, so their length is 1 second.
TEST_F(DeformedModelTest, TheModelsClockStopsOrRestarts) {
    struct Step {
        float dt;
        float time;
        bool playing;
    };
    struct Case {
        const char* what;
        bool loop;
        std::vector<Step> steps;
    };
    // Looping case: 0.6 + 0.7 = 1.3 passes the length and restarts at exactly 0, not at 0.3. The
    // dt of -1 leaves the time at 0.6.
    const Case cases[] = {
        {"a looping animation restarts at 0 whatever the overshoot",
         true,
         {{0.6f, 0.6f, true}, {-1.0f, 0.6f, true}, {0.7f, 0.0f, true}, {0.25f, 0.25f, true}}},
        {"another stops at exactly its length and stays there",
         false,
         {{0.6f, 0.6f, true}, {0.7f, 1.0f, false}, {0.25f, 1.0f, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeformedModel* model = MakeModel({0.0f, 1.0f}, 1, true, c.loop);
        // The frame id rises with every step, so each Update counts as a new frame.
        std::uint32_t counter = 0, frame = 1;
        for (const Step& s : c.steps) {
            model->Update(&counter, s.dt, frame++);
            EXPECT_FLOAT_EQ(model->GetTime(), s.time) << "after " << s.dt;
            EXPECT_EQ(model->IsPlaying(), s.playing) << "after " << s.dt;
        }
        // Each case releases its model, so the next case starts from a new entity.
        Scene().ReleaseEntity(model);
    }
}

// Update(2.0) first stops the clock at 1.0, so each SetTime below also has to restart play.
TEST_F(DeformedModelTest, SetTimeWrapsOnlyPastTheLength) {
    DeformedModel* model = MakeModel({0.0f, 1.0f}, 1, true, false);
    std::uint32_t counter = 0;
    model->Update(&counter, 2.0f, 1);
    ASSERT_FALSE(model->IsPlaying());
    // 1.0 equals the length and is kept. 2.5 comes back as 0.5, i.e. reduced by the length of 1.
    for (const auto& [given, kept] : {std::pair{1.0f, 1.0f}, {2.5f, 0.5f}, {0.25f, 0.25f}}) {
        model->SetTime(given);
        EXPECT_FLOAT_EQ(model->GetTime(), kept) << given;
        EXPECT_EQ(model->GetKeyIndex(), 0u);
        EXPECT_TRUE(model->IsPlaying());
    }
}

// A small mesh's baked keys are switched: the piece draws the key of the model's time.
TEST_F(DeformedModelTest, APieceDrawsTheKeyOfItsModelsTime) {
    // A one-cell grid with keys {0, 1} is baked into 31 switching keys, one every 1/30 s.
    DeformedModel* model = MakeModel({0.0f, 1.0f}, 1, true, true);
    ASSERT_EQ(model->GetSubEntities().size(), 1u);
    SubEntity& piece = *model->GetSubEntity(0);
    // A one-pass material gives FillRenderOperation a pass to fill for.
    Material& material = MakeMaterial({{}});
    piece.SetMaterial(&material);
    const auto& keys =
        dynamic_cast<GeometryDeformed*>(model->GetGeometry())->GetMorphTarget(0)->GetKeys();
    std::uint32_t counter = 0;
    // 0.51 s × 30 = 15.3, so key 15 (at 0.5 s) is the last key not after the time.
    model->Update(&counter, 0.51f, 1);
    ASSERT_EQ(model->GetKeyIndex(), 15u) << "the last key before the time";
    // One render operation is filled. Its vertex data must be key 15's own buffer, because
    // switching draws the key's data directly.
    ASSERT_EQ(piece.FillRenderOperation(material.GetPass(0), 0), 1u);
    EXPECT_EQ(piece.GetRenderOperationRecord()->vertexData, keys[15]->mesh->GetVertexData());
    // Key 15's shape is the blended source shape at 0.5 s, i.e. size 1.25.
    EXPECT_NEAR(EdgeX(*keys[15]->mesh, 1), SizeAt({0.0f, 1.0f}, 0.5f), 1e-5f);
}

// Fixture for skeleton models that carry morph models. It writes the skinned recipe into d/ and
// places the morph file beside the walk.
class DeformedSkeletonModelTest : public DeformedModelTest {
protected:
    // The base SetUp runs first, then binary files are preferred again, and the two update
    // switches are set to 1.
    void SetUp() override {
        DeformedModelTest::SetUp();
        G()->GetConfigManager()->SetPreferBinaryFiles(true);
        G()->GetConfigManager()->SetValue(SkeletonModel::kUpdateActionsSwitch, 1);
        G()->GetConfigManager()->SetValue(AnimationTrack::kUpdateTrackAnimationsSwitch, 1);
        for (const mg::RecipeFile& f : mg::MakeRecipe("skinned"))
            ASSERT_TRUE(f.file.Save("d/" + f.name));
        // The walk's morph model lies beside it under the walk's name.
        ASSERT_TRUE(mg::MakeRecipe("morph")[0].file.Save("d/skinned_walk.an3"));
    }

    // Every model built here loads d/skinned.ch3, which SetUp wrote.
    DeformedSkeletonModel* MakeModel() {
        DeformedSkeletonModel* model = Scene().CreateDeformedSkeletonModel();
        EXPECT_NE(model, nullptr);
        EXPECT_TRUE(model->LoadGeometry("d/skinned.ch3"));
        EXPECT_TRUE(model->BuildFromGeometry());
        return model;
    }
};

TEST_F(DeformedSkeletonModelTest, AMorphModelFollowsItsBoneAndTheAnimationsTime) {
    // This configuration file makes the walk animation attach its morph model to a bone.
    ASSERT_TRUE(mg::MakeRecipe("morph")[1].file.Save("d/AnmConfig.xml"));
    DeformedSkeletonModel* model = MakeModel();
    ASSERT_EQ(model->GetMorpherCount(), 1u);
    const auto* morphers = model->FindMorphers("walk");
    ASSERT_NE(morphers, nullptr);
    ASSERT_EQ(morphers->size(), 1u);
    EXPECT_EQ((*morphers)[0].bone, "Bip01 Spine");
    DeformedModel* morph = (*morphers)[0].model;
    ASSERT_NE(morph, nullptr);

    // The carrier is moved away from the origin, so the bone's world matrix carries a translation
    // that the morph model must follow.
    const float at[3] = {2.0f, -1.0f, 0.5f};
    model->SetPosition(at);
    std::uint32_t counter = 0;
    for (std::uint32_t frame = 1; frame <= 3; ++frame) {
        // In each frame the morph model must be the carrier's only child, share the main
        // animation's time, and take the spine bone's world matrix as its own.
        model->Update(&counter, 0.125f, frame);
        ASSERT_EQ(model->GetChildEntityCount(), 1u);
        EXPECT_EQ(model->GetChildEntityAt(0), morph);
        EXPECT_FLOAT_EQ(morph->GetTime(), model->GetMainTime());
        // GetBoneIndex returns a signed index, which is cast for the matrix query.
        const std::int32_t spine = model->GetSkeleton()->GetBoneIndex("Bip01 Spine");
        float bone[16];
        model->GetCurrentBoneWorldMatrix(static_cast<std::uint32_t>(spine), bone);
        const float* placed = morph->GetWorldMatrix();
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(placed[i], bone[i], 1e-5f) << "element " << i;
    }
    // Back to the pool: the morph model goes back to the scene with it.
    const std::size_t entities = Scene().GetEntityCount();
    Scene().ReleaseEntity(model);
    EXPECT_EQ(Scene().GetEntityCount(), entities - 2);
}

// No AnmConfig.xml is written here, so building finds no morpher, and the update attaches no
// child.
TEST_F(DeformedSkeletonModelTest, WithoutAConfigurationTheAnimationHasNoMorphModel) {
    DeformedSkeletonModel* model = MakeModel();
    EXPECT_EQ(model->GetMorpherCount(), 0u);
    std::uint32_t counter = 0;
    model->Update(&counter, 0.1f, 1);
    EXPECT_EQ(model->GetChildEntityCount(), 0u);
}

// An animation without "AnmConfig.xml" beside it is skipped; the animations after it still get
// their morph models.
TEST_F(DeformedSkeletonModelTest, AMissingConfigurationSkipsOnlyItsAnimation) {
    // A character file listing two animations, each in its own folder, so each can have its own
    // configuration beside it.
    mg::ChrDesc chr;
    chr.skeletonFile = "skinned_skeleton.ase";
    chr.skinFile = "skinned_skin.ase";
    chr.materialFiles = {"skinned_mat.xml"};
    // Listed in name order: "jump" comes first and has no configuration.
    chr.animations = {{"jump", "j/jump.ase"}, {"walk", "w/walk.ase"}};
    ASSERT_TRUE(mg::WriteChrFile(chr).Save("d/two.chr"));
    const auto skinned = mg::MakeRecipe("skinned");
    const auto morph = mg::MakeRecipe("morph");
    // Both animations get the same skinned animation and morph file, so they differ only in
    // whether a configuration lies beside them.
    for (const char* name : {"j/jump", "w/walk"}) {
        ASSERT_TRUE(skinned[5].file.Save(std::string("d/") + name + ".ase"));
        ASSERT_TRUE(morph[0].file.Save(std::string("d/") + name + ".an3"));
    }
    // The loop relied on index 5 being the walk's animation file; this confirms it.
    ASSERT_EQ(skinned[5].name, "skinned_walk.ase");
    // Only the walk's folder gets a configuration.
    ASSERT_TRUE(morph[1].file.Save("d/w/AnmConfig.xml"));

    DeformedSkeletonModel* model = Scene().CreateDeformedSkeletonModel();
    ASSERT_TRUE(model->LoadGeometry("d/two.chr"));
    ASSERT_TRUE(model->BuildFromGeometry());
    EXPECT_EQ(model->FindMorphers("jump"), nullptr);
    ASSERT_NE(model->FindMorphers("walk"), nullptr);
    EXPECT_EQ(model->GetMorpherCount(), 1u);
}

// The baseline is taken before any attach. The entity count must then rise by the number of morph
// models the walk holds.
TEST_F(DeformedSkeletonModelTest, AttachingAgainReleasesTheFormerModel) {
    DeformedSkeletonModel* model = MakeModel();
    const std::size_t entities = Scene().GetEntityCount();
    struct Case {
        const char* what;
        const char* file;
        const char* bone;
        bool attached;
        std::size_t morphers;
        int logged;
    };
    // The second attach on another bone still leaves one morph model, so the former one is
    // released. A failed attach leaves none, and only the missing bone writes a "morpher" log
    // line.
    const Case cases[] = {
        {"first", "d/skinned_walk.anm", "Bip01 Spine", true, 1, 0},
        {"again: the former model goes back", "d/skinned_walk.anm", "Bip01", true, 1, 0},
        {"a bone the skeleton lacks", "d/skinned_walk.anm", "Tail", false, 0, 1},
        {"a morph file that does not load", "d/none.anm", "Bip01", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case captures its own log, so the count covers only that attach.
        ZelTest::LogCapture log;
        EXPECT_EQ(model->AttachMorpher(c.file, "walk", c.bone), c.attached);
        const auto* morphers = model->FindMorphers("walk");
        EXPECT_EQ(morphers ? morphers->size() : 0u, c.morphers);
        EXPECT_EQ(Scene().GetEntityCount(), entities + c.morphers);
        EXPECT_EQ(log.Count("morpher"), c.logged);
    }
    // A morph model is attached again after the cases, since the last case left the walk with
    // none.
    ASSERT_TRUE(model->AttachMorpher("d/skinned_walk.anm", "walk", "Bip01"));
    // A morph model released on its own is forgotten by its carrier: releasing the carrier
    // afterwards gives nothing back a second time.
    ZelTest::LogCapture log;
    Scene().ReleaseEntity((*model->FindMorphers("walk"))[0].model);
    EXPECT_EQ(model->FindMorphers("walk"), nullptr);
    Scene().ReleaseEntity(model);
    // Only the carrier leaves the count here. The morph model was already gone, and the baseline
    // never included it.
    EXPECT_EQ(Scene().GetEntityCount(), entities - 1);
    EXPECT_EQ(log.Count("Release Unknown Entity"), 0);
}

}  // namespace

namespace {

// The text form: every morph frame of the scene's object is a key of one deformed mesh per strip
// set; a frame that keeps the index count of the frame before blends from it.
TEST_F(DeformedModelTest, AnAseSceneGivesAMorphModelKeyedByItsFrames) {
    // The recipe includes the text-form scene flag.anm that is loaded below.
    for (const mg::RecipeFile& f : mg::MakeRecipe("morph")) ASSERT_TRUE(f.file.Save("t/" + f.name));
    auto* geometry = dynamic_cast<GeometryDeformed*>(G()->GetGeometryManager()->GetOrLoadByKind(
        "t/flag.anm", "t/flag.anm", GEOMETRY_KIND_DEFORMED));
    ASSERT_NE(geometry, nullptr);
    ASSERT_TRUE(geometry->IsLoadSucceeded());
    EXPECT_FLOAT_EQ(geometry->GetMorphValue(), 2.0f) << "60 frames at 30 a second";
    ASSERT_EQ(geometry->GetMorphTargetCount(), 1u);
    EXPECT_FALSE(geometry->GetMaterialFiles().empty());
    const DeformedMesh& mesh = *geometry->GetMorphTarget(0);
    // 25 vertices: the keys stay and blend when drawn.
    EXPECT_NE(mesh.GetModeFlags() & DeformedMesh::MODE_BLEND, 0u);
    const auto& keys = mesh.GetKeys();
    ASSERT_EQ(keys.size(), 3u);
    // Key 1 keeps key 0's index count, so it blends from it. Key 0 has no earlier frame, and key 2
    // does not blend.
    const bool blends[3] = {false, true, false};
    for (std::uint32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_FLOAT_EQ(keys[k]->time, float(k));
        EXPECT_EQ(keys[k]->blend, blends[k]);
        EXPECT_FLOAT_EQ(EdgeX(*keys[k]->mesh, 4), 1.0f + 0.5f * float(k));
    }
    // The mesh itself starts with key 0's shape (size 1) before any key is shown.
    EXPECT_FLOAT_EQ(EdgeX(mesh, 4), 1.0f) << "the mesh starts as its first key";
}

TEST_F(DeformedSkeletonModelTest, SeamsWeldOnlyVerticesThatCoincide) {
    // The skinned character is saved again under another name, so it loads as a separate skin
    // (checked below).
    ASSERT_TRUE(mg::MakeRecipe("skinned")[0].file.Save("d/b.ch3"));
    auto load = [&](const char* file) {
        DeformedSkeletonModel* model = Scene().CreateDeformedSkeletonModel();
        EXPECT_TRUE(model->LoadGeometry(file));
        auto* skin = dynamic_cast<Skin*>(model->GetGeometry()->GetMesh(0));
        EXPECT_NE(skin, nullptr);
        // The seam vertices are built before GetOpenEdgeVertices and GetOpenEdgeVertexCount are
        // read.
        skin->BuildOpenEdgeVertices();
        return std::pair{model, skin};
    };
    auto [a, skinA] = load("d/skinned.ch3");
    auto [b, skinB] = load("d/b.ch3");
    ASSERT_NE(skinA, skinB);
    // At least two seam vertices are needed: one that coincides after the shift and one that does
    // not.
    ASSERT_GT(skinB->GetOpenEdgeVertexCount(), 2u);
    const std::uint32_t seam0 = skinB->GetOpenEdgeVertices()[0];
    const std::uint32_t seam1 = skinB->GetOpenEdgeVertices()[1];
    // b's seam vertices move 0.01 away, all but seam0; every record of b names bone 2 alone.
    float* pb = skinB->GetVertexData()->FindComponent(VF_POSITION)->GetFloats();
    // Every vertex except seam0 is shifted 0.01 in x, so only seam0 still coincides with a's
    // vertex.
    for (std::uint32_t v = 0; v < skinB->GetVertexCount(); ++v)
        if (v != seam0)
            pb[3 * v] += 0.01f;
    // Each record of b is set to bone 2 with weight 1, so a welded vertex is seen to take a's
    // differing influences.
    for (SkinBlendRecord& r : skinB->GetBlendRecords())
        r = SkinBlendRecord{1, {2, 0, 0, 0}, {1, 0, 0, 0}};
    const SkinBlendRecord moved = skinB->GetBlendRecords()[seam1];
    const float before1 = pb[3 * seam1];
    // The dirty flag is cleared, so IsDirty afterwards shows that the weld rewrote the buffer.
    skinB->GetVertexData()->SetDirty(false);

    // A null partner must make the weld return false.
    EXPECT_FALSE(WeldDeformedSeams(a, nullptr));
    ASSERT_TRUE(WeldDeformedSeams(a, b));
    // seam0 coincides with a's vertex of the same place: it takes that vertex's influences.
    const SkinBlendRecord& welded = skinB->GetBlendRecords()[seam0];
    const SkinBlendRecord& source = skinA->GetBlendRecords()[seam0];
    EXPECT_EQ(welded.count, source.count);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(welded.bones[k], source.bones[k]);
        EXPECT_EQ(welded.weights[k], source.weights[k]);
        // Blend weights are four floats per vertex. The welded weights must also reach the vertex
        // buffer, not only the record.
        EXPECT_EQ(
            skinB->GetVertexData()->FindComponent(VF_BLEND_WEIGHTS)->GetFloats()[4 * seam0 + k],
            source.weights[k]);
    }
    EXPECT_EQ(skinB->GetBlendRecords()[seam1].count, moved.count) << "0.01 apart: not welded";
    EXPECT_EQ(skinB->GetBlendRecords()[seam1].bones[0], moved.bones[0]);
    // seam1's position stays as it was, still 0.01 away.
    EXPECT_EQ(pb[3 * seam1], before1);
    EXPECT_TRUE(skinB->GetVertexData()->IsDirty());
}

}  // namespace
