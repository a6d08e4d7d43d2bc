/*
 * Exercises the cloth body built on an Nx cloth. Sheets come either as regular grids, built by the
 * fixture's Make from a BodyDesc, or from a triangle mesh passed through desc.extra. The scene is
 * stepped with Run, and each result is checked by reading back the received vertex records, eight
 * floats apiece. Other tests cover rejected sizes, tear flags, pinning, damping, cloning, setters,
 * sleeping, and cooking a mesh through memory streams.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "Physics/ClothNx.h"
#include "Physics/MemoryStream.h"
#include "PhysicsFixture.h"

using namespace Zel;
using ZelTest::BodyDesc;

namespace {

class ClothTest : public ZelTest::PhysicsTest {
protected:
    // Width, height and cell size go into the BodyDesc size fields, and x, y, z give the position;
    // a refused build comes back as nullptr.
    ClothNx* Grid(float width, float height, float cell, float x = 0, float y = 0, float z = 0) {
        return static_cast<ClothNx*>(
            Make(BodyDesc(PHX_SHAPE_CLOTH, width, height, cell, 0, x, y, z)));
    }
    // Position of received vertex i.
    static const float* At(ClothNx* cloth, int i) {
        // Each record is eight floats, which matches the 32-byte vertex stride checked below.
        return static_cast<const float*>(cloth->GetVertexBuffer()) + 8 * i;
    }
};

// With a cell of 0.5, a side of 1 gives 3 columns and 3 rows, so 4 by 4 gives 16 vertices; 3 times
// 3 times 2 gives 18 triangles, and times 3 gives 54 indices.
TEST_F(ClothTest, GridHasItsVerticesTrianglesAndChessboardDiagonals) {
    ClothNx* cloth = Grid(1.0f, 1.0f, 0.5f);
    ASSERT_NE(cloth, nullptr);
    EXPECT_EQ(cloth->GetGridColumns(), 3);
    EXPECT_EQ(cloth->GetGridRows(), 3);
    EXPECT_EQ(cloth->GetVertexCount(), 16);
    EXPECT_EQ(cloth->GetTriangleCount(), 18);
    EXPECT_EQ(cloth->GetVertexStride(), 32);
    EXPECT_EQ(cloth->GetIndexStride(), 4);
    EXPECT_EQ(cloth->GetReceivedVertexCount(), 16u);
    EXPECT_EQ(cloth->GetReceivedIndexCount(), 54u);
    EXPECT_EQ(cloth->GetReceivedParentIndexCount(), 0u);
    // Vertex 5 sits in row 1, column 1 of the four-wide grid, half a cell step from the origin on
    // both grid axes.
    EXPECT_FLOAT_EQ(At(cloth, 5)[0], -0.5f);
    EXPECT_FLOAT_EQ(At(cloth, 5)[1], 0.0f);
    EXPECT_FLOAT_EQ(At(cloth, 5)[2], -0.5f);
    // Cell 0 is cut along 0–5 and its neighbour along 5–2, so the diagonals alternate like a
    // chessboard.
    const std::uint32_t expected[] = {0, 4, 5, 0, 5, 1, 1, 5, 2, 2, 5, 6};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(cloth->GetIndexBuffer()[i], expected[i]) << i;
    }
}

TEST_F(ClothTest, GridRefusesSizesThatMakeNoGrid) {
    const float inf = INFINITY;
    const float nan = std::nanf("");
    // The cases are zero or negative cell, negative width or height, infinity, NaN, and 1e9 over
    // 1e-3, which would be 1e12 cells a side.
    const float sizes[][3] = {{1, 1, 0},   {1, 1, -0.5f}, {-1, 1, 0.5f},      {1, -1, 0.5f},
                              {inf, 1, 1}, {1, 1, nan},   {1e9f, 1e9f, 1e-3f}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(::testing::Message() << s[0] << " " << s[1] << " " << s[2]);
        EXPECT_EQ(Grid(s[0], s[1], s[2]), nullptr);
    }
    // Every refused build must leave no entity behind in the scene.
    EXPECT_EQ(scene_->GetEntityCount(), 0u);
}

TEST_F(ClothTest, TearLinesAreTwoFamiliesOfDiagonals) {
    ClothNx cloth(scene_);
    // As in the grid above, 19 over 1 gives 20 columns and so 21 vertices a row, 441 in all.
    ASSERT_TRUE(cloth.CreateGrid(19.0f, 19.0f, 1.0f, IdentityMatrix(), true));
    ASSERT_EQ(cloth.GetVertexCount(), 21 * 21);
    // Tear flags are row-major, 21 to a row.
    const auto flag = [&](int u, int v) { return cloth.GetTearFlags()[v * 21 + u]; };
    EXPECT_EQ(flag(0, 0), 128u);
    EXPECT_EQ(flag(16, 0), 128u);
    EXPECT_EQ(flag(8, 8), 128u);
    EXPECT_EQ(flag(4, 12), 128u);
    EXPECT_EQ(flag(1, 0), 0u);
}

TEST_F(ClothTest, PinnedClothReceivesFiniteRecordsAndStaysStillWithoutGravity) {
    for (bool gravity : {true, false}) {
        SCOPED_TRACE(gravity);
        ClothNx* cloth = Grid(1.0f, 1.0f, 0.25f, 0, 0, 2);
        ASSERT_NE(cloth, nullptr);
        cloth->SetGravityEnabled(gravity);
        // Hung by one corner, the sheet swings down about it.
        cloth->AttachVertexToGlobalPosition(0, At(cloth, 0));
        // Each row has one more vertex than there are columns, so this index is the last vertex of
        // the first row, the corner farthest along it from the pinned vertex 0.
        const int far = cloth->GetGridColumns();
        // Snapshot of every record before stepping, to compare against afterwards.
        const std::vector<float> before(At(cloth, 0), At(cloth, 0) + 8 * cloth->GetVertexCount());
        Run(30);
        const int last = cloth->GetVertexCount() - 1;
        for (int i = 0; i <= last; ++i) {
            // The first six floats of each record are checked: the position and the three after
            // it.
            for (int k = 0; k < 6; ++k) {
                ASSERT_TRUE(std::isfinite(At(cloth, i)[k])) << i;
            }
        }
        EXPECT_FLOAT_EQ(At(cloth, 0)[2], 2.0f);  // pinned
        if (gravity) {
            EXPECT_LT(At(cloth, far)[2], before[8 * far + 2] - 0.1f);
        } else {
            // With gravity off and one pin, no vertex may drift more than 1e-4 in x or z.
            for (int i = 0; i <= last; ++i) {
                EXPECT_NEAR(At(cloth, i)[0], before[8 * i], 1e-4f);
                EXPECT_NEAR(At(cloth, i)[2], before[8 * i + 2], 1e-4f);
            }
        }
        // Releasing each pass's sheet keeps the gravity and no-gravity runs apart.
        cloth->Release();
    }
}

TEST_F(ClothTest, MeshClothBuiltAtAnOffsetLandsInPlace) {
    // A unit quad, turned a quarter about Z and moved to (10, 0, 5).
    const float positions[] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const std::uint32_t indices[] = {0, 1, 2, 0, 2, 3};
    PhxClothSource source;
    source.positions = positions;
    source.indices = indices;
    source.vertexCount = 4;
    source.triangleCount = 2;
    source.density = 2.0f;
    source.thickness = 0.05f;
    // Sizes are zero because this shape takes its geometry from the PhxClothSource in desc.extra.
    PhxBodyDesc desc = BodyDesc(PHX_SHAPE_CLOTH_ALT, 0, 0, 0, 0, 10, 0, 5);
    // These pose entries turn the quad a quarter: the x axis maps to y.
    desc.pose[0] = 0;
    desc.pose[1] = -1;
    desc.pose[4] = 1;
    desc.pose[5] = 0;
    desc.extra = &source;
    auto* cloth = static_cast<ClothNx*>(Make(desc));
    ASSERT_NE(cloth, nullptr);
    EXPECT_EQ(cloth->GetDensity(), 2.0f);
    EXPECT_EQ(cloth->GetThickness(), 0.05f);
    // Traced: vertex 2 at (1, 1, 0) turns to (-1, 1, 0), then moves by (10, 0, 5) to (9, 1, 5).
    const float expected[4][3] = {{10, 0, 5}, {10, 1, 5}, {9, 1, 5}, {9, 0, 5}};
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(At(cloth, i)[k], expected[i][k]) << i << " " << k;
        }
    }
    // A pin in world space holds its vertex there while the rest falls.
    cloth->AttachVertexToGlobalPosition(0, expected[0]);
    Run(20);
    EXPECT_FLOAT_EQ(At(cloth, 0)[0], 10.0f);
    EXPECT_FLOAT_EQ(At(cloth, 0)[2], 5.0f);
    // Vertex 2 is the corner opposite the pin, so it is the one that must drop.
    EXPECT_LT(At(cloth, 2)[2], 5.0f);
}

// The mean height of the received vertices.
float MeanHeight(ClothNx* cloth) {
    // Heights are the third float of each eight-float record.
    const auto* v = static_cast<const float*>(cloth->GetVertexBuffer());
    float sum = 0;
    for (int i = 0; i < cloth->GetVertexCount(); ++i) sum += v[8 * i + 2];
    return sum / float(cloth->GetVertexCount());
}

TEST_F(ClothTest, AFreeClothFallsAsAnyBodyFallsWhateverItsDamping) {
    // Damping calms the sheet's own motion; it never holds the sheet back as a whole.
    const float g = -scene_->GetGravity()[2];
    ASSERT_GT(g, 0.0f);
    // Free fall over one second, ½·g·1², with the 60 steps of Run taken as one second; 10 percent
    // tolerance.
    const float expected = 0.5f * g * 1.0f * 1.0f;
    for (float damping : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(damping);
        ClothNx* cloth = Grid(1.0f, 1.0f, 0.25f, 0, 0, 100);
        ASSERT_NE(cloth, nullptr);
        cloth->SetDampingCoefficient(damping);
        const float before = MeanHeight(cloth);
        Run(60);
        EXPECT_NEAR(before - MeanHeight(cloth), expected, 0.1f * expected);
        cloth->Release();
    }
}

TEST_F(ClothTest, DampingCalmsTheSheetsOwnSwingButKeepsItsMotionAsAWhole) {
    // A soft sheet without gravity, its corner kicked away from it once: the link at the corner
    // stretches and springs back. Damping calms the springing; the sheet drifts on either way.
    struct Result {
        float swing;  // how far the corner link's length still varies late in the run
        float drift;  // the mean x moved late in the run
    };
    // The lambda uses EXPECT_NE and returns an empty Result, because gtest's ASSERT macros can
    // only return from void functions.
    const auto run = [&](float damping) {
        ClothNx* cloth = Grid(1.0f, 1.0f, 0.25f);
        EXPECT_NE(cloth, nullptr);
        if (!cloth)
            return Result{};
        cloth->SetGravityEnabled(false);
        // Low stiffness lets the corner link stretch far enough to measure.
        cloth->SetStretchingStiffness(0.002f);
        cloth->SetBendingStiffness(0.002f);
        cloth->SetDampingCoefficient(damping);
        const float kick[3] = {3.0f, 0, 0};
        // One push at vertex 0 along +x; nothing else drives the sheet.
        cloth->AddForceAtVertex(kick, 0);
        const auto meanX = [&] {
            float sum = 0;
            for (int i = 0; i < cloth->GetVertexCount(); ++i) sum += At(cloth, i)[0];
            return sum / float(cloth->GetVertexCount());
        };
        float shortest = 1e9f, longest = 0;
        // Sixty steps pass first, so the swing and drift are measured only over the later sixty.
        Run(60);
        const float from = meanX();
        for (int frame = 0; frame < 60; ++frame) {
            Run(1);
            const float* a = At(cloth, 0);
            const float* b = At(cloth, 1);
            // Vertices 0 and 1 form the link at the kicked corner.
            const float length = std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
            shortest = std::min(shortest, length);
            longest = std::max(longest, length);
        }
        const Result result{longest - shortest, meanX() - from};
        cloth->Release();
        return result;
    };
    const Result free = run(0.0f), damped = run(1.0f);
    EXPECT_GT(free.swing, 0.01f) << "an undamped sheet still springs";
    EXPECT_LT(damped.swing, 0.25f * free.swing);
    EXPECT_GT(free.drift, 0.0f);
    // Damping may change the drift by at most 5 percent of the undamped drift.
    EXPECT_NEAR(damped.drift, free.drift, 0.05f * free.drift);
}

// The mesh a cloth is made from may go as soon as the cloth exists (an actor builds it from a
// record on its stack): a copy made later is the same cloth.
TEST_F(ClothTest, AMeshClothClonesAfterItsSourceIsGone) {
    // The heap holds the arrays, so reset below really frees the memory the record points into.
    struct Source {
        std::vector<float> positions{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
        std::vector<std::uint32_t> indices{0, 1, 2, 0, 2, 3};
        PhxClothSource record;
    };
    auto source = std::make_unique<Source>();
    source->record.positions = source->positions.data();
    source->record.indices = source->indices.data();
    source->record.vertexCount = 4;
    source->record.triangleCount = 2;
    source->record.density = 2.0f;
    PhxBodyDesc desc = BodyDesc(PHX_SHAPE_CLOTH_ALT, 0, 0, 0, 0, 3, 0, 1);
    desc.extra = &source->record;
    auto* cloth = static_cast<ClothNx*>(Make(desc));
    ASSERT_NE(cloth, nullptr);
    // The positions and indices are freed here, before any clone is made.
    source.reset();
    auto* copy = static_cast<ClothNx*>(cloth->Clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetVertexCount(), 4);
    EXPECT_EQ(copy->GetTriangleCount(), 2);
    EXPECT_EQ(copy->GetDensity(), 2.0f);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(At(copy, i)[k], At(cloth, i)[k]) << i;
    // A copy of the copy is made from the same mesh again.
    auto* second = static_cast<ClothNx*>(copy->Clone());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetVertexCount(), 4);
}

TEST_F(ClothTest, SetPositionMovesEveryParticleByTheFirstOnesOffset) {
    ClothNx* cloth = Grid(1.0f, 1.0f, 0.5f, 1, 0, 0);
    ASSERT_NE(cloth, nullptr);
    // Sixteen records of a 4 by 4 grid, eight floats each.
    const std::vector<float> before(At(cloth, 0), At(cloth, 0) + 8 * 16);
    const float target[3] = {5, 0, 0};
    cloth->SetPosition(target);
    for (int i = 0; i < 16; ++i) {
        // The grid was built at x = 1, so vertex 0 starts at x 1 and the target 5 gives an offset
        // of 4 for every particle.
        EXPECT_FLOAT_EQ(At(cloth, i)[0], before[8 * i] + 4) << i;
        EXPECT_FLOAT_EQ(At(cloth, i)[2], before[8 * i + 2]) << i;
    }
    // The body's own reported x stays 0: the move goes to the particles, not to the position
    // GetPosition returns.
    EXPECT_EQ(cloth->GetPosition()[0], 0.0f);
}

TEST_F(ClothTest, SettersKeepTheirValuesAndCloneCopiesGravityAndGroup) {
    ClothNx* cloth = Grid(1.0f, 1.0f, 0.5f);
    ASSERT_NE(cloth, nullptr);
    cloth->SetDensity(3.0f);
    EXPECT_EQ(cloth->GetDensity(), 3.0f);
    cloth->SetFriction(0.25f);
    EXPECT_EQ(cloth->GetFriction(), 0.25f);
    cloth->SetGravityEnabled(false);
    cloth->SetGroup(7);
    EXPECT_FALSE(cloth->IsGravityEnabled());
    // The check is made on the Nx cloth itself, so the setter must reach the SDK object and not
    // just the wrapper.
    EXPECT_EQ(cloth->GetNxCloth()->getFlags() & Nx::NX_CLF_GRAVITY, 0u);
    EXPECT_EQ(cloth->GetNxCloth()->getGroup(), 7u);
    // The clone must carry gravity off and group 7 into both the wrapper and its Nx cloth.
    auto* copy = static_cast<ClothNx*>(cloth->Clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_FALSE(copy->IsGravityEnabled());
    EXPECT_EQ(copy->GetGroup(), 7);
    EXPECT_EQ(copy->GetNxCloth()->getGroup(), 7u);
    EXPECT_EQ(copy->GetNxCloth()->getFlags() & Nx::NX_CLF_GRAVITY, 0u);
}

TEST_F(ClothTest, SleepingClothHoldsStill) {
    ClothNx* cloth = Grid(1.0f, 1.0f, 0.5f, 0, 0, 3);
    ASSERT_NE(cloth, nullptr);
    cloth->SetSleeping(true);
    EXPECT_TRUE(cloth->IsSleeping());
    EXPECT_TRUE(cloth->GetFlags() & PhxEntity::FLAG_SLEEPING);
    Run(10);
    // Vertex 15 is the last of the 4 by 4 grid, three half-cells or 1.5 below the build height of
    // 3; it holds there only if sleeping stopped it.
    EXPECT_FLOAT_EQ(At(cloth, 15)[2], 3.0f - 1.5f);
    cloth->SetSleeping(false);
    EXPECT_FALSE(cloth->IsSleeping());
    Run(10);
    EXPECT_LT(At(cloth, 15)[2], 3.0f - 1.5f);
}

TEST_F(ClothTest, CookedMeshReadsBackThroughMemoryStreams) {
    const float points[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    const std::uint32_t triangles[] = {0, 1, 2, 2, 1, 3};
    Nx::NxClothMeshDesc desc;
    desc.numVertices = 4;
    desc.numTriangles = 2;
    desc.points = points;
    desc.triangles = triangles;
    MemoryWriteBuffer written;
    // The cook call writes its output into the growable MemoryWriteBuffer and returns false on
    // failure.
    ASSERT_TRUE(GetCookClothMesh()(desc, written));
    // The buffer's capacity must stay larger than what was written.
    EXPECT_GT(written.maxSize, written.currentSize);
    // Only the written bytes are read back, not the spare capacity.
    MemoryReadBuffer read(written.data, written.currentSize);
    Nx::NxClothMesh* mesh = GetPhysicsSDK()->createClothMesh(read);
    ASSERT_NE(mesh, nullptr);
    // Points and triangles must round-trip exactly.
    EXPECT_EQ(mesh->points, std::vector<float>(points, points + 12));
    EXPECT_EQ(mesh->triangles, std::vector<std::uint32_t>(triangles, triangles + 6));
    GetPhysicsSDK()->releaseClothMesh(*mesh);

    // Bytes that were not cooked make no mesh, even cut short.
    MemoryReadBuffer shortRead(written.data, 8);
    EXPECT_EQ(GetPhysicsSDK()->createClothMesh(shortRead), nullptr);
    // Index 4 is out of range for four vertices, so cooking must refuse it.
    const std::uint32_t bad[] = {0, 1, 4};
    desc.triangles = bad;
    desc.numTriangles = 1;
    MemoryWriteBuffer refused;
    EXPECT_FALSE(GetCookClothMesh()(desc, refused));
}

}  // namespace
