// Picking and rectangle selection: a frustum narrowed to a screen rectangle, a pick ray through
// the rectangle's centre and the list of host values of what was hit. The host opens a selection
// pass with a rectangle, offers entities and its own primitives with a value each, and closes the
// pass to read the values back. Ray mode keeps the one nearest hit; rectangle mode every object
// the narrowed frustum reaches. Both find only the faces the draw shows: a triangle seen from a
// side its material culls is not there for either.
//
// Rectangles are window pixels counted from the top-left corner (y grows downwards); the viewport
// size is the scene's render system's. The view and projection are the scene manager's current
// ones when a begin call runs. The render interface holds one; host thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "Math/Frustum.h"
#include "Math/Ray.h"

namespace Zel {

class Decal;
class Entity;
class IRenderSystem;
class SceneManager;
struct Triangle;

class SelectFrustum : public Frustum {
public:
    // Distance of an empty ray-mode result.
    static constexpr float kNoHit = 9999999.0f;
    // What the host tags a picked object with: as wide as a pointer, since hosts tag objects
    // with their addresses.
    using PickValue = std::uintptr_t;
    static constexpr PickValue kNoPick = ~PickValue(0);

    // scene: where the begin calls read the matrices and the viewport (not owned; the Globals
    // scene manager when null).
    explicit SelectFrustum(SceneManager* scene = nullptr);
    ~SelectFrustum() override;

    // ---- The host's selection pass ----
    // Opens a pass over the rectangle (pixels, top-left origin): the ray through its centre
    // (rounded to whole pixels) and the narrowed frustum are both set, the later call choosing
    // the mode: ray mode when rayMode, else rectangle mode. Results start empty. Only what the
    // viewport shows is selected: the rectangle is cut to the viewport, and a pass whose centre
    // (ray mode) or rectangle lies wholly outside it, or one begun before any view is current,
    // finds nothing.
    void BeginSelection(std::int32_t left, std::int32_t top, std::int32_t right,
                        std::int32_t bottom, bool rayMode);
    bool IsSelecting() const { return selecting_; }
    // The value user primitives are tested under (kNoPick until set).
    void SetPickId(PickValue value) { pickId_ = value; }
    PickValue GetPickId() const { return pickId_; }
    // TestEntity while a pass is open.
    void TestObject(Entity* entity, PickValue value);
    // TestUserPrimitive under the pick id while a pass is open.
    void DrawUserPrimitive(std::uint32_t type, const std::uint16_t* indices, const float* positions,
                           std::uint32_t vertexCount, std::uint32_t count,
                           std::uint32_t strideBytes);
    // Copies up to capacity results into out, closes the pass and answers how many were
    // copied; 0 when no pass is open.
    std::uint32_t EndSelection(PickValue* out, std::uint32_t capacity);

    // ---- Geometry ----
    // Stores both matrices; the planes, in world space of the matrices, and the corners follow.
    void SetMatrices(const float* view, const float* projection);
    // Rectangle mode: the current projection narrowed to the rectangle (window pixels, top-left
    // origin; the viewport's offset is taken off). A rectangle of zero width or height is widened
    // to one pixel.
    void BeginRectangle(float x0, float y0, float x1, float y1);
    // Ray mode: the world ray through window pixel (x, y) (top-left origin).
    void BeginRay(float x, float y);
    // Moves the planes and the pick ray into the entity's local space; LeaveLocalSpace puts
    // both back.
    void EnterLocalSpace(Entity* entity);
    void LeaveLocalSpace();
    // 0 the segment lies inside (out = the end nearer the pick ray's origin), 1 outside, 2 it
    // crosses the volume (out = a point of it inside).
    int ClipSegment(const float* p, const float* q, float* out) const;
    // 0 inside (out = its first corner), 1 outside, 2 crossing (out = a point of it inside).
    // Both windings meet the pick ray.
    int IntersectTriangle(const Triangle& triangle, float* out) const;
    // The face of the triangle the eye sees: EntityOctreeNode::kFrontFace when p0, p1, p2 turn
    // counter-clockwise seen from it (the face Triangle::IntersectRay meets), kBackFace when
    // clockwise, 0 edge-on. The eye is the pick ray's origin under a perspective projection and
    // lies back along the pick ray without end under an orthographic one.
    std::uint8_t FaceSeen(const Triangle& triangle) const;
    // The triangle of vertices i, i+1, i+2 (through the 16-bit indices when given; vertex n at
    // positions[n x strideFloats]), wound (i+2, i+1, i). 1 when an index names no vertex.
    int IntersectIndexedTriangle(std::uint32_t i, const std::uint16_t* indices,
                                 const float* positions, std::uint32_t vertexCount,
                                 std::uint32_t strideFloats, float* out) const;
    // Whether a primitive of type (0 to 6, the primitive codes) reaches the selection; out
    // receives a point of it when the test finds one.
    bool TestPrimitive(std::uint32_t type, const std::uint16_t* indices, const float* positions,
                       std::uint32_t vertexCount, std::uint32_t count, std::uint32_t strideFloats,
                       float* out) const;
    // Tests an entity's triangles and those of its child entities (the parts drawn with it),
    // where the host last placed them (each picking octree is built on first use), and records
    // value once on a hit.
    void TestEntity(Entity* entity, PickValue value);
    // Tests a host primitive (positions strideBytes apart) and records value on a hit; a value
    // already recorded is not tested again.
    void TestUserPrimitive(PickValue value, std::uint32_t type, const std::uint16_t* indices,
                           const float* positions, std::uint32_t vertexCount, std::uint32_t count,
                           std::uint32_t strideBytes);
    std::uint32_t GetResults(PickValue* out, std::uint32_t capacity) const;
    void ClearResults();

