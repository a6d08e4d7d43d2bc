// The base of every interface through which the host holds a library object. The object the
// host holds is a small wrapper bound to the library's object; the host never deletes it and
// gives it back with Release. Host thread.
#pragma once

namespace ZelI {

class IObject {
public:
    // Gives the wrapper back: it is unbound from its object (the object goes back to its owner
    // where its kind requires it) and may be handed out again for another object. A release beyond
    // the calls that answered the wrapper does nothing. A wrapper of a part reached through another
    // object (a channel, an action, a bone, a mesh, a skeleton, a geometry) is the same wrapper at
    // every call that answers it while it is bound, and each such call takes a release of its
    // own: the host releases what each call answered, and the wrapper stays bound until the last
    // of those releases. A material's wrapper is not counted so: its release is the material's
    // own release (IRender::FindMaterial). The result has no meaning in direct mode; in queued mode it is the
    // result of the release task (0 when no loading thread runs).
    //
    // Safe at any point of a frame and of the worker's loading: the object leaves the scene at
    // once (no later push, find or pick meets it), but what the frame's pipes already hold of it
    // stays alive until the frame lets go of it (ClearTransparentPipeline and
    // CleanPushedObjsAndSubModels, at the latest the next FrameBegin); a release waits for the
    // worker's current step to end; and every queued task addressed to the object (a body part,
    // a level of detail, a material rebuild, a level load, a release) is dropped when it comes
    // to run, even after the wrapper or the object has been handed out again.
    virtual int Release() = 0;
    // True while the wrapper is bound to an object.
    virtual bool IsValid() = 0;
    // Library use: binds the wrapper to an implementation object, or unbinds it with null.
    virtual void SetImpl(void* impl) = 0;
    // Library use: the bound implementation object, null when unbound.
    virtual void* GetImpl() = 0;

protected:
    // Wrappers belong to the library.
    virtual ~IObject() = default;
};

}  // namespace ZelI
