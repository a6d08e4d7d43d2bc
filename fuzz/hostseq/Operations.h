// The operations of a host sequence (fuzz/HostSequence.h says how bytes become calls), their
// names in a trace, and the bounds of one run. Each family of operations is carried out in a file
// of its own beside this one (Frame.h, Creation.h, GivingBack.h, ...).
#pragma once

#include <cstdint>

namespace ZelHostFuzz {

// A new operation goes last, just before kOpCount, so that an operation byte below the former
// count keeps its meaning: the findings kept as replays (tests/Host/hostseq) name only such bytes,
// and the seeds are written from these names.
enum Op : std::uint8_t {
    // The frame, each step on its own.
    kFrameBegin,
    kClear,
    kFrameEnd,
    kSwapBuffer,
    kPushNewPipe,  // mode byte (even: 0, odd: 2), light (0xFF: none)
    kPushToPipe,   // drawable
    kProcessCurrentPipe,
    kRenderPushedPipes,
    kCleanPushedObjsAndSubModels,
    kRenderTransparentPipeline,
    kClearTransparentPipeline,
    kRenderShadows,  // level (0xFF: none)
    // Creation.
    kCreateModel,      // file
    kCreateModelAsyn,  // file
    kCreateActor,
    kCreateActorAsyn,
    kCreateNewActor,
    kCreateNewActorAsyn,
    kCreateLevel,    // CreateAndLoadLevel
    kCreateLevelEx,  // CreateAndLoadLevelEx (queued)
    kCreateBillboard,
    kCreateDecal,  // receiver model or level
    kCreateLight,  // kind
    kCreateCamera,
    kCreateParticles,
    kCreateSkyBall,
    kCreateTextBox,
    kCreateRenderTarget,
    kCreateTexture,
    kPinMaterial,          // material name
    kCreateMatProxyTable,  // material name
    kPassTexture,          // pinned material, pass, stage: the texture's wrapper
    kSetMaterial,          // model, material name
    // Giving back.
    kRelease,      // any object
    kReleaseAsyn,  // any object with a wrapper (IObject)
    kReleaseAsynThenRelease,
    // Tasks.
    kCancelTask,    // task (0xFF: a stale id)
    kGetTaskState,  // task
    kWaitForIOTasks,
    kPumpUntilIdle,
    // Actors.
    kSetBodyPart,           // actor, slot, part
    kSetBodyPartEx,         // actor, slot, part
    kRemoveBodyPart,        // actor, slot
    kSetLodAsyn,            // actor, level
    kRebuildMaterialsAsyn,  // actor
    kPlayAnimation,         // skeletal model or actor, action
    // Picking.
    kSelectInRect,  // x, y, flags (bit 0: every object, bit 1: half the window)
    kTestObject,    // object
    kPixelPick,     // value: BeginPixelCountQuery and DrawPicked
    kGetSelectResults,
    // The world and the window.
    kUpdateFrame,        // object
    kStepPhysics,        // milliseconds
    kResizeWindow,       // width, height
    kQueueMode,          // DoCommand 17: odd on, even off
    kFixedFunctionMode,  // DoCommand 1: "7", "8" or "9"
    kCollectResources,
    kSetMainCamera,    // camera
    kLookAt,           // angle
    kParticleRun,      // particles, material name: SetParticleInstance
    kDrawText,         // text box
    kTargetRendering,  // render target, begin (odd) or end (even)
    // The whole life of the host's objects: tear-downs, copies, attachments, the texture bits,
    // the material's editing, snapshots, a second renderer, and the wrappers objects hand out.
    kReleaseAllEntities,
    kAttachTo,         // child, parent
    kPlaceAtBone,      // object, skinned model or actor, bone
    kClone,            // model
    kCloneFrom,        // actor, the actor it copies
    kSaveToFile,       // texture or render target, image kind
    kLock,             // texture or render target, level
    kUnlock,           // texture or render target
    kSetPassTexture,   // pinned material, pass, stage, texture (0xFF: none)
    kLoadFromXmlText,  // pinned material, text
    kSnapshot,         // actor, size: RenderSnapshot wherever the frame stands
    kSnapshotInFrame,  // actor: RenderSnapshot with the pipe open, refused
    kDeleteRenderer,   // everything held left to DeleteRenderer, then a new renderer
    kDrawFrame,        // light (0xFF: none): a whole frame with every drawable pushed
    kGetChannel,       // skinned model or actor, channel
    kChannelWeight,    // channel, weight
    kCreateWidget,     // box widget
    kAddWidget,        // widget, factory
    kRenderWidgets,    // factory, clear (odd)
    kGetShader,        // material name
    kCreateFromCut,    // creation: an actor or level creation given a file cut short
    kFrameWithCall,    // light, call: whole frames, the last one with a call inside
    kReadMaterialList,  // GetMaterialCount, then GetMaterialAt of every entry and one past it
    kClipPlanes,        // count, then four bytes a plane: DoCommand 5
    // Odd: the display mode set again; even: a lost device that the next frame resets.
    kDeviceReset,
    // DeleteRenderer with the host tools' factories and widgets held past it.
    kDeleteRendererKeepingTools,
    // Shadows and post effects.
    kShadows,     // quality (0 off, 1 hard, 2 soft, 3 blobs), pass (odd: whole frames draw it)
    kShadowLook,  // colour r, g, b, a, then direction x, y, z
    kPostEffect,  // kind, then its arguments: one post-effect call wherever the sequence stands
    kFramePost,   // what whole frames draw after their pipes (bits), blur kernel, blur passes
    kPlace,       // object, x, y, z
    // Relations judged over whole frames.
    kCullingFrame,  // light: the frame drawn culled and unculled
    kViewFrame,     // light: the view placed with LookAt and the same view set by the host
    // Listeners that call back (Callbacks.h).
    kAddListener,     // list, count of calls (1 to 4), a byte each
    kRemoveListener,  // listener
    kEffectManager,   // install (odd) or not, callback, count of calls (0 to 4), a byte each
    kCreateEffect,    // effect name, priority: CreateEffectAsyn through the host's manager
    kUnloadEffect,    // effect handed over (odd: deeply): UnloadEffectAsyn
    // A call on an object whose loads tell a listener that releases that object and makes the
    // next of its kind (ToldSubject.h): list, call, object, argument.
    kReleasedByListener,
    // An animation channel's playing calls (ToldSubject.h): channel, call, argument.
    kChannelCall,
    // Light, call: whole frames, the last one with a copy, a snapshot or a call whose listener
    // releases its object made inside (that call's bytes follow).
    kFrameWithCopyCall,
    // Task: CancelTask, the task's state asked until it answers an end, then a second cancel.
    kCancelThenAsk,
    // The effect proxies' listeners: list and add (even) or remove (odd), then which listener.
    kEffectListener,
    // Light, load, object, two arguments, the first step drawn around: one queued load pumped a
    // step at a time, whole frames drawn around two of its steps (Stepped.h).
    kSteppedFrames,
    // One of the renderer's calls that reach every object at once, a road to a device reset, the
    // view or projection pushed, moved and popped, or the pick material (HostCalls.h): call, args.
    kHostCall,
    // Task: RunTaskSync.
    kRunTaskSync,
    // Light, call: whole frames, the last one with one of kHostCall's calls inside (its
    // arguments follow).
    kFrameWithHostCall,
    // Light, call: whole frames around a device reset, or a view or projection pushed and
    // popped, between them.
    kResetFrames,
    // Light, x, y, width, height: SetViewport, then whole frames culled and unculled.
    kViewportFrame,
    // Light, road, three bytes: the view moved by SetViewIdentityAt, turned by SetViewTransform
    // or the camera turned by RotateCamera (Relations.h), then whole frames culled and unculled
    // and rays through the viewport's pixels sent back through WorldToScreen.
    kViewRoadFrame,
    kOpCount
};

inline const char* OpName(int op) {
    static const char* const kNames[kOpCount] = {"FrameBegin",
                                                 "Clear",
                                                 "FrameEnd",
                                                 "SwapBuffer",
                                                 "PushNewPipe",
                                                 "PushToPipe",
                                                 "ProcessCurrentPipe",
                                                 "RenderPushedPipes",
                                                 "CleanPushedObjsAndSubModels",
                                                 "RenderTransparentPipeline",
                                                 "ClearTransparentPipeline",
                                                 "RenderShadows",
                                                 "CreateModel",
                                                 "CreateModelAsyn",
                                                 "CreateActor",
                                                 "CreateActorAsyn",
                                                 "CreateNewActor",
                                                 "CreateNewActorAsyn",
                                                 "CreateAndLoadLevel",
                                                 "CreateAndLoadLevelEx",
                                                 "CreateNamedBillBoard",
                                                 "CreateDecalEx",
                                                 "CreateLight",
                                                 "CreateCamera",
                                                 "CreateParticleVB",
                                                 "CreateSkyBall",
                                                 "CreateTextBox",
                                                 "CreateClientRenderTarget",
                                                 "CreateClientTexture",
                                                 "FindMaterial+Pin",
                                                 "CreateMatProxyTable",
                                                 "GetPassTexture",
                                                 "SetMaterial",
                                                 "Release",
                                                 "ReleaseObjectAsyn",
                                                 "ReleaseObjectAsyn+Release",
                                                 "CancelTask",
                                                 "GetTaskState",
                                                 "WaitForIOTasks",
                                                 "PumpUntilIdle",
                                                 "SetBodyPart",
                                                 "SetBodyPartEx",
                                                 "RemoveBodyPart",
                                                 "SetLodAsyn",
                                                 "RebuildMaterialsAsyn",
                                                 "PlayAnimation",
                                                 "SelectInRect",
                                                 "TestObject",
                                                 "PixelPick",
                                                 "GetSelectResults",
                                                 "UpdateFrame",
                                                 "StepPhysics",
                                                 "ResizeWindow",
                                                 "QueueMode",
                                                 "FixedFunctionMode",
                                                 "CollectResources",
                                                 "SetMainCamera",
                                                 "LookAt",
                                                 "SetParticleInstance",
                                                 "TextBox Draw",
                                                 "RenderTarget Rendering",
                                                 "ReleaseAllEntities",
                                                 "AttachTo",
                                                 "PlaceAtBone",
                                                 "Clone",
                                                 "CloneFrom",
                                                 "SaveToFile",
                                                 "Lock",
                                                 "Unlock",
                                                 "SetPassTexture",
                                                 "LoadFromXmlText",
                                                 "RenderSnapshot",
                                                 "RenderSnapshot in a frame",
                                                 "DeleteRenderer+CreateRenderer",
                                                 "Whole frame",
                                                 "GetChannel",
                                                 "SetLayerWeight",
                                                 "CreateWidgetAABB",
                                                 "AddWidget",
                                                 "Widget Render",
                                                 "GetShader",
                                                 "Create from a cut file",
                                                 "Whole frame with a call inside",
                                                 "GetMaterialCount+GetMaterialAt",
                                                 "DoCommand(5) clip planes",
                                                 "Device reset",
                                                 "DeleteRenderer with the tools held",
                                                 "SetShadowQuality",
                                                 "SetShadowVector4+SetShadowVector3",
                                                 "Post effect",
                                                 "Post effects of whole frames",
                                                 "SetPosition",
                                                 "Whole frame culled and unculled",
                                                 "Whole frame from LookAt and SetViewMatrix",
                                                 "Add*Listener",
                                                 "Remove*Listener",
                                                 "SetSpecialEffectManager",
                                                 "CreateEffectAsyn",
                                                 "UnloadEffectAsyn",
                                                 "Call whose listener releases its object",
                                                 "Channel call",
                                                 "Whole frame with a copy or a told call inside",
                                                 "CancelTask+GetTaskState+CancelTask",
                                                 "Effect proxy Add*Listener/Remove*Listener",
                                                 "Whole frames while a load steps",
                                                 "Host call",
                                                 "RunTaskSync",
                                                 "Whole frame with a host call inside",
                                                 "Whole frames around a reset",
                                                 "SetViewport + whole frame culled and unculled",
                                                 "View moved, turned or rotated + whole frames"};
    return op >= 0 && op < kOpCount ? kNames[op] : "?";
}

// What a listener's call is: the low three bits of its byte; the rest picks its argument.
enum ListenerCall : std::uint8_t {
    kCallCreateModel,       // below 16 a model file; from 16 an actor, level, billboard, ...
    kCallRelease,           // the listeners' newest object
    kCallCreateModelAsyn,   // file
    kCallCancelTask,        // even: the task newest when the listener was added; odd: now
    kCallRemoveListener,    // listener (itself included)
    kCallAddListener,       // list: another listener with the same calls
    kCallUnload,            // odd: the resource a manager's listener is told of; even: a texture
    kCallReleaseAllEntities,  // on the host's thread
};

inline const char* ListenerCallName(int call) {
    static const char* const kNames[] = {"CreateModel",  "Release",         "CreateModelAsyn",
                                         "CancelTask",   "RemoveListener",  "AddListener",
                                         "Unload",       "ReleaseAllEntities"};
    return kNames[call & 7];
}

// The calls of kReleasedByListener: what each takes and what it is called in a trace.
enum SubjectCall : std::uint8_t {
    kSubjectPlayAnimation,     // skinned model or actor
    kSubjectPlayAction,        // its channel, at once
    kSubjectSetNextAction,     // its channel
    kSubjectPlaySequence,      // its channel
    kSubjectLibraryMaterial,   // any model: SetShaderFromFile of the lit library
    kSubjectSetBodyPart,       // actor
    kSubjectSetLod,            // actor, at once
    kSubjectRebuildMaterials,  // actor, at once
    kSubjectRemoveBodyPart,    // actor
    kSubjectCloneFrom,         // actor: the parts and looks of the newest other actor
    kSubjectCalls
};

// The loads of kSteppedFrames (Stepped.h): what each takes.
enum SteppedLoad : std::uint8_t {
    kStepBodyPart,   // actor, part, slot: SetBodyPartEx
    kStepLod,        // actor, level: SetLodAsyn
    kStepMaterials,  // actor: RebuildMaterialsAsyn
    kStepModel,      // file: CreateModelAsyn
    kStepActor,      // even: CreateActorAsyn, odd: CreateNewActorAsyn
    kStepAction,     // skinned model or actor, action: LoadActionAsyn
    kStepChannel,    // skinned model or actor, action: its channel 0's PlayActionAsyn
    kStepLibrary,    // library (even: whole, odd: cut short): QueueNamedTask
    kStepEffect,     // effect name: CreateEffectAsyn through the host's manager
    kSteppedLoads
};

// The calls of kHostCall, by its first byte.
enum HostCall : std::uint8_t {
    kCallRemoveAllMaterials,
    kCallReloadAllMaterials,
    kCallUnloadGeometry,    // file (below 64 a model's, from 64 a part's), owner id
    kCallClearTexturePool,
    kCallApplyDisplaySettings,
    kCallSetDisplayMode,    // the window's own parameters set again
    kCallResizeToOwnSize,   // ResizeWindow to the back buffer's size
    kCallResetDevice,
    kCallViewPushed,        // PushViewMatrix, a view elsewhere set, PopViewMatrix
    kCallProjectionPushed,  // PushProjectionMatrix, a projection set, PopProjectionMatrix
    kCallPickMaterial,      // pinned material: set, DrawPicked, set back to none
    kHostCalls
};

inline const char* HostCallName(int call) {
    static const char* const kNames[kHostCalls] = {
        "RemoveAllMaterials()",
        "ReloadAllMaterials()",
        "UnloadGeometryByName",
        "ClearTexturePool()",
        "ApplyDisplaySettings()",
        "GetCreateParams() + SetDisplayMode()",
        "ResizeWindow(its own size)",
        "ResetDevice()",
        "PushViewMatrix() + SetViewMatrix(elsewhere) + PopViewMatrix()",
        "PushProjectionMatrix() + SetProjectionMatrix(other) + PopProjectionMatrix()",
        "SetPickMaterial + DrawPicked + SetPickMaterial(null)"};
    return call >= 0 && call < kHostCalls ? kNames[call] : "?";
}

// Inputs longer than this many operations are cut: a run per input stays bounded.
constexpr int kMaxOps = 160;
// At most this many objects live at once; further creations are skipped.
constexpr std::size_t kMaxObjects = 24;

}  // namespace ZelHostFuzz
