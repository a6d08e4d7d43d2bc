/*
 * Checks the bounding volume types (sphere, axis-aligned box, oriented box and frustum) through
 * the Intersect entry point, which picks the right pairwise test from the kinds of both volumes,
 * and through each type's own ray, containment, merge and transform methods. Helper factories
 * build each volume on the heap, so table rows can make a fresh pair through std::function and
 * compare Intersect's result code with the expected one. A test-only kind-3 volume with fixed
 * answers shows whether the result of a pairwise test is reversed when the pair is handled from
 * the other side. The remaining tests fix the AABB corner order, projective transforms and the
 * rule that ray outputs are written only on a hit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "Math/AABB.h"
#include "Math/Frustum.h"
#include "Math/MathUtil.h"
#include "Math/OBB.h"
#include "Math/Quaternion.h"
#include "Math/Ray.h"
#include "Math/Sphere.h"

namespace {

using namespace Zel;

// These helpers return unique_ptr to the concrete type, which the table lambdas convert to
// unique_ptr<BoundingVolume>.
std::unique_ptr<Sphere> MakeSphere(float x, float y, float z, float r) {
    const float c[3] = {x, y, z};
    return std::make_unique<Sphere>(c, r);
}

std::unique_ptr<AABB> MakeBox(float x0, float y0, float z0, float x1, float y1, float z1) {
    const float lo[3] = {x0, y0, z0};
    const float hi[3] = {x1, y1, z1};
    return std::make_unique<AABB>(lo, hi);
}

// Sets the centre and the half extents, then turns the box about z when an angle is given; with no
// angle the box keeps its constructor axes.
std::unique_ptr<OBB> MakeOBB(const float* centre, float ex, float ey, float ez,
                             float turnDegrees = 0.0f) {
    auto box = std::make_unique<OBB>();
    box->SetCenter(centre);
    const float e[3] = {ex, ey, ez};
    box->SetExtents(e);
    if (turnDegrees != 0.0f) {
        // Turned about z: Y and X rotate in the xy plane.
        const float a = turnDegrees * DEG_TO_RAD;
        // SetAxes takes the Y axis first and the X axis second. At 30 degrees Y is (-0.5, 0.866,
        // 0) and X is (0.866, 0.5, 0): both are unit length and their dot product is 0.
        const float first[3] = {-std::sin(a), std::cos(a), 0.0f};
        const float second[3] = {std::cos(a), std::sin(a), 0.0f};
        box->SetAxes(first, second);
    }
    return box;
}

// Takes the centre as three floats so table rows can give it inline.
std::unique_ptr<OBB> MakeOBB(float x, float y, float z, float ex, float ey, float ez,
                             float turnDegrees = 0.0f) {
    const float c[3] = {x, y, z};
    return MakeOBB(c, ex, ey, ez, turnDegrees);
}

// A frustum at the origin looking down -z with the defaults (45 degrees, 0.1 to 1000).
std::unique_ptr<Frustum> MakeFrustum() {
    auto frustum = std::make_unique<Frustum>();
    const float position[3] = {0.0f, 0.0f, 0.0f};
    // The quaternion is stored as x, y, z, w with w last, so this is no rotation.
    const float orientation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    frustum->Update(position, orientation);
    return frustum;
}

// A volume of the reserved kind 3: its own tests answer fixed values so the reversal shows.
class Kind3Volume : public BoundingVolume {
public:
    // In the table, a sphere or a box meeting this volume gets ENCLOSED, the reverse of the INSIDE
    // these methods return. The OBB and frustum rows with this volume expect DISJOINT and OVERLAP
    // instead.
    int GetKind() const override { return BV_KIND3; }
    int IntersectSphere(const Sphere&) const override { return INTERSECT_INSIDE; }
    int IntersectAABB(const AABB&) const override { return INTERSECT_INSIDE; }
    int IntersectOBB(const OBB&) const override { return INTERSECT_INSIDE; }
    int IntersectKind3(const BoundingVolume&) const override { return INTERSECT_INSIDE; }
    int IntersectRay(const Ray&) const override { return RAY_MISS; }
    bool ContainsPoint(const float*) const override { return false; }
};

// The name is only streamed on failure. The two factories make fresh volumes for each run, so no
// row can change another row's volumes.
struct DispatchCase {
    const char* name;
    std::function<std::unique_ptr<BoundingVolume>()> self;
    std::function<std::unique_ptr<BoundingVolume>()> other;
    int expected;
};

// The diagonal direction (1, 1, 1) / sqrt(3) scaled to length d.
float Diag(float d) {
    // For d = 1.6 each coordinate is about 0.924, which is within the default box's half extent 1
    // on every axis.
    return d / std::sqrt(3.0f);
}

// For self->Intersect(other), INSIDE means self holds other and ENCLOSED means self lies within
// other. Equal spheres count as ENCLOSED, but a box tested against itself counts as INSIDE.
// Touching spheres and boxes that share a face are OVERLAP, while a gap of 0.0001 is already
// DISJOINT.
TEST(BoundingVolume, DispatchTable) {
    // In "box-sphere near corner" each axis is only 0.6 from the box, but the nearest box point
    // (1, 1, 1) is sqrt(3 * 0.36), about 1.04, from the centre, which is more than the radius 1.
    // In "obb-box empty" the default AABB is empty (see IsEmpty below) and gives DISJOINT.
    const DispatchCase cases[] = {
        // Sphere as this.
        {"sphere-sphere inside", [] { return MakeSphere(0, 0, 0, 2); },
         [] { return MakeSphere(0.5f, 0, 0, 1); }, INTERSECT_INSIDE},
        {"sphere-sphere enclosed", [] { return MakeSphere(0.5f, 0, 0, 1); },
         [] { return MakeSphere(0, 0, 0, 2); }, INTERSECT_ENCLOSED},
        {"sphere-sphere equal", [] { return MakeSphere(1, 2, 3, 1); },
         [] { return MakeSphere(1, 2, 3, 1); }, INTERSECT_ENCLOSED},
        {"sphere-sphere touching", [] { return MakeSphere(0, 0, 0, 1); },
         [] { return MakeSphere(2, 0, 0, 1); }, INTERSECT_OVERLAP},
        {"sphere-sphere apart", [] { return MakeSphere(0, 0, 0, 1); },
         [] { return MakeSphere(2.0001f, 0, 0, 1); }, INTERSECT_DISJOINT},
        {"sphere-box holds box", [] { return MakeSphere(0, 0, 0, 100); },
         [] { return MakeBox(-5, -5, -5, 5, 5, 5); }, INTERSECT_INSIDE},
        {"sphere-box in box", [] { return MakeSphere(0, 0, 0, 1); },
         [] { return MakeBox(-5, -5, -5, 5, 5, 5); }, INTERSECT_ENCLOSED},
        {"sphere-box apart", [] { return MakeSphere(0, 0, 0, 1); },
         [] { return MakeBox(2, 2, 2, 3, 3, 3); }, INTERSECT_DISJOINT},
        {"sphere-obb in obb", [] { return MakeSphere(0, 0, 0, 0.5f); },
         [] { return MakeOBB(0, 0, 0, 1, 1, 1, 30); }, INTERSECT_ENCLOSED},
        {"sphere-obb holds obb", [] { return MakeSphere(0, 0, 0, 2); },
         [] { return MakeOBB(0, 0, 0, 1, 1, 1, 30); }, INTERSECT_INSIDE},
        {"sphere-frustum", [] { return MakeSphere(0, 0, -5, 1); }, [] { return MakeFrustum(); },
         INTERSECT_OVERLAP},
        {"sphere-kind3", [] { return MakeSphere(0, 0, 0, 1); },
         [] { return std::make_unique<Kind3Volume>(); }, INTERSECT_ENCLOSED},
        // AABB as this.
        {"box-sphere inside", [] { return MakeBox(-5, -5, -5, 5, 5, 5); },
         [] { return MakeSphere(1, 1, 1, 1); }, INTERSECT_INSIDE},
        {"box-sphere enclosed", [] { return MakeBox(-5, -5, -5, 5, 5, 5); },
         [] { return MakeSphere(0, 0, 0, 100); }, INTERSECT_ENCLOSED},
        {"box-sphere overlap", [] { return MakeBox(-1, -1, -1, 1, 1, 1); },
         [] { return MakeSphere(1.5f, 0, 0, 1); }, INTERSECT_OVERLAP},
        {"box-sphere near corner", [] { return MakeBox(-1, -1, -1, 1, 1, 1); },
         [] { return MakeSphere(1.6f, 1.6f, 1.6f, 1); }, INTERSECT_DISJOINT},
        {"box-box self", [] { return MakeBox(0, 0, 0, 1, 1, 1); },
         [] { return MakeBox(0, 0, 0, 1, 1, 1); }, INTERSECT_INSIDE},
        {"box-box shared face", [] { return MakeBox(0, 0, 0, 1, 1, 1); },
         [] { return MakeBox(1, 0, 0, 2, 1, 1); }, INTERSECT_OVERLAP},
        {"box-box enclosed", [] { return MakeBox(0, 0, 0, 1, 1, 1); },
         [] { return MakeBox(-1, -1, -1, 2, 2, 2); }, INTERSECT_ENCLOSED},
        {"box-box apart", [] { return MakeBox(0, 0, 0, 1, 1, 1); },
         [] { return MakeBox(0, 1.01f, 0, 1, 2, 1); }, INTERSECT_DISJOINT},
        {"box-obb overlap", [] { return MakeBox(-1, -1, -1, 1, 1, 1); },
         [] { return MakeOBB(0, 0, 0, 0.1f, 0.1f, 0.1f, 45); }, INTERSECT_OVERLAP},
        {"box-obb apart", [] { return MakeBox(-1, -1, -1, 1, 1, 1); },
         [] { return MakeOBB(2.5f, 0, 0, 1, 1, 1, 45); }, INTERSECT_DISJOINT},
        {"box-frustum", [] { return MakeBox(-1, -1, -6, 1, 1, -4); }, [] { return MakeFrustum(); },
         INTERSECT_OVERLAP},
        {"box-kind3", [] { return MakeBox(0, 0, 0, 1, 1, 1); },
         [] { return std::make_unique<Kind3Volume>(); }, INTERSECT_ENCLOSED},
        // OBB as this. The default box has half extents (1, 1, 1); a sphere of radius 0.5
        // centred 1.6 along the diagonal has its centre inside the box.
        {"obb-sphere diagonal", [] { return std::make_unique<OBB>(); },
         [] { return MakeSphere(Diag(1.6f), Diag(1.6f), Diag(1.6f), 0.5f); }, INTERSECT_OVERLAP},
        {"obb-sphere inside", [] { return MakeOBB(0, 0, 0, 2, 2, 2, 20); },
         [] { return MakeSphere(0.5f, 0, 0, 1); }, INTERSECT_INSIDE},
        {"obb-sphere enclosed", [] { return std::make_unique<OBB>(); },
         [] { return MakeSphere(0.1f, 0, 0, 1.9f); }, INTERSECT_ENCLOSED},
        {"obb-sphere apart", [] { return MakeOBB(0, 0, 0, 1, 1, 1, 45); },
         [] { return MakeSphere(3, 0, 0, 1); }, INTERSECT_DISJOINT},
        // The centres are 2.08 apart, beyond the largest half extents' sum 1.5 but well within
        // the half diagonals' 2.6: the boxes share the cube 0.7..1.
        {"obb-box diagonal", [] { return std::make_unique<OBB>(); },
         [] { return MakeBox(0.7f, 0.7f, 0.7f, 1.7f, 1.7f, 1.7f); }, INTERSECT_OVERLAP},
        {"obb-box apart", [] { return MakeOBB(0, 0, 0, 1, 1, 1, 45); },
         [] { return MakeBox(1.5f, -0.1f, -0.1f, 2, 0.1f, 0.1f); }, INTERSECT_DISJOINT},
        {"obb-box empty", [] { return std::make_unique<OBB>(); },
         [] { return std::make_unique<AABB>(); }, INTERSECT_DISJOINT},
        {"obb-box holds box", [] { return MakeOBB(0, 0, 0, 5, 5, 5, 10); },
         [] { return MakeBox(0, 0, 0, 1, 1, 1); }, INTERSECT_OVERLAP},
        {"obb-obb diagonal", [] { return std::make_unique<OBB>(); },
         [] { return MakeOBB(1.2f, 1.2f, 1.2f, 0.5f, 0.5f, 0.5f, 5); }, INTERSECT_OVERLAP},
        {"obb-obb apart on a cross axis", [] { return MakeOBB(0, 0, 0, 1, 1, 1, 45); },
         [] { return MakeOBB(2.9f, 0, 0, 1, 1, 1, 45); }, INTERSECT_DISJOINT},
        {"obb-frustum", [] { return std::make_unique<OBB>(); }, [] { return MakeFrustum(); },
         INTERSECT_OVERLAP},
        {"obb-kind3", [] { return std::make_unique<OBB>(); },
         [] { return std::make_unique<Kind3Volume>(); }, INTERSECT_DISJOINT},
        // Frustum as this.
        {"frustum-sphere inside", [] { return MakeFrustum(); },
         [] { return MakeSphere(0, 0, -10, 1); }, INTERSECT_INSIDE},
        {"frustum-sphere behind", [] { return MakeFrustum(); },
         [] { return MakeSphere(0, 0, 10, 1); }, INTERSECT_DISJOINT},
        {"frustum-sphere straddles", [] { return MakeFrustum(); },
         [] { return MakeSphere(0, 0, 0, 1); }, INTERSECT_OVERLAP},
        {"frustum-box inside", [] { return MakeFrustum(); },
         [] { return MakeBox(-1, -1, -11, 1, 1, -9); }, INTERSECT_INSIDE},
        {"frustum-box behind", [] { return MakeFrustum(); },
         [] { return MakeBox(-1, -1, 1, 1, 1, 2); }, INTERSECT_DISJOINT},
        {"frustum-box straddles", [] { return MakeFrustum(); },
         [] { return MakeBox(-1, -1, -1, 1, 1, 1); }, INTERSECT_OVERLAP},
        {"frustum-obb", [] { return MakeFrustum(); }, [] { return MakeOBB(0, 0, 9, 1, 1, 1); },
         INTERSECT_OVERLAP},
        {"frustum-frustum", [] { return MakeFrustum(); }, [] { return MakeFrustum(); },
         INTERSECT_OVERLAP},
        {"frustum-kind3", [] { return MakeFrustum(); },
         [] { return std::make_unique<Kind3Volume>(); }, INTERSECT_OVERLAP},
    };
    // Each row builds its pair of volumes fresh and compares the codes; the row name tells which
    // row failed.
    for (const auto& c : cases) {
        const auto self = c.self();
        const auto other = c.other();
        EXPECT_EQ(self->Intersect(*other), c.expected) << c.name;
    }
}

// The kinds are numbered 0, 1, 2 and 4, with 3 left to the Kind3Volume above. A point 5 units
// straight ahead, between the frustum's near and far distances, still gets RAY_MISS and is not
// contained.
TEST(BoundingVolume, KindsAndFrustumConstants) {
    const auto frustum = MakeFrustum();
    EXPECT_EQ(Sphere().GetKind(), 0);
    EXPECT_EQ(AABB().GetKind(), 1);
    EXPECT_EQ(OBB().GetKind(), 2);
    EXPECT_EQ(frustum->GetKind(), 4);
    EXPECT_EQ(frustum->GetFrustumType(), 3);
    const float origin[3] = {0, 0, -5};
    const float forward[3] = {0, 0, -1};
    EXPECT_EQ(frustum->IntersectRay(Ray(origin, forward)), RAY_MISS);
    EXPECT_FALSE(frustum->ContainsPoint(origin));
}

TEST(Sphere, RayTests) {
    // A sphere of radius 1 centred 10 units down -z. An origin 0.5 from the centre gives
    // RAY_ORIGIN_INSIDE whatever the direction. Lines offset 0.99 and 1.01 from the axis sit just
    // inside and just outside the radius.
    const auto sphere = MakeSphere(0, 0, -10, 1);
    struct {
        float origin[3];
        float direction[3];
        int expected;
    } cases[] = {
        {{0, 0, -10.5f}, {1, 0, 0}, RAY_ORIGIN_INSIDE},
        {{0, 0, 0}, {0, 0, -1}, RAY_HIT},
        {{0, 0, 0}, {0, 0, 1}, RAY_MISS},
        {{0, 0.99f, 0}, {0, 0, -1}, RAY_HIT},
        {{0, 1.01f, 0}, {0, 0, -1}, RAY_MISS},
        {{0, 0, 0}, {1, 0, 0}, RAY_MISS},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sphere->IntersectRay(Ray(c.origin, c.direction)), c.expected)
            << c.origin[1] << " " << c.direction[2];
    }
    // A point exactly on the surface counts as contained.
    const float surface[3] = {0, 1, -10};
    EXPECT_TRUE(sphere->ContainsPoint(surface));
}

// A default box reports empty, and merging into it yields exactly the merged box's bounds. The
// second merge takes the per-axis union: min x drops to -1 and max y rises to 4, while max z stays
// 3 because 2.5 < 3.
TEST(AABB, MergeIntoAFreshBoxReplacesTheDefault) {
    AABB box;
    EXPECT_TRUE(box.IsEmpty());
    box.Merge(*MakeBox(2, 2, 2, 3, 3, 3));
    EXPECT_FALSE(box.IsEmpty());
    EXPECT_EQ(box.GetMin()[0], 2.0f);
    EXPECT_EQ(box.GetMax()[2], 3.0f);
    box.Merge(*MakeBox(-1, 2.5f, 2.5f, 2.5f, 4, 2.5f));
    EXPECT_EQ(box.GetMin()[0], -1.0f);
    EXPECT_EQ(box.GetMax()[1], 4.0f);
    EXPECT_EQ(box.GetMax()[2], 3.0f);

    AABB points;
    // Extending a fresh box by one point gives a box of zero size at that point (y min = max = 2).
    // MergePoint then grows it to y 2..5, whose centre is 3.5.
    points.ExtendByPoint(1, 2, 3);
    EXPECT_EQ(points.GetMin()[1], 2.0f);
    EXPECT_EQ(points.GetMax()[1], 2.0f);
    const float p[3] = {0, 5, 3};
    points.MergePoint(p);
    EXPECT_EQ(points.GetMin()[0], 0.0f);
    EXPECT_EQ(points.GetMax()[1], 5.0f);
    float centre[3];
    points.GetCenter(centre);
    EXPECT_EQ(centre[1], 3.5f);
}

// Corner index bits select the max side: bit 0 for z, bit 1 for y and bit 2 for x. For the box
// 0..1, 0..2, 0..3, corner 1 is (0, 0, 3), corner 2 is (0, 2, 0) and corner 4 is (1, 0, 0).
TEST(AABB, CornersFollowTheBitOrderAndRefreshAfterChanges) {
    auto box = MakeBox(0, 0, 0, 1, 2, 3);
    const float* corners = box->GetCorners();
    EXPECT_EQ(corners[3 * 0 + 0], 0.0f);
    EXPECT_EQ(corners[3 * 1 + 2], 3.0f);  // bit 0: z
    EXPECT_EQ(corners[3 * 2 + 1], 2.0f);  // bit 1: y
    EXPECT_EQ(corners[3 * 4 + 0], 1.0f);  // bit 2: x
    // The cached corners follow the change: corner 4's x becomes 5. Assign carries the bounds and
    // the corners over, so corner 7, the all-max one, has x = 5.
    box->ExtendByPoint(5, 0, 0);
    EXPECT_EQ(box->GetCorners()[3 * 4 + 0], 5.0f);

    AABB copy;
    copy.Assign(*box);
    EXPECT_FALSE(copy.IsEmpty());
    EXPECT_EQ(copy.GetCorners()[3 * 7 + 0], 5.0f);
}

TEST(AABB, TransformTranslatesAndMapsCornersWithZeroWToTheOrigin) {
    auto box = MakeBox(-1, -2, -3, 1, 2, 3);
    // The translation sits in elements 3, 7 and 11, so x, y and z shift by 10, 20 and 30: min x -1
    // becomes 9, max y 2 becomes 22 and max z 3 becomes 33.
    const float translate[16] = {1, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, 30, 0, 0, 0, 1};
    box->Transform(translate);
    EXPECT_EQ(box->GetMin()[0], 9.0f);
    EXPECT_EQ(box->GetMax()[1], 22.0f);
    EXPECT_EQ(box->GetMax()[2], 33.0f);

    // w = x + 0.5: the x = -0.5 corners have w = 0 and go to the origin.
    auto unit = MakeBox(-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f);
    // The bottom row (1, 0, 0, 0.5) gives w = x + 0.5. The x = 0.5 corners have w = 1 and keep
    // their coordinates, including y = -0.5, while the x = -0.5 corners go to the origin. The box
    // ends up spanning x 0..0.5.
    const float projective[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0.5f};
    unit->Transform(projective);
    EXPECT_EQ(unit->GetMin()[0], 0.0f);
    EXPECT_EQ(unit->GetMax()[0], 0.5f);
    EXPECT_EQ(unit->GetMin()[1], -0.5f);

    // w = 2 everywhere halves the box.
    auto halved = MakeBox(-1, -1, -1, 1, 1, 1);
    // Every corner is divided by w = 2, so the max x of 1 becomes 0.5.
    const float scaleW[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2};
    halved->Transform(scaleW);
    EXPECT_EQ(halved->GetMax()[0], 0.5f);
}

// The ray is input only: the hit point and distance come back through the outputs, which are
// written only on a hit, so a caller keeps its ray for further tests.
TEST(AABB, RayTestWritesTheHitToTheOutputsAndLeavesTheRayAlone) {
    // Going from x = -5 along +x, the ray meets the face x = -1 at t = 4, at the point (-1, 0.5,
    // 0).
    auto box = MakeBox(-1, -1, -1, 1, 1, 1);
    const float origin[3] = {-5, 0.5f, 0};
    const float direction[3] = {1, 0, 0};
    const Ray ray(origin, direction);
    // The 7s are sentinels, so any write to the outputs shows up.
    float point[3] = {7, 7, 7};
    float t = 7;
    EXPECT_EQ(box->IntersectRay(ray, point, &t), RAY_HIT);
    EXPECT_EQ(t, 4.0f);
    EXPECT_EQ(point[0], -1.0f);
    EXPECT_EQ(point[1], 0.5f);
    EXPECT_EQ(ray.origin[0], -5.0f);
    // The overload without outputs gives the same result code.
    EXPECT_EQ(box->IntersectRay(ray), RAY_HIT);

    struct {
        float origin[3];
        float direction[3];
        int expected;
    } untouched[] = {
        {{0, 0, 0}, {1, 0, 0}, RAY_ORIGIN_INSIDE},
        {{-5, 0, 0}, {-1, 0, 0}, RAY_MISS},
        {{-5, 3, 0}, {1, 0, 0}, RAY_MISS},
        {{-5, 0, 0}, {0, 0, 0}, RAY_MISS},
    };
    // An origin inside the box, a ray pointing away, a line passing above at y = 3 and a zero
    // direction all leave both sentinels unchanged.
    for (const auto& c : untouched) {
        float p[3] = {7, 7, 7};
        float tt = 7;
        EXPECT_EQ(box->IntersectRay(Ray(c.origin, c.direction), p, &tt), c.expected);
        EXPECT_EQ(p[0], 7.0f);
        EXPECT_EQ(tt, 7.0f);
    }
}

// The default frame is the world axes. With the default half extents, z = 0.9 is inside the box
// and z = 1.5 is outside.
TEST(OBB, ConstructorAxesAreAFullFrame) {
    OBB box;
    EXPECT_EQ(box.GetAxisZ()[2], 1.0f);
    const float p[3] = {0.5f, 0.5f, 0.9f};
    EXPECT_TRUE(box.ContainsPoint(p));
    const float out[3] = {0.5f, 0.5f, 1.5f};
    EXPECT_FALSE(box.ContainsPoint(out));
}

// The first vector (0, 2, 0) is normalised to Y = (0, 1, 0). The second, (1, 1, 0), loses its Y
// part and leaves X = (1, 0, 0), and Z = (0, 0, 1) completes a right-handed frame. With a
// world-aligned frame around the origin, ToLocal returns the point unchanged.
TEST(OBB, SetAxesBuildsAnOrthonormalRightHandedFrame) {
    OBB box;
    const float first[3] = {0, 2, 0};
    const float second[3] = {1, 1, 0};
    box.SetAxes(first, second);
    EXPECT_NEAR(box.GetAxisY()[1], 1.0f, 1e-6f);
    EXPECT_NEAR(box.GetAxisX()[0], 1.0f, 1e-6f);
    EXPECT_NEAR(box.GetAxisX()[1], 0.0f, 1e-6f);
    EXPECT_NEAR(box.GetAxisZ()[2], 1.0f, 1e-6f);
    const float p[3] = {3, 4, 5};
    float local[3];
    box.ToLocal(local, p);
    EXPECT_NEAR(local[0], 3.0f, 1e-5f);
    EXPECT_NEAR(local[1], 4.0f, 1e-5f);
    EXPECT_NEAR(local[2], 5.0f, 1e-5f);
}

// The box reaches 0.01 past its faces, the boundary itself outside.
TEST(OBB, ContainsLocalPointExcludesTheToleranceBoundary) {
    OBB box;
    const float e[3] = {0.5f, 0.5f, 0.5f};
    box.SetExtents(e);
    const float boundary = 0.5f + 0.01f;
    // This guards that boundary - 0.01 gives back exactly 0.5 in float, so the outside points sit
    // right at the tolerance edge and not a rounding step away from it.
    ASSERT_EQ(boundary - 0.01f, 0.5f);
    // Points 0.505 from the centre on up to three axes are still inside the 0.51 reach. 0.52 is
    // past it.
    const float inside[][3] = {{0.5f, 0, 0}, {0, -0.505f, 0}, {0.505f, 0.505f, -0.505f}};
    for (const auto& p : inside) {
        EXPECT_TRUE(box.ContainsLocalPoint(p)) << p[0] << " " << p[1] << " " << p[2];
    }
    const float outside[][3] = {{boundary, 0, 0}, {0, -boundary, 0}, {0, 0, 0.52f}};
    for (const auto& p : outside) {
        EXPECT_FALSE(box.ContainsLocalPoint(p)) << p[0] << " " << p[1] << " " << p[2];
    }
    // Every comparison with NaN is false, so a NaN coordinate is not contained.
    const float notANumber[3] = {std::nanf(""), 0, 0};
    EXPECT_FALSE(box.ContainsLocalPoint(notANumber));
}

TEST(OBB, RayNearACornerHitsWithinTheHalfDiagonal) {
    // 1.27 from the centre line: beyond the largest half extent 1, within the half diagonal 1.73.
    OBB box;
    const float origin[3] = {-5, 0.9f, 0.9f};
    const float direction[3] = {1, 0, 0};
    float point[3];
    float t = 0;
    // From x = -5 the ray meets the face x = -1 after t = 4.
    EXPECT_EQ(box.IntersectRay(Ray(origin, direction), point, &t), RAY_HIT);
    EXPECT_FLOAT_EQ(t, 4.0f);
    EXPECT_FLOAT_EQ(point[0], -1.0f);
    EXPECT_EQ(box.IntersectRay(Ray(origin, direction)), RAY_HIT);
}

TEST(OBB, RayTests) {
    // The box has half extents 1, 2 and 3 and is turned 30 degrees about z, so its z extent of 3
    // stays along world z. A ray down from z = 10 enters at t = 7, and one starting at the centre
    // leaves at t = 3. On the line x = 0 the box reaches y = 2, where the local X coordinate 0.5 *
    // y meets its half extent 1, so y = 1.5 hits and y = 5 misses.
    const auto box = MakeOBB(0, 0, 0, 1, 2, 3, 30);
    struct {
        float origin[3];
        float direction[3];
        int expected;
        float t;
    } cases[] = {
        {{0, 0, 10}, {0, 0, -1}, RAY_HIT, 7.0f},    {{0, 0, 0}, {0, 0, 1}, RAY_ORIGIN_INSIDE, 3.0f},
        {{0, 0, 10}, {0, 0, 1}, RAY_MISS, 0.0f},    {{0, 5, 10}, {0, 0, -1}, RAY_MISS, 0.0f},
        {{0, 1.5f, 10}, {0, 0, -1}, RAY_HIT, 7.0f},
    };
    for (const auto& c : cases) {
        float point[3];
        float t = 0.0f;
        EXPECT_EQ(box->IntersectRay(Ray(c.origin, c.direction), point, &t), c.expected)
            << c.origin[1] << " " << c.origin[2];
        // t is only checked for hits and inside origins, since a miss carries no distance to
        // compare.
        if (c.expected != RAY_MISS) {
            EXPECT_NEAR(t, c.t, 1e-5f);
        }
    }
}

}  // namespace
