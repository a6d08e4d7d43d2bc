#include "Entity/Scene/SelectFrustum.h"

#include <algorithm>
#include <cmath>

#include "Core/Globals.h"
#include "Device/IRenderSystem.h"
#include "Device/RenderCodes.h"
#include "Device/RenderWindow.h"
#include "Device/ViewportRect.h"
#include "Entity/Geometry/TransformMath.h"
#include "Entity/Scene/Decal.h"
#include "Entity/Scene/Entity.h"
#include "Entity/Scene/EntityOctreeNode.h"
#include "Entity/Scene/OctreeNode.h"
#include "Entity/Scene/PickMath.h"
#include "Entity/Scene/SceneManager.h"
#include "Math/AABB.h"
#include "Math/MathUtil.h"
#include "Math/Matrix4.h"

namespace Zel {

namespace {

float PointDistance(const float* a, const float* b) {
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(Dot3(d, d));
}

// The code of a plane value: 1 in front, 2 behind, 0 on the plane.
int PlaneCode(float value) {
    return value > 0.0f ? 1 : (value < 0.0f ? 2 : 0);
}

constexpr float kPickStartDirection[3] = {1.0f, 0.0f, 0.0f};

// out = the ray carried through the inverse of world: the origin as a point, the direction
// turned and normalised. False, out unchanged, when world cannot be inverted.
bool ToLocalRay(const float* world, const Ray& ray, Ray& out) {
    float inverse[16];
    std::copy_n(world, 16, inverse);
    if (!Matrix4::Inverse(inverse))
        return false;
    float origin[3], direction[3];
    TransformPointW(inverse, ray.origin, origin);
    RotateDirection(inverse, ray.direction, direction);
    out.SetOrigin(origin);
    out.SetDirection(direction);
    return true;
}

}  // namespace

SelectFrustum::SelectFrustum(SceneManager* scene) : scene_(scene) {
    pickRay_.SetDirection(kPickStartDirection);
    worldRay_.SetDirection(kPickStartDirection);
}

SelectFrustum::~SelectFrustum() = default;

SceneManager* SelectFrustum::Scene() const {
    return scene_ ? scene_ : Globals::Find(&Globals::GetSceneManager);
}

void SelectFrustum::Viewport(float& x, float& y, float& width, float& height) const {
    SceneManager* scene = Scene();
    ViewportInWindow(scene ? scene->GetRenderSystem() : nullptr, x, y, width, height);
}

void SelectFrustum::ViewportInWindow(const IRenderSystem* render, float& x, float& y, float& width,
                                     float& height) {
    const ViewportRect viewport = render ? render->GetViewport() : ViewportRect{};
    // The device draws into the part of the viewport the window holds: a viewport reaching past
    // the window's right or top edge is cut there, as the device cuts it.
    const RenderWindow* window = render ? render->GetActiveRenderWindow() : nullptr;
    const std::uint32_t windowWidth = window ? window->GetWidth() : viewport.x + viewport.width;
    const std::uint32_t windowHeight = window ? window->GetHeight() : viewport.y + viewport.height;
    const std::uint32_t left = std::min(viewport.x, windowWidth);
    const std::uint32_t columns = std::min(viewport.width, windowWidth - left);
    // The viewport's y counts from the window's bottom edge, the host's pixels from its top: the
    // viewport's top row is the window's height less its y and height, as the device places it.
    const std::uint32_t bottom = std::min(viewport.y, windowHeight);
    const std::uint32_t rows = std::min(viewport.height, windowHeight - bottom);
    x = static_cast<float>(left);
    y = static_cast<float>(windowHeight - bottom - rows);
    width = static_cast<float>(std::max<std::uint32_t>(columns, 1));
    height = static_cast<float>(std::max<std::uint32_t>(rows, 1));
}

float SelectFrustum::PlaneValue(int plane, const float* p) const {
    const float* n = GetPlane(plane);
    return n[0] * p[0] + n[1] * p[1] + n[2] * p[2] + n[3];
}

// --- The host's pass
// ------------------------------------------------------------------------------

void SelectFrustum::BeginSelection(std::int32_t left, std::int32_t top, std::int32_t right,
                                   std::int32_t bottom, bool rayMode) {
    selecting_ = true;
    ClearResults();
    // A camera placed by LookAt, seen through a right-handed projection, turns the winding round
    // once (the determinants' product is negative); a view or projection of the host's that
    // mirrors turns it back, and the device culls the other faces.
    SceneManager* scene = Scene();
    if (scene)
        viewMirrored_ = Matrix4::Determinant(scene->GetProjectionMatrix()) *
                            Matrix4::Determinant(scene->GetViewMatrix()) >
                        0.0f;
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    // The frame draws nothing outside the viewport: a pick there finds nothing, and a rectangle
    // reaching past it selects only what the viewport shows of its part.
    float vx, vy, width, height;
    Viewport(vx, vy, width, height);
    const float firstX = vx, lastX = vx + width - 1.0f, firstY = vy, lastY = vy + height - 1.0f;
    const float x0 = std::max(float(left), firstX), x1 = std::min(float(right), lastX);
    const float y0 = std::max(float(top), firstY), y1 = std::min(float(bottom), lastY);
    const float cx = std::nearbyint((float(left) + float(right)) * 0.5f);
    const float cy = std::nearbyint((float(top) + float(bottom)) * 0.5f);
    if (rayMode)
        offViewport_ = cx < firstX || cx > lastX || cy < firstY || cy > lastY;
    else
        offViewport_ = x0 > x1 || y0 > y1;
    // Before any view is current (its projection still zero) no frame has drawn anything.
    const float* projection = scene ? scene->GetProjectionMatrix() : nullptr;
    if (!projection || projection[0] == 0.0f || projection[5] == 0.0f)
        offViewport_ = true;
    if (offViewport_) {
        BeginRectangle(float(left), float(top), float(right), float(bottom));
        BeginRay(cx, cy);
        mode_ = rayMode ? 0 : 1;
    } else if (rayMode) {
        BeginRectangle(x0, y0, x1, y1);
        BeginRay(cx, cy);
    } else {
        // The triangle test's ray runs through the part the viewport shows.
        BeginRay(cx, cy);
        selectionRay_ = worldRay_;
        BeginRay(std::nearbyint((x0 + x1) * 0.5f), std::nearbyint((y0 + y1) * 0.5f));
        BeginRectangle(x0, y0, x1, y1);
        return;
    }
    selectionRay_ = worldRay_;
}

void SelectFrustum::TestObject(Entity* entity, PickValue value) {
    if (selecting_ && !offViewport_ && entity)
        TestEntity(entity, value);
}

void SelectFrustum::DrawUserPrimitive(std::uint32_t type, const std::uint16_t* indices,
                                      const float* positions, std::uint32_t vertexCount,
                                      std::uint32_t count, std::uint32_t strideBytes) {
    if (selecting_ && !offViewport_)
        TestUserPrimitive(pickId_, type, indices, positions, vertexCount, count, strideBytes);
}

std::uint32_t SelectFrustum::EndSelection(PickValue* out, std::uint32_t capacity) {
    if (!selecting_)
        return 0;
    const std::uint32_t n = GetResults(out, capacity);
    ClearResults();
    selecting_ = false;
    return n;
}

// --- Geometry -----------------------------------------------------------------------------------

void SelectFrustum::SetMatrices(const float* view, const float* projection) {
    SetViewProjection(view, projection);
    ComputeCornersFromMatrices();
}

void SelectFrustum::BeginRectangle(float x0, float y0, float x1, float y1) {
    mode_ = 1;
    // The host gives window pixels; the projection spans the viewport.
    float left, top, width, height;
    Viewport(left, top, width, height);
    x0 -= left;
    x1 -= left;
    y0 -= top;
    y1 -= top;
    // A rectangle without area would narrow the frustum to nothing (and divide by zero): it
    // becomes the pixel round its point, whose centre the pick ray goes through.
    if (x1 == x0) {
        x0 -= 0.5f;
        x1 += 0.5f;
    }
    if (y1 == y0) {
        y0 -= 0.5f;
        y1 += 0.5f;
    }
    // Pixel x maps to 2x/W - 1, pixel y (top-down) to 1 - 2y/H; the pick matrix moves the
    // rectangle's centre to the origin and scales the rectangle to the whole clip square.
    const float sx = width / (x1 - x0);
    const float sy = height / (y1 - y0);
    const float cx = (x0 + x1) / width - 1.0f;
    const float cy = 1.0f - (y0 + y1) / height;
    float pick[16] = {sx, 0, 0, -sx * cx, 0, sy, 0, -sy * cy, 0, 0, 1, 0, 0, 0, 0, 1};
    SceneManager* scene = Scene();
    if (!scene)
        return;
    float projection[16];
    MultiplyMatrices4(pick, scene->GetProjectionMatrix(), projection);
    SetMatrices(scene->GetViewMatrix(), projection);
}

void SelectFrustum::BeginRay(float x, float y) {
    mode_ = 0;
    SceneManager* scene = Scene();
    if (!scene)
        return;
    // The host gives window pixels; the projection spans the viewport.
    float left, top, width, height;
    Viewport(left, top, width, height);
    WorldRayThrough(scene->GetViewMatrix(), scene->GetProjectionMatrix(), x - left, y - top, width,
                    height, worldRay_);
    pickRay_ = worldRay_;
}

bool SelectFrustum::WorldRayThrough(const float* view, const float* p, float x, float y,
                                    float width, float height, Ray& out) {
    if (p[0] == 0.0f || p[5] == 0.0f)
        return false;
    float inverse[16];
    std::copy_n(view, 16, inverse);
    if (!Matrix4::Inverse(inverse))
        return false;
    // The point in clip space: pixel x maps to 2x/W - 1, pixel y (top-down) to 1 - 2y/H.
    const float cx = 2.0f * x / width - 1.0f;
    const float cy = 1.0f - 2.0f * y / height;
    // The pixel's points on the near plane and halfway through the depth (0 and 0.5 in clip
    // space, finite under a projection without a far plane too) carried back through the
    // projection into the view's space: the ray runs from the one towards the other, whichever
    // way the view looks (a left-handed pair of matrices looks along its +Z), and an off-centre
    // projection's offset moves both.
    float unproject[16];
    std::copy_n(p, 16, unproject);
    if (!Matrix4::Inverse(unproject))
        return false;
    float nearPoint[3], deeperPoint[3];
    const auto back = [&unproject, cx, cy](float depth, float* at) {
        const float clip[4] = {cx, cy, depth, 1.0f};
        float q[4];
        for (int r = 0; r < 4; ++r)
            q[r] = unproject[4 * r] * clip[0] + unproject[4 * r + 1] * clip[1] +
                   unproject[4 * r + 2] * clip[2] + unproject[4 * r + 3] * clip[3];
        if (q[3] == 0.0f)
            return false;
        for (int k = 0; k < 3; ++k) at[k] = q[k] / q[3];
        return std::isfinite(at[0]) && std::isfinite(at[1]) && std::isfinite(at[2]);
    };
    if (!back(0.0f, nearPoint) || !back(0.5f, deeperPoint))
        return false;
    const float along[3] = {deeperPoint[0] - nearPoint[0], deeperPoint[1] - nearPoint[1],
                            deeperPoint[2] - nearPoint[2]};
    if (along[0] == 0.0f && along[1] == 0.0f && along[2] == 0.0f)
        return false;
    float origin[3], direction[3];
    RotateDirection(inverse, along, direction);
    if (p[14] != 0.0f) {
        // A perspective view's rays all leave the eye.
        origin[0] = inverse[3];
        origin[1] = inverse[7];
        origin[2] = inverse[11];
    } else {
        // An orthographic view's ray starts on the eye's plane under the pixel, whatever ray an
        // earlier pick left; a near plane behind the eye's plane (the box reaching back past the
        // eye) shows what lies behind it too: the ray starts there.
        float start[3] = {nearPoint[0], nearPoint[1], nearPoint[2]};
        const float toEyePlane = along[2] != 0.0f ? -nearPoint[2] / along[2] : 0.0f;
        if (toEyePlane < 0.0f)
            for (int k = 0; k < 3; ++k) start[k] += toEyePlane * along[k];
        TransformPointW(inverse, start, origin);
    }
    out.SetOrigin(origin);
    out.SetDirection(direction);
    return true;
}

void SelectFrustum::EnterLocalSpace(Entity* entity) {
    std::copy_n(GetViewMatrix()->m, 16, savedView_);
    const float* world = entity->GetWorldMatrix();
    float view[16], projection[16];
    MultiplyMatrices4(savedView_, world, view);
    std::copy_n(GetProjectionMatrix()->m, 16, projection);
    SetMatrices(view, projection);
    // The triangle test meets the pick ray with local triangles: the ray goes along.
    ToLocalRay(world, worldRay_, pickRay_);
}

void SelectFrustum::LeaveLocalSpace() {
    float projection[16];
    std::copy_n(GetProjectionMatrix()->m, 16, projection);
    SetMatrices(savedView_, projection);
    pickRay_ = worldRay_;
}

int SelectFrustum::ClipSegment(const float* p, const float* q, float* out) const {
    float vp[6], vq[6];
    bool marked[6];
    bool anyMarked = false;
    for (int i = 0; i < 6; ++i) {
        vp[i] = PlaneValue(i, p);
        vq[i] = PlaneValue(i, q);
        const int cp = PlaneCode(vp[i]), cq = PlaneCode(vq[i]);
        if (cp == 2 && cq == 2)
            return 1;
        marked[i] = cp != cq || cp != 1;
        anyMarked = anyMarked || marked[i];
    }
    if (!anyMarked) {
        // Callers use the point as a distance reference from the pick ray's origin.
        const bool pNearer = PointDistance(p, pickRay_.origin) <= PointDistance(q, pickRay_.origin);
        std::copy_n(pNearer ? p : q, 3, out);
        return 0;
    }
    for (int i = 0; i < 6; ++i) {
        if (!marked[i])
            continue;
        const float sum = std::fabs(vp[i]) + std::fabs(vq[i]);
        const float t = sum > 0.0f ? std::fabs(vp[i]) / sum : 0.0f;
        const float x[3] = {p[0] + (q[0] - p[0]) * t, p[1] + (q[1] - p[1]) * t,
                            p[2] + (q[2] - p[2]) * t};
        bool inside = true;
        for (int j = 0; j < 6 && inside; ++j) inside = j == i || PlaneValue(j, x) >= 0.0f;
        if (inside) {
            std::copy_n(x, 3, out);
            return 2;
        }
    }
    return 1;
}

int SelectFrustum::IntersectTriangle(const Triangle& triangle, float* out) const {
    const float* corners[3] = {triangle.p0, triangle.p1, triangle.p2};
    bool anyBehind = false;
    for (int i = 0; i < 6; ++i) {
        int behind = 0;
        for (const float* c : corners) {
            const float v = PlaneValue(i, c);
            behind += v <= 0.0f;
            anyBehind = anyBehind || v < 0.0f;
        }
        if (behind == 3)
            return 1;
    }
    if (!anyBehind) {
        std::copy_n(triangle.p0, 3, out);
        return 0;
    }
    Triangle reversed;
    std::copy_n(triangle.p0, 3, reversed.p0);
    std::copy_n(triangle.p2, 3, reversed.p1);
    std::copy_n(triangle.p1, 3, reversed.p2);
    // The ray meets the triangle inside the volume only between its near and far planes: past
    // them the draw shows nothing of it.
    const auto inside = [this](const float* p) {
        for (int j = 0; j < 6; ++j)
            if (PlaneValue(j, p) < 0.0f)
                return false;
        return true;
    };
    if ((triangle.IntersectRay(pickRay_, out) || reversed.IntersectRay(pickRay_, out)) &&
        inside(out))
        return 2;
    for (int e = 0; e < 3; ++e)
        if (ClipSegment(corners[e], corners[(e + 1) % 3], out) != 1)
            return 2;
    return 1;
}

std::uint8_t SelectFrustum::FaceSeen(const Triangle& triangle) const {
    Triangle turned = triangle;
    turned.ComputeNormal();
    float toward;  // along the normal, towards the eye
    if (GetProjectionMatrix()->m[14] != 0.0f) {
        const float* at = triangle.p0;
        const float toEye[3] = {pickRay_.origin[0] - at[0], pickRay_.origin[1] - at[1],
                                pickRay_.origin[2] - at[2]};
        toward = Dot3(turned.normal, toEye);
    } else {
        toward = -Dot3(turned.normal, pickRay_.direction);
    }
    if (toward > 0.0f)
        return EntityOctreeNode::kFrontFace;
    return toward < 0.0f ? EntityOctreeNode::kBackFace : 0;
}

int SelectFrustum::IntersectIndexedTriangle(std::uint32_t i, const std::uint16_t* indices,
                                            const float* positions, std::uint32_t vertexCount,
                                            std::uint32_t strideFloats, float* out) const {
    std::uint32_t v[3];
    for (std::uint32_t k = 0; k < 3; ++k) {
        v[k] = indices ? indices[i + k] : i + k;
        if (v[k] >= vertexCount)
            return 1;
    }
    Triangle triangle;
    triangle.Set(positions + std::size_t(v[2]) * strideFloats,
                 positions + std::size_t(v[1]) * strideFloats,
                 positions + std::size_t(v[0]) * strideFloats);
    return IntersectTriangle(triangle, out);
}

bool SelectFrustum::TestPrimitive(std::uint32_t type, const std::uint16_t* indices,
                                  const float* positions, std::uint32_t vertexCount,
                                  std::uint32_t count, std::uint32_t strideFloats,
                                  float* out) const {
    if (!positions)
        return false;
    const auto vertex = [&](std::uint32_t n, const float*& p) {
        const std::uint32_t index = indices ? indices[n] : n;
        p = index < vertexCount ? positions + std::size_t(index) * strideFloats : nullptr;
        return p != nullptr;
    };
    const auto segment = [&](std::uint32_t i) {
        const float *a, *b;
        return vertex(i + 1, a) && vertex(i, b) && ClipSegment(a, b, out) != 1;
    };
    switch (type) {
        case PT_POINT_LIST:
        case PT_TRIANGLE_FAN:
        case 6:
            return true;
        case PT_LINE_LIST:
            for (std::uint32_t i = 0; i + 1 < count; i += 2)
                if (segment(i))
                    return true;
            return false;
        case PT_LINE_STRIP:
            for (std::uint32_t i = 0; i + 1 < count; ++i)
                if (segment(i))
                    return true;
            return false;
        case PT_TRIANGLE_LIST:
            for (std::uint32_t i = 0; i + 2 < count; i += 3)
                if (IntersectIndexedTriangle(i, indices, positions, vertexCount, strideFloats,
                                             out) != 1)
                    return true;
            return false;
        case PT_TRIANGLE_STRIP:
            for (std::uint32_t i = 0; i + 2 < count; ++i)
                if (IntersectIndexedTriangle(i, indices, positions, vertexCount, strideFloats,
                                             out) != 1)
                    return true;
            return false;
        default:
            return false;
    }
}

void SelectFrustum::Record(PickValue value, float distance) {
    if (mode_ == 1) {
        results_.push_back(value);
        return;
    }
    if (distance < nearest_ || results_.empty()) {
        results_.assign(1, value);
        nearest_ = distance;
    }
}

void SelectFrustum::TestEntity(Entity* entity, PickValue value) {
    if (!entity)
        return;
    // The host may have moved the entity since its last frame: it is picked where it is now.
    if (entity->GetState() & NODE_BOUNDS_DIRTY)
        entity->UpdatePlacement();
    if (mode_ == 1) {
        // As in ray mode, only a triangle the draw shows from the eye selects: a box wholly
        // inside the rectangle may hold none.
        if (Intersect(entity->GetBoundingBox()) != INTERSECT_DISJOINT && SelectionReaches(*entity))
            results_.push_back(value);
        return;
    }
    float d = 0.0f;
    if (NearestRayHit(*entity, d) && d < nearest_) {
        results_.assign(1, value);
        nearest_ = d;
    }
}

template <typename Visit>
bool SelectFrustum::AnyDecalTriangle(const Decal& decal, Visit&& visit) {
    const float* vertices = decal.GetBuiltVertices();
    if (decal.IsEmpty() || !vertices)
        return false;
    const std::uint32_t count = decal.GetBuiltVertexCount();
    const std::vector<std::uint32_t> indices = decal.GetBuiltIndices();
    const auto at = [vertices](std::uint32_t v) {
        return vertices + std::size_t(v) * Decal::kVertexFloats;
    };
    Triangle triangle;
    for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
        if (indices[i] >= count || indices[i + 1] >= count || indices[i + 2] >= count)
            continue;
        triangle.Set(at(indices[i]), at(indices[i + 1]), at(indices[i + 2]));
        if (visit(triangle))
            return true;
    }
    return false;
}

