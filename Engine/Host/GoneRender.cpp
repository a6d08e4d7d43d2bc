// The render object a host still holds once DeleteRenderer has begun. The render interface goes
// first when the renderer is taken down, yet the host may still call the object it was handed:
// a listener told while the pools and managers go, or a host that calls it afterwards. The
// interface's storage is then taken over by an object that answers every call with nothing
// (zero, false, null), leaves the host's outputs as they were and logs the refused call; it lives
// until the library's service root is deleted. Host thread.
#include "Host/GoneRender.h"

#include <new>
#include <type_traits>

#include "Core/LogDispatch.h"
#include "Host/IRenderImpl.h"
#include "Interface/IRender.h"

namespace Zel {
namespace {

// Every override ignores its arguments and returns Gone<T>("Name"), where T is the interface's
// return type and the name is its own. So each refused call logs once and then hands back nothing.
// The class has no fields, so nothing a call does can change what a later call sees. Because there
// are no fields, the size and alignment checks below only have to cover the base.
class GoneRender final : public ZelI::IRender {
public:
    // Defaulted, with no fields to set up. Building it in place costs nothing beyond what the
    // language needs to make a polymorphic object.
    GoneRender() = default;
    // DeleteGoneRender runs this destructor explicitly before it hands back the bytes. Nothing
    // else destroys the object, because it was built with placement new.
    ~GoneRender() override = default;
    // Copying and assignment are refused, so the object can't be duplicated out of the storage it
    // was built in.
    GoneRender(const GoneRender&) = delete;
    GoneRender& operator=(const GoneRender&) = delete;

