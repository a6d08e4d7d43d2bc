/*
 * Implements the cells of a spatial tree: placing scene nodes in the cell that best encloses them,
 * frustum and occluder culling that write the cells' flags and the listed nodes' visible and test
 * bits, and light and volume walks that gather the cells' index runs into a per-mesh table.
 * Placement searches up and down from a starting cell, and a per-search stamp stops a cell from
 * being entered twice. Every walk is a recursion down children_, where a parent's intersection
 * code lets a fully inside subtree skip its own tests. Entity lists are read and written only
 * under the owning cell's lock.
 */
#include "Entity/Scene/SpatialNode.h"

#include <algorithm>

#include "Core/FrameStats.h"
#include "Core/Globals.h"
#include "Core/SectionGuard.h"
#include "Device/IRenderSystem.h"
#include "Entity/Scene/Light.h"
#include "Entity/Scene/OccluderVolume.h"
#include "Entity/Scene/SceneManager.h"
#include "Entity/Scene/SceneNode.h"
#include "Math/Frustum.h"

namespace Zel {

namespace {

// Reads the node's visible-this-frame state bit, which the frustum pass sets or clears before the
// occluder and light passes read it.
bool ShowsSceneNode(const SceneNode* node) {
    return (node->GetState() & NODE_VISIBLE) != 0;
}

void MarkForLight(SceneNode* node, Light* light, RenderQueue* queue) {
    node->SetLightMask(node->GetLightMask() | light->GetLightBit());
    node->AddSubEntitiesForLight(queue, light, nullptr);
}

}  // namespace

// Children are destroyed first, so their listed nodes are unlinked before this cell's own list;
// only nodes still linked to this cell lose the link.
SpatialNode::~SpatialNode() {
    children_.clear();
    SectionGuard guard(lock_);
    for (SceneNode* node : entities_)
        if (node->GetSpatialCell() == this)
            node->SetSpatialCell(nullptr);
    entities_.clear();
}

// The stamp keeps the walk from looping: when a cell climbs to its parent, the parent's descent
// would enter that cell again, but it is already stamped and answers null, so the search moves on
// to its siblings.
SpatialNode* SpatialNode::FindNode(SceneNode* node, bool allowUp, bool descend,
                                   std::uint32_t stamp) {
    if (visitStamp_ == stamp)
        return nullptr;
    visitStamp_ = stamp;
    const int k = GetBox().Intersect(node->GetBoundingBox());
    // The box fits here; the first child that also fits it wins, else this cell keeps it.
    if (k == INTERSECT_INSIDE) {
        if (!descend)
            return this;
        for (const auto& child : children_)
            if (SpatialNode* found = child->FindNode(node, false, true, stamp))
                return found;
        return this;
    }
    if (k < INTERSECT_DISJOINT || k > INTERSECT_ENCLOSED)
        return nullptr;
    // Climbing goes on while the box does not fit; a root cell that still cannot fit it answers
    // itself, so such nodes are listed at the root.
    if (allowUp && parent_)
        return parent_->FindNode(node, true, k == INTERSECT_DISJOINT, stamp);
    return parent_ ? nullptr : this;
}

bool SpatialNode::Insert(SceneNode* node, bool allowUp, bool descend, std::uint32_t stamp) {
    if (!node)
        return false;
    SpatialNode* target = FindNode(node, allowUp, descend, stamp);
    if (!target)
        return false;
    SpatialNode* old = node->GetSpatialCell();
    // Re-placing a node into its current cell leaves the list untouched, so it is never listed
    // twice.
    if (old == target)
        return true;
    // The old cell's lock is taken inside Remove and released before the target's lock, so at most
    // one cell is locked at a time.
    if (old)
        old->Remove(node);
    node->SetSpatialCell(target);
    SectionGuard guard(target->lock_);
    target->entities_.push_back(node);
    return true;
}

void SpatialNode::Remove(SceneNode* node) {
    SectionGuard guard(lock_);
    const auto it = std::find(entities_.begin(), entities_.end(), node);
    if (it != entities_.end())
        entities_.erase(it);
}

bool SpatialNode::Contains(const SceneNode* node) const {
    return node && node->GetSpatialCell() == this;
}

// Each call draws a new stamp, so stamps left by an earlier search never block this one.
bool SpatialNode::Place(SceneNode* node) {
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    // Without a scene manager a private counter keeps each placement's stamp fresh.
    static std::uint32_t fallbackStamp = 0;
    const std::uint32_t stamp = scene ? scene->NextSpatialStamp() : ++fallbackStamp;
    return Insert(node, true, true, stamp);
}

// Only the NODE_VISIBLE bit and the culled test bit change; the node's other test bits, such as
// the occluded bit, are kept.
void SpatialNode::SetEntitiesVisible(bool visible) {
    SectionGuard guard(lock_);
    for (SceneNode* node : entities_) {
        const std::uint32_t tests = node->GetVisibilityTestFlags();
        if (visible) {
            node->SetStateBits(NODE_VISIBLE);
            node->SetVisibilityTestFlags(tests & ~SPATIAL_TEST_CULLED);
        } else {
            node->ClearStateBits(NODE_VISIBLE);
            node->SetVisibilityTestFlags(tests | SPATIAL_TEST_CULLED);
        }
    }
}

void SpatialNode::SetParentAndName(SpatialNode* parent, std::uint32_t index) {
    parent_ = parent;
    // The child's name is the parent's name plus the index digits; for example, parent "0" with
    // index 3 gives "03", and GetDepth answers 1.
    name_ = (parent ? parent->name_ : std::string()) + std::to_string(index);
}

bool SpatialNode::HasEntities() const {
    SectionGuard guard(lock_);
    return !entities_.empty();
}

namespace {

constexpr int kDebugPredicateCount = 7;
constexpr float kDebugColours[kDebugPredicateCount][4] = {
    {0, 0, 0, 1}, {1, 1, 1, 1}, {0, 1, 0, 1},          {1, 0, 0, 1},
    {0, 0, 1, 1}, {1, 1, 0, 1}, {0.5f, 0.6f, 0.7f, 1},
};

}  // namespace

// For example, mode 0 with predicates 2 and 3 answers 3 for an occluded leaf; mode 1 with
// predicates 4 and 0 answers 4 for any visible cell. In mode 0 a predicateB of 0 never holds, so
// the answer is always -1.
int SpatialNode::DebugColourIndex(int mode, int predicateA, int predicateB) const {
    const auto holds = [this](int predicate) {
        switch (predicate) {
            case 1:
                return true;
            case 2:
                return (flags_ & SPATIAL_LEAF) != 0;
            case 3:
                return (flags_ & SPATIAL_OCCLUDED) != 0;
            case 4:
                return (flags_ & SPATIAL_VISIBLE) != 0;
            case 5:
                return HasEntities();
            case 6:
                return (flags_ & SPATIAL_OCCLUDED) == 0;
            default:  // 0 never; an index outside the table never holds
                return false;
        }
    };
    if (mode == 0)
        return holds(predicateA) && holds(predicateB) ? predicateB : -1;
    if (mode == 1 && holds(predicateA))
        return predicateB > 0 && holds(predicateB) ? predicateB : predicateA;
    return -1;
}

std::uint32_t SpatialNode::DrawDebug(bool recurse, const float* colour, int mode, int predicateA,
                                     int predicateB, int depthLimit) {
    // A predicateA below 1 ends the call here, so the children are not visited either.
    if (predicateA < 1)
        return 0;
    std::uint32_t drawn = 0;
    const int index = DebugColourIndex(mode, predicateA, predicateB);
    if (index >= 0) {
        SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
        if (IRenderSystem* system = scene ? scene->GetRenderSystem() : nullptr) {
            const AABB& box = GetBox();
            system->DrawAABB(box.GetMin(), box.GetMax(), kDebugColours[index]);
            ++drawn;
        }
    }
    // Recursion does not depend on whether this cell drew; with depthLimit 2, cells at depths 0
    // and 1 recurse, and depth-2 cells are drawn but not their children.
    if (recurse && (depthLimit == -1 || GetDepth() < depthLimit))
        for (const auto& child : children_)
            drawn += child->DrawDebug(true, colour, mode, predicateA, predicateB, depthLimit);
    return drawn;
}

// Visits in pre-order. Once a cell is classified inside, its children receive the inside code and
// skip the volume test entirely.
template <class Visit>
void SpatialNode::WalkVolume(const BoundingVolume& volume, int code, const Visit& visit) {
    if (code == INTERSECT_DISJOINT)
        return;
    if (code != INTERSECT_INSIDE) {
        code = volume.Intersect(GetBox());
        if (code == INTERSECT_DISJOINT)
            return;
    }
    visit(*this);
    for (const auto& child : children_) child->WalkVolume(volume, code, visit);
}

void SpatialNode::CollectEntities(const BoundingVolume& volume, std::vector<SceneNode*>& out,
                                  int code) {
    // The cell's list is copied under its lock; the nodes are appended as they are, with no
    // removal of duplicates.
    WalkVolume(volume, code, [&out](SpatialNode& node) {
        SectionGuard guard(node.lock_);
        out.insert(out.end(), node.entities_.begin(), node.entities_.end());
    });
}

void SpatialNode::CollectNodes(const BoundingVolume& volume, std::vector<SpatialNode*>& out,
                               int code) {
    WalkVolume(volume, code, [&out](SpatialNode& node) { out.push_back(&node); });
}

// The code received from the parent decides how much testing is needed. Inside or disjoint is
// applied to the whole cell without a test, and only a partial overlap makes this cell test its
// box and then its own nodes one by one.
void SpatialNode::Cull(const Frustum& frustum, int code, int depthLimit) {
    int childCode = code;
    // Cells at or below the depth limit are hidden; their children still recurse with the same
    // code and are hidden there too.
    if (depthLimit != -1 && GetDepth() >= depthLimit) {
        flags_ &= ~SPATIAL_VISIBLE;
        SetEntitiesVisible(false);
    } else if (code == INTERSECT_INSIDE || code == INTERSECT_DISJOINT) {
        const bool visible = code == INTERSECT_INSIDE;
        flags_ = visible ? (flags_ | SPATIAL_VISIBLE) : (flags_ & ~SPATIAL_VISIBLE);
        SetEntitiesVisible(visible);
    } else {
        // Only cells that are actually tested add to the frame's tested-node count.
        childCode = frustum.Intersect(GetBox());
        if (FrameStats* stats = Globals::Find(&Globals::GetFrameStats))
            ++(*stats)[FRAME_NODES_TESTED];
        if (childCode == INTERSECT_DISJOINT) {
            flags_ &= ~SPATIAL_VISIBLE;
            SetEntitiesVisible(false);
        } else {
            flags_ |= SPATIAL_VISIBLE;
            if (childCode == INTERSECT_INSIDE)
                SetEntitiesVisible(true);
            else
                CullEntities(frustum);
        }
    }
    for (const auto& child : children_) child->Cull(frustum, childCode, depthLimit);
}

// Only the NODE_VISIBLE bit is written; the culled test bit is left as SetEntitiesVisible last set
// it.
void SpatialNode::CullEntities(const Frustum& frustum) {
    SectionGuard guard(lock_);
    for (SceneNode* node : entities_) {
        if (frustum.Intersect(node->GetBoundingBox()) == INTERSECT_DISJOINT)
            node->ClearStateBits(NODE_VISIBLE);
        else
            node->SetStateBits(NODE_VISIBLE);
    }
}

void SpatialNode::ClearOccludedShallow() {
    // Switching occluders off must show every cell again, however deep the last pass hid it.
    flags_ &= ~SPATIAL_OCCLUDED;
    // Only the cells' flags are cleared; the listed nodes' occluded test bits stay until
    // SetOccluded(false) or the next occluder pass rewrites them.
    for (const auto& child : children_) child->ClearOccludedShallow();
}

// Marks the whole subtree. Only nodes the frustum pass left visible are changed; un-occluding
// clears the test bit but does not set the visible bit again.
void SpatialNode::SetOccluded(bool occluded) {
    flags_ = occluded ? (flags_ | SPATIAL_OCCLUDED) : (flags_ & ~SPATIAL_OCCLUDED);
    {
        SectionGuard guard(lock_);
        for (SceneNode* node : entities_) {
            if (!ShowsSceneNode(node))
                continue;
            const std::uint32_t tests = node->GetVisibilityTestFlags();
            if (occluded) {
                node->ClearStateBits(NODE_VISIBLE);
                node->SetVisibilityTestFlags(tests | SPATIAL_TEST_OCCLUDED);
            } else {
                node->SetVisibilityTestFlags(tests & ~SPATIAL_TEST_OCCLUDED);
            }
        }
    }
    for (const auto& child : children_) child->SetOccluded(occluded);
}

void SpatialNode::CullByOccluder(const OccluderRecord& record) {
    // A hidden cell needs no occluder test, and an occluded cell's subtree was already marked
    // whole by SetOccluded.
    if (!(flags_ & SPATIAL_VISIBLE) || (flags_ & SPATIAL_OCCLUDED))
        return;
    const AABB& box = GetBox();
    const int side = OccluderVolume::ClassifyBox(record, box.GetMin(), box.GetMax());
    // A side of 0 means the whole box is hidden, so the whole subtree is marked without testing
    // its children.
    if (side == 0) {
        SetOccluded(true);
        return;
    }
    {
        SectionGuard guard(lock_);
        for (SceneNode* node : entities_) {
            if (!ShowsSceneNode(node))
                continue;
            const AABB& own = node->GetBoundingBox();
            const std::uint32_t tests = node->GetVisibilityTestFlags();
            if (OccluderVolume::ClassifyBox(record, own.GetMin(), own.GetMax()) == 0) {
                node->ClearStateBits(NODE_VISIBLE);
                node->SetVisibilityTestFlags(tests | SPATIAL_TEST_OCCLUDED);
            } else {
                node->SetVisibilityTestFlags(tests & ~SPATIAL_TEST_OCCLUDED);
            }
        }
    }
    // A cell wholly outside one plane of the volume holds only cells and nodes that are outside
    // it too (their boxes lie in the cell's), so none of them can be hidden by this occluder.
    if (side == 1)
        return;
    for (const auto& child : children_) child->CullByOccluder(record);
}

// Runs whose mesh index is at or beyond the table's size are dropped, so the caller sizes the
// table. The stored pointers point into runs_ and stay valid only while this cell and its runs are
// unchanged.
void SpatialNode::TakeAllRuns(RunTable& runs) const {
    for (const IndexRun& run : runs_)
        if (run.meshIndex < runs.size())
            runs[run.meshIndex].push_back(&run);
}

// The cell and its children are skipped when the cell was culled. Inside cells give up all their
// runs and queue all their visible nodes. Partial cells give up runs only when their own content
// box meets reach, and queue only the nodes whose box meets the light's influence volume.
void SpatialNode::CullForLight(Light* light, const BoundingVolume& reach, RenderQueue* queue,
                               RunTable& runs, int code) {
    if (!IsVisible() || !light)
        return;
    // A light without position reaches every visible cell, whatever its sphere says.
    if (light->GetKind() == 0)
        code = INTERSECT_INSIDE;
    if (code == INTERSECT_DISJOINT)
        return;
    int childCode = code;
    if (code == INTERSECT_INSIDE) {
        TakeAllRuns(runs);
        SectionGuard guard(lock_);
        for (SceneNode* node : entities_)
            if (ShowsSceneNode(node))
                MarkForLight(node, light, queue);
    } else {
        // The light's current reach: its moved sphere, or a projecting light's frustum.
        const BoundingVolume& world = light->GetInfluenceVolume();
        childCode = reach.Intersect(GetBox());
        if (childCode == INTERSECT_INSIDE) {
            TakeAllRuns(runs);
            SectionGuard guard(lock_);
            for (SceneNode* node : entities_)
                if (ShowsSceneNode(node))
                    MarkForLight(node, light, queue);
        } else if (childCode != INTERSECT_DISJOINT) {
            if ((flags_ & SPATIAL_HAS_CONTENT) &&
                reach.Intersect(GetContentBox()) != INTERSECT_DISJOINT)
                TakeAllRuns(runs);
            SectionGuard guard(lock_);
            for (SceneNode* node : entities_)
                if (ShowsSceneNode(node) &&
                    world.Intersect(node->GetBoundingBox()) != INTERSECT_DISJOINT)
                    MarkForLight(node, light, queue);
        }
    }
    // Children inherit this cell's code, so below an inside cell no further reach tests are made.
    for (const auto& child : children_) child->CullForLight(light, reach, queue, runs, childCode);
}

void SpatialNode::CollectVisibleRuns(RunTable& runs) {
    // A hidden or occluded cell ends the walk for its whole subtree, without checking the
    // children's own flags.
    if (!IsVisible() || (flags_ & SPATIAL_OCCLUDED))
        return;
    TakeAllRuns(runs);
    for (const auto& child : children_) child->CollectVisibleRuns(runs);
}

// Even below an inside cell, needVisible still checks each cell's own visible flag.
void SpatialNode::CollectRunsWalk(const BoundingVolume& volume, RunTable& runs, int code,
                                  bool needVisible) {
    if ((needVisible && !IsVisible()) || code == INTERSECT_DISJOINT)
        return;
    if (code != INTERSECT_INSIDE) {
        code = volume.Intersect(GetBox());
        if (code == INTERSECT_INSIDE)
            TakeAllRuns(runs);
        else if (code != INTERSECT_DISJOINT && (flags_ & SPATIAL_HAS_CONTENT) &&
                 volume.Intersect(GetContentBox()) != INTERSECT_DISJOINT)
            TakeAllRuns(runs);
    } else {
        TakeAllRuns(runs);
    }
    for (const auto& child : children_) child->CollectRunsWalk(volume, runs, code, needVisible);
}

void SpatialNode::CollectRunsForLight(Light* light, const BoundingVolume& reach, RunTable& runs,
                                      int code) {
    if (!light)
        return;
    // A light without position reaches every visible cell, whatever its sphere says.
    if (light->GetKind() == 0)
        code = INTERSECT_INSIDE;
    CollectRunsWalk(reach, runs, code, true);
}

void SpatialNode::CollectRunsInVolume(const BoundingVolume& volume, RunTable& runs, int code) {
    CollectRunsWalk(volume, runs, code, false);
}

void SpatialNode::CollectVisibleRunsInVolume(const BoundingVolume& volume, RunTable& runs,
                                             int code) {
    CollectRunsWalk(volume, runs, code, true);
}

// Only forwards to the children; a cell with its own build data does its finishing work before or
// after this walk.
void SpatialNode::FinishBuild() {
    for (const auto& child : children_) child->FinishBuild();
}

}  // namespace Zel