bool SelectFrustum::DecalReached(Decal& decal) {
    EnterLocalSpace(&decal);
    float point[3];
    const bool reached = AnyDecalTriangle(
        decal, [&](const Triangle& t) { return IntersectTriangle(t, point) != 1; });
    LeaveLocalSpace();
    return reached;
}

bool SelectFrustum::DecalRayHit(Decal& decal, float& distance) const {
    const float* world = decal.GetWorldMatrix();
    Ray local;
    if (!ToLocalRay(world, worldRay_, local))
        return false;
    bool hit = false;
    AnyDecalTriangle(decal, [&](const Triangle& t) {
        Triangle reversed;
        reversed.Set(t.p0, t.p2, t.p1);
        float point[3], inWorld[3];
        if (t.IntersectRay(local, point) || reversed.IntersectRay(local, point)) {
            TransformPointW(world, point, inWorld);
            // As for the pieces: a hit before the near plane or past the far one is not drawn.
            if (!WithinDepth(inWorld))
                return false;
            const float d = PointDistance(inWorld, worldRay_.origin);
            if (!hit || d < distance)
                distance = d;
            hit = true;
        }
        return false;
    });
    return hit;
}

bool SelectFrustum::SelectionReaches(Entity& entity) {
    if (auto* decal = dynamic_cast<Decal*>(&entity); decal && DecalReached(*decal))
        return true;
    if (!entity.GetDrawnSubEntities().empty()) {
        EntityOctreeNode* root = entity.CurrentPickOctree();
        root->RefreshSkinned();
        EnterLocalSpace(&entity);
        const bool reached = root->IntersectsSelection(*this);
        LeaveLocalSpace();
        if (reached)
            return true;
    }
    for (std::uint32_t i = 0; i < entity.GetChildEntityCount(); ++i) {
        Entity* child = entity.GetChildEntityAt(i);
        if (child->GetState() & NODE_BOUNDS_DIRTY)
            child->UpdatePlacement();
        if (Intersect(child->GetBoundingBox()) != INTERSECT_DISJOINT && SelectionReaches(*child))
            return true;
    }
    return false;
}

