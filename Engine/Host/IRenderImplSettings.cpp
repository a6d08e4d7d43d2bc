// The root interface's switches and settings: those the render system, the configuration and the
// resource managers keep, the device's render-state presets, and the host's view of the worker.
#include "Host/HostMainLock.h"
#include "Host/IRenderImpl.h"

#include <atomic>
#include <cstring>

#include "Core/CResourceManager.h"
#include "Core/CollectionDeferral.h"
#include "Core/DeviceCaps.h"
#include "Core/FrameStats.h"
#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"
#include "Host/CreationRecords.h"
#include "Core/LogDispatch.h"
#include "Core/ScopedLock.h"
#include "Core/TextureScale.h"
#include "Core/QueueMode.h"
#include "Core/XMLManager.h"
#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Device/FogRecord.h"
#include "Device/RenderDevice.h"
#include "Device/SystemProbes.h"
#include "Entity/Character/ActorFootLock.h"
#include "Entity/Character/ActorTemplates.h"
#include "Entity/Character/SkeletonModel.h"
#include "Entity/Image/ImageManager.h"
#include "Entity/Material/MaterialManager.h"
#include "Entity/Scene/SceneManager.h"
#include "Entity/Texture/TextureManager.h"
#include "Host/HardwareCapsList.h"
#include "Host/IRenderStateManagerImplRC.h"
#include "Host/ProxyFactory.h"
#include "Physics/PhysicsSdk.h"
#include "Pipeline/RenderSystem.h"
#include "Platform/Win32/Win32Sync.h"
#include "Platform/Win32/Win32Time.h"

