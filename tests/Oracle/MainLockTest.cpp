// Every operation waits for a loading step where it must. The operations of the public
// interfaces are read from the headers when the test runs, so an operation added later is judged
// too: each one the library lists as taking the main lock (HostMainLock.h) does not finish while
// another thread holds that lock, and every other one is listed below with the reason it need not
// wait. A loading step holds the main lock on the worker for its whole length; the holder here
// stands in for that step.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <utility>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Core/ScopedLock.h"
#include "Core/locksection.h"
#include "Core/threadmng.h"
#include "Host/HostMainLock.h"
#include "Interface/IActor.h"
#include "Interface/ITexture.h"
#include "Interface/ISharedActionManager.h"
#include "Interface/IShader.h"
#include "Interface/IMatProxyTable.h"
#include "Interface/IMatProxy.h"
#include "Interface/IAnimationChannel.h"
#include "Interface/IGeometryActor.h"
#include "Interface/IGeometrySkin.h"
#include "Interface/ILevel.h"
#include "Interface/ILight.h"
#include "Interface/IModel.h"
#include "Interface/IParticleVB.h"
#include "Interface/IHardWareResMngProxy.h"
#include "Interface/IProxyFactory.h"
#include "Interface/IResMngProxy.h"
#include "Interface/IGlobalEnvironment.h"
#include "Interface/ICommandSystem.h"
#include "Interface/IGlobalConfigProxy.h"
#include "Interface/IGlobalConfig.h"
#include "Interface/ISkeletonModel.h"
#include "Interface/ZelEngine.h"
#include "demo/DemoDataTree.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Oracle/InterfaceOperations.h"