bool SelectFrustum::NearestRayHit(Entity& entity, float& distance) {
    if (RayMissesBox(entity.GetBoundingBox(), worldRay_))
        return false;
    bool hit = false;
    if (auto* decal = dynamic_cast<Decal*>(&entity))
        hit = DecalRayHit(*decal, distance);
    if (!entity.GetDrawnSubEntities().empty()) {
        EntityOctreeNode* root = entity.CurrentPickOctree();
        root->RefreshSkinned();
        const float* world = entity.GetWorldMatrix();
        Ray local;
        Triangle triangle;
        float point[3];
        // The draw clips what lies before the near plane or past the far one: a hit there is
        // not on the screen, and the ray goes on to what the frame shows behind it.
        const auto drawn = [this, world](const float* at) {
            float inWorld[3];
            TransformPointW(world, at, inWorld);
            return WithinDepth(inWorld);
        };
        if (ToLocalRay(world, worldRay_, local) &&
            root->RayPick(local, triangle, point, viewMirrored_, drawn)) {
            float at[3];
            TransformPointW(world, point, at);
            distance = PointDistance(at, worldRay_.origin);
            hit = true;
        }
    }
    for (std::uint32_t i = 0; i < entity.GetChildEntityCount(); ++i) {
        Entity* child = entity.GetChildEntityAt(i);
        if (child->GetState() & NODE_BOUNDS_DIRTY)
            child->UpdatePlacement();
        float d = 0.0f;
        if (NearestRayHit(*child, d) && (!hit || d < distance)) {
            distance = d;
            hit = true;
        }
    }
    return hit;
}

