// Morph and cloth geometry: the ".an3" with its morph meshes and keys (baked to 30 keys a second
// for small meshes), nesting limits, the binary cloth file with its cloth mesh data, bounds and
// points, and the XML cloth description over an ASE scene (welding, weights, attachments,
// spheres, parameters).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Core/GlobalConfigManager.h"
#include "Device/RenderCodes.h"
#include "Entity/Geometry/Bone.h"
#include "Entity/Geometry/ClothMeshData.h"
#include "Entity/Geometry/DeformedMesh.h"
#include "Entity/Geometry/GeometryCloth.h"
#include "Entity/Geometry/GeometryDeformed.h"
#include "Entity/Geometry/GeometryManager.h"
#include "Entity/Geometry/Skeleton.h"
#include "Entity/Geometry/SkeletonManager.h"
#include "Entity/Geometry/VertexComponentDataPool.h"
#include "Entity/Geometry/VertexData.h"
#include "Math/MathUtil.h"
#include "Physics/BoundCapsule.h"
#include "Physics/BoundSphere.h"
#include "Physics/PhxBodyDesc.h"
#include "Physics/PhxCloth.h"
#include "Physics/PhxScene.h"
#include "Physics/PhysicsSdk.h"
#include "Physics/PhysicsWorld.h"
#include "modelgen/AseFile.h"
#include "modelgen/DescriptionFiles.h"
#include "modelgen/ModelFiles.h"
#include "modelgen/Recipes.h"
#include "support/LogCapture.h"
#include "tests/Entity/Geometry/GeometryFixture.h"

namespace {

using namespace Zel;
namespace mg = ZelModelGen;

class MorphClothTest : public ZelTest::GeometryTest {
protected:
    // The base fixture's setup runs first, so the geometry and config managers reached through G()
    // exist before this one changes the base path and the binary preference.
    void SetUp() override {
        ZelTest::GeometryTest::SetUp();
        Manager().SetBasePath("");
        // Descriptions are read as named unless a test asks for their binary siblings.
        G()->GetConfigManager()->SetPreferBinaryFiles(false);
    }

    GeometryManager& Manager() { return *G()->GetGeometryManager(); }

    // Passes the path as both of the manager's name arguments and down-casts with dynamic_cast, so
    // a result of the wrong geometry class comes back null and each caller's ASSERT_NE stops the
    // test. The tests pass kind 7 for .an3 and .anm, 13 for .bp3 and .xml cloth, and 14 for .cl3.
    template <class T>
    T* LoadAs(const std::string& path, std::uint32_t kind) {
        return dynamic_cast<T*>(Manager().GetOrLoadByKind(path, path, kind));
    }

    // Writes every file the named recipe produces into the folder. A failed ASSERT_TRUE here
    // leaves only this helper, so the calling test keeps running and may fail later on the missing
    // file.
    static void SaveRecipe(const char* recipe, const std::string& folder) {
        for (const mg::RecipeFile& f : mg::MakeRecipe(recipe))
            ASSERT_TRUE(f.file.Save(folder + "/" + f.name));
    }

