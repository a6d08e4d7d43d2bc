// A character assembled from body parts in slots, with its cloth, level of detail, custom
// textures, pinch (bone sculpting) and makeup. Several operations take the renderer's main lock,
// since a loading task may work on the actor at the same time; in queued mode setting a body part
// and rebuilding the materials run on the loading thread. A wrapper that is not bound does
// nothing and answers 0, false or 0.0. Host thread.
#pragma once

#include <cstdint>

#include "Interface/ISkeletonModel.h"

namespace ZelI {

// A custom texture for one body part: where it lies in the part's texture (u, v in 0..1) and the
// caller's image (RGBA, width x height texels, byteSize bytes at pixels).
struct CustomTextureRecord {
    float u = 0.0f;                // left edge in the part's texture, 0..1
    float v = 0.0f;                // top edge in the part's texture, 0..1
    std::int32_t width = 0;        // the image's width, texels
    std::int32_t height = 0;       // the image's height, texels
    const void* pixels = nullptr;  // the caller's RGBA texels, row-major
    std::uint32_t byteSize = 0;    // bytes at pixels
    std::int32_t bodyPart = 0;     // the body-part slot the texture belongs to
};

// A character: a skeletal model assembled from body parts, each with its own geometry, materials
// and custom textures, driven by blended actions. IMoveObject::SetPosition places an actor at
// height 0 (the z given is not read); SetPositionAlt and SetPositionDirect keep the height given.
// Host thread.
class IActor : public ISkeletonModel {
public:
    // Loads the body-part file into the slot (0-8 the parts, 9-17 their cloth companions, which
    // a part's load or removal replaces); false when it cannot (an empty name names no part,
    // whatever the slot wears; a slot out of range). In queued mode the load runs on the loading thread before this
    // answers, and the call answers as direct mode would: the part the slot already wears stays
    // on without a load (true), the channels playing on as they were. A part put on plays each
    // channel's single action (and the one set to follow it) again from the time it had, blended
    // in afresh over the channel's blend-in time; a pose, a mix, a list or a sequence plays on.
    virtual bool SetBodyPart(std::int32_t slot, const char* fileName) = 0;
    // Queues the load on the loading thread, mode being the task's priority (2: first in line, 1:
    // behind the first task, others: at the end); answers the task id, -1 when nothing could be
    // queued (after StopWorker too, where the other queued calls answer 0). A RemoveBodyPart of
    // the slot made after this call holds: the load puts nothing on; so does a part set at once
    // (SetBodyPart in direct mode) or a CloneFrom made after it, and of two loads of one slot the
    // one queued later, whichever priority ran it first.
    virtual std::int32_t SetBodyPartEx(std::int32_t slot, const char* fileName,
                                       std::int32_t mode) = 0;
    // Reserved: nothing, 0, nothing, 0, 0.
    virtual void Reserved138() = 0;
    virtual std::int32_t Reserved139() = 0;
    virtual void Reserved140() = 0;
    virtual std::int32_t Reserved141() = 0;
    virtual std::int32_t Reserved142(std::intptr_t, std::intptr_t) = 0;
    // Top level only: the matrix (16 floats) with its height offset set by the actor's sex.
    virtual void SetPlacement(const float* matrix) = 0;
    // Rebuilds the actor's materials.
    virtual void RebuildMaterials() = 0;
    // Queues the actor's processing task (the argument passed on); answers the task id. Like
    // SetLodAsyn's task, it fails (18) when the actor is released before it has run.
    virtual std::uint32_t RebuildMaterialsAsyn(std::int32_t priority) = 0;
    // The actor takes the other actor's parts, under its own part rules (a part its kind of
    // character does not take is left off), and settings: level of detail, sex, parts flag, bone
    // scales, pinch, make-up, the colours given to the parts' pieces and the stored custom texture
    // (from the same kind of character only). Its channels 1 to 3 play what they play again from
    // the start: an action with the next one set to follow it, a list or a sequence from its first
    // entry; a still pose or a mix stays as it stands. What the host keeps with the actor
    // (SetActorValue, the host word, the node value) and its shown flag stay its own. Runs at once
    // in either mode; 0 for null, else 1.
    virtual std::int32_t CloneFrom(IActor* other) = 0;
    // CloneFrom; the two words are not read.
    virtual std::int32_t CloneFromEx(IActor* other, std::intptr_t, std::intptr_t) = 0;
    // Takes off the part in the slot (0-17; a part's cloth companion goes with it). Nothing for
    // a slot out of range.
    virtual void RemoveBodyPart(std::int32_t slot) = 0;
    // Whether the actor's cloth pieces are simulated.
    virtual bool IsClothPhysicsEnabled() = 0;
    // The parts flag (1 when the actor is made): 0 draws the part meshes without their per-frame
    // triangle sorting and disables the simulated cloth pieces. Answered as stored.
    virtual void SetPartsFlag(std::uint8_t flag) = 0;
    virtual std::uint8_t GetPartsFlag() = 0;
    // Reloads every cloth companion the actor wears.
    virtual void RebuildCloth() = 0;
    // A float of the host's kept with the actor.
    virtual void SetActorValue(float value) = 0;
    // Level of detail, 0.0 to 1.0 in tenths (kept as an integer: 0.35 reads back as 0.3). The
    // queued form answers its task id. Of the levels the host asks for, at once or queued, the one
    // asked for last holds, whichever priority ran a queued one first.
    virtual std::uint32_t SetLodAsyn(float level, std::int32_t priority) = 0;
    virtual void SetLod(float level) = 0;
    virtual float GetActorValue() = 0;
    virtual float GetLod() = 0;
    // Reserved: does nothing.
    virtual void Reserved158() = 0;
    // Composes the custom texture into the body texture now; false when it cannot. It is laid
    // once: the next composition of the body texture (after a part is put on or taken off, a
    // level of detail, a device reset) leaves it out, and the host applies or stores it again.
    virtual bool ApplyCustomTexture(const CustomTextureRecord* record) = 0;
    // Stores the custom texture for the next composition, which uses it up.
    virtual bool StoreCustomTexture(const CustomTextureRecord* record) = 0;
    // Top level only.
    virtual void SetPositionDirect(const float* position) = 0;
    // Sets a pinch parameter (bone sculpting) to the value: at 1 the bones take the deltas the
    // pinch configuration (IGlobalConfigProxy::LoadPinchConfig, one per sex) gives the parameter
    // as its max, at -1 those it gives as its min, in proportion between, on top of the pose at
    // every update. Parameters 0 to 5 shape the body; 33 to 74 the face, on an actor whose face
    // part is of the face figure only. Other parameters, and a value whose delta is not a finite
    // number, change nothing.
    virtual void SetPinchValue(std::int32_t parameter, float value) = 0;
    // Chooses a make-up style and colour for the layer; layer 13 composes the face with its
    // make-up now. False when the actor has no make-up or the choice has no record.
    virtual bool SetMakeupValue(std::int32_t layer, std::int32_t style, std::int32_t colour) = 0;
    // Renders the actor into a snapshot image of a x b pixels, seen through the camera c (an
    // ICamera*, null: the scene's), cleared to the colour d (4 floats, RGBA; null: the host's
    // clear colour), and saves it to the image file named by last (a const char*, its kind by its
    // extension; null: not saved). e (an ISpecialEffectManager*) brackets the g models of the
    // list f (IMoveObject* const*) pushed with the actor while global switch 13 is on; without e
    // the list is not drawn. 1 once drawn (and saved). A size the device refuses is halved until
    // a target can be made, as IRender::CreateClientRenderTarget does; 0 with a logged error when
    // none can be made (a side of 0 or less) or the named image file cannot be written. It draws
    // a frame of its own: called inside the host's frame (FrameBegin to FrameEnd), while the
    // host's pipes hold pushed objects (PushNewPipe to CleanPushedObjsAndSubModels and
    // ClearTransparentPipeline), or on the loading thread, it draws nothing, logs an error and
    // answers 0, leaving the host's frame as it was; 0 too when not bound. Host thread.
    virtual std::int32_t RenderSnapshot(std::intptr_t a, std::intptr_t b, std::intptr_t c,
                                        std::intptr_t d, std::intptr_t e, std::intptr_t f,
                                        std::intptr_t g, std::intptr_t last) = 0;

protected:
    ~IActor() override = default;
};

}  // namespace ZelI