bool SelectFrustum::WithinDepth(const float* p) const {
    // The pass's view and projection (the projection narrowed to the rectangle, whose depth and
    // w rows are the view's own).
    const float* view = GetViewMatrix()->m;
    const float* projection = GetProjectionMatrix()->m;
    float eye[4];
    for (int r = 0; r < 4; ++r)
        eye[r] =
            view[4 * r] * p[0] + view[4 * r + 1] * p[1] + view[4 * r + 2] * p[2] + view[4 * r + 3];
    const auto row = [projection, &eye](int r) {
        return projection[4 * r] * eye[0] + projection[4 * r + 1] * eye[1] +
               projection[4 * r + 2] * eye[2] + projection[4 * r + 3] * eye[3];
    };
    const float z = row(2), w = row(3);
    return z >= 0.0f && z <= w;
}

void SelectFrustum::TestUserPrimitive(PickValue value, std::uint32_t type,
                                      const std::uint16_t* indices, const float* positions,
                                      std::uint32_t vertexCount, std::uint32_t count,
                                      std::uint32_t strideBytes) {
    if (std::find(results_.begin(), results_.end(), value) != results_.end())
        return;
    const std::uint32_t strideFloats = strideBytes / 4;
    if (!positions || vertexCount == 0 || strideFloats < 3)
        return;
    AABB box;
    for (std::uint32_t v = 0; v < vertexCount; ++v) {
        const float* p = positions + std::size_t(v) * strideFloats;
        box.ExtendByPoint(p[0], p[1], p[2]);
    }
    const int k = Intersect(box);
    float centre[3];
    box.GetCenter(centre);
    if (k == INTERSECT_INSIDE) {
        Record(value, PointDistance(worldRay_.origin, centre));
    } else if (k == INTERSECT_OVERLAP || k == INTERSECT_ENCLOSED) {
        // Accepted-without-test primitives give no point: the box centre stands for them.
        float p[3] = {centre[0], centre[1], centre[2]};
        if (TestPrimitive(type, indices, positions, vertexCount, count, strideFloats, p))
            Record(value, PointDistance(worldRay_.origin, p));
    }
}

std::uint32_t SelectFrustum::GetResults(PickValue* out, std::uint32_t capacity) const {
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(results_.size(), capacity));
    if (out)
        std::copy_n(results_.begin(), n, out);
    return out ? n : 0;
}

void SelectFrustum::ClearResults() {
    results_.clear();
    nearest_ = kNoHit;
}

}  // namespace Zel