    const std::vector<PickValue>& GetResultList() const { return results_; }
    // 1 rectangle mode, 0 ray mode.
    std::uint32_t GetMode() const { return mode_; }
    const Ray& GetWorldRay() const { return worldRay_; }
    // The world ray through the centre of the rectangle the open pass was begun with.
    const Ray& GetSelectionRay() const { return selectionRay_; }
    // Whether the view and projection the selection was opened with turn round the winding a
    // camera placed by LookAt sees (a mirroring view the host set): the device then culls the
    // other face of each triangle.
    bool IsViewMirrored() const { return viewMirrored_; }
    const Ray& GetPickRay() const { return pickRay_; }
    float GetNearest() const { return nearest_; }

    // The render system's viewport in window pixels from the window's top-left corner (800 x 600
    // at the origin without a render system), cut to the window as the device cuts it; its size
    // at least one pixel. The host gives window pixels, the projection spans the viewport.
    static void ViewportInWindow(const IRenderSystem* render, float& x, float& y, float& width,
                                 float& height);
    // The world ray through the point (x, y) of a viewport of width x height pixels (from its
    // top-left corner, y down) seen with the view and projection (16 floats each), pointing the
    // way the projection's depth grows (right- or left-handed): from the eye through the point
    // for a perspective projection, from the eye's plane (or the near plane, when that lies
    // behind it) under the point along the view for an orthographic one; an off-centre
    // projection's offset moves the point. The direction is of unit length. False, out
    // unchanged, when the view or the projection cannot be inverted.
    static bool WorldRayThrough(const float* view, const float* projection, float x, float y,
                                float width, float height, Ray& out);

private:
    SceneManager* Scene() const;
    // The scene's viewport, as ViewportInWindow places it.
    void Viewport(float& x, float& y, float& width, float& height) const;
    // Whether the rectangle's planes reach a triangle of the entity or of its child entities.
    bool SelectionReaches(Entity& entity);
    // The distance from the ray's origin of the nearest hit on the entity's triangles or its
    // child entities' that lies within the view's depth; false when the ray meets none.
    bool NearestRayHit(Entity& entity, float& distance);
    // Whether the world point lies between the near and far planes of the pass's view, where
    // the device keeps what it draws (0 <= z <= w in clip space).
    bool WithinDepth(const float* point) const;
    // A decal draws the mesh it built, in its own space, not pieces: the same two questions over
    // that mesh's triangles, either winding.
    bool DecalReached(Decal& decal);
    bool DecalRayHit(Decal& decal, float& distance) const;
    // Calls visit(triangle) for each triangle the decal built, in its own space, until it answers
    // true; answers whether one did.
    template <typename Visit>
    static bool AnyDecalTriangle(const Decal& decal, Visit&& visit);
    float PlaneValue(int plane, const float* p) const;
    // Records value at distance d in ray mode (nearest wins), appends it in rectangle mode.
    void Record(PickValue value, float distance);

    SceneManager* scene_;  // not owned
    Ray pickRay_;
    float savedView_[16] = {};
    std::vector<PickValue> results_;
    std::uint32_t mode_ = 0;
    Ray worldRay_;
    float nearest_ = kNoHit;
    bool selecting_ = false;
    Ray selectionRay_;
    bool viewMirrored_ = false;
    // The pass's point (ray mode) or rectangle lies wholly outside the viewport, or no view is
    // current yet: nothing is hit.
    bool offViewport_ = false;
    PickValue pickId_ = kNoPick;
};

}  // namespace Zel