namespace ZelTest {
namespace {

// "IRender::DoCommand(22)" names the operation "IRender::DoCommand".
std::string OperationOf(std::string_view call) {
    // Takes everything before the first '(' as the operation's name. "IRender::DoCommand(22)"
    // gives "IRender::DoCommand". For text with no '(', find returns npos and substr keeps the
    // whole string, so "IRender::GetShader" comes back unchanged.
    return std::string(call.substr(0, call.find('(')));
}

// Whether the thread of that kernel id is blocked in a futex wait on a word inside the lock.
bool BlockedOnLock(pid_t thread, const Zel::locksection& lock) {
    // On Linux this file holds the number of the system call the thread is blocked in, followed by
    // that call's arguments in hex. A running thread shows "running" instead, and a thread blocked
    // outside a system call shows -1. Both fail the checks below. A missing file leaves both
    // strings empty.
    std::ifstream in("/proc/self/task/" + std::to_string(thread) + "/syscall");
    std::string number, word;
    in >> number >> word;
    // Only a blocked call whose number equals kFutex counts. Any other text answers false, so the
    // holder keeps spinning until the host finishes or blocks.
    constexpr const char* kFutex = "202";
    // rfind with start position 0 tests only for a "0x" prefix. Without that prefix there is no
    // argument address to compare, for example after "-1".
    if (number != kFutex || word.rfind("0x", 0) != 0)
        return false;
    // Base 16 accepts the "0x" prefix. This is the first argument of the futex call, which is the
    // address of the word the thread waits on.
    const std::uintptr_t address = std::stoull(word, nullptr, 16);
    // The thread counts as waiting on the lock only if that word lies in the half-open range
    // [begin, begin + sizeof lock). With the lock at 0x1000 and a size of 40, a word at 0x1008
    // answers true, and a word at 0x1028 answers false.
    const auto begin = reinterpret_cast<std::uintptr_t>(&lock);
    return address >= begin && address < begin + sizeof lock;
}

// Runs the call on this (the host's) thread while another thread holds the main lock, as a
// loading step does. The holder lets go once the call has finished or once this thread is seen
// blocked on the main lock; answers whether the call finished while the lock was held.
bool FinishesBesideAStep(const std::function<void()>& call) {
    // This is the same lock object that ScopedLock(kMainLock) takes in the holder thread. Its
    // address is what BlockedOnLock compares the host's futex word against.
    Zel::locksection& main = *Zel::threadmng::GetInstance()->GetLock(Zel::threadmng::kMainLock);
    // This is the kernel's thread id, not std::thread::id. The holder reads /proc/self/task/<id>,
    // and that directory is named by kernel ids.
    const pid_t host = static_cast<pid_t>(syscall(SYS_gettid));
    // held tells the host that the holder owns the lock. finished is set by the host once the call
    // has returned. Both are atomics because each is written on one thread and polled on the
    // other.
    std::atomic<bool> held{false}, finished{false};
    // Only the holder thread writes this. The join below orders that write before the host reads
    // it, so it needs no atomic.
    bool finishedWhileHeld = false;
    // The lambda captures the locals by reference. This holds up because the host joins the thread
    // before any of them goes out of scope.
    std::thread step([&] {
        // The lock is held until the lambda returns, that is, after finishedWhileHeld has been
        // recorded. So the answer always describes a moment when the lock was still held.
        Zel::ScopedLock lock(Zel::threadmng::kMainLock);
        held.store(true);
        while (!finished.load() && !BlockedOnLock(host, main)) std::this_thread::yield();
        // If the loop ended because the host was blocked, the host cannot set finished before this
        // lambda releases the lock, so this reads false. It reads true only when the call returned
        // while the lock was still held.
        finishedWhileHeld = finished.load();
    });
    while (!held.load()) std::this_thread::yield();
    // This runs on the calling thread, the one whose id was taken above. If the call takes the
    // main lock, it blocks here until the holder lets go.
    call();
    // This is set only after the call has returned, which lets the holder's loop end even when the
    // host never blocked.
    finished.store(true);
    // join waits for the holder to release the lock. It also makes its write of finishedWhileHeld
    // visible here.
    step.join();
    // true means the call ran to its end beside a held lock, so it did not wait for the step.
    return finishedWhileHeld;
}

// Why an operation need not wait for a loading step.
constexpr const char* kReserved = "a reserved slot: it does nothing";
// These reason texts travel as values in kNeedNotWait and in the map NeedNotWait builds from it.
// kOwnObject and kPicking refer to kOwnLoad by its name for the case of a level whose queued load
// has not yet ended.
constexpr const char* kOwnObject =
    "reads or changes the host's own object (transform, flags, colours, values, playback "
    "settings); loading steps do not touch an object the host holds, but for a level whose "
    "queued load is still to end, whose placement waits for that load alone (kOwnLoad) and "
    "which no call links to another node until then";
constexpr const char* kOwnLoad =
    "reads what a level's load makes (pieces, box, octree, occluders, parts): while that "
    "level's own queued load is to run or runs, it waits for the load's step; a loaded level "
    "is no step's, so the call does not wait for another object's step";
// Operations given this reason, such as the ...Asyn ones, appear in neither kMainLockCalls nor
// Calls. They only queue or wait for work whose own steps take the lock.
constexpr const char* kThroughQueue =
    "queues a task or waits for one through the task queue: the task's steps take the main lock "
    "themselves, and holding it here would hold up the step waited for";
// The second test runs the operations given this reason beside a held lock and expects each of
// them not to finish. They do wait, just not at the entry the headers list.
constexpr const char* kWaitsAtItsSite =
    "waits for a step already: the manager proxies take the main lock themselves where they "
    "collect, purge or unload, and the buffer proxies where they read the buffer lists or "
    "change their listeners, and the render system where it loses or resets the device, and the "
    "switch manager where the host chooses a switch (loading steps read the switches)";
constexpr const char* kFrame =
    "builds or draws the host's frame on the host thread: pipes, passes, targets and device "
    "state, which no loading step touches";
constexpr const char* kSetting =
    "a setting or answer of the renderer, the device, the window or the physics scene; loading "
    "steps neither read nor change it";
constexpr const char* kView = "cameras and the view: no loading step reads or changes them";
constexpr const char* kManagerLocks =
    "reads a resource manager or a pool through its own locks (name, handle and garbage locks, "
    "the pool's lock section), which a step's insertions take too";
constexpr const char* kListeners =
    "listener slots of a manager or a pool, kept under that manager's or pool's own lock";
constexpr const char* kLoadedResource =
    "reads a loaded resource the host holds a reference to; a step does not change a resource "
    "once it is loaded";
constexpr const char* kHostHelper =
    "hands out a helper the host owns (a proxy, a manager's proxy, a widget, a text box); it "
    "reads nothing a step changes";
constexpr const char* kDebugDraw = "draws debug primitives into the host's frame";
constexpr const char* kHostImplements = "implemented by the host and called by the library";
constexpr const char* kConsole =
    "the console, the command system, the log and the configuration records: their own locks, "
    "not touched by loading steps";
// The direct-mode creators are listed here, while their ...Asyn counterparts on IRender are listed
// under kThroughQueue.
constexpr const char* kCreation =
    "makes an object in direct mode: the creation runs under the main lock inside the "
    "library's creation helpers";
constexpr const char* kSnapshot = "a list the library handed out: a snapshot the host owns";
constexpr const char* kPicking =
    "picks in the scene the host placed; loading steps do not change the scene's placements, "
    "and a level offered while its queued load is to end waits for that load alone (kOwnLoad)";

// One row groups operations of one interface that share one reason. An interface may appear in
// several rows with different reasons, as IActor and IRender do.
struct Judged {
    const char* interface;
    const char* reason;
    const char* operations;  // separated by spaces
};

// Every operation that does not take the main lock, with the reason.
const Judged kNeedNotWait[] = {
    {"ISpecialEffect", kHostImplements, "Render"},
    {"ColorStylizedRenderer", kFrame,
     "SetColorStylizedFactor SetTransparencyTune SetColorModulate SetStyleTexture Begin "
     "AddModel AddEffect End"},
    {"IAction", kLoadedResource, "GetFlags GetPart GetLength Sample"},
    {"IActionInfo", kHostHelper, "Release"},
    {"IActionInfo", kLoadedResource,
     "GetName GetTrackCount GetLength GetBoneStateCount GetBoneKeyCount GetBoneKeyCountAlt"},
    {"IActor", kReserved,
     "Reserved138 Reserved139 Reserved140 Reserved141 Reserved142 Reserved158"},
    {"IActor", kThroughQueue, "SetBodyPartEx RebuildMaterialsAsyn SetLodAsyn CloneFromEx"},
    {"IActor", kOwnObject,
     "SetPlacement IsClothPhysicsEnabled SetPartsFlag GetPartsFlag SetActorValue "
     "SetLod GetActorValue GetLod StoreCustomTexture SetPositionDirect"},
    {"IAnimation", kReserved, "Reserved5 Reserved8 Reserved16 Reserved17"},
    {"IAnimation", kLoadedResource,
     "GetPosition GetRotation Sample GetPositionKeyCount GetRotationKeyCount GetKeyPosition "
     "GetKeyRotation GetLength GetPlayValue Restart SetEnabled"},
    {"IAnimationChannel", kReserved, "Reserved36"},
    {"IAnimationChannel", kThroughQueue, "PlayActionAsyn SetNextActionAsyn"},
    {"IAnimationChannel", kOwnObject,
     "GetCurrentAction Reset SetLayerWeight GetLayerWeight SetBlendInTime SetCrossFadeTime "
     "GetCrossFadeTime GetCrossFadeTimeAlt SetPlayTime GetPlayTime GetTotalLength "
     "IsCrossFading IsBlendingIn IsLooping SetOverride IsOverride GetSelectionWord SetModeWord "
     "GetModeWord GetCurrentActionName GetNextActionName IsFinished"},
    {"IAuxRender", kReserved, "Reserved"},
    {"IAuxRender", kDebugDraw,
     "DrawLine DrawLines DrawTriangle DrawTriangles DrawAABB DrawAABBs DrawFrustum "
     "DrawSkeleton DrawLine2D DrawRect2D DrawWireCircle DrawSolidCircle DrawGrid DrawWireCone "
     "DrawSolidCone DrawWireCylinder DrawSolidCylinder DrawWireSphere DrawSolidSphere Flush"},
    {"IBillboard", kReserved, "Reserved70"},
    {"IBillboard", kOwnObject,
     "GetKind GetBillboardValue SetBillboardValue SetColor SetSize GetSize SetUserInt "
     "GetUserInt SetUserFloat GetUserFloat SetModelValue ApplyBoneScalePreset "
     "ResetBoneMatrices GetBoneScale"},
    {"IBone", kLoadedResource, "GetName GetIndex GetParent GetChildCount GetChild"},
    {"ICamera", kView,
     "GetUp GetRight LookAt FaceTowards Roll Yaw Pitch Rotate MoveAlongUp MoveAlongRight "
     "MoveAlongDirection GetViewMatrix GetProjectionMatrix IntersectBox"},
    {"ICommandSystem", kConsole, "ExecuteCommand ExecuteCommandFile"},
    {"IDebugConsole", kConsole, "Create Show"},
    {"IDecalSource", kHostImplements,
     "GetMainReceiver GetReceiverCount GetReceiver AcceptBlended AcceptAlphaTested IsTwoSided"},
    {"IDecal", kOwnObject, "GetCorner0 GetCorner1 GetCorner2 GetCorner3 IsReady"},
    {"IEffFactoryProxy", kListeners,
     "AddListener RemoveListener AddDestroyListener RemoveDestroyListener"},
    {"IEffFactoryProxy", kManagerLocks,
     "Release IsInUse GetInUseList GetFreeList Enumerate CollectUnused"},
    {"IEngineMonitor", kManagerLocks,
     "GetResourceCount GetUnreferencedCount GetResourceBytes GetUnreferencedBytes "
     "GetProcessHeapBytes GetTextureMemoryCounter DumpResources"},
    {"IFrameProfiler", kSetting, "GetFrameStatistics AddCounter0 AddCounter1 AddCounter2"},
    {"IGeometry", kLoadedResource,
     "GetMeshCount GetMesh GetKindWord GetSize SetMatrixSlot GetMatrixSlotCount"},
    {"IGeometrySkin", kThroughQueue, "LoadSharedActionsAsyn"},
    {"IGeometrySkin", kLoadedResource, "GetSkeletonResource"},
    {"IGlobalConfig", kConsole,
     "IsPathBlocked GetValue GetFloatValue HasBlockedDirs GetClassId GetClassName"},
    {"IGlobalConfig", kWaitsAtItsSite, "SetValue SetFloatValue SetBlockedDirs"},
    {"IGlobalConfigProxy", kConsole, "GetValue LoadPinchConfig LoadMakeupConfig"},
    {"IGlobalConfigProxy", kWaitsAtItsSite, "SetValue"},
    {"IGlobalEnvironment", kWaitsAtItsSite,
     "CollectResources ReleaseActionTrees OnLostDevice OnResetDevice"},
    {"IGlobalEnvironment", kSetting, "SetActorFlag"},
    {"IGlobalEnvironment", kHostHelper,
     "GetMaterialManager GetTextureManager GetRenderTargetManager GetActionManager "
     "GetAnimationManager GetGpuProgramManager GetGeometryManager GetImageManager "
     "GetXmlManager GetEffectManager GetIndexBufferManager GetVertexBufferManager "
     "GetSkeletonManager GetSceneNodeFactory GetEntityFactory GetSubEntityFactory "
     "GetBoneFactory GetSimpLevelFactory GetActionFactory GetParticleFactory "
     "GetParticleInstanceFactory GetSceneManager GetLevelFactory GetSkeletonModelFactory "
     "GetActorFactory GetNewActorFactory GetDeformedModelFactory GetBillBoardFactory "
     "GetLightFactory GetEffectFactory GetIOTaskInfo GetGlobalConfig"},
    {"IHardWareResMngProxy", kWaitsAtItsSite,
     "AddCreateListener RemoveCreateListener AddReleaseListener RemoveReleaseListener Contains "
     "GetResList"},
    {"IHardWareResMngProxy", kHostHelper, "Release"},
    {"IIOTaskInfo", kThroughQueue, "GetActiveCount GetFinishedCount"},
    {"IInsFactoryProxy", kListeners,
     "AddAcquireListener RemoveAcquireListener AddReleaseListener RemoveReleaseListener "
     "AddDestroyListener RemoveDestroyListener"},
    {"IInsFactoryProxy", kManagerLocks, "Release IsInUse GetInUseList GetFreeList"},
    {"IInsList", kSnapshot, "GetCount GetAt"},
    {"ILevel", kReserved, "Reserved69 Reserved70 Reserved71 Reserved72 Reserved73 Reserved74"},
    {"ILevel", kOwnObject,
     "LinkLevel DetachSpatial AttachSpatial SetScenePoint SetLevelName "
     "GetServiceWord0 GetServiceWord1 SetLevelValue0 SetLevelValue1 SetLevelValue2 "
     "SetCullParameter SetOcclusionEnabled IsOcclusionEnabled"},
    {"ILevel", kOwnLoad,
     "GetLevelBox Cull GetOccluderCount DrawOccluderDebug DrawOctreeDebug GetPartName "
     "GetPartCount"},
    {"ILight", kReserved, "ReservedLight"},
    {"ILight", kOwnObject,
     "GetLightType GetDiffuse GetSpecular GetAmbient SetAmbient SetDiffuse SetSpecular "
     "SetRange GetRange GetIntensity"},
    {"ILogMng", kConsole, "GetSettings"},
    {"IMatProxy", kLoadedResource,
     "GetName GetResourceName GetRefCount GetPassVertexFlags GetPassVertexWord "
     "GetPassCount GetPassDescription GetPassTextureCount GetStageTextureName"},
    {"IMatProxyTable", kSnapshot, "Release GetCount GetAt Add"},
    {"IMesh", kReserved,
     "Reserved6 Reserved7 Reserved8 Reserved9 Reserved10 Reserved11 Reserved12 Reserved13 "
     "Reserved14 Reserved15 Reserved16 Reserved17 Reserved18 Reserved19"},
    {"IModel", kReserved, "Reserved70 Reserved71 Reserved72 Reserved79 Reserved80"},
    {"IModel", kOwnObject,
     "GetFlags SetFlags GetChildEntityCount GetGeometry EnableAnimation Show Hide IsShown "
     "SetNodeValue GetNodeValue GetStateBit1 GetStateBit2 SetDiffuseColor "
     "HasTransparentMaterial GetMaterial GetSkeleton GetEntityQuery IntersectsRay "
     "IntersectsRayAt SetModelValue ApplyBoneScalePreset ResetBoneMatrices GetBoneScale "
     "SetModelParameter SetModelParameters"},
    {"IModelProxy", kHostHelper, "Release"},
    {"IModelProxy", kLoadedResource,
     "GetVertexCount GetIndexCount GetCountWordTotal GetMeshCount GetSubEntityCount "
     "GetMaterialCount GetMaterial GetTextureCount IsTextureGenerated"},
    {"ISklModelProxy", kLoadedResource,
     "GetBoneCount GetActionLength GetActionName GetSkinEntryCount"},
    {"IActorProxy", kLoadedResource, "GetPartLinkCount"},
    {"IMoveObject", kReserved,
     "Reserved9 Reserved19 Reserved20 Reserved21 Reserved33 Reserved34 Reserved46 Reserved47 "
     "Reserved48 Reserved51 Reserved52 Reserved53 Reserved56 Reserved63"},
    {"IMoveObject", kFrame, "PushToPipe"},
    {"IMoveObject", kOwnObject,
     "GetObjectKind GetSerialId DetachNow Self GetSecondAnimation SetAnimation "
     "GetAnimationPlayValue EnableSecondAnimation IsAnimationEnabled UpdateFrame Update "
     "GetWorldBox GetLocalBox GetWorldMatrix GetLocalMatrix SetLocalMatrix PlaceAtBone "
     "ForceLocalMatrix SetPosition SetPositionAlt GetPosition SetOrientation GetOrientation "
     "SetScale GetScale SetDirection GetDirection SetHighlight GetConstantColour GetStateWord "
     "GetChild AddChild GetParent AttachTo SetUserValue GetUserValue GetResource "
     "GetMaterialCount GetMaterialWord GetMaterialWordAlt GetEntityWord SetShiftColor "
     "CreateMatProxyTable"},
    {"IObject", kOwnObject, "Release IsValid SetImpl GetImpl"},
    {"IParticleVB", kOwnObject, "GetCapacity Lock Unlock"},
    {"IProxyFactory", kHostHelper,
     "GetGlobalEnvironment GetRenderProxy CreateModelProxy CreateSklModelProxy "
     "CreateActorProxy CreateNewActorProxy CreateActionInfo GetWidgetRender GetAuxRender "
     "CreateWidgetAABB CreateTextBox GetCommandSystem GetDebugConsole GetLogManager"},
    {"IReflectModel", kReserved, "Reserved98 Reserved99"},
    {"IRender", kReserved,
     "Reserved01 Reserved02 Reserved03 Reserved04 Reserved05 Reserved06 Reserved07 Reserved08 "
     "Reserved09 Reserved10 Reserved11 Reserved12 Reserved13 Reserved14 Reserved15 Reserved16 "
     "Reserved17 Reserved18 Reserved19 Reserved20 Reserved21 Reserved22 Reserved23 Reserved24 "
     "Reserved25 Reserved26 Reserved27 Reserved28 Reserved29 Reserved30 Reserved31 Reserved32 "
     "Reserved33 Reserved34 Reserved35 Reserved36 Reserved37 Reserved38 Reserved39 Reserved40 "
     "Reserved41 Reserved42 Reserved43 Reserved44 Reserved45 Reserved46 Reserved47 Reserved48 "
     "Reserved49 Reserved50 Reserved51 Reserved52 Reserved53 Reserved54 Reserved55 Reserved56 "
     "Reserved57 Reserved58 Reserved60 Reserved61 Reserved62 Reserved63 Reserved64 Reserved65 "
     "Reserved66 Reserved67 Reserved68 Reserved69 Reserved70 Reserved71 Reserved72 Reserved73 "
     "Reserved74 Reserved75 Reserved76 Reserved77 Reserved78 Reserved79 Reserved80 Reserved81 "
     "Reserved82 Reserved83 Reserved84 Reserved85 Reserved86"},
    {"IRender", kThroughQueue,
     "CreateModelAsyn CreateActorAsyn CreateNewActorAsyn CreateEffectAsyn UnloadEffectAsyn "
     "QueueNamedTask StopWorker WaitForIOTasks GetTaskState GetWorkerTaskCount RunTaskSync "
     "CancelTask ReleaseObjectAsyn LoadActionAsyn UnloadEffectDeeplyAsyn LoadMaterialLib"},
    {"IRender", kCreation,
     "CreateModel CreateSkyBall CreateActor CreateNewActor CreateModelByName "
     "CreateNamedBillBoard CreateDecalEx CreateParticleVB CreateAndLoadLevelEx"},
    {"IRender", kManagerLocks,
     "GetMaterialTotalCount GetSharedActionManager GetEngineMonitor ClearTexturePool"},
    {"IRender", kView,
     "UpdateCameras SetViewport GetViewport IsProjectionDepthOffsetZero SetProjectionMatrix "
     "GetProjectionMatrix SetViewMatrix GetViewMatrix SetCameraMode GetCameraPosition LookAt "
     "RotateCamera GetCameraDirection SetCameraFov GetCameraFov GetSecondCameraFrustum "
     "GetCameraFrustum SetCameraFarPlane IsBoxVisible GetCamera CreateCamera SetMainCamera "
     "GetMainCamera SetSecondCamera GetSecondCamera PushViewMatrix PopViewMatrix "
     "PushProjectionMatrix PopProjectionMatrix MakeOrthoOffCenterMatrix SetViewIdentityAt "
     "SetViewTransform WorldToScreen ScreenToWorldRay ScreenToWorldRayFromCamera"},
    {"IRender", kPicking, "SelectInRect PickRay TestObject GetSelectResults"},
    {"IRender", kFrame,
     "FrameBegin FrameEnd SwapBuffer Clear RenderScene RenderPipe GetVB DrawPicked "
     "DrawUserPrimitive PushToPipe PushRenderable PushNewPipe ProcessCurrentPipe "
     "RenderPushedPipes CleanPushedObjsAndSubModels RenderTransparentPipeline "
     "ClearTransparentPipeline RestoreRenderTargets RestoreRenderTargets2 "
     "RestoreRenderTargets3 RestoreRenderTargetsWith ApplyDistortion SetParticleInstance "
     "DrawAABB DrawWireFrame BeginPixelCountQuery GetVisibleQueryObject PassToOpenPipe Blur "
     "BeginMotionBlur EndMotionBlur RenderMotionBlur PushNodeWithCamera RenderShadows "
     "ResetMotionBlur GetRenderStateManager CreateClientRenderTarget DrawPhysicsDebug "
     "GetEffRender"},
    {"IRender", kConsole, "GetGlobalConfig"},
    {"IRender", kHostImplements, "SetSpecialEffectManager"},
    {"IRender", kSetting,
     "GetSystemInfo GetWindowHandle GetAdapterInfo GetDeviceInfo GetCapsLevel "
     "CreateRenderWindow GetCreateParams SetDisplayMode ResizeWindow IsWindowed "
     "ResizeWindowForEditor ResizeWindowAll ResetDevice GetClearFlags SetClearFlags "
     "SetClearColor SetRenderFlag StepPhysics IsPhysicsEnabled "
     "SetShadowVector4 SetShadowVector3 GetDeviceValueA GetDeviceValueB IsDistortionAvailable "
     "EnableFog DisableFog SetFog GetRenderStatistics GetMaxLights GetDeviceCapsWord "
     "UseActionLib UseCloth StripToList PreferBinaryFiles IsDX7Mode RestoreWindowMode "
     "SuspendWindowMode "
     "SetAntiAliasing GetAntiAliasing GetAntiAliasingCaps SetAnisotropy GetAnisotropy "
     "GetAnisotropyCaps SetDisplayFlag GetDisplayFlag SetShadowQuality GetShadowQuality "
     "SetClothEnabled IsClothEnabled ApplyDisplaySettings GetBackBufferSize GetReserved "
     "LoadHardwareCaps SetGravity GetGravity GetGlobalRenderBit SetUserWord GetUserWord "
     "LoadRenderSystemFile SetWireframe SetSolid SetRenderStatePreset SetBoneScaleEnabled "
     "LoadBoneScalePreset ClearBoneScalePresets GetLastErrorCode CreateMatProxyTable "
     "GetFrameProfiler"},
    {"IRender", kWaitsAtItsSite,
     "SetUseActionLib SetUseCloth SetStripToList SetPreferBinaryFiles SetPhysicsEnabled "
     "SetActorMoveScale"},
    {"IRenderProxy", kHostImplements, "GetMainWindow CreateWindow"},
    {"IRenderStateManager", kReserved, "Reserved"},
    {"IRenderStateManager", kFrame, "SetState SetScissorRect"},
    {"IRenderTarget", kFrame, "BeginRendering EndRendering"},
    {"IRenderWndProxy", kHostImplements,
     "BeginDraw EndDraw Resize GetWindowHandle SetEndDrawing MakeCurrent"},
    {"IResInfo", kSnapshot, "GetName GetResource GetRefCount GetSize"},
    {"IResList", kSnapshot, "GetCount GetAt"},
    {"IResMngProxy", kListeners,
     "AddCreateListener RemoveCreateListener AddRemoveListener RemoveRemoveListener"},
    {"IResMngProxy", kWaitsAtItsSite, "Unload"},
    {"IResMngProxy", kManagerLocks, "Release Enumerate Contains Exists GetResList GetGarbageList"},
    {"IResVisitor", kHostImplements, "VisitActive VisitGarbage"},
    {"IShader", kReserved,
     "Reserved7 Reserved8 Reserved9 Reserved10 Reserved11 Reserved17 Reserved18 Reserved19 "
     "Reserved20 Reserved21 Reserved22 Reserved23 Reserved24 Reserved25 Reserved26 Reserved27 "
     "Reserved29"},
    {"IShader", kLoadedResource,
     "GetName GetPassCount GetPassTextureCount HasPass GetPassTexture HasBlendedPass "
     "GetRefCount"},
    {"ISharedActionManager", kThroughQueue, "AddActionAsyn"},
    {"ISkeleton", kLoadedResource, "GetRootBone GetBoneCount FindBone GetBone"},
    {"ISkeletonModel", kReserved,
     "Reserved115 Reserved117 Reserved118 Reserved119 Reserved120 Reserved121 Reserved129"},
    {"ISkeletonModel", kFrame, "DrawBoneAxes"},
    {"ISkeletonModel", kOwnObject,
     "GetBoneWorldMatrix GetBoneSkinMatrix GetBoneTranslation GetBoneRotation "
     "GetExtraAnimation GetMainAction GetMainActionPart GetMainTime SetMainTime SetBlendLength "
     "GetBlendLength SetHeadLookTarget SetSpineLookTarget GetHeadLookTarget GetSpineLookTarget "
     "GetChannel ResetChannels SetOverrideChannel GetOverrideChannel SetHostWord GetHostWord "
     "ClearHostWord ApplyBoneScale"},
    {"ISkyBall", kOwnObject, "SetSkyParameter"},
    {"ISpecialEffectManager", kHostImplements,
     "Begin End LoadEffect UnloadEffect UnloadEffectDeeply CompleteEffect ContainsEffect "
     "HasEffect GetEffectResList AddCreateListener RemoveCreateListener AddReleaseListener "
     "RemoveReleaseListener IsInstanceInUse GetInstanceList EnumerateEffects "
     "AddInstanceListener RemoveInstanceListener AddDestroyListener RemoveDestroyListener "
     "CollectUnusedInstances Reserved22 Reserved23 Reserved24 Reserved25 Reserved26 Reserved27 "
     "Reserved28 Reserved29 Reserved30 Reserved31 Reserved32 Reserved33 AppendReport"},
    {"ITexture", kReserved, "Reserved8 Reserved9"},
    {"ITexture", kLoadedResource,
     "GetWidth GetHeight GetType SaveToFile GetDC ReleaseDC ReloadFromFile"},
    {"IVB", kReserved, "Reserved11"},
    {"IVB", kFrame, "GetVertexData GetIndexData Unlock Lock Allocate"},
    {"IWidget", kHostHelper, "Release GetType"},
    {"IWidgetAABB", kReserved, "ReservedHook ReservedHook3"},
    {"IWidgetAABB", kHostHelper,
     "SetMinMax GetMinMax SetPositionSize SetWireColour SetSolidColour SetDrawModes GetFlags "
     "GetSize GetReserved"},
    {"IWidgetRender", kFrame, "Prepare Clear Render AddWidget"},
    {"IZelTextBox", kHostHelper, "Release SetRect SetText ClearText SetColor SetVisible Draw"},
};

// Expands the rows into one key per operation, in the form "Interface::Name". The row {"IObject",
// kOwnObject, "Release IsValid SetImpl GetImpl"} gives four keys, "IObject::Release" through
// "IObject::GetImpl", each mapped to kOwnObject.
std::map<std::string, const char*> NeedNotWait() {
    std::map<std::string, const char*> judged;
    for (const Judged& row : kNeedNotWait) {
        // Extraction with >> splits on any run of whitespace. Doubled or trailing spaces at the
        // joins of the concatenated string literals therefore add no empty names.
        std::istringstream names(row.operations);
        std::string name;
        while (names >> name) {
            const std::string operation = std::string(row.interface) + "::" + name;
            // The count is checked before insertion, so a name repeated across rows of the same
            // interface is reported. EXPECT rather than ASSERT lets every repeat be reported in
            // one run.
            EXPECT_EQ(judged.count(operation), 0u) << operation << " listed twice";
            // On a repeat, the later row's reason replaces the earlier one.
            judged[operation] = row.reason;
        }
    }
    return judged;
}

// Collects the operation names of kMainLockCalls with any argument part removed.
// "IRender::DoCommand(22)", "(29)", "(8)" and "(2)" collapse into one "IRender::DoCommand" entry,
// and the set drops the duplicates.
std::set<std::string> MainLockOperations() {
    std::set<std::string> operations;
    for (std::string_view call : Zel::kMainLockCalls) operations.insert(OperationOf(call));
    return operations;
}

// Each operation is judged: it takes the main lock, or it is listed with its reason; nothing is
// listed that the headers no longer declare.
TEST(MainLockOperationsTest, EveryOperationOfTheInterfacesIsJudged) {
    // The declared names are read from the headers when the test runs. An operation added to a
    // header later shows up here without this file changing.
    const std::set<std::string> declared = InterfaceOperations();
    // A small count means the headers were not found or not read properly. ASSERT stops the test
    // there instead of comparing against a nearly empty set.
    ASSERT_GT(declared.size(), 500u) << "the headers were not read";
    // The three sets and the three message texts go to ExpectEachOperationJudged together. Each
    // text reads as what follows an operation's name when that kind of mismatch turns up.
    ExpectEachOperationJudged(declared, {{}, MainLockOperations(), NeedNotWait(),
                                         ": judge whether it waits for a step",
                                         ": takes the main lock and is listed",
                                         " is not declared"});
}

// These paths are relative to the working directory. The tests need ../resources and ../data to
// exist next to the directory they run in.
constexpr const char* kSkinned = "../resources/skinned/skinned.chr";
constexpr const char* kWalkFile = "../resources/skinned/skinned_walk.at6";
constexpr const char* kLibrary = "../data/Materials/demo.xml";

using Call = std::pair<std::string, std::function<void()>>;

// The fixture makes the objects that the calls below act on. Each object made through Keep is
// released in TearDown, including those that the calls themselves make.
class MainLockTest : public OpenWindowTest {
protected:
    // The window is opened first because every Render() call below needs it.
    void SetUp() override {
        OpenWindowTest::SetUp();
        // WriteActorRecipe comes before the two CreateRecipeActor calls, which make actors from
        // that recipe.
        WriteActorRecipe();
        // Each object is kept before the ASSERTs run. GoogleTest still calls TearDown after a
        // fatal failure in SetUp, so anything made before a failing check is released.
        model_ = Keep(Render()->CreateModel(kCube, 0));
        skinned_ = Keep(static_cast<ZelI::ISkeletonModel*>(Render()->CreateModel(kSkinned, 0)));
        actor_ = Keep(CreateRecipeActor());
        other_ = Keep(CreateRecipeActor());
        // All objects are made first and checked afterwards, so one failed creation still leaves
        // the others recorded for release.
        particles_ = Keep(Render()->CreateParticleVB());
        ASSERT_NE(particles_, nullptr);
        ASSERT_NE(model_, nullptr);
        ASSERT_NE(skinned_, nullptr);
        ASSERT_NE(actor_, nullptr);
        ASSERT_NE(other_, nullptr);
        // The skinned model's geometry must be a skin. skin_ serves the IGeometrySkin calls,
        // including AddAnimation and the shared-action ones.
        skin_ = dynamic_cast<ZelI::IGeometrySkin*>(skinned_->GetGeometry());
        ASSERT_NE(skin_, nullptr);
        // Asks for at most one name of up to sizeof animation_ (64) bytes. Exactly one must come
        // back. That first name is what PlayAnimation, PlayAnimationEx and GetAnimation on
        // skinned_ use.
        ASSERT_EQ(skinned_->GetAnimationNames(animation_, 1, sizeof animation_), 1u);
        // Channel 0 of the actor receives all the IAnimationChannel calls, which play the "walk"
        // action.
        channel_ = actor_->GetChannel(0);
        ASSERT_NE(channel_, nullptr);
        shared_ = Render()->GetSharedActionManager();
        ASSERT_NE(shared_, nullptr);
        // The cube's first material is used by SetMaterial, SetPickMaterial and LoadFromXmlText.
        material_ = model_->GetMaterial(0);
        ASSERT_NE(material_, nullptr);
        // The demo's textured material supplies texture_: the texture of pass 0, stage 0. It must
        // exist, because the ITexture calls and SetPassTexture use it.
        textured_ = Render()->FindAndLoadMaterial(ZelDemo::DemoNames().texturedMaterial.c_str());
        ASSERT_NE(textured_, nullptr);
        texture_ = textured_->GetPassTexture(0, 0);
        ASSERT_NE(texture_, nullptr);
        // Both tables must hold at least one proxy, because the IMatProxy calls use GetAt(0) of
        // each.
        modelProxies_ = model_->CreateMatProxyTable();
        skinnedProxies_ = skinned_->CreateMatProxyTable();
        ASSERT_NE(modelProxies_, nullptr);
        ASSERT_NE(skinnedProxies_, nullptr);
        ASSERT_GT(modelProxies_->GetCount(), 0u);
        ASSERT_GT(skinnedProxies_->GetCount(), 0u);
    }
    // The pick material is cleared before anything is released. A call below sets it to material_,
    // which belongs to model_.
    void TearDown() override {
        Render()->SetPickMaterial(nullptr);
        // The proxy tables are released before the models they were made from, since the kept
        // objects are released only afterwards.
        if (modelProxies_)
            modelProxies_->Release();
        if (skinnedProxies_)
            skinnedProxies_->Release();
        // This covers the objects made in SetUp and also those kept by calls such as CreateLight,
        // CreateAndLoadLevel, CreateAndLoadSimpLevel and IModel::Clone.
        for (ZelI::IObject* object : kept_) object->Release();
        OpenWindowTest::TearDown();
    }
    // Brackets the call with FrameBegin and FrameEnd on the calling thread. When used inside
    // FinishesBesideAStep, the whole frame runs beside the held lock, and a wait anywhere in it
    // counts.
    void InFrame(const std::function<void()>& call) {
        Render()->FrameBegin();
        call();
        Render()->FrameEnd();
    }
    // Records only non-null objects, so a failed creation adds nothing for TearDown to release.
    // Returning the pointer lets Keep wrap the creating call directly.
    template <class T>
    T* Keep(T* object) {
        if (object)
            kept_.push_back(object);
        return object;
    }