    // Positions are packed three floats per vertex, so vertex v's x sits at index 3 * v; for
    // example, vertex 1's x is float 3.
    static float X(const Mesh& mesh, std::uint32_t v) {
        return mesh.GetVertexData()->FindComponent(VF_POSITION)->GetFloats()[3 * v];
    }
};

TEST_F(MorphClothTest, MorphFileBakesSparseKeysOfASmallMesh) {
    SaveRecipe("morph", "m");
    auto* geometry = LoadAs<GeometryDeformed>("m/morph.an3", 7);
    ASSERT_NE(geometry, nullptr);
    ASSERT_TRUE(geometry->IsLoadSucceeded());
    EXPECT_FLOAT_EQ(geometry->GetMorphValue(), 0.5f);
    EXPECT_TRUE(geometry->GetMorphFlag());
    ASSERT_EQ(geometry->GetMorphTargetCount(), 1u);
    // Asking for an index past the target count gives null rather than failing.
    EXPECT_EQ(geometry->GetMorphTarget(1), nullptr);

    const DeformedMesh& morph = *geometry->GetMorphTarget(0);
    EXPECT_EQ(morph.GetMeshType(), 2u);
    EXPECT_EQ(morph.GetMorphWord(), 1u);
    // Two keys a second apart on a four-vertex grid of size 1 and 1.5: baked every 1/30 second
    // from the first key through the last, switched when drawn; each baked shape lies between
    // the two.
    EXPECT_EQ(morph.GetModeFlags() & DeformedMesh::MODE_BLEND, 0u);
    const auto& keys = morph.GetKeys();
    // A 1-second span baked at 30 keys a second gives 30 steps, plus the closing key: 31 keys. Key
    // 15 lies at 15/30 = 0.5 s, so its x is 1 + 0.5 * (1.5 - 1) = 1.25.
    ASSERT_EQ(keys.size(), 31u);
    EXPECT_FLOAT_EQ(keys[0]->time, 0.0f);
    EXPECT_FLOAT_EQ(X(*keys[0]->mesh, 1), 1.0f);
    EXPECT_NEAR(keys[15]->time, 0.5f, 1e-5f);
    EXPECT_NEAR(X(*keys[15]->mesh, 1), 1.25f, 1e-4f);
    EXPECT_NEAR(keys[30]->time, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(X(*keys[30]->mesh, 1), 1.5f) << "the last key's shape is kept";
    EXPECT_FLOAT_EQ(X(morph, 1), 1.0f) << "the mesh's own data is the first key's";
}

TEST_F(MorphClothTest, MorphMeshesNestAtMostSixteenDeep) {
    // Builds a chain of `depth` meshes wrapped around a bare leaf. Each outer mesh starts as a
    // copy of the keyless leaf and gets one key whose target is the chain so far, so depth 0 gives
    // the plain leaf.
    const auto nested = [](int depth) {
        mg::MorphGeometryDesc m = mg::MorphModel();
        mg::MorphMeshDesc leaf;
        leaf.mesh = mg::MakeGridMesh(1, 1, "morph_mat");
        mg::MorphMeshDesc mesh = leaf;
        for (int d = 0; d < depth; ++d) {
            mg::MorphMeshDesc outer = leaf;
            mg::MorphKey key;
            key.target = mesh;
            outer.keys.push_back(key);
            mesh = outer;
        }
        m.morphMeshes = {mesh};
        return m;
    };
    struct Case {
        int depth;
        bool loads;
    };
    // Depths 0 and 16 must load and 17 must be refused, which puts the accepted limit at 16 nested
    // meshes.
    for (const Case c : {Case{0, true}, Case{16, true}, Case{17, false}}) {
        // A fresh capture in each loop pass limits the count to this case's load.
        ZelTest::LogCapture log;
        // Each depth gets its own file name, so the cases never read one another's file.
        const std::string path = "m/nested" + std::to_string(c.depth) + ".an3";
        ASSERT_TRUE(mg::WriteMorphGeometryFile(nested(c.depth)).Save(path));
        auto* geometry = LoadAs<GeometryDeformed>(path, 7);
        ASSERT_NE(geometry, nullptr);
        EXPECT_EQ(geometry->IsLoadSucceeded(), c.loads) << c.depth;
        EXPECT_EQ(log.Count("nest deeper than 16"), c.loads ? 0 : 1) << c.depth;
        if (c.loads && c.depth == 0) {
            EXPECT_TRUE(geometry->GetMorphTarget(0)->GetKeys().empty()) << "a plain mesh";
        }
        if (!c.loads) {
            // A refused file must also drop whatever meshes it had read before the depth check
            // failed.
            EXPECT_EQ(geometry->GetMeshCount(), 0u) << "nothing stays of a refused file";
        }
    }
}

TEST_F(MorphClothTest, DescriptionNameLoadsTheBinarySiblingWhenPreferred) {
    SaveRecipe("morph", "m");
    // The recipe's first file is saved again as b.an3, and only .an3 bytes exist under that stem.
    ASSERT_TRUE(mg::MakeRecipe("morph")[0].file.Save("m/b.an3"));
    G()->GetConfigManager()->SetPreferBinaryFiles(true);
    // With the preference on, asking for the .anm name reads the .an3 beside it, yet the geometry
    // still reports the name it was asked for.
    auto* preferred = LoadAs<GeometryDeformed>("m/b.anm", 7);
    ASSERT_NE(preferred, nullptr);
    EXPECT_TRUE(preferred->IsLoadSucceeded());
    EXPECT_EQ(preferred->GetLoadPath(), "m/b.anm");
    // The preference is switched off before the second load. A .anm name then gets no binary
    // substitute and fails here.
    G()->GetConfigManager()->SetPreferBinaryFiles(false);
    auto* text = LoadAs<GeometryDeformed>("m/c.anm", 7);
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(text->IsLoadSucceeded());
}

TEST_F(MorphClothTest, BinaryClothFileReadsItsClothMeshBoundsAndPoints) {
    SaveRecipe("cloth", "c");
    const mg::ClothGeometryDesc desc = mg::ClothModel();
    auto* cloth = LoadAs<GeometryCloth>("c/skirt.bp3", 13);
    ASSERT_NE(cloth, nullptr);
    ASSERT_TRUE(cloth->IsLoadSucceeded());
    EXPECT_EQ(cloth->GetResourceWord(), 13u);
    EXPECT_TRUE(cloth->IsClothMarked());
    ASSERT_EQ(cloth->GetBoneBounds().size(), 2u);
    // The bounds follow the file's order: a sphere first, a capsule second.
    EXPECT_FLOAT_EQ(static_cast<BoundSphere*>(cloth->GetBoneBounds()[0])->GetRadius(), 0.5f);
    EXPECT_FLOAT_EQ(static_cast<BoundCapsule*>(cloth->GetBoneBounds()[1])->GetHeight(), 1.0f);
    ASSERT_EQ(cloth->GetAttachmentPoints().size(), 2u);
    EXPECT_EQ(cloth->GetAttachmentPoints()[1], (ClothMeshData::Float3{1, 0, 1}));

    auto* data = dynamic_cast<ClothMeshData*>(cloth->GetMesh(0));
    ASSERT_NE(data, nullptr);
    // std::get throws std::bad_variant_access if the model's first part is not a cloth mesh.
    const auto& part = std::get<mg::ClothMeshDesc>(desc.geometry.parts[0]);
    // Walks the parameter enum by integer from BENDING through THICKNESS, so every value in that
    // range is compared with the model's array at the same index.
    for (int p = ClothMeshData::BENDING; p <= ClothMeshData::THICKNESS; ++p)
        EXPECT_EQ(data->GetParam(ClothMeshData::Param(p)), part.params[p]) << p;
    EXPECT_EQ(data->GetWeldedPositions().size(), part.pointsA.size());
    EXPECT_EQ(data->GetPhysicsTriangles(), part.indicesA);
    EXPECT_EQ(data->GetSecondPoints().size(), 2u);
    EXPECT_EQ(data->GetSortKey(), part.sortKey);
    ASSERT_EQ(data->GetRecords().size(), 1u);
    EXPECT_EQ(data->GetRecords()[0][151], 151u);
    ASSERT_EQ(data->GetSubMeshCount(), 1u);
    // As with morph targets, a sub-mesh index past the count gives null.
    EXPECT_EQ(data->GetSubMesh(1), nullptr);
    EXPECT_EQ(data->GetRenderVertexCount(), data->GetSubMesh(0)->GetVertexCount());
    // The companion's extra LOD strips reach the cloth mesh's own mesh.
    EXPECT_EQ(data->GetRenderGroups().size(), part.mesh.groups.size() + part.mesh.lodGroups.size());
}

TEST_F(MorphClothTest, BinaryClothFaults) {
    struct Case {
        const char* what;
        mg::FaultPlan faults;
        const char* log;
    };
    // Each FaultPlan corrupts one thing in the written file: either a named field is overwritten,
    // or one array element is replaced (element 2 of indicesA becomes 50).
    const Case cases[] = {
        {"a bound of kind 2", mg::FaultPlan().Field("clothGeometry/bound0", "kind", 2),
         "unknown shape kind 2"},
        {"points past the end", mg::FaultPlan().Field("clothGeometry", "pointCount", 1000),
         "points run past the end"},
        {"a triangle past the points",
         mg::FaultPlan().Element("clothGeometry/geometry/part0#indicesA", 2, 50),
         "triangle index 50"},
    };
    int n = 0;
    for (const Case& c : cases) {
        ZelTest::LogCapture log;
        // Numbered paths keep each faulty file separate.
        const std::string path = "c/fault" + std::to_string(n++) + ".bp3";
        ASSERT_TRUE(mg::WriteClothGeometryFile(mg::ClothModel(), c.faults).Save(path)) << c.what;
        auto* cloth = LoadAs<GeometryCloth>(path, 13);
        ASSERT_NE(cloth, nullptr);
        EXPECT_FALSE(cloth->IsLoadSucceeded()) << c.what;
        // A failed load must leave no meshes and no bounds behind, not just a false flag.
        EXPECT_EQ(cloth->GetMeshCount(), 0u) << c.what;
        EXPECT_TRUE(cloth->GetBoneBounds().empty()) << c.what;
        // At least one matching log line is required, since a fault may be reported more than
        // once.
        EXPECT_GE(log.Count(c.log), 1) << c.what;
    }
}

TEST_F(MorphClothTest, ClothDescriptionOverAnAseScene) {
    SaveRecipe("cloth", "x");
    SaveRecipe("skinned", "x");
    SkeletonManager& skeletons = *G()->GetSkeletonManager();
    // The skeleton is loaded first, so the description's sphere can find its parent bone "Bip01
    // Spine" by name.
    Skeleton* skeleton = skeletons.GetOrLoad("x/skinned_skeleton.ase");
    ASSERT_NE(skeleton, nullptr);
    // Create followed by a separate Load leaves room to set the skeleton name before reading.
    // LoadAs would read the file at once.
    auto* cloth = dynamic_cast<GeometryCloth*>(Manager().Create("x/skirt.xml", "x/skirt.xml"));
    ASSERT_NE(cloth, nullptr);
    EXPECT_EQ(cloth->GetKind(), 13u);
    cloth->SetSkeletonName("x/skinned_skeleton.ase");
    cloth->Load("x/skirt.xml");
    ASSERT_TRUE(cloth->IsLoadSucceeded());
    ASSERT_EQ(cloth->GetMeshCount(), 1u);
    auto* data = dynamic_cast<ClothMeshData*>(cloth->GetMesh(0));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetSortKey(), 12u);
    EXPECT_EQ(data->GetMaterialName(), "skirt_mat");
    EXPECT_FLOAT_EQ(data->GetParam(ClothMeshData::DAMPING), 0.3f);
    EXPECT_FLOAT_EQ(data->GetParam(ClothMeshData::BENDING), 1.0f);
    EXPECT_FLOAT_EQ(data->GetParam(ClothMeshData::WEIGHT_SCALE), 2.0f);

    // Six physics vertices: the copy 2e-5 away welds, the one 3e-5 away stays.
    EXPECT_EQ(data->GetWeldedPositions().size(), 5u);
    const std::vector<std::uint32_t> triangles = data->GetPhysicsTriangles();
    ASSERT_EQ(triangles.size(), 9u);
    // Removing a welded vertex moves every later index down by one, so a copy that stays after it
    // gets a lower number.
    EXPECT_EQ(triangles[7], 4u) << "the far copy renumbered after the welded one went";
    EXPECT_EQ(triangles[8], 3u) << "the near copy became vertex 3";

    // Four render vertices, weights from red times the scale of 2.
    ASSERT_EQ(data->GetRenderVertexCount(), 4u);
    // Each weight is the vertex's red value times the weight scale of 2; for example, 0.8 comes
    // from a red of 0.4.
    const float weights[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    for (std::uint32_t v = 0; v < 4; ++v) {
        EXPECT_NEAR(data->GetWeight(v), weights[v], 1e-5f) << v;
        // Here render vertex v maps to welded vertex v for all four vertices.
        EXPECT_EQ(data->GetPhysicsIndex(v), v);
    }
    // The box's vertex nearest its pivot pins welded vertex 0, render vertex 0 with it; vertex 0
    // is told from an unpinned vertex by its flag, not by its index.
    ASSERT_EQ(cloth->GetAttachmentPoints().size(), 1u);
    ASSERT_EQ(data->GetAttachments().size(), 1u);
    EXPECT_EQ(data->GetAttachments()[0].renderVertex, 0u);
    EXPECT_EQ(data->GetAttachments()[0].weldedIndex, 0u);
    // Vertex 0 is pinned and vertex 1 is not, so an index of 0 alone does not mean pinned.
    EXPECT_TRUE(data->IsPinned(0));
    EXPECT_FALSE(data->IsPinned(1));

    // The sphere under "Bip01 Spine": radius 0.5, half a unit above its bone.
    ASSERT_EQ(cloth->GetBoneBounds().size(), 1u);
    auto* sphere = dynamic_cast<BoundSphere*>(cloth->GetBoneBounds()[0]);
    ASSERT_NE(sphere, nullptr);
    EXPECT_NEAR(sphere->GetRadius(), 0.5f, 1e-4f);
    ASSERT_NE(sphere->GetParentBone(), nullptr);
    EXPECT_STREQ(sphere->GetParentBone()->GetName(), "Bip01 Spine");
    // Entry 14 of the sphere's 16-float local transform carries the half-unit offset from its
    // bone.
    EXPECT_NEAR(sphere->GetLocalTransform()[14], 0.5f, 1e-5f);

    // The physics scene builds the cloth from the welded vertices: one particle each.
    const Zel::PhxClothSource source = data->GetPhysicsSource();
    EXPECT_EQ(source.vertexCount, 5);
    EXPECT_EQ(source.triangleCount, 3);
    EXPECT_FLOAT_EQ(source.damping, 0.3f);
    // The missing-runtime flag is cleared before LoadPhysicsSDK, whose success the rest of the
    // test needs.
    Zel::SetPhysicsRuntimeMissing(false);
    ASSERT_TRUE(Zel::LoadPhysicsSDK());
    {
        Zel::PhysicsWorld world;
        Zel::PhxBodyDesc desc = {};
        desc.scalar = 1.0f;
        std::copy(Zel::IdentityMatrix(), Zel::IdentityMatrix() + 16, desc.pose);
        // This shape kind takes the cloth source from `extra`; the result is down-cast to PhxCloth
        // and must keep the 5 vertices and 3 triangles.
        desc.shapeKind = Zel::PHX_SHAPE_CLOTH_ALT;
        desc.extra = &source;
        auto* physical = dynamic_cast<Zel::PhxCloth*>(world.GetScene()->CreateEntity(&desc));
        ASSERT_NE(physical, nullptr);
        EXPECT_EQ(physical->GetVertexCount(), 5);
        EXPECT_EQ(physical->GetTriangleCount(), 3);
        world.Shutdown();
    }
    // The skeleton name is cleared once every check on this geometry is done.
    cloth->SetSkeletonName("");
}

TEST_F(MorphClothTest, ClothDescriptionsThatLoadEmptyOrFail) {
    struct Case {
        const char* what;
        mg::ClothXmlDesc xml;
        bool loads;
    };
    mg::ClothXmlDesc noShader = mg::ClothXml();
    // With the optional shader emptied, the description still loads but yields no mesh.
    noShader.shader.reset();
    mg::ClothXmlDesc noScene = mg::ClothXml();
    // The description points at a scene that was never written, so the load fails, and it also
    // leaves zero meshes.
    noScene.meshFile = "missing.ase";
    const Case cases[] = {
        {"no SHADER: empty and loaded", noShader, true},
        {"a scene that cannot be read", noScene, false},
    };
    SaveRecipe("cloth", "e");
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = "e/d" + std::to_string(n++) + ".xml";
        ASSERT_TRUE(mg::WriteClothXmlFile(c.xml).Save(path));
        auto* cloth = LoadAs<GeometryCloth>(path, 13);
        ASSERT_NE(cloth, nullptr);
        EXPECT_EQ(cloth->IsLoadSucceeded(), c.loads) << c.what;
        EXPECT_EQ(cloth->GetMeshCount(), 0u) << c.what;
    }
    // Asking for the .cl3 name directly, with kind 14, does not load.
    auto* cl3 = LoadAs<GeometryCloth>("e/skirt.cl3", 14);
    ASSERT_NE(cl3, nullptr);
    EXPECT_FALSE(cl3->IsLoadSucceeded()) << "a .cl3 name is reached through its .xml";
}

TEST_F(MorphClothTest, WeldingAndTheAtlasRectangle) {
    struct Case {
        float apart;
        std::size_t kept;
    };
    // The second vertex moves `apart` along x and -`apart` along z. At 2e-5 and at 0 it welds into
    // vertex 0, leaving one vertex; at 3e-5 both stay.
    for (const Case c : {Case{2e-5f, 1}, Case{3e-5f, 2}, Case{0, 1}}) {
        ClothMeshData data(nullptr, "w");
        data.GetWeldedPositions() = {{1, 1, 1}, {1 + c.apart, 1, 1 - c.apart}};
        // The triangle {0, 1, 1} tracks the remapping: after a weld its second index becomes 0
        // (kept 1, minus 1); otherwise it stays 1.
        data.GetPhysicsTriangles() = {0, 1, 1};
        data.WeldVertices();
        EXPECT_EQ(data.GetWeldedPositions().size(), c.kept) << c.apart;
        EXPECT_EQ(data.GetPhysicsTriangles()[1], c.kept - 1) << c.apart;
    }
    // v = 1 maps to 1 - y, v = 0 to 1 - (h + y); rows off the table use row 0.
    GeometryCloth cloth(nullptr, "c", "", 0);
    GeometryNewCloth newCloth(nullptr, "n", "", 0);
    EXPECT_EQ(cloth.GetTextureRect(3).atlas[1], 0.25f);
    EXPECT_EQ(cloth.GetTextureRect(-1).atlas[2], 1.0f);
    EXPECT_EQ(newCloth.GetTextureRect(3).atlas[1], 0.75f);
    EXPECT_EQ(newCloth.GetTextureRect(9).atlas[2], 1.0f);
}

}  // namespace
