/*
 * Sends the physics SDK's debug renderable and cloth wireframes to one debug target, always under
 * the physics mutex. The target is the installed one if set, else the default, else a built-in
 * target that refuses every batch. Render copies each kind of primitive (points, lines, triangles)
 * into 16-byte vertices in one shared scratch array and issues one Draw per non-empty kind between
 * Begin and End. RenderWireframe passes the caller's indexed mesh through unchanged.
 */
#include "Physics/PhysicsDebugRenderer.h"

#include "Device/RenderCodes.h"
#include "Math/MathUtil.h"
#include "Physics/PhysicsLock.h"

namespace Zel {

namespace {

// Refuses every batch: the target while no default is installed.
class NoTarget final : public PhysicsDebugTarget {
public:
    bool Begin() override { return false; }
    void Draw(std::uint32_t, std::uint32_t, const void*, std::uint32_t) override {}
    void DrawWireframe(std::uint32_t, std::uint32_t, const std::uint32_t*, const void*,
                       std::uint32_t) override {}
    void End() override {}
};

// Process-wide state behind the static renderer; every access below happens with the physics mutex
// held.
struct RendererState {
    NoTarget none;
    PhysicsDebugTarget* fallback = nullptr;
    PhysicsDebugTarget* target = nullptr;
    std::vector<PhysicsDebugVertex> scratch;
};

// Function-local static, so the state is built on first use from any of the entry points.
RendererState& State() {
    static RendererState state;
    return state;
}

// Priority is installed target, then default target, then NoTarget, so a caller never gets a null
// reference.
PhysicsDebugTarget& Target() {
    RendererState& s = State();
    if (s.target != nullptr) {
        return *s.target;
    }
    return s.fallback != nullptr ? *s.fallback : s.none;
}

// Grows but never shrinks; the returned pointer stays valid only until a later call resizes.
// Render fills and draws each kind before asking again, so the reuse is fine.
PhysicsDebugVertex* Scratch(std::size_t vertices) {
    std::vector<PhysicsDebugVertex>& scratch = State().scratch;
    if (scratch.size() < vertices) {
        scratch.resize(vertices);
    }
    return scratch.data();
}

PhysicsDebugVertex Vertex(const Nx::NxVec3& p, std::uint32_t color) {
    return PhysicsDebugVertex{p.x, p.y, p.z, color};
}

}  // namespace

void PhysicsDebugRenderer::Render(const Nx::NxDebugRenderable& r) {
    PhysicsLock lock(PhysicsMutex());
    PhysicsDebugTarget& target = Target();
    // A refused Begin returns before End, so End runs only after a Begin that succeeded.
    if (!target.Begin()) {
        return;
    }
    if (const std::uint32_t n = r.getNbPoints(); n > 0) {
        PhysicsDebugVertex* v = Scratch(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            v[i] = Vertex(r.getPoints()[i].p, r.getPoints()[i].color);
        }
        // For points the primitive count equals the vertex count n.
        target.Draw(PT_POINT_LIST, n, v, sizeof(PhysicsDebugVertex));
    }
    if (const std::uint32_t n = r.getNbLines(); n > 0) {
        // Widening to size_t before doubling keeps a huge line count from wrapping in 32 bits;
        // each line takes two consecutive vertices.
        PhysicsDebugVertex* v = Scratch(2 * std::size_t{n});
        for (std::uint32_t i = 0; i < n; ++i) {
            const Nx::NxDebugLine& l = r.getLines()[i];
            v[2 * i] = Vertex(l.p0, l.color);
            v[2 * i + 1] = Vertex(l.p1, l.color);
        }
        // The count passed is lines, not vertices: the target reads 2n vertices from v.
        target.Draw(PT_LINE_LIST, n, v, sizeof(PhysicsDebugVertex));
    }
    if (const std::uint32_t n = r.getNbTriangles(); n > 0) {
        // Three consecutive vertices per triangle, all given the triangle's single colour.
        PhysicsDebugVertex* v = Scratch(3 * std::size_t{n});
        for (std::uint32_t i = 0; i < n; ++i) {
            const Nx::NxDebugTriangle& t = r.getTriangles()[i];
            v[3 * i] = Vertex(t.p0, t.color);
            v[3 * i + 1] = Vertex(t.p1, t.color);
            v[3 * i + 2] = Vertex(t.p2, t.color);
        }
        target.Draw(PT_TRIANGLE_LIST, n, v, sizeof(PhysicsDebugVertex));
    }
    target.End();
}

void PhysicsDebugRenderer::RenderWireframe(std::uint32_t vertexCount, std::uint32_t triangleCount,
                                           const std::uint32_t* indices, const void* vertices,
                                           std::uint32_t stride) {
    // Empty meshes return before the lock is taken, so neither Begin nor End is called for them.
    if (vertexCount == 0 || triangleCount == 0) {
        return;
    }
    PhysicsLock lock(PhysicsMutex());
    PhysicsDebugTarget& target = Target();
    if (!target.Begin()) {
        return;
    }
    target.DrawWireframe(vertexCount, triangleCount, indices, vertices, stride);
    target.End();
}

void PhysicsDebugRenderer::SetDefaultTarget(PhysicsDebugTarget* target) {
    PhysicsLock lock(PhysicsMutex());
    State().fallback = target;
}

// Returning the previous target lets a caller restore it after a temporary install.
PhysicsDebugTarget* PhysicsDebugRenderer::SetTarget(PhysicsDebugTarget* target) {
    PhysicsLock lock(PhysicsMutex());
    PhysicsDebugTarget* previous = State().target;
    State().target = target;
    return previous;
}

std::size_t PhysicsDebugRenderer::GetScratchBytes() {
    PhysicsLock lock(PhysicsMutex());
    return State().scratch.size() * sizeof(PhysicsDebugVertex);
}

}  // namespace Zel