    // A call of each listed operation, with arguments that reach what the steps change, in an
    // order in which each finds what it needs (the release of every entity comes last).
    std::vector<Call> Calls() {
        // A copy of this pointer is captured by the lambdas that pass the textured material's
        // name.
        const char* textured = ZelDemo::DemoNames().texturedMaterial.c_str();
        // These are static so that the lambdas can still reach them after Calls returns. kWalks
        // holds two names to match the count 2 passed with it. kFades holds one value, the fade
        // between those two.
        static const char* const kWalks[] = {"walk", "walk"};
        static const float kFades[] = {0.2f};
        // Command 8 keeps the model it made: made here, its call below reads the model's actions
        // beside the step rather than making the model.
        char preloaded[16] = {};
        // This call runs once, before any lock is held. The DoCommand(8) entry below then finds
        // the model already made, and times only the reading beside a step.
        Render()->DoCommand(8, kSkinned, 0, preloaded, 0);
        // The first test runs the entries in this order. Setter entries write back the value they
        // just read, so the objects stay as they were. Missing file names exercise the failure
        // path. Entries that make objects pass them through Keep. ReleaseAllEntities comes last
        // because it releases what earlier entries act on.
        return {
            {"IRender::DoCommand(22)",
             [this] { Render()->DoCommand(22, kLibrary, 0, nullptr, 0); }},
            {"IRender::DoCommand(29)", [this] { Render()->DoCommand(29, nullptr, 0, nullptr, 0); }},
            {"IRender::DoCommand(8)",
             [this] {
                 // An output buffer of 16 bytes, as for the call that made the model above.
                 char count[16] = {};
                 Render()->DoCommand(8, kSkinned, 0, count, 0);
             }},
            {"IRender::DoCommand(2)",
             [this] { TreeItemActionByCommand(*Render(), actor_, "walk"); }},
            {"IRender::SetPickMaterial", [this] { Render()->SetPickMaterial(material_); }},
            {"IMoveObject::SetMaterial", [this] { model_->SetMaterial(material_); }},
            {"IMoveObject::SetShaderFromFile",
             [this, textured] { model_->SetShaderFromFile(kLibrary, textured); }},
            {"IMoveObject::SetSubEntityShaderFromFile",
             [this, textured] { model_->SetSubEntityShaderFromFile(kLibrary, textured, "Mesh0"); }},
            {"ISkeletonModel::PlayAnimation", [this] { skinned_->PlayAnimation(animation_); }},
            {"ISkeletonModel::PlayAnimation", [this] { actor_->PlayAnimation("walk"); }},
            {"ISkeletonModel::PlayAnimationEx",
             [this] { skinned_->PlayAnimationEx(animation_, 0.5f, 0, 2); }},
            {"ISkeletonModel::GetAnimation", [this] { skinned_->GetAnimation(animation_); }},
            {"ISkeletonModel::GetAnimation", [this] { actor_->GetAnimation("walk"); }},
            {"ISkeletonModel::GetAnimationIds",
             [this] {
                 // Room for four id pointers, matching the count of 4 passed with it.
                 const char* ids[4] = {};
                 skinned_->GetAnimationIds(ids, 4);
             }},
            {"ISkeletonModel::GetAnimationNames",
             [this] {
                 // Four names of up to 64 bytes each, matching the (4, 64) passed with it: 256
                 // bytes in all.
                 char names[4 * 64] = {};
                 skinned_->GetAnimationNames(names, 4, 64);
             }},
            {"ISkeletonModel::SetCustomTexture", [this] { skinned_->SetCustomTexture(texture_); }},
            {"ISkeletonModel::ClearCustomTexture", [this] { skinned_->ClearCustomTexture(); }},
            {"IGeometrySkin::GetAnimationByIndex", [this] { skin_->GetAnimationByIndex(0); }},
            {"IGeometrySkin::GetAnimationCount", [this] { skin_->GetAnimationCount(); }},
            {"IRender::GetTreeItemActionByName",
             [this] { Render()->GetTreeItemActionByName("walk", actor_); }},
            {"IRender::GetTreeItemActionAt", [this] { Render()->GetTreeItemActionAt(0, actor_); }},
            {"IAnimationChannel::SetBlendActions",
             [this] { channel_->SetBlendActions(0, "walk", 0.5f); }},
            {"IAnimationChannel::SetPose", [this] { channel_->SetPose("walk"); }},
            {"IAnimationChannel::PlayCrossFadeList",
             [this] { channel_->PlayCrossFadeList(kWalks, kFades, 2, true); }},
            {"IAnimationChannel::PlaySequence",
             [this] { channel_->PlaySequence(kWalks, 2, true); }},
            {"IAnimationChannel::PlaySequenceLoop",
             [this] { channel_->PlaySequenceLoop(kWalks, 2, true); }},
            {"IAnimationChannel::QueueSequence",
             [this] { channel_->QueueSequence(kWalks, 2, true); }},
            {"IAnimationChannel::PlayTreeAction",
             [this] { channel_->PlayTreeAction("walk", true); }},
            {"IAnimationChannel::SetNextTreeAction",
             [this] { channel_->SetNextTreeAction("walk", true); }},
            {"IAnimationChannel::PlayAction", [this] { channel_->PlayAction("walk.ac6", true); }},
            {"IAnimationChannel::SetNextAction",
             [this] { channel_->SetNextAction("walk.ac6", true); }},
            {"IGeometrySkin::AddAnimation", [this] { skin_->AddAnimation("added", kWalkFile); }},
            {"IGeometrySkin::GetAnimationByName", [this] { skin_->GetAnimationByName("added"); }},
            {"IGeometrySkin::AddSharedAction", [this] { skin_->AddSharedAction(kWalkFile, 0); }},
            {"IGeometrySkin::LoadSharedActions",
             [this] { skin_->LoadSharedActions("set", "missing_list.txt"); }},
            {"IGeometrySkin::HasSharedAction", [this] { skin_->HasSharedAction(kWalkFile); }},
            {"ISharedActionManager::AddAction",
             [this] { shared_->AddAction(skinned_, kWalkFile, false); }},
            {"ISharedActionManager::GetActionCount", [this] { shared_->GetActionCount(skinned_); }},
            {"ISharedActionManager::GetActionByIndex",
             [this] { shared_->GetActionByIndex(skinned_, 0); }},
            {"ISharedActionManager::GetActionByName",
             [this] { shared_->GetActionByName(skinned_, kWalkFile); }},
            {"ISharedActionManager::HasAction",
             [this] { shared_->HasAction(skinned_, kWalkFile); }},
            {"ISharedActionManager::ReleaseSet", [this] { shared_->ReleaseSet(skinned_); }},
            {"IShader::CollectTextures",
             [this] {
                 // Room for four texture pointers, matching the count passed with it.
                 ZelI::ITexture* textures[4] = {};
                 textured_->CollectTextures(textures, 4);
             }},
            {"IShader::Pin", [this] { textured_->Pin(); }},
            {"IShader::Unpin", [this] { textured_->Unpin(); }},
            {"IShader::LoadFromXmlText",
             [this] { material_->LoadFromXmlText("<MATERIAL/>", "m"); }},
            {"IMatProxy::CopyFrom",
             [this] { modelProxies_->GetAt(0)->CopyFrom(skinnedProxies_->GetAt(0)); }},
            {"IMatProxy::ApplyXmlText",
             [this] { modelProxies_->GetAt(0)->ApplyXmlText("<MATERIAL/>"); }},
            {"IMatProxy::SetEditorColor",
             [this] { skinnedProxies_->GetAt(0)->SetEditorColor(1, 0.5f, 0.5f, 0.5f); }},
            {"IMatProxy::ReloadTextures", [this] { modelProxies_->GetAt(0)->ReloadTextures(); }},
            {"IShader::SetPassTexture",
             [this] { textured_->SetPassTexture(0, 0, textured_->GetPassTexture(0, 0)); }},
            {"ITexture::Lock",
             [this] {
                 // Output for the row pitch. Unlock follows as its own entry.
                 std::int32_t pitch = 0;
                 texture_->Lock(0, &pitch);
             }},
            {"ITexture::Unlock", [this] { texture_->Unlock(); }},
            {"ITexture::AddRef", [this] { texture_->AddRef(); }},
            {"ITexture::ReleaseRef", [this] { texture_->ReleaseRef(); }},
            {"IRender::GetShader", [this, textured] { Render()->GetShader(textured); }},
            {"IRender::FindMaterial", [this, textured] { Render()->FindMaterial(textured); }},
            {"IRender::GetMaterialCount", [this] { Render()->GetMaterialCount(); }},
            {"IRender::GetMaterialAt", [this] { Render()->GetMaterialAt(0); }},
            {"IRender::GetMaterialName", [this] { Render()->GetMaterialName(0); }},
            {"IRender::FindAndLoadMaterial",
             [this, textured] { Render()->FindAndLoadMaterial(textured); }},
            {"IRender::SetCompressToDDS",
             [this] { Render()->SetCompressToDDS(Render()->CompressToDDS()); }},
            {"IRender::CompressToDDS", [this] { Render()->CompressToDDS(); }},
            {"IRender::SetTextureScaleLevel",
             [this] { Render()->SetTextureScaleLevel(Render()->GetTextureScaleLevel()); }},
            {"IRender::GetTextureScaleLevel", [this] { Render()->GetTextureScaleLevel(); }},
            {"IRender::SetGlobalRenderBit",
             [this] { Render()->SetGlobalRenderBit(Render()->GetGlobalRenderBit()); }},
            {"IRender::RemoveAllMaterials", [this] { Render()->RemoveAllMaterials(); }},
            {"IRender::ReloadAllMaterials", [this] { Render()->ReloadAllMaterials(); }},
            {"IRender::CollectResources", [this] { Render()->CollectResources(); }},
            {"IRender::OpenActionLib", [this] { Render()->OpenActionLib("actions.xml"); }},
            {"IRender::LoadAction", [this] { Render()->LoadAction("walk", actor_); }},
            {"IRender::ReloadActions", [this] { Render()->ReloadActions(); }},
            {"IRender::ReleaseTreeAction", [this] { Render()->ReleaseTreeAction("walk", actor_); }},
            {"IActor::SetBodyPart", [this] { actor_->SetBodyPart(1, "part1.bp3"); }},
            {"IActor::RebuildMaterials", [this] { actor_->RebuildMaterials(); }},
            {"IActor::CloneFrom", [this] { other_->CloneFrom(actor_); }},
            {"IActor::ApplyCustomTexture",
             [this] {
                 // 16 bytes cover a 2 by 2 record at 4 bytes per pixel. byteSize is taken from the
                 // buffer itself, so the two always agree.
                 const std::uint8_t pixels[16] = {};
                 ZelI::CustomTextureRecord record;
                 record.width = record.height = 2;
                 record.pixels = pixels;
                 record.byteSize = sizeof pixels;
                 actor_->ApplyCustomTexture(&record);
             }},
            {"IActor::SetPinchValue", [this] { actor_->SetPinchValue(0, 0.5f); }},
            {"IActor::SetMakeupValue", [this] { actor_->SetMakeupValue(0, 0, 0); }},
            {"IActor::RenderSnapshot",
             [this] { actor_->RenderSnapshot(32, 32, 0, 0, 0, 0, 0, 0); }},
            {"IActor::RemoveBodyPart", [this] { actor_->RemoveBodyPart(1); }},
            {"IActor::RebuildCloth", [this] { actor_->RebuildCloth(); }},
            {"IGeometryActor::GetBodyPartMeshCount",
             [this] { ActorGeometry()->GetBodyPartMeshCount(); }},
            {"IGeometryActor::GetBodyPartMesh",
             [this] {
                 // Output for the slot of mesh 0. Its value is not checked.
                 std::uint32_t slot = 0;
                 ActorGeometry()->GetBodyPartMesh(0, &slot);
             }},
            {"IParticleVB::BuildVertexStream", [this] { particles_->BuildVertexStream(8); }},
            {"IRender::UnloadGeometryByName",
             [this] { Render()->UnloadGeometryByName("part0.bp3", 0); }},
            {"IRender::CreateLight", [this] { Keep(Render()->CreateLight(1)); }},
            {"IRender::CreateAndLoadLevel",
             [this] { InFrame([this] { Keep(Render()->CreateAndLoadLevel("missing.lvl")); }); }},
            {"IRender::CreateAndLoadSimpLevel",
             [this] {
                 // Loading a level is run inside a frame; the missing file makes it a failing
                 // load.
                 InFrame([this] { Keep(Render()->CreateAndLoadSimpLevel("missing.lvl")); });
             }},
            {"IRender::CreateClientTexture",
             [this] {
                 // The client texture is made inside a frame, as the level loads are.
                 InFrame([this] {
                     // Width and height are passed by pointer, so the call can change them.
                     int width = 4, height = 4;
                     Render()->CreateClientTexture(&width, &height, 0, 0);
                 });
             }},
            {"IModel::Clone", [this] { Keep(model_->Clone()); }},
            {"IRender::ReleaseAllEntities", [this] { Render()->ReleaseAllEntities(); }},
        };
    }