    // Returns a null pointer, so a host that dereferences the system info without checking will
    // fault instead of reading stale data.
    ZelI::SystemInfo* GetSystemInfo() override { return Gone<ZelI::SystemInfo*>("GetSystemInfo"); }
    void* GetWindowHandle() override { return Gone<void*>("GetWindowHandle"); }
    // The buffer the host passes is not touched. The false return is the only sign that no adapter
    // information was written.
    bool GetAdapterInfo(void*) override { return Gone<bool>("GetAdapterInfo"); }
    bool GetDeviceInfo(ZelI::DeviceInfoRecord*) override { return Gone<bool>("GetDeviceInfo"); }
    // Gone<void> only logs; reserved slots log under their slot name like any named call.
    void Reserved01(std::intptr_t) override { return Gone<void>("Reserved01"); }
    // Value-initialised int, so 0.
    int GetCapsLevel() override { return Gone<int>("GetCapsLevel"); }
    // Returns 0 and no window is made; the params pointer is never read.
    int CreateRenderWindow(const ZelI::RenderWindowParams*) override {
        return Gone<int>("CreateRenderWindow");
    }
    void Reserved02(std::intptr_t) override { return Gone<void>("Reserved02"); }
    int Reserved03() override { return Gone<int>("Reserved03"); }
    // The host's RenderWindowParams keeps whatever it held before the call, because nothing is
    // written through the pointer.
    void GetCreateParams(ZelI::RenderWindowParams*) override {
        return Gone<void>("GetCreateParams");
    }
    bool Reserved04(std::intptr_t) override { return Gone<bool>("Reserved04"); }
    void Reserved05(std::intptr_t, std::intptr_t, std::intptr_t) override {
        return Gone<void>("Reserved05");
    }
    void SetDisplayMode(const ZelI::RenderWindowParams*) override {
        return Gone<void>("SetDisplayMode");
    }
    // Width and height are ignored and 0 comes back; no window is resized.
    int ResizeWindow(int, int) override { return Gone<int>("ResizeWindow"); }
    bool IsWindowed() override { return Gone<bool>("IsWindowed"); }
    int ResizeWindowForEditor(int, int, int) override { return Gone<int>("ResizeWindowForEditor"); }
    int ResizeWindowAll(int, int, int, int, int, int, int) override {
        return Gone<int>("ResizeWindowAll");
    }
    // Only logs; no device exists to reset.
    void ResetDevice() override { return Gone<void>("ResetDevice"); }
    int Reserved06(std::intptr_t) override { return Gone<int>("Reserved06"); }
    // For a float return, T{} gives 0.0f.
    float Reserved07() override { return Gone<float>("Reserved07"); }
    void Reserved08() override { return Gone<void>("Reserved08"); }
    // A host still running its frame loop logs once for each of FrameBegin, FrameEnd and
    // SwapBuffer. That makes three errors per frame, and each one is written, since Gone keeps no
    // count.
    void FrameBegin() override { return Gone<void>("FrameBegin"); }
    void FrameEnd() override { return Gone<void>("FrameEnd"); }
    void SwapBuffer() override { return Gone<void>("SwapBuffer"); }
    int GetClearFlags() override { return Gone<int>("GetClearFlags"); }
    int SetClearFlags(int) override { return Gone<int>("SetClearFlags"); }
    void Clear() override { return Gone<void>("Clear"); }
    // The colour array is not read, and a null pointer comes back instead of the colour array.
    const float* SetClearColor(const float*) override {
        return Gone<const float*>("SetClearColor");
    }
    // std::uint8_t value-initialises to 0, whatever flag was passed.
    std::uint8_t SetRenderFlag(std::uint8_t) override {
        return Gone<std::uint8_t>("SetRenderFlag");
    }
    int UpdateCameras() override { return Gone<int>("UpdateCameras"); }
    // The step count is ignored; no physics step runs and 0 is returned.
    int StepPhysics(std::uint32_t) override { return Gone<int>("StepPhysics"); }
    void SetPhysicsEnabled(int) override { return Gone<void>("SetPhysicsEnabled"); }
    bool IsPhysicsEnabled() override { return Gone<bool>("IsPhysicsEnabled"); }
    int SetViewport(const std::uint16_t*) override { return Gone<int>("SetViewport"); }
    // The host's std::uint16_t buffer is left as it was; only the int result, 0, tells the caller
    // nothing was filled.
    int GetViewport(std::uint16_t*) override { return Gone<int>("GetViewport"); }
    bool IsProjectionDepthOffsetZero() override {
        return Gone<bool>("IsProjectionDepthOffsetZero");
    }
    void SetProjectionMatrix(const float*) override { return Gone<void>("SetProjectionMatrix"); }
    // Returns null, not the caller's buffer, and writes nothing into that buffer. A caller that
    // uses the returned pointer must check it for null.
    const float* GetProjectionMatrix(float*) override {
        return Gone<const float*>("GetProjectionMatrix");
    }
    void SetViewMatrix(const float*) override { return Gone<void>("SetViewMatrix"); }
    const float* GetViewMatrix(float*) override { return Gone<const float*>("GetViewMatrix"); }
    void SetCameraMode(int) override { return Gone<void>("SetCameraMode"); }
    const float* GetCameraPosition(float*) override {
        return Gone<const float*>("GetCameraPosition");
    }
    // All three input vectors are ignored and null comes back.
    const float* LookAt(const float*, const float*, const float*) override {
        return Gone<const float*>("LookAt");
    }
    void RotateCamera(float, float, float) override { return Gone<void>("RotateCamera"); }
    void Reserved09(std::intptr_t, std::intptr_t, std::intptr_t) override {
        return Gone<void>("Reserved09");
    }
    void Reserved10(float*, float*, float*) override { return Gone<void>("Reserved10"); }
    const float* GetCameraDirection(float*) override {
        return Gone<const float*>("GetCameraDirection");
    }
    void SetCameraFov(float, float, float, float) override { return Gone<void>("SetCameraFov"); }
    // None of the four output floats is written. A host that reads them after the call sees the
    // values it had before.
    void GetCameraFov(float*, float*, float*, float*) override {
        return Gone<void>("GetCameraFov");
    }
    const float* GetSecondCameraFrustum(float*) override {
        return Gone<const float*>("GetSecondCameraFrustum");
    }
    const float* GetCameraFrustum(float*) override {
        return Gone<const float*>("GetCameraFrustum");
    }
    void Reserved11() override { return Gone<void>("Reserved11"); }
    void Reserved12() override { return Gone<void>("Reserved12"); }
    void Reserved13(std::intptr_t) override { return Gone<void>("Reserved13"); }
    void Reserved14() override { return Gone<void>("Reserved14"); }
    void Reserved15(std::intptr_t, std::intptr_t) override { return Gone<void>("Reserved15"); }
    void Reserved16() override { return Gone<void>("Reserved16"); }
    void SetCameraFarPlane(float) override { return Gone<void>("SetCameraFarPlane"); }
    bool IsBoxVisible(const float*) override { return Gone<bool>("IsBoxVisible"); }
    // Null, so any manager the host reaches through this getter has to be checked before use.
    ZelI::ISharedActionManager* GetSharedActionManager() override {
        return Gone<ZelI::ISharedActionManager*>("GetSharedActionManager");
    }
    // Both CreateModel overloads log the same name, so the log alone can't tell which one the host
    // called.
    ZelI::IModel* CreateModel(const char*, const float*, std::intptr_t, std::intptr_t) override {
        return Gone<ZelI::IModel*>("CreateModel");
    }
    ZelI::IModel* CreateModel(const char*, std::intptr_t) override {
        return Gone<ZelI::IModel*>("CreateModel");
    }
    ZelI::ISkyBall* CreateSkyBall(const char*) override {
        return Gone<ZelI::ISkyBall*>("CreateSkyBall");
    }
    // The returned task number is 0 and no work is queued, so the void* and int are never used.
    std::uint32_t CreateModelAsyn(const char*, void*, int) override {
        return Gone<std::uint32_t>("CreateModelAsyn");
    }
    ZelI::IActor* CreateActor(const char*, std::intptr_t, std::intptr_t) override {
        return Gone<ZelI::IActor*>("CreateActor");
    }
    std::uint32_t CreateActorAsyn(const char*, void*, int, std::intptr_t) override {
        return Gone<std::uint32_t>("CreateActorAsyn");
    }
    ZelI::IActor* CreateNewActor(const char*, int) override {
        return Gone<ZelI::IActor*>("CreateNewActor");
    }
    std::uint32_t CreateNewActorAsyn(const char*, void*, int, int) override {
        return Gone<std::uint32_t>("CreateNewActorAsyn");
    }
    ZelI::IModel* CreateModelByName(const char*) override {
        return Gone<ZelI::IModel*>("CreateModelByName");
    }
    int Reserved17(std::intptr_t) override { return Gone<int>("Reserved17"); }
    // Returns 0 and releases nothing; whatever the host still holds is not touched here.
    int ReleaseAllEntities() override { return Gone<int>("ReleaseAllEntities"); }
    std::uint32_t CreateEffectAsyn(const char*, void*, void*, int) override {
        return Gone<std::uint32_t>("CreateEffectAsyn");
    }
    std::uint32_t UnloadEffectAsyn(void*, void*, int) override {
        return Gone<std::uint32_t>("UnloadEffectAsyn");
    }
    // False for any scene, including a null IMoveObject.
    bool RenderScene(ZelI::IMoveObject*) override { return Gone<bool>("RenderScene"); }
    bool RenderPipe(ZelI::IMoveObject*) override { return Gone<bool>("RenderPipe"); }
    void Reserved18() override { return Gone<void>("Reserved18"); }
    ZelI::IVB* GetVB() override { return Gone<ZelI::IVB*>("GetVB"); }
    // All nine arguments are dropped; nothing is drawn.
    void DrawPicked(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t,
                    std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t) override {
        return Gone<void>("DrawPicked");
    }
    void DrawUserPrimitive(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t,
                           std::intptr_t, std::intptr_t, std::intptr_t) override {
        return Gone<void>("DrawUserPrimitive");
    }
    void Reserved19(std::intptr_t) override { return Gone<void>("Reserved19"); }
    void Reserved20(std::intptr_t) override { return Gone<void>("Reserved20"); }
    void Reserved21(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t) override {
        return Gone<void>("Reserved21");
    }
    // No library is read from the named path; the false return is the only result.
    bool LoadMaterialLib(const char*, int) override { return Gone<bool>("LoadMaterialLib"); }
    // Returns 0 as the task number, the same value every asynchronous entry here gives back.
    std::uint32_t QueueNamedTask(const char*, int, int, int) override {
        return Gone<std::uint32_t>("QueueNamedTask");
    }
    void RemoveAllMaterials() override { return Gone<void>("RemoveAllMaterials"); }
    void ReloadAllMaterials() override { return Gone<void>("ReloadAllMaterials"); }
    int GetMaterialCount() override { return Gone<int>("GetMaterialCount"); }
    // std::intptr_t value-initialises to 0.
    std::intptr_t GetMaterialAt(int) override { return Gone<std::intptr_t>("GetMaterialAt"); }
    ZelI::IShader* GetShader(const char*) override { return Gone<ZelI::IShader*>("GetShader"); }
    ZelI::IMaterial* FindMaterial(const char*) override {
        return Gone<ZelI::IMaterial*>("FindMaterial");
    }
    ZelI::IMaterial* FindAndLoadMaterial(const char*) override {
        return Gone<ZelI::IMaterial*>("FindAndLoadMaterial");
    }
    void SetPickMaterial(ZelI::IMaterial*) override { return Gone<void>("SetPickMaterial"); }
    int GetMaterialTotalCount() override { return Gone<int>("GetMaterialTotalCount"); }
    // A null pointer, not a string, so a host that prints the name must check it first.
    const char* GetMaterialName(int) override { return Gone<const char*>("GetMaterialName"); }
    bool Reserved22(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t,
                    std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t,
                    std::intptr_t) override {
        return Gone<bool>("Reserved22");
    }
    void Reserved23(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t,
                    std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t) override {
        return Gone<void>("Reserved23");
    }
    int Reserved24(std::intptr_t) override { return Gone<int>("Reserved24"); }
    void Reserved25(std::intptr_t, std::intptr_t) override { return Gone<void>("Reserved25"); }
    void Reserved26(std::intptr_t, std::intptr_t) override { return Gone<void>("Reserved26"); }
    int Reserved27() override { return Gone<int>("Reserved27"); }
    int Reserved28(std::intptr_t) override { return Gone<int>("Reserved28"); }
    void Reserved29() override { return Gone<void>("Reserved29"); }
    int Reserved30(std::intptr_t) override { return Gone<int>("Reserved30"); }
    // Null for any light type.
    ZelI::ILight* CreateLight(int) override { return Gone<ZelI::ILight*>("CreateLight"); }
    void Reserved31(std::intptr_t) override { return Gone<void>("Reserved31"); }
    int Reserved32() override { return Gone<int>("Reserved32"); }
    ZelI::IBillboard* CreateNamedBillBoard(const char*, std::intptr_t) override {
        return Gone<ZelI::IBillboard*>("CreateNamedBillBoard");
    }
    ZelI::IDecal* CreateDecalEx(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t,
                                std::intptr_t, std::intptr_t, std::intptr_t,
                                std::intptr_t) override {
        return Gone<ZelI::IDecal*>("CreateDecalEx");
    }
    // The IMoveObject is neither kept nor read; the host still owns it after the call.
    void PushToPipe(ZelI::IMoveObject*) override { return Gone<void>("PushToPipe"); }
    void PushRenderable(ZelI::IMoveObject*) override { return Gone<void>("PushRenderable"); }
    void PushNewPipe(int, std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t) override {
        return Gone<void>("PushNewPipe");
    }
    void ProcessCurrentPipe() override { return Gone<void>("ProcessCurrentPipe"); }
    void RenderPushedPipes() override { return Gone<void>("RenderPushedPipes"); }
    int Reserved33() override { return Gone<int>("Reserved33"); }
    void CleanPushedObjsAndSubModels() override {
        return Gone<void>("CleanPushedObjsAndSubModels");
    }
    void Reserved34() override { return Gone<void>("Reserved34"); }
    void Reserved35() override { return Gone<void>("Reserved35"); }
    void RenderTransparentPipeline() override { return Gone<void>("RenderTransparentPipeline"); }
    void ClearTransparentPipeline() override { return Gone<void>("ClearTransparentPipeline"); }
    void Reserved36(std::intptr_t) override { return Gone<void>("Reserved36"); }
    void Reserved37(std::intptr_t) override { return Gone<void>("Reserved37"); }
    void Reserved38(std::intptr_t) override { return Gone<void>("Reserved38"); }
    void Reserved39() override { return Gone<void>("Reserved39"); }
    void Reserved40() override { return Gone<void>("Reserved40"); }
    void Reserved41() override { return Gone<void>("Reserved41"); }
    void Reserved42() override { return Gone<void>("Reserved42"); }
    void SetShadowVector4(const float*) override { return Gone<void>("SetShadowVector4"); }
    void SetShadowVector3(const float*) override { return Gone<void>("SetShadowVector3"); }
    void Reserved43(std::intptr_t) override { return Gone<void>("Reserved43"); }
    void Reserved44(std::intptr_t) override { return Gone<void>("Reserved44"); }
    void Reserved45(std::intptr_t) override { return Gone<void>("Reserved45"); }
    void Reserved46(std::intptr_t) override { return Gone<void>("Reserved46"); }
    bool Reserved47() override { return Gone<bool>("Reserved47"); }
    void RestoreRenderTargets() override { return Gone<void>("RestoreRenderTargets"); }
    bool Reserved48() override { return Gone<bool>("Reserved48"); }
    void RestoreRenderTargets2() override { return Gone<void>("RestoreRenderTargets2"); }
    bool Reserved49() override { return Gone<bool>("Reserved49"); }
    void RestoreRenderTargets3() override { return Gone<void>("RestoreRenderTargets3"); }
    bool Reserved50(std::intptr_t) override { return Gone<bool>("Reserved50"); }
    void RestoreRenderTargetsWith(std::intptr_t) override {
        return Gone<void>("RestoreRenderTargetsWith");
    }
    int Reserved51(std::intptr_t) override { return Gone<int>("Reserved51"); }
    int Reserved52(std::intptr_t) override { return Gone<int>("Reserved52"); }
    void Reserved53(std::intptr_t) override { return Gone<void>("Reserved53"); }
    void Reserved54(std::intptr_t, std::intptr_t) override { return Gone<void>("Reserved54"); }
    // 0 for both device values, A and B.
    std::intptr_t GetDeviceValueA() override { return Gone<std::intptr_t>("GetDeviceValueA"); }
    std::intptr_t GetDeviceValueB() override { return Gone<std::intptr_t>("GetDeviceValueB"); }
    bool IsDistortionAvailable() override { return Gone<bool>("IsDistortionAvailable"); }
    void ApplyDistortion(std::intptr_t, std::intptr_t) override {
        return Gone<void>("ApplyDistortion");
    }
    void EnableFog() override { return Gone<void>("EnableFog"); }
    void DisableFog() override { return Gone<void>("DisableFog"); }
    // Returns 0; the colour array and the three floats are never read.
    int SetFog(int, const float*, float, float, float) override { return Gone<int>("SetFog"); }
    // Null, so there are no statistics to read through the returned pointer.
    const void* GetRenderStatistics() override { return Gone<const void*>("GetRenderStatistics"); }
    int GetMaxLights() override { return Gone<int>("GetMaxLights"); }
    int Reserved55() override { return Gone<int>("Reserved55"); }
    void Reserved56(std::intptr_t) override { return Gone<void>("Reserved56"); }
    void SetParticleInstance(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t,
                             std::intptr_t, std::intptr_t) override {
        return Gone<void>("SetParticleInstance");
    }
    int Reserved57(std::intptr_t) override { return Gone<int>("Reserved57"); }
    int Reserved58(std::intptr_t) override { return Gone<int>("Reserved58"); }
    int SelectInRect(const int*, int*) override { return Gone<int>("SelectInRect"); }
    int PickRay(std::intptr_t, std::intptr_t) override { return Gone<int>("PickRay"); }
    void TestObject(ZelI::IMoveObject*, std::intptr_t) override { return Gone<void>("TestObject"); }
    // Returns 0 and writes nothing into the void* array, whatever capacity the int gives.
    int GetSelectResults(void**, int) override { return Gone<int>("GetSelectResults"); }
    // No worker is stopped; 0 comes back at once.
    int StopWorker(int) override { return Gone<int>("StopWorker"); }
    int Reserved60(std::intptr_t) override { return Gone<int>("Reserved60"); }
    // Returns 0 right away, without waiting on any task.
    int WaitForIOTasks(int) override { return Gone<int>("WaitForIOTasks"); }
    int GetTaskState(std::uint32_t) override { return Gone<int>("GetTaskState"); }
    int GetWorkerTaskCount(int) override { return Gone<int>("GetWorkerTaskCount"); }
    // The task is not run; 0 is returned for any task number, 0 included.
    int RunTaskSync(std::uint32_t, int) override { return Gone<int>("RunTaskSync"); }
    // The void* output is left as the host set it, and the result is 0.
    int CancelTask(std::uint32_t, void*) override { return Gone<int>("CancelTask"); }
    void Reserved61(std::intptr_t) override { return Gone<void>("Reserved61"); }
    int Reserved62() override { return Gone<int>("Reserved62"); }
    void Reserved63() override { return Gone<void>("Reserved63"); }
    void Reserved64() override { return Gone<void>("Reserved64"); }
    bool Reserved65() override { return Gone<bool>("Reserved65"); }
    void Reserved66() override { return Gone<void>("Reserved66"); }
    void Reserved67() override { return Gone<void>("Reserved67"); }
    // The IObject passed in is not released here and stays as the host left it; 0 comes back as
    // the task number.
    std::uint32_t ReleaseObjectAsyn(ZelI::IObject*) override {
        return Gone<std::uint32_t>("ReleaseObjectAsyn");
    }
    // Each camera getter and CreateCamera returns null, and the setters keep nothing. So
    // GetMainCamera after SetMainCamera is still null.
    ZelI::ICamera* GetCamera() override { return Gone<ZelI::ICamera*>("GetCamera"); }
    ZelI::ICamera* CreateCamera() override { return Gone<ZelI::ICamera*>("CreateCamera"); }
    void SetMainCamera(ZelI::ICamera*) override { return Gone<void>("SetMainCamera"); }
    ZelI::ICamera* GetMainCamera() override { return Gone<ZelI::ICamera*>("GetMainCamera"); }
    void SetSecondCamera(ZelI::ICamera*) override { return Gone<void>("SetSecondCamera"); }
    ZelI::ICamera* GetSecondCamera() override { return Gone<ZelI::ICamera*>("GetSecondCamera"); }
    void DrawAABB(std::intptr_t, std::intptr_t, std::intptr_t) override {
        return Gone<void>("DrawAABB");
    }
    void DrawWireFrame(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t) override {
        return Gone<void>("DrawWireFrame");
    }
    void Reserved68(std::intptr_t) override { return Gone<void>("Reserved68"); }
    std::intptr_t BeginPixelCountQuery(std::intptr_t) override {
        return Gone<std::intptr_t>("BeginPixelCountQuery");
    }
    std::intptr_t GetVisibleQueryObject() override {
        return Gone<std::intptr_t>("GetVisibleQueryObject");
    }
    ZelI::IParticleVB* CreateParticleVB() override {
        return Gone<ZelI::IParticleVB*>("CreateParticleVB");
    }
    void PassToOpenPipe(std::intptr_t) override { return Gone<void>("PassToOpenPipe"); }
    // The action library is not opened; false for any path.
    bool OpenActionLib(const char*) override { return Gone<bool>("OpenActionLib"); }
    bool LoadAction(const char*, ZelI::IModel*) override { return Gone<bool>("LoadAction"); }
    std::uint32_t LoadActionAsyn(const char*, ZelI::IModel*, int) override {
        return Gone<std::uint32_t>("LoadActionAsyn");
    }
    void Blur(int, std::intptr_t, std::intptr_t) override { return Gone<void>("Blur"); }
    void BeginMotionBlur(std::intptr_t) override { return Gone<void>("BeginMotionBlur"); }
    void EndMotionBlur() override { return Gone<void>("EndMotionBlur"); }
    void RenderMotionBlur(float) override { return Gone<void>("RenderMotionBlur"); }
    // Null for all three level loaders, whatever the path or extra words.
    ZelI::ILevel* CreateAndLoadLevel(const char*) override {
        return Gone<ZelI::ILevel*>("CreateAndLoadLevel");
    }
    ZelI::ILevel* CreateAndLoadSimpLevel(const char*) override {
        return Gone<ZelI::ILevel*>("CreateAndLoadSimpLevel");
    }
    ZelI::ILevel* CreateAndLoadLevelEx(const char*, std::intptr_t, std::intptr_t) override {
        return Gone<ZelI::ILevel*>("CreateAndLoadLevelEx");
    }
    void PushNodeWithCamera(ZelI::IMoveObject*) override {
        return Gone<void>("PushNodeWithCamera");
    }
    void RenderShadows(ZelI::ILevel*) override { return Gone<void>("RenderShadows"); }
    // The command number and input are ignored, and the void* output buffer is left untouched.
    void DoCommand(int, const void*, std::intptr_t, void*, std::intptr_t) override {
        return Gone<void>("DoCommand");
    }
    // All six arguments are dropped; 0 comes back.
    std::intptr_t GetDeviceCapsWord(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t,
                                    std::intptr_t, std::intptr_t) override {
        return Gone<std::intptr_t>("GetDeviceCapsWord");
    }
    void SetUseActionLib(bool) override { return Gone<void>("SetUseActionLib"); }
    bool UseActionLib() override { return Gone<bool>("UseActionLib"); }
    void Reserved69(std::intptr_t) override { return Gone<void>("Reserved69"); }
    bool Reserved70() override { return Gone<bool>("Reserved70"); }
    void ResetMotionBlur() override { return Gone<void>("ResetMotionBlur"); }
    void Reserved71(std::intptr_t) override { return Gone<void>("Reserved71"); }
    bool Reserved72() override { return Gone<bool>("Reserved72"); }
    ZelI::IAction* GetTreeItemActionByName(const char*, ZelI::IModel*) override {
        return Gone<ZelI::IAction*>("GetTreeItemActionByName");
    }
    void ReloadActions() override { return Gone<void>("ReloadActions"); }
    bool ReleaseTreeAction(const char*, ZelI::IModel*) override {
        return Gone<bool>("ReleaseTreeAction");
    }
    ZelI::IAction* GetTreeItemActionAt(std::uint32_t, ZelI::IModel*) override {
        return Gone<ZelI::IAction*>("GetTreeItemActionAt");
    }
    void Reserved73(std::intptr_t) override { return Gone<void>("Reserved73"); }
    float Reserved74() override { return Gone<float>("Reserved74"); }
    void SetUseCloth(bool) override { return Gone<void>("SetUseCloth"); }
    bool UseCloth() override { return Gone<bool>("UseCloth"); }
    void SetStripToList(bool) override { return Gone<void>("SetStripToList"); }
    bool StripToList() override { return Gone<bool>("StripToList"); }
    void SetTextureScaleLevel(int) override { return Gone<void>("SetTextureScaleLevel"); }
    int GetTextureScaleLevel() override { return Gone<int>("GetTextureScaleLevel"); }
    int CollectResources() override { return Gone<int>("CollectResources"); }
    ZelI::IEngineMonitor* GetEngineMonitor() override {
        return Gone<ZelI::IEngineMonitor*>("GetEngineMonitor");
    }
    void SetPreferBinaryFiles(bool) override { return Gone<void>("SetPreferBinaryFiles"); }
    bool PreferBinaryFiles() override { return Gone<bool>("PreferBinaryFiles"); }
    // False, like every bool query here.
    bool IsDX7Mode() override { return Gone<bool>("IsDX7Mode"); }
    // Push and Pop are logged as separate calls, so a balanced push/pop pair writes two errors and
    // keeps no stack.
    void PushViewMatrix() override { return Gone<void>("PushViewMatrix"); }
    void PopViewMatrix() override { return Gone<void>("PopViewMatrix"); }
    void PushProjectionMatrix() override { return Gone<void>("PushProjectionMatrix"); }
    void PopProjectionMatrix() override { return Gone<void>("PopProjectionMatrix"); }
    ZelI::IRenderStateManager* GetRenderStateManager() override {
        return Gone<ZelI::IRenderStateManager*>("GetRenderStateManager");
    }
    // Both int* arguments are left unchanged, and the texture pointer is null.
    ZelI::ITexture* CreateClientTexture(int*, int*, int, int) override {
        return Gone<ZelI::ITexture*>("CreateClientTexture");
    }
    ZelI::IRenderTarget* CreateClientRenderTarget(int*, int*, int, int) override {
        return Gone<ZelI::IRenderTarget*>("CreateClientRenderTarget");
    }
    void SetCompressToDDS(bool) override { return Gone<void>("SetCompressToDDS"); }
    bool CompressToDDS() override { return Gone<bool>("CompressToDDS"); }
    void MakeOrthoOffCenterMatrix(float, float, float, float, float, float, float*) override {
        return Gone<void>("MakeOrthoOffCenterMatrix");
    }
    void SetViewIdentityAt(float, float, float) override { return Gone<void>("SetViewIdentityAt"); }
    void SetViewTransform(float, const float*) override { return Gone<void>("SetViewTransform"); }
    // Returns null, and the float* output is not written, so the host's screen-position buffer
    // keeps its old contents.
    float* WorldToScreen(const float*, const float*, const float*, int, int, int, int, float, float,
                         float*) override {
        return Gone<float*>("WorldToScreen");
    }
    void Reserved75(std::intptr_t, std::intptr_t, std::intptr_t) override {
        return Gone<void>("Reserved75");
    }
    void Reserved76(std::intptr_t, std::intptr_t, std::intptr_t) override {
        return Gone<void>("Reserved76");
    }
    void RestoreWindowMode() override { return Gone<void>("RestoreWindowMode"); }
    void SuspendWindowMode() override { return Gone<void>("SuspendWindowMode"); }
    void SetAntiAliasing(int) override { return Gone<void>("SetAntiAliasing"); }
    int GetAntiAliasing() override { return Gone<int>("GetAntiAliasing"); }
    int GetAntiAliasingCaps() override { return Gone<int>("GetAntiAliasingCaps"); }
    void SetAnisotropy(int) override { return Gone<void>("SetAnisotropy"); }
    int GetAnisotropy() override { return Gone<int>("GetAnisotropy"); }
    int GetAnisotropyCaps() override { return Gone<int>("GetAnisotropyCaps"); }
    void SetDisplayFlag(std::uint8_t) override { return Gone<void>("SetDisplayFlag"); }
    std::uint8_t GetDisplayFlag() override { return Gone<std::uint8_t>("GetDisplayFlag"); }
    void SetShadowQuality(int) override { return Gone<void>("SetShadowQuality"); }
    int GetShadowQuality() override { return Gone<int>("GetShadowQuality"); }
    void SetClothEnabled(bool) override { return Gone<void>("SetClothEnabled"); }
    bool IsClothEnabled() override { return Gone<bool>("IsClothEnabled"); }
    void Reserved77() override { return Gone<void>("Reserved77"); }
    void ApplyDisplaySettings() override { return Gone<void>("ApplyDisplaySettings"); }
    // Neither int output is written.
    void GetBackBufferSize(int*, int*) override { return Gone<void>("GetBackBufferSize"); }
    void Reserved78() override { return Gone<void>("Reserved78"); }
    int GetReserved(std::intptr_t) override { return Gone<int>("GetReserved"); }
    void LoadHardwareCaps(ZelI::HardwareCapsRecord*) override {
        return Gone<void>("LoadHardwareCaps");
    }
    void SetGravity(const float*) override { return Gone<void>("SetGravity"); }
    const float* GetGravity() override { return Gone<const float*>("GetGravity"); }
    void UnloadGeometryByName(const char*, int) override {
        return Gone<void>("UnloadGeometryByName");
    }
    void SetGlobalRenderBit(bool) override { return Gone<void>("SetGlobalRenderBit"); }
    bool GetGlobalRenderBit() override { return Gone<bool>("GetGlobalRenderBit"); }
    // The word is not stored; SetUserWord returns 0, and a later GetUserWord also returns 0.
    std::intptr_t SetUserWord(std::intptr_t) override { return Gone<std::intptr_t>("SetUserWord"); }
    std::intptr_t GetUserWord() override { return Gone<std::intptr_t>("GetUserWord"); }
    bool LoadRenderSystemFile(const char*) override { return Gone<bool>("LoadRenderSystemFile"); }
    int Reserved79() override { return Gone<int>("Reserved79"); }
    void SetWireframe() override { return Gone<void>("SetWireframe"); }
    void SetSolid() override { return Gone<void>("SetSolid"); }
    void DrawPhysicsDebug() override { return Gone<void>("DrawPhysicsDebug"); }
    void SetRenderStatePreset(int) override { return Gone<void>("SetRenderStatePreset"); }
    int Reserved80() override { return Gone<int>("Reserved80"); }
    std::uint8_t SetBoneScaleEnabled(std::uint8_t) override {
        return Gone<std::uint8_t>("SetBoneScaleEnabled");
    }
    int LoadBoneScalePreset(const char*) override { return Gone<int>("LoadBoneScalePreset"); }
    void ClearBoneScalePresets() override { return Gone<void>("ClearBoneScalePresets"); }
    void ClearTexturePool() override { return Gone<void>("ClearTexturePool"); }
    void Reserved81(std::intptr_t) override { return Gone<void>("Reserved81"); }
    // Returns 0 and leaves both float* ray outputs untouched.
    int ScreenToWorldRay(float, float, float*, float*) override {
        return Gone<int>("ScreenToWorldRay");
    }
    int ScreenToWorldRayFromCamera(const float*, const float*, const float*, float, float, float,
                                   float, float, float, float, float*, float*) override {
        return Gone<int>("ScreenToWorldRayFromCamera");
    }
    // Returns 0 no matter how many calls were refused before it; refusals show up only in the log.
    int GetLastErrorCode() override { return Gone<int>("GetLastErrorCode"); }
    int Reserved82(std::intptr_t) override { return Gone<int>("Reserved82"); }
    ZelI::IMatProxyTable* CreateMatProxyTable() override {
        return Gone<ZelI::IMatProxyTable*>("CreateMatProxyTable");
    }
    int Reserved83(std::intptr_t) override { return Gone<int>("Reserved83"); }
    int Reserved84(std::intptr_t) override { return Gone<int>("Reserved84"); }
    void SetActorMoveScale(float) override { return Gone<void>("SetActorMoveScale"); }
    int Reserved85(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t,
                   std::intptr_t) override {
        return Gone<int>("Reserved85");
    }
    int Reserved86(std::intptr_t, std::intptr_t, std::intptr_t, std::intptr_t) override {
        return Gone<int>("Reserved86");
    }
    ZelI::IGlobalConfig* GetGlobalConfig() override {
        return Gone<ZelI::IGlobalConfig*>("GetGlobalConfig");
    }
    std::uint32_t UnloadEffectDeeplyAsyn(void*, void*, int) override {
        return Gone<std::uint32_t>("UnloadEffectDeeplyAsyn");
    }
    // Null, not this object, so the host does not get a second route into the refused interface.
    ZelI::IRender* GetEffRender() override { return Gone<ZelI::IRender*>("GetEffRender"); }
    void SetSpecialEffectManager(ZelI::ISpecialEffectManager*) override {
        return Gone<void>("SetSpecialEffectManager");
    }
    // Null; no profiler survives the renderer.
    ZelI::IFrameProfiler* GetFrameProfiler() override {
        return Gone<ZelI::IFrameProfiler*>("GetFrameProfiler");
    }

private:
    // Gives every override its body: it logs the refused call, then returns nothing for void or a
    // value-initialised T. For example, int gives 0, bool gives false, float gives 0.0f,
    // std::uint8_t gives 0, std::uint32_t gives 0, and any pointer gives nullptr. It is static and
    // touches no object state, so its result never depends on which call came before.
    template <class T>
    static T Gone(const char* call) {
        // The name given by the override fills %s, so a call to FrameBegin logs as
        // "IRender::FrameBegin called after DeleteRenderer began". There is no limit or throttle,
        // so each call writes its own line.
        LogError("IRender::%s called after DeleteRenderer began: the renderer is gone; refused",
                 call);
        // Chosen at compile time, so void overrides simply return, while every other T returns
        // T{}.
        if constexpr (std::is_void_v<T>)
            return;
        else
            return T{};
    }
};

// The host's pointer keeps pointing at the same bytes: the object that answers in the render
// interface's place is built in its storage.
static_assert(sizeof(GoneRender) <= sizeof(IRenderImpl));
// Placement new in ReplaceWithGoneRender reuses the IRenderImpl bytes. The replacement must fit in
// them, and that storage's alignment must also suit GoneRender, or building into it would be
// undefined. Growing GoneRender, for example by adding a field, fails these checks at compile time
// instead of at run time.
static_assert(alignof(GoneRender) <= alignof(IRenderImpl));

}  // namespace

// A null render gives back null and destroys nothing. Otherwise the render object's lifetime ends
// here, and the returned pointer is the replacement that lives in the same bytes.
ZelI::IRender* ReplaceWithGoneRender(IRenderImpl* render) {
    // Nothing to replace; the caller gets null and can tell nothing was built.
    if (!render)
        return nullptr;
    // The address is kept as raw storage before the destructor runs, so placement new works on
    // plain bytes rather than on an object that no longer exists.
    void* storage = static_cast<void*>(render);
    // Runs IRenderImpl's destructor, which releases what it owns. The memory itself is not freed,
    // because the GoneRender is about to be built into it.
    render->~IRenderImpl();
    // From here on, every virtual call through this storage reaches GoneRender's overrides, never
    // IRenderImpl's.
    return new (storage) GoneRender();
}

// Pairs with ReplaceWithGoneRender: the destructor runs first, and then the bytes are handed back
// with the global ::operator delete. A delete-expression isn't used because that would run a
// destructor again. A null argument does nothing.
void DeleteGoneRender(ZelI::IRender* gone) {
    if (!gone)
        return;
    // static_cast assumes the pointer came from ReplaceWithGoneRender. Passing any other IRender
    // here would run the wrong destructor and free memory this code did not set up.
    auto* object = static_cast<GoneRender*>(gone);
    // The object is destroyed before the memory is freed, so the destructor never runs on storage
    // that has already been handed back.
    object->~GoneRender();
    ::operator delete(static_cast<void*>(object));
}

}  // namespace Zel
