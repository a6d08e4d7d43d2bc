// The render queue: the seventeen render groups a frame's pieces are filed in, pass by pass. Even
// group ids hold the static level, odd ids the entities; 3, 4, 12 and 13 are transparent, every
// other id solid. Owned by the scene manager; filled by the renderables (SubEntity and its
// siblings), emptied group by group by the scene and the pipe calls. Host thread.
//
// What the frame holds stays alive until the frame lets go of it. The groups keep raw pointers to
// pieces, passes and lights from the pushes until the clears, and the host may release objects in
// between, in any order. So the scene does not free anything while HoldsAny() answers true: it
// unlists a released entity or light at once and retires it, and lets the retired go as soon as
// the queue is empty again (SceneManager::LetGoOfRetired). A material whose passes a group holds
// carries one reference of the queue's until every group is empty again, so that no release or
// collection frees it (or, through an unload, its passes) under the draw.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Entity/Geometry/SkinPose.h"
#include "Entity/Scene/Renderable.h"

namespace Zel {

class Light;
class Material;
class Renderable;
class RenderableGroup;

enum RenderGroupId : std::uint32_t {
    RENDER_GROUP_SHADOW_CASTERS = 2,
    RENDER_GROUP_ENTITY_RECEIVERS = 3,
    RENDER_GROUP_LEVEL_RECEIVERS = 4,
    RENDER_GROUP_LEVEL_PER_LIGHT = 6,
    RENDER_GROUP_ENTITY_PER_LIGHT = 7,
    RENDER_GROUP_LEVEL_UNLIT = 8,
    RENDER_GROUP_ENTITY_UNLIT = 9,
    RENDER_GROUP_LEVEL_LIT = 10,
    RENDER_GROUP_ENTITY_LIT = 11,
    RENDER_GROUP_LEVEL_TRANSPARENT = 12,
    RENDER_GROUP_ENTITY_TRANSPARENT = 13,
    RENDER_GROUP_COUNT = 17,
};

// Where a piece stood when it was queued: its world matrix (16 floats), for a skinned piece its
// pose, for a morph model's piece its key, for a piece whose mesh its model's updates rewrite (a
// cloth) that shape, and its colours, which its draws take, so that a piece the host moves,
// poses, plays on or colours before the draw shows the change from the next frame.
struct FiledPlacement {
    // The piece's world matrix now; a piece without one is drawn by its own (valid false).
    static FiledPlacement Of(Renderable& piece);

    std::array<float, 16> world{};
    bool valid = false;
    // The skin matrices filed for the piece: poseBones of them from float poseAt of the queue's
    // filed poses (none for a piece no bones pose).
    std::uint32_t poseAt = 0;
    std::uint32_t poseBones = 0;
    // The morph key the piece showed (morphed false: none).
    bool morphed = false;
    std::uint32_t morphKey = 0;
    float morphTime = 0.0f;
    // The place among the frame's kept views of the view the filing pipe was processed with (-1:
    // filed outside a pipe).
    std::int32_t view = -1;
    // Filed by a plain pipe, which starts the piece's passes again (its render marks cleared):
    // the first draw of the placement starts them again, so that a piece a second plain pipe
    // files before the first is drawn draws there as a first pass as well. Cleared by that draw.
    mutable bool freshMarks = false;
    // The shape filed for the piece: shapeFloats floats from float shapeAt of the queue's filed
    // shapes (none for a piece drawn from data no update rewrites).
    std::uint32_t shapeAt = 0;
    std::uint32_t shapeFloats = 0;
    // The piece's colours when it was filed, which its draws take.
    FiledColours colours;
    // Filed by a pipe (pipeAmbient): the piece's solid passes draw with that pipe's ambient
    // colour, its light's (ambientLight) or the scene's own (null), as it stands at the draw,
    // whichever pipe is open when the pipes are drawn together. Otherwise with the colour of the
    // draw.
    bool pipeAmbient = false;
    const Light* ambientLight = nullptr;
};

// The flag word of each pipeline slot (0..19). Bit 0x20 marks the slots whose level pieces, drawn
// from a transparent group, take the camera's run table instead of their light's.
std::uint32_t PipelineSlotFlags(std::uint32_t slot);

class RenderQueue {
public:
    RenderQueue();
    // Deletes every group.
    ~RenderQueue();
    RenderQueue(const RenderQueue&) = delete;
    RenderQueue& operator=(const RenderQueue&) = delete;