    // EXPECT_NE rather than ASSERT_NE, because GoogleTest's ASSERT macros can only return from a
    // function returning void.
    ZelI::IGeometryActor* ActorGeometry() {
        auto* geometry = dynamic_cast<ZelI::IGeometryActor*>(actor_->GetGeometry());
        EXPECT_NE(geometry, nullptr);
        return geometry;
    }

    // Everything recorded by Keep, released in TearDown in the order it was kept.
    std::vector<ZelI::IObject*> kept_;
    ZelI::IModel* model_ = nullptr;
    ZelI::ISkeletonModel* skinned_ = nullptr;
    ZelI::IActor* actor_ = nullptr;
    ZelI::IActor* other_ = nullptr;
    ZelI::IParticleVB* particles_ = nullptr;
    ZelI::IGeometrySkin* skin_ = nullptr;
    ZelI::IAnimationChannel* channel_ = nullptr;
    ZelI::ISharedActionManager* shared_ = nullptr;
    ZelI::IMaterial* material_ = nullptr;
    ZelI::IMaterial* textured_ = nullptr;
    ZelI::ITexture* texture_ = nullptr;
    ZelI::IMatProxyTable* modelProxies_ = nullptr;
    ZelI::IMatProxyTable* skinnedProxies_ = nullptr;
    // 64 bytes, the size passed to GetAnimationNames in SetUp. It holds the skinned model's first
    // animation name.
    char animation_[64] = {};
};

// Each operation that changes or reads what a step changes waits while a step holds the lock.
TEST_F(MainLockTest, AListedOperationDoesNotFinishWhileAStepHoldsTheMainLock) {
    // Built once, so the preloading DoCommand(8) inside Calls runs before any lock is held.
    const std::vector<Call> calls = Calls();
    // Every entry of kMainLockCalls must match some call's text exactly, argument part included.
    // "IRender::DoCommand(22)" is therefore found only through its own entry, not through
    // "IRender::DoCommand(29)".
    for (std::string_view listed : Zel::kMainLockCalls)
        EXPECT_TRUE(std::any_of(calls.begin(), calls.end(),
                                [&](const Call& call) { return call.first == listed; }))
            << listed << ": the test has no call of it";
    // Checks the other direction too: each entry in Calls must be listed, and must not finish
    // while the lock is held. Entries that repeat a name, such as the two for PlayAnimation, are
    // each run.
    for (const auto& [call, run] : calls) {
        SCOPED_TRACE(call);
        // std::find compares the call's string with each string_view of the list by content.
        EXPECT_TRUE(std::find(std::begin(Zel::kMainLockCalls), std::end(Zel::kMainLockCalls),
                              call) != std::end(Zel::kMainLockCalls))
            << "not listed";
        // Each call runs while its own holder thread holds the lock. The next call starts only
        // after that holder has joined.
        EXPECT_FALSE(FinishesBesideAStep(run)) << "finished beside a step";
    }
}

// The operations that take the main lock inside the manager proxies wait for a step as well.
TEST_F(MainLockTest, AnOperationThatWaitsAtItsSiteDoesNotFinishWhileAStepHoldsTheMainLock) {
    // The unique_ptr deletes the factory when the test ends. The environment and managers reached
    // through it are used only within this test.
    std::unique_ptr<ZelI::IProxyFactory> factory(CreateIProxyFactory());
    ASSERT_NE(factory, nullptr);
    // The manager proxies below come from this environment. The texts in parentheses only tell
    // apart entries that name the same operation, and are not checked against any list.
    ZelI::IGlobalEnvironment* env = factory->GetGlobalEnvironment();
    // Each setter writes back the value it just read, or a fixed value, so the setting it reaches
    // takes the lock. The Unload calls pass files that do not exist, so nothing is unloaded.
    const Call calls[] = {
        {"IResMngProxy::Unload (geometry)",
         [env] { env->GetGeometryManager()->Unload("missing.dm3"); }},
        {"IResMngProxy::Unload (textures)",
         [env] { env->GetTextureManager()->Unload("missing.dds"); }},
        {"IGlobalEnvironment::CollectResources", [env] { env->CollectResources(); }},
        {"IGlobalEnvironment::ReleaseActionTrees", [env] { env->ReleaseActionTrees(); }},
        {"IGlobalEnvironment::OnLostDevice", [env] { env->OnLostDevice(); }},
        {"IGlobalEnvironment::OnResetDevice", [env] { env->OnResetDevice(); }},
        {"IHardWareResMngProxy::Contains",
         [env] { env->GetVertexBufferManager()->Contains(nullptr); }},
        {"IHardWareResMngProxy::GetResList", [env] { env->GetIndexBufferManager()->GetResList(); }},
        {"IGlobalConfig::SetValue",
         [this] { Render()->GetGlobalConfig()->SetValue(6, Render()->GetGlobalConfig()->GetValue(6)); }},
        {"IGlobalConfig::SetFloatValue", [this] { Render()->GetGlobalConfig()->SetFloatValue(0, 1.0f); }},
        {"IGlobalConfig::SetBlockedDirs",
         [this] { Render()->GetGlobalConfig()->SetBlockedDirs(1, "blocked\\"); }},
        {"IGlobalConfigProxy::SetValue",
         [env] {
             // The proxy reads the value first and writes the same value back, so the setting ends
             // as it began.
             ZelI::IGlobalConfigProxy* proxy = env->GetGlobalConfig();
             proxy->SetValue("EnableD3D9Ex", proxy->GetValue("EnableD3D9Ex"));
         }},
        {"IRender::SetUseActionLib", [this] { Render()->SetUseActionLib(Render()->UseActionLib()); }},
        {"IRender::SetUseCloth", [this] { Render()->SetUseCloth(Render()->UseCloth()); }},
        {"IRender::SetStripToList", [this] { Render()->SetStripToList(Render()->StripToList()); }},
        {"IRender::SetPreferBinaryFiles",
         [this] { Render()->SetPreferBinaryFiles(Render()->PreferBinaryFiles()); }},
        {"IRender::SetPhysicsEnabled",
         [this] { Render()->SetPhysicsEnabled(Render()->IsPhysicsEnabled() ? 1 : 0); }},
        {"IRender::SetActorMoveScale", [this] { Render()->SetActorMoveScale(1.0f); }},
        {"ICommandSystem::ExecuteCommand (set)",
         [&factory] { factory->GetCommandSystem()->ExecuteCommand("set globalphyx on"); }},
        {"IHardWareResMngProxy::AddCreateListener",
         [env] {
             // A null listener is added and then removed by the handle the add returns, so the
             // listener set ends as it began. Both happen within one run beside the held lock.
             ZelI::IHardWareResMngProxy* buffers = env->GetVertexBufferManager();
             buffers->RemoveCreateListener(buffers->AddCreateListener(nullptr));
         }},
    };
    // Unlike the first test, these entries are not compared with kMainLockCalls. Only the wait
    // itself is checked.
    for (const auto& [call, run] : calls) {
        SCOPED_TRACE(call);
        EXPECT_FALSE(FinishesBesideAStep(run)) << "finished beside a step";
    }
}

// The check of a material library the manager did not hold reads the file and leaves the
// manager as it was, whatever the file holds.
TEST_F(MainLockTest, CheckingAShaderLibraryLeavesNoDocumentLoaded) {
    // The XML manager is reached through the factory's environment. Exists tells whether it holds
    // a document of that name.
    std::unique_ptr<ZelI::IProxyFactory> factory(CreateIProxyFactory());
    ASSERT_NE(factory, nullptr);
    ZelI::IResMngProxy* xml = factory->GetGlobalEnvironment()->GetXmlManager();
    ASSERT_NE(xml, nullptr);
    // A case writes the file when text is set, and expects the log to contain logged when that is
    // set.
    struct Case {
        const char* file;
        const char* text;  // null: no file
        const char* logged;
    };
    // The cases are a library with a shader, an empty library, a document of another kind, and no
    // file at all. Only the first writes no log text; the other three each log their own message
    // with the file name.
    const Case cases[] = {
        {"lib_full.xml", "<SHADERLIB><SHADER name=\"a\"/></SHADERLIB>", nullptr},
        {"lib_empty.xml", "<SHADERLIB></SHADERLIB>", "NO SHADER,name=lib_empty.xml"},
        {"lib_other.xml", "<OTHER/>", "NO SHADERLIB,name=lib_other.xml"},
        {"lib_missing.xml", nullptr, "NO XML,name=lib_missing.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before DoCommand reads it. The file is written in the working directory.
        if (c.text)
            std::ofstream(c.file) << c.text;
        // The manager must not hold the document before the check; otherwise the check after
        // DoCommand would prove nothing.
        ASSERT_FALSE(xml->Exists(c.file));
        // The same command as the "IRender::DoCommand(22)" entry in Calls, here given the case's
        // file.
        Render()->DoCommand(22, c.file, 0, nullptr, 0);
        EXPECT_FALSE(xml->Exists(c.file)) << "the checked document stays loaded";
        if (c.logged) {
            // LogText comes from the fixture. It is searched for the case's message anywhere in
            // the log so far.
            EXPECT_NE(LogText().find(c.logged), std::string::npos) << c.logged;
        }
    }
}

// What a pipe held goes back when the frame lets go of it: a particle buffer the host released
// while the pipes held the frame gives its buffers back to the buffer manager, whose lists a
// step fills, from the frame call that empties the pipes. That call waits for the step.
TEST_F(MainLockTest, AParticleBufferTheFrameLetsGoOfWaitsForAStep) {
    // Built first, so the particle buffer holds buffers from the buffer manager to give back.
    ASSERT_TRUE(particles_->BuildVertexStream(8));
    // A frame is opened, a pipe is pushed holding the cube, and the pipes are processed and drawn.
    // The pipes then hold the frame until they are emptied.
    Render()->FrameBegin();
    Render()->PushNewPipe(0, 0, 0, 0, 0);
    Render()->PushToPipe(model_);
    Render()->ProcessCurrentPipe();
    Render()->RenderPushedPipes();
    // The buffer is taken out of kept_ before its release here, so TearDown does not release it a
    // second time.
    kept_.erase(std::find(kept_.begin(), kept_.end(), particles_));
    // Released while the pipes still hold the frame, so its buffers go back only when the frame
    // lets go of the pipes.
    particles_->Release();
    particles_ = nullptr;
    // Only the calls that empty the pipes run beside the held lock. The buffers must not go back
    // while the step holds it.
    EXPECT_FALSE(FinishesBesideAStep([this] {
        Render()->CleanPushedObjsAndSubModels();
        Render()->ClearTransparentPipeline();
    })) << "the buffers went back beside a step";
    // Closes the frame opened above, after the holder has released the lock.
    Render()->FrameEnd();
}

}  // namespace
}  // namespace ZelTest