namespace Zel {
namespace {

// Bit 0 is the host's global render bit; the word is shared with loading code.
std::atomic<std::uint32_t> g_globalRenderFlags{0};

GlobalConfigManager* HostConfig() {
    return Globals::Find(&Globals::GetConfigManager);
}

// A level the host asks for by its number: the level when it is one of `levels`, else 1.
int KnownLevelOr1(std::uint32_t level, std::initializer_list<std::uint32_t> levels) {
    for (std::uint32_t known : levels)
        if (level == known)
            return static_cast<int>(level);
    return 1;
}

threadio* HostWorker(int index) {
    return threadmng::GetInstance()->GetThread(index);
}

// A call that waits for the loading thread, made on the loading thread itself (the host's effect
// manager loading an effect there) would wait for the very step it is called from; one that reads
// or changes the task lists would race the host's thread, which owns them. Refused, with a line in
// the log. Answers whether it was.
bool RefusedOnLoadingThread(const char* call,
                            const char* why = "it would wait for the step it is called from") {
    if (!threadmng::GetInstance()->CallerIsWorker())
        return false;
    LogError("%s called from the loading thread: refused, %s", call, why);
    return true;
}

constexpr const char* kTaskListsAreTheHosts = "the task lists are the host thread's";

// The worker's tasks as the host counts them: those queued since the last pump too, which only a
// pump moves into the active list. Counting the active ones alone, a release the host queued
// after the worker went idle would never be pumped by a wait, nor by one that waits for the count.
std::uint32_t PendingTasks(threadio& thread) {
    // A cancel the next pump carries out is work still to do: its task runs its cancel step. So
    // is a task whose completion runs now (its state answers its end step, or 29 once cancelled
    // there). Counted under the worker's lock: a listener on the loading thread may ask.
    return static_cast<std::uint32_t>(thread.Pending());
}

}  // namespace

// ---- Device and render system -----------------------------------------------------------------

int IRenderImpl::GetCapsLevel() {
    if (!HasShaderModel2(Globals::Find(&Globals::GetDeviceCaps)))
        return 2;
    return GetTextureScaleLevel() != 0 ? 1 : 0;
}

void IRenderImpl::LogNotKeptBeforeWindow(const char* operation) {
    LogWarning("%s before the render window: not kept, set it again once the window exists",
               operation);
}

int IRenderImpl::SetViewport(const std::uint16_t* rect) {
    if (!rect)
        return 0;
    if (!renderSystem_) {
        // The window's creation sets the viewport to the whole window.
        LogNotKeptBeforeWindow("IRender::SetViewport");
        return 0;
    }
    renderSystem_->SetViewport(rect[0], rect[1], rect[2], rect[3]);
    return 1;
}

int IRenderImpl::GetViewport(std::uint16_t* rect) {
    if (!renderSystem_ || !rect)
        return 0;
    const ViewportRect& viewport = renderSystem_->GetViewport();
    rect[0] = static_cast<std::uint16_t>(viewport.x);
    rect[1] = static_cast<std::uint16_t>(viewport.y);
    rect[2] = static_cast<std::uint16_t>(viewport.width);
    rect[3] = static_cast<std::uint16_t>(viewport.height);
    return 1;
}

void IRenderImpl::RestoreRenderTargets() {
    if (renderSystem_)
        renderSystem_->RestoreDefaultRenderTargets();
}

void IRenderImpl::RestoreRenderTargets2() {
    RestoreRenderTargets();
}

void IRenderImpl::RestoreRenderTargets3() {
    RestoreRenderTargets();
}

void IRenderImpl::RestoreRenderTargetsWith(std::intptr_t) {
    RestoreRenderTargets();
}

void IRenderImpl::EnableFog() {
    FogRecord fog = renderSystem_ ? renderSystem_->GetFog() : hostFog_.value_or(FogRecord{});
    fog.mode = 3;
    KeepFog(fog);
}

void IRenderImpl::DisableFog() {
    FogRecord fog = renderSystem_ ? renderSystem_->GetFog() : hostFog_.value_or(FogRecord{});
    fog.mode = 0;
    KeepFog(fog);
}

void IRenderImpl::KeepFog(const FogRecord& fog) {
    if (renderSystem_)
        renderSystem_->SetFog(fog);
    else
        hostFog_ = fog;  // the window's creation hands it to the render system
}

int IRenderImpl::SetFog(int mode, const float* colour, float start, float end, float density) {
    FogRecord fog;
    // The host's mode 0 is the renderer's default fog, the linear one's neighbour 3.
    fog.mode = mode == 0 || mode == 3 ? 3u : mode == 1 ? 1u : mode == 2 ? 2u : 0u;
    fog.start = start;
    fog.end = end;
    if (colour)
        std::copy(colour, colour + 4, fog.colour);
    fog.density = density;
    KeepFog(fog);
    return 1;
}

const void* IRenderImpl::GetRenderStatistics() {
    return Globals::Find(&Globals::GetFrameStats);
}

void IRenderImpl::MakeOrthoOffCenterMatrix(float left, float right, float bottom, float top,
                                           float nearClip, float farClip, float* out) {
    if (renderSystem_ && out)
        renderSystem_->MakeOrthoOffCenterMatrix(left, right, bottom, top, nearClip, farClip, out);
}

// Both reset the device, which would make the targets the frame's draw is drawing into again:
// refused while the frame draws its pipes, and, when they would reset it, inside the host's frame,
// whose drawing so far the new targets would lose.
void IRenderImpl::RestoreWindowMode() {
    if (!renderSystem_ || RefusedWhileDrawing("RestoreWindowMode"))
        return;
    if (!renderSystem_->IsWindowed() && RefusedInsideFrame("IRender::RestoreWindowMode"))
        return;
    renderSystem_->RestoreWindowMode();
}

void IRenderImpl::SuspendWindowMode() {
    if (renderSystem_)
        renderSystem_->SuspendWindowMode();
}

void IRenderImpl::SetAntiAliasing(int level) {
    if (renderSystem_)
        renderSystem_->SetAntiAliasing(static_cast<std::uint32_t>(level));
    else
        LogWarning(
            "IRender::SetAntiAliasing before the render window: refused, the window's "
            "device takes its anti-aliasing from RenderWindowParams::multisample");
}

int IRenderImpl::GetAntiAliasing() {
    if (!renderSystem_)
        return 1;
    return KnownLevelOr1(renderSystem_->GetDisplaySettings().antialiasMode, {1, 2, 4, 8, 16, 32});
}

int IRenderImpl::GetAntiAliasingCaps() {
    const DeviceCaps* caps = Globals::Find(&Globals::GetDeviceCaps);
    return caps ? static_cast<int>(caps->multisampleMask & 0x3Fu) : 0;
}

void IRenderImpl::SetAnisotropy(int level) {
    if (renderSystem_)
        renderSystem_->SetAnisotropy(static_cast<std::uint32_t>(level));
    else
        hostAnisotropy_ = level;  // checked against the device's capabilities once it exists
}

int IRenderImpl::GetAnisotropy() {
    if (!renderSystem_)
        return KnownLevelOr1(static_cast<std::uint32_t>(hostAnisotropy_.value_or(1)),
                             {1, 2, 4, 8, 16});
    return KnownLevelOr1(renderSystem_->GetAnisotropy(), {1, 2, 4, 8, 16});
}

int IRenderImpl::GetAnisotropyCaps() {
    const DeviceCaps* caps = Globals::Find(&Globals::GetDeviceCaps);
    return caps ? static_cast<int>(caps->anisotropyMask & 0x1Fu) : 0;
}

void IRenderImpl::SetDisplayFlag(std::uint8_t flag) {
    if (renderSystem_)
        renderSystem_->SetDisplayFlag(flag);
    else
        hostDisplayFlag_ = flag;  // the window's device is made with it
}

std::uint8_t IRenderImpl::GetDisplayFlag() {
    return renderSystem_ ? renderSystem_->GetDisplayFlag() : hostDisplayFlag_.value_or(0);
}

void IRenderImpl::ApplyDisplaySettings() {
    if (!renderSystem_ || RefusedWhileDrawing("ApplyDisplaySettings"))
        return;
    if (renderSystem_->IsDisplayChangePending() &&
        RefusedInsideFrame("IRender::ApplyDisplaySettings"))
        return;
    renderSystem_->ApplyDisplaySettings();
}

void IRenderImpl::GetBackBufferSize(int* width, int* height) {
    std::uint32_t w = 0, h = 0;
    if (renderSystem_)
        renderSystem_->GetBackBufferSize(&w, &h);
    if (width)
        *width = static_cast<int>(w);
    if (height)
        *height = static_cast<int>(h);
}

void IRenderImpl::SetWireframe() {
    if (renderSystem_)
        renderSystem_->SetWireframeMode(true);
    else
        hostWireframe_ = true;
}

void IRenderImpl::SetSolid() {
    if (renderSystem_)
        renderSystem_->SetWireframeMode(false);
    else
        hostWireframe_ = false;
}

std::intptr_t IRenderImpl::GetVisibleQueryObject() {
    return renderSystem_ ? renderSystem_->GetVisibleQueryObject() : -1;
}

// Each preset leaves the states it fixes locked, so the material passes drawn under it cannot
// undo them; preset 0 hands colour writes back to the passes.
void IRenderImpl::SetRenderStatePreset(int preset) {
    RenderDevice* device = renderSystem_ ? renderSystem_->GetRenderDevice() : nullptr;
    if (preset < 0 || preset > 2)
        return;
    if (!device) {
        LogNotKeptBeforeWindow("IRender::SetRenderStatePreset");
        return;
    }
    renderStatePreset_ = preset;
    // The states an earlier preset locked would ignore this one's values.
    for (const std::uint32_t state : {LOCK_COLOUR_WRITE, LOCK_DEPTH_WRITE, LOCK_ALPHA_BLEND})
        device->UnlockRenderState(state);
    if (preset == 1) {
        device->SetColorWriteMask(false, false, false, true);
        device->LockRenderState(LOCK_COLOUR_WRITE);
        device->SetZWriteEnable(false);
        device->LockRenderState(LOCK_DEPTH_WRITE);
        device->SetAlphaBlendEnable(true);
        device->LockRenderState(LOCK_ALPHA_BLEND);
        device->SetSeparateAlphaBlend(true);
        return;
    }
    if (preset == 2) {
        device->SetColorWriteMask(true, true, true, false);
        device->LockRenderState(LOCK_COLOUR_WRITE);
    } else {
        device->SetColorWriteMask(true, true, true, true);
    }
    device->SetZWriteEnable(true);
    device->SetAlphaBlendEnable(false);
    device->SetSeparateAlphaBlend(false);
}

// ---- Configuration ----------------------------------------------------------------------------

void IRenderImpl::SetUseActionLib(bool on) {
    if (GlobalConfigManager* config = HostConfig())
        config->SetHostValue(GlobalConfigManager::kUseActionLibSwitch, on ? 1 : 0);
}

bool IRenderImpl::UseActionLib() {
    GlobalConfigManager* config = HostConfig();
    return config && config->UseActionLib();
}

void IRenderImpl::SetUseCloth(bool on) {
    if (GlobalConfigManager* config = HostConfig())
        config->SetHostValue(GlobalConfigManager::kUseClothSwitch, on ? 1 : 0);
}

bool IRenderImpl::UseCloth() {
    GlobalConfigManager* config = HostConfig();
    return config && config->UseCloth();
}

void IRenderImpl::SetStripToList(bool on) {
    if (GlobalConfigManager* config = HostConfig())
        config->SetHostValue(GlobalConfigManager::kStripToListSwitch, on ? 1 : 0);
}

bool IRenderImpl::StripToList() {
    GlobalConfigManager* config = HostConfig();
    return config && config->StripToList();
}

void IRenderImpl::SetPreferBinaryFiles(bool on) {
    if (GlobalConfigManager* config = HostConfig())
        config->SetHostValue(GlobalConfigManager::kPreferBinaryFilesSwitch, on ? 1 : 0);
}

bool IRenderImpl::PreferBinaryFiles() {
    GlobalConfigManager* config = HostConfig();
    return config && config->PreferBinaryFiles();
}

void IRenderImpl::SetCompressToDDS(bool on) {
    HostCallLock<"IRender::SetCompressToDDS"> lock;
    if (GlobalConfigManager* config = HostConfig())
        config->SetHostValue(GlobalConfigManager::kCompressToDdsSwitch, on ? 1 : 0);
}

bool IRenderImpl::CompressToDDS() {
    HostCallLock<"IRender::CompressToDDS"> lock;
    GlobalConfigManager* config = HostConfig();
    return config && config->CompressToDDS();
}

void IRenderImpl::SetActorMoveScale(float value) {
    if (GlobalConfigManager* config = HostConfig())
        config->SetHostFloatValue(GlobalConfigManager::kActorMoveScaleFloat, value);
}

void IRenderImpl::SetTextureScaleLevel(int level) {
    HostCallLock<"IRender::SetTextureScaleLevel"> lock;
    Zel::SetTextureScaleLevel(level);
    hostTextureScale_ = Zel::GetTextureScaleLevel();
}

int IRenderImpl::GetTextureScaleLevel() {
    HostCallLock<"IRender::GetTextureScaleLevel"> lock;
    return Zel::GetTextureScaleLevel();
}

void IRenderImpl::SetGlobalRenderBit(bool on) {
    HostCallLock<"IRender::SetGlobalRenderBit"> lock;
    if (on)
        g_globalRenderFlags.fetch_or(1u);
    else
        g_globalRenderFlags.fetch_and(~1u);
}

bool IRenderImpl::GetGlobalRenderBit() {
    return (g_globalRenderFlags.load() & 1u) != 0;
}

void IRenderImpl::ForgetHostSwitches() {
    Zel::SetQueueMode(0);
    g_globalRenderFlags.store(0);
    ForgetClipPlanes();
    IRenderStateManagerImplRC::Forget();
    SkeletonModel::SetGlobalBoneScale(false);
    SkeletonModel::ClearBoneScalePresets();
    FootLockParams::Global() = FootLockParams{};
    ForgetActorEnvironmentFlag();
    Zel::SetTextureScaleLevel(0);
    // Cloth is on until a window's start-up finds no physics runtime; nothing started it yet.
    Zel::SetClothEnabled(true);
    Zel::SetClothStartupFlag(false);
}

bool IRenderImpl::LoadRenderSystemFile(const char* name) {
    // The render system keeps no file of its own to read: a host asking for one is told that
    // nothing was loaded.
    LogError("IRender::LoadRenderSystemFile: the render system reads no file; \"%s\" not loaded",
             name ? name : "");
    return false;
}

// ---- Resource managers ------------------------------------------------------------------------

void IRenderImpl::RemoveAllMaterials() {
    // The pick material is the host thread's, which DrawPicked reads without a lock: asked from a
    // loading step, the whole call waits for the host's next pump.
    if (threadmng::GetInstance()->CallerIsWorker() &&
        CollectionLeftToLater("IRender::RemoveAllMaterials", [] {
            if (IRenderImpl* render = Globals::Find(&Globals::GetRenderInterface))
                render->RemoveAllMaterials();
        }))
        return;
    {
        // The pick material goes with the others; DrawPicked falls back to the default one. It is
        // forgotten when the host asks, even from a listener, so that one the host sets after
        // this call, before the removal runs at the next pump, stays set.
        HostCallLock<"IRender::RemoveAllMaterials"> lock;
        pickMaterial_.Reset();
    }
    RemoveUnusedMaterials();
}

void IRenderImpl::RemoveUnusedMaterials() {
    if (CollectionLeftToLater("IRender::RemoveAllMaterials", [] {
            if (IRenderImpl* render = Globals::Find(&Globals::GetRenderInterface))
                render->RemoveUnusedMaterials();
        }))
        return;
    HostCallLock<"IRender::RemoveAllMaterials"> lock;
    // Only what nothing draws with any more goes: scene objects, wrappers and the render's own
    // effects keep pointers to the materials they use.
    if (MaterialManager* materials = Globals::Find(&Globals::GetMaterialManager))
        materials->RemoveUnused();
}

void IRenderImpl::ReloadAllMaterials() {
    HostCallLock<"IRender::ReloadAllMaterials"> lock;
    if (MaterialManager* materials = Globals::Find(&Globals::GetMaterialManager))
        materials->ReloadAll();
}

int IRenderImpl::GetMaterialCount() {
    HostCallLock<"IRender::GetMaterialCount"> lock;
    MaterialManager* materials = Globals::Find(&Globals::GetMaterialManager);
    return materials ? static_cast<int>(materials->GetMaterialCount()) : 0;
}

int IRenderImpl::GetMaterialTotalCount() {
    MaterialManager* materials = Globals::Find(&Globals::GetMaterialManager);
    return materials ? static_cast<int>(materials->GetTotalCount()) : 0;
}

void IRenderImpl::ClearTexturePool() {
    if (TextureManager* textures = Globals::Find(&Globals::GetTextureManager))
        textures->ClearTexturePool();
}

int IRenderImpl::CollectResources() {
    if (CollectionLeftToLater("IRender::CollectResources", [] {
            if (IRenderImpl* render = Globals::Find(&Globals::GetRenderInterface))
                render->CollectResources();
        }))
        return 0;
    HostCallLock<"IRender::CollectResources"> lock;
    CollectThenPurge(Globals::Find(&Globals::GetMaterialManager));
    if (TextureManager* textures = Globals::Find(&Globals::GetTextureManager))
        textures->PurgeUnused();
    CollectThenPurge(Globals::Find(&Globals::GetImageManager));
    CollectThenPurge(Globals::Find(&Globals::GetXMLManager));
    return 0;
}

int IRenderImpl::ReleaseAllEntities() {
    // Releases collect every resource manager; no worker step may be loading from them.
    HostCallLock<"IRender::ReleaseAllEntities"> lock;
    // The snapshot templates are entities of the scene too: they go first, through the scene,
    // so that none is kept over an actor the factory hands out again.
    if (ActorTemplates* templates = Globals::Find(&Globals::GetActorTemplates))
        templates->ReleaseTemplates();
    if (SceneManager* scene = Globals::Find(&Globals::GetSceneManager))
        scene->ReleaseAllEntities();
    return 0;
}

// ---- The worker -------------------------------------------------------------------------------

int IRenderImpl::StopWorker(int worker) {
    threadio* thread = HostWorker(worker);
    if (!thread)
        return -1;
    if (RefusedOnLoadingThread("StopWorker"))
        return -1;
    // Refused (and reported) inside the worker's own pump, which cannot run its work to the end,
    // and given up (logged) when the work does not end: the worker runs on with all it holds,
    // and the host is told so. A host takes 0 as the end of all it queued.
    return thread->StopOnceDrained() == 0 ? 0 : -1;
}

// The host's share of the worker's lock-step: the main-thread halves of the tasks run here. The
// wait lasts at least the configured time and until the active list is short enough.
int IRenderImpl::WaitForIOTasks(int worker) {
    threadio* thread = HostWorker(worker);
    if (!thread || RefusedOnLoadingThread("WaitForIOTasks"))
        return 0;
    const threadmng::Settings& settings = threadmng::GetInstance()->GetSettings();
    const std::uint32_t most = static_cast<std::uint32_t>(std::max(settings.maxnum, 0));
    const DWORD began = timeGetTime();
    bool timeSpent = false;
    for (;;) {
        const DWORD spent = timeGetTime() - began;
        const bool tooMany = PendingTasks(*thread) > most;
        if (!tooMany && (timeSpent || spent >= settings.time))
            break;
        if (thread->Pump() >= 0) {
            // Nothing queued and nothing running: no pump can change anything before the host
            // queues work, so the time left needs no pumping.
            if (thread->IsIdle())
                break;
            if (settings.sleep >= 0)
                Sleep(static_cast<DWORD>(settings.sleep));
            continue;
        }
        // A worker that is not running cannot shorten its list: pumping it would never end.
        if (!thread->IsStarted())
            break;
        // The worker is inside its step: wait for its signal instead of pumping in vain, for
        // the time left when only the time keeps the wait going. A refusal (the caller holds
        // the main lock, or pumps already and the worker is parked) means no step can end here.
        const std::int32_t parked =
            thread->WaitForPark(tooMany ? INFINITE : DWORD(settings.time - spent));
        if (parked == threadio::kRefused)
            break;
        if (parked == 1 && thread->Pump() < 0 && thread->WaitForPark(0) == 1)
            break;  // a nested wait: the outer pump holds the cycle
        timeSpent = parked == 0;
    }
    // A wait that found nothing to pump still ends with what was handed to the host's thread
    // (a collection a listener asked for).
    thread->RunHostWorkWhileParked();
    return 0;
}

int IRenderImpl::GetTaskState(std::uint32_t taskId) {
    if (RefusedOnLoadingThread("GetTaskState", kTaskListsAreTheHosts))
        return -1;
    const std::int32_t state = threadmng::GetInstance()->GetTaskState(taskId);
    return state == 7 ? 0 : state;
}

int IRenderImpl::GetWorkerTaskCount(int worker) {
    threadio* thread = HostWorker(worker);
    return thread ? static_cast<int>(PendingTasks(*thread)) : 0;
}

int IRenderImpl::RunTaskSync(std::uint32_t taskId, int worker) {
    threadio* thread = HostWorker(worker);
    if (!thread)
        return 0;
    // Run on the loading thread, the task would be collected there, and the host's own call for
    // it would find nothing.
    if (RefusedOnLoadingThread("RunTaskSync"))
        return threadio::kRefused;
    return thread->SyncTask(taskId);
}

int IRenderImpl::CancelTask(std::uint32_t taskId, void*) {
    if (RefusedOnLoadingThread("CancelTask", kTaskListsAreTheHosts))
        return -1;
    return threadmng::CancelTask(0, taskId);
}

void IRenderImpl::LoadHardwareCaps(ZelI::HardwareCapsRecord* caps) {
    RenderDevice* device = renderSystem_ ? renderSystem_->GetRenderDevice() : nullptr;
    if (!caps || !device)
        return;
    // Cut to the record's field, which stays zero-terminated.
    std::memset(caps->description, 0, sizeof(caps->description));
    const char* adapter = device->GetAdapterDescription();
    std::memcpy(caps->description, adapter, strnlen(adapter, sizeof(caps->description) - 1));
    HardwareCapsList list;
    list.Load(HardwareCapsList::kPath);
    caps->performance = list.LookUp(caps->description);
    caps->videoMemoryMB = QueryVideoMemory(VM_TOTAL, window_, device) >> 20;
    const DeviceCaps* deviceCaps = Globals::Find(&Globals::GetDeviceCaps);
    const DeviceCaps none;
    const DeviceCaps& c = deviceCaps ? *deviceCaps : none;
    caps->maxTextureWidth = c.maxTextureWidth;
    caps->maxAnisotropy = c.maxAnisotropy;
    const std::uint32_t words[4] = {c.mmx, c.threeDNow, c.sse, c.sse2};
    for (int i = 0; i < 4; ++i) caps->flags[i] = words[i] != 0 ? 1 : 0;
}

}  // namespace Zel