    // True for the transparent ids 3, 4, 12 and 13.
    static bool IsTransparentGroup(std::uint32_t id);
    // The group of the id, made on first use. An id above 16 is a programmer error (null).
    RenderableGroup* GetGroup(std::uint32_t id);
    // The group of the id when it exists, without making it.
    RenderableGroup* FindGroup(std::uint32_t id) const;
    // Files every pass of the material (the renderable's own when null) under the group: from
    // the first blending pass on, the passes of a level or entity group (6 to 11) go to its
    // transparent group (12 or 13). Nothing without a material or with a program that is not
    // ready. The material is held until the queue is empty again.
    void AddRenderable(Renderable* renderable, Light* light, std::uint32_t groupId,
                       std::uint32_t slot, Material* material);
    // The characters' form: no light, and the pipeline slot (the technique the program draws
    // with) chosen by the caller, e.g. a cloth piece's own technique.
    void AddRenderable(Renderable* renderable, Material* material, std::uint32_t groupId,
                       std::uint32_t technique) {
        AddRenderable(renderable, nullptr, groupId, technique, material);
    }
    // A filing session: the pipe's pieces filed between the two calls stand still, so a piece
    // filed again (for another pass, light or group) shares the placement filed first. Outside
    // a session a piece filed in a session the queue still holds takes that placement again;
    // any other reads its placement anew. view: the place among the frame's kept views of the
    // view the pipe is processed with, which the placements keep; freshMarks: the pipe clears
    // the pieces' render marks (a plain pipe); ambientLight: the light whose ambient colour the
    // pipe draws with (null: the scene's own).
    void BeginFiling(std::int32_t view = -1, bool freshMarks = false,
                     const Light* ambientLight = nullptr);
    void EndFiling() {
        session_ = 0;
        filingView_ = -1;
        freshMarks_ = false;
        filingAmbientLight_ = nullptr;
    }
    // The kept view a piece filed outside a session for the first time (a particle run the host
    // gives) is drawn by: that of the pipe processed last when it was given (-1: none yet, drawn
    // by the view current at the draw).
    void SetOutsideView(std::int32_t view) { outsideView_ = view; }
    // A placement the groups hold (an index they were given); null for kNotPlaced or an index
    // the queue no longer holds.
    const FiledPlacement* GetPlacement(std::uint32_t index) const {
        return index < placements_.size() ? &placements_[index] : nullptr;
    }
    // What was filed with a placement for its draws to take (a default look without one); good
    // until the queue files again.
    FiledLook GetFiledLook(const FiledPlacement* placed) const;
    // Drops the batches the solid groups keep for the light (null: for every light), with what
    // they hold; a light being deleted is forgotten first.
    void ForgetLight(const Light* light);
    // Empties the group (making it if need be); the last clear lets go of the materials held.
    void ClearGroup(std::uint32_t id);
    void ClearAll();
    // Lets go of the materials and placements held when no group refers to anything any more
    // (the clears do).
    void LetGoOfMaterialsWhenEmpty();
    // Whether any group refers to a piece, pass or light: seventeen counts read, no map walked.
    // Any thread may ask.
    bool HoldsAny() const;

private:
    // The index of the piece's placement: the one filed in this session, else a new one. A
    // skinned piece's new placement files its pose, a morph model's piece its key, a rewritten
    // one its shape (a copy, or one already filed that holds the same); outside a session (a shadow pass filing its casters and receivers) it takes
    // the world matrix, pose, key and shape the frame filed for the piece when its pipe was
    // processed.
    std::uint32_t Place(Renderable& piece);
    // The placement the piece was last filed with in a session, while the queue holds it.
    const FiledPlacement* HeldPlacement(const Renderable& piece) const;
    // The pose (unset) and shape (empty) filed with a placement, when it has them.
    SkinPose GetFiledPose(const FiledPlacement* placed) const;
    std::span<const float> GetFiledShape(const FiledPlacement* placed) const;
    // Files the pose (or shape) with placed: the copy already filed with the last placement or
    // with held when it holds the same floats, else a new copy.
    void FilePose(const SkinPose& pose, const FiledPlacement* held, FiledPlacement& placed);
    void FileShape(std::span<const float> shape, const FiledPlacement* held,
                   FiledPlacement& placed);

    std::array<std::unique_ptr<RenderableGroup>, RENDER_GROUP_COUNT> groups_;
    // Where the filed pieces stood, one per piece per session; the capacity stays for the next
    // frame.
    std::vector<FiledPlacement> placements_;
    // The skin matrices of the filed poses, 16 floats each; the capacity stays for the next frame.
    std::vector<float> poses_;
    // The floats of the filed shapes; the capacity stays for the next frame.
    std::vector<float> shapes_;
    // The first session whose placements the queue holds.
    std::uint64_t heldFrom_ = 0;
    std::uint64_t session_ = 0;      // the open session; 0 outside one
    std::int32_t filingView_ = -1;   // the open session's view
    std::int32_t outsideView_ = -1;  // the view of a first filing outside a session
    bool freshMarks_ = false;        // the open session's pipe clears the pieces' render marks
    const Light* filingAmbientLight_ = nullptr;  // the open session's pipe's ambient light
    std::uint64_t lastSession_ = 0;  // sessions are never numbered twice
    // One reference per material filed, given back once every group is empty; the capacity
    // stays for the next frame.
    std::vector<Material*> heldMaterials_;
};

}  // namespace Zel
