// The scene's start-up and shutdown: the render system's creation, the data roots, the count of
// running instances, the effect cache, the data-directory checks, the managers' base directories
// and the preloaded effects; and the two resource reports.
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Core/CResourceManager.h"
#include "Core/DataTreeCheck.h"
#include "Core/DebugHelperImpl.h"
#include "Core/EnginePaths.h"
#include "Core/ErrorReport.h"
#include "Core/Globals.h"
#include "Core/LogDispatch.h"
#include "Core/PathUtils.h"
#include "Core/StreamFactory.h"
#include "Core/TimeStrings.h"
#include "Core/Timer.h"
#include "Core/itask.h"
#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Device/HardwareBufferManager.h"
#include "Device/HardwareVertexBuffer.h"
#include "Device/IRenderSystem.h"
#include "Entity/Geometry/GeometryManager.h"
#include "Entity/Image/ImageManager.h"
#include "Entity/Material/GpuProgram.h"
#include "Entity/Material/GpuProgramManager.h"
#include "Entity/Material/MaterialManager.h"
#include "Entity/Material/TextureCombiner.h"
#include "Entity/Scene/BillBoard.h"
#include "Entity/Scene/SceneManager.h"
#include "Entity/Scene/Shadow.h"
#include "Entity/Texture/TextureManager.h"
#include "Math/ZelSIMDProcessor.h"
#include "Physics/PhysicsSdk.h"
#include "Platform/Vfs/Vfs.h"
#include "Platform/Win32/PathResolver.h"
#include "Platform/Win32/Win32.h"

namespace Zel {

namespace {

// Source name that ZEL_SCENE_LOCATION logs together with __LINE__, so the start-up log shows which
// step Init or CreateRenderSystem last reached.
constexpr const char* kSceneSource = "Engine/Entity/SceneManager";
// Shared effect-cache root. SetupDataRoots starts from it and appends the process id when another
// instance runs, and ShutdownPhysicsAndCaches restores it.
constexpr const char* kDefaultEffectRoot = "../Data/Effects/Legacy5/";
// Only files whose names start with this prefix are looked at when counting instances. This
// instance's own file name is the prefix followed by its process id.
constexpr const char* kInstancePrefix = "RuqMultiRunCount.";
// Set by SetInstanceReportHook. While it is null, WriteInstanceReport adds no host section to the
// file.
SceneManager::InstanceReportHook g_instanceReportHook = nullptr;

// Logs the source name and the line where the macro is used, under LOG_ENGINE_INIT.
#define ZEL_SCENE_LOCATION() LogTyped(LOG_ENGINE_INIT, "fn=%s[%d]", kSceneSource, __LINE__)

// ---- Running instances. Each instance holds an exclusive lock on its own file
// "<dir>/RuqMultiRunCount.<pid>" for as long as it runs; a file whose lock nobody holds was left
// by an instance that ended without its shutdown, and is deleted.
struct InstanceState {
    std::string directory;  // resolved; empty before Init
    int fd = -1;            // this instance's locked file
    // "<directory>/RuqMultiRunCount.<pid>", built by RegisterInstance and unlinked by
    // UnregisterInstance.
    std::string path;
};

// Function-local static: it is built on first use, and register, count and unregister all share it
// for the rest of the process.
InstanceState& Instance() {
    static InstanceState state;
    return state;
}

// The other running instances in the directory; stale files are deleted on the way.
std::uint32_t CountOtherInstances(const std::string& directory, const std::string& ownPath) {
    // Counts only files that some other process still holds locked. The caller's own file is
    // skipped by path, so it is never counted.
    std::uint32_t running = 0;
    // This is the error_code form, so a missing or unreadable directory gives an empty loop and a
    // count of 0 instead of an exception.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
        const std::string name = entry.path().filename().string();
        // rfind at position 0 matches only at the start of the name. "RuqMultiRunCount.42" passes;
        // "old.RuqMultiRunCount.42" is skipped.
        if (name.rfind(kInstancePrefix, 0) != 0 || entry.path().string() == ownPath)
            continue;
        // A file that cannot be opened is neither counted nor deleted.
        const int fd = ::open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            continue;
        // If the lock is won, no live holder exists, so the file is stale and unlinked; the lock
        // ends with close. EWOULDBLOCK means a live holder, so it counts. Any other flock error is
        // ignored.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(entry.path().c_str());
        else if (errno == EWOULDBLOCK)
            ++running;
        ::close(fd);
    }
    return running;
}

// Takes this instance's file; answers whether another instance runs.
bool RegisterInstance(const std::string& directory) {
    // If this process is already registered, no second file is made; the call only recounts the
    // others.
    InstanceState& state = Instance();
    if (state.fd >= 0)
        return CountOtherInstances(state.directory, state.path) > 0;
    state.directory = directory;
    // With directory "/g" and pid 42 the path is "/g/RuqMultiRunCount.42". The pid keeps each
    // process's file name distinct.
    state.path = directory + "/" + kInstancePrefix + std::to_string(GetCurrentProcessId());
    // Counting happens before this file exists, and clears stale files left by earlier runs on the
    // way.
    const bool others = CountOtherInstances(directory, state.path) > 0;
    // No O_TRUNC or O_EXCL, so a leftover file with the same name is reused rather than treated as
    // an error.
    state.fd = ::open(state.path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // If the lock cannot be taken, the descriptor is dropped, so fd < 0 marks this process as
    // unregistered. Unregister then does nothing, and the running count stays 1.
    if (state.fd >= 0 && ::flock(state.fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(state.fd);
        state.fd = -1;
    }
    // The failure is only reported. The answer about other instances is still returned and
    // start-up goes on.
    if (state.fd < 0)
        ReportError("CreateSemaphore失败！Error=%d", errno);
    return others;
}

void UnregisterInstance() {
    // The file is unlinked before close, while the lock is still held. Close then releases the
    // lock.
    InstanceState& state = Instance();
    if (state.fd < 0)
        return;
    ::unlink(state.path.c_str());
    ::close(state.fd);
    // Setting fd to -1 makes a second call a no-op and lets RegisterInstance register again later.
    state.fd = -1;
}

// ---- Start-up steps

// The step timer's time since its previous tick, in milliseconds.
float StepMs(Timer& timer) {
    // Tick then GetDelta means each call measures from the previous call, or from Reset for the
    // first, so Init logs per-step times rather than a running sum.
    timer.Tick();
    return timer.GetDelta() * 1000.0f;
}

// Deletes the files of each directory that CollectDirectories reports under the current effect
// root, then tries to remove that directory.
void ClearEffectCache() {
    // The scope object lives until return, so it covers all collecting and deleting.
    const CurrentDirectoryScope directory;
    std::vector<std::string> directories;
    CollectDirectories(GetEngineEffectRoot(), directories, nullptr, false);
    for (const std::string& directory : directories) {
        std::vector<std::string> files;
        CollectFiles(directory, "*.*", files);
        for (const std::string& file : files) DeleteFileIfExists(file.c_str());
        // The result is ignored; a directory that is still not empty stays.
        RemoveDirectoryA(directory.c_str());
    }
}

void SetupDataRoots() {
    char buffer[256] = {};
    // If the working directory needs more than 256 bytes, nothing is written and working stays
    // empty.
    GetCurrentDirectoryA(sizeof buffer, buffer);
    const std::string working = buffer;
    // With parent P, resources go to P + "/resources/", effect includes to P + "/data/" and
    // includes to P + "/data/include/". The engine data root is the working directory itself.
    const std::string parent = WorkingDirectoryParent();
    SetResourcesRoot(parent + "/resources/");
    SetEngineDataRoot(working + "/");
    SetEffectIncludeRoot(parent + "/data/");
    SetIncludeRoot(parent + "/data/include/");

    // The shared default is set first, so the lone-instance branch and ClearEffectCache work on
    // the shared root.
    SetEngineEffectRoot(kDefaultEffectRoot);
    // Instances from the same install tree register in the same resolved parent directory. When
    // others run, pid 1234 gets "../Data/Effects/Legacy5/1234\" as its own root.
    if (RegisterInstance(Win32Path::Resolve(parent))) {
        // Another instance uses the shared cache: this one keeps its own below it.
        SetEngineEffectRoot(std::string(kDefaultEffectRoot) +
                            std::to_string(GetCurrentProcessId()) + "\\");
        LogTyped(LOG_ENGINE_INIT, "引擎是否多开：是");
    } else {
        LogTyped(LOG_ENGINE_INIT, "引擎是否多开：否");
        // Only a lone instance clears the shared cache, since no other registered instance can be
        // reading it.
        ClearEffectCache();
    }
    // The effect root is checked after its final value is chosen, so a per-instance root is the
    // one checked.
    CheckDataTree(
        {GetEffectIncludeRoot(), GetResourcesRoot(), GetIncludeRoot(), GetEngineEffectRoot()},
        CacheDirectoryFailure::FallsBack);
}

// Each .fx under the chosen effect root is loaded through the GPU program manager. A failure is
// reported per file and the loop goes on.
void PreloadEffects() {
    const CurrentDirectoryScope directory;
    std::vector<std::string> files;
    CollectFiles(GetEngineEffectRoot(), "*.fx", files);
    GpuProgramManager* programs = Globals::Find(&Globals::GetGpuProgramManager);
    // The name is taken by value, so separators can be rewritten without changing the list. For
    // example, "sub\a.fx" becomes "sub/a.fx".
    for (std::string file : files) {
        for (char& c : file)
            if (c == '\\')
                c = '/';
        LogTyped(LOG_ENGINE_INIT, "预加载Fx：%s", file.c_str());
        // Without a GPU program manager, every file is reported as a failed preload.
        GpuProgram* program = programs ? programs->LoadProgram(file) : nullptr;
        if (!program || !program->IsLoadSucceeded())
            ReportError("预加载Fx失败：%s", file.c_str());
    }
}

// A 16-byte aligned 4 × 4 float matrix kept for the process from Init to shutdown.
float* g_scratchMatrix = nullptr;

// Set by SetWrapperPoolCounter. While it is null, WriteInstanceReport writes zero counts for every
// pool.
SceneManager::WrapperPoolCounter g_wrapperPoolCounter = nullptr;

constexpr const char* kReportStars =
    "********************************************************************";

// The resource report's closing lines: the total of the texture manager and the other managers
// and the line of stars.
std::string ResourceTotalLines(TextureManager* textures,
                               const std::vector<CResourceManager*>& managers) {
    // Each term is widened to 64 bits before the add, so many large managers do not wrap the sum.
    std::uint64_t total = 0;
    if (textures)
        total += std::uint64_t(textures->GetUnreferencedTextureBytes()) +
                 textures->GetActiveTextureBytes();
    for (CResourceManager* manager : managers)
        total += std::uint64_t(manager->GetActiveBytes()) + manager->GetGarbageBytes();
    char line[64];
    // total >> 10 is whole KB, rounded down: 5,000,000 bytes gives 4882 KB.
    std::snprintf(line, sizeof line, "资源大小 total=%u KB\n", unsigned(total >> 10));
    return std::string(line) + kReportStars + "\n";
}

}  // namespace

// ---- Render system and start-up

void SceneManager::SetInstanceReportHook(InstanceReportHook hook) {
    g_instanceReportHook = hook;
}

IRenderSystem* SceneManager::CreateRenderSystem(const DisplaySettings& settings) {
    // An existing renderer is returned as it is; the new settings are not applied to it.
    if (renderSystem_)
        return renderSystem_;
    ZEL_SCENE_LOCATION();
    // No maker installed is treated the same as a maker that returns null.
    IRenderSystem* system = renderSystemMaker_ ? renderSystemMaker_(this) : nullptr;
    if (!system) {
        ReportError("Creating RenderSystem Failed");
        MessageBoxA(nullptr, "初始化渲染核心失败,请更新显卡驱动或者DirectX版本", "ERROR", 0);
        return nullptr;
    }
    // The renderer is installed and owned before its Init. A failed Init undoes this in reverse,
    // so a later call can try again from scratch.
    SetRenderSystem(system);
    ownsRenderSystem_ = true;
    ZEL_SCENE_LOCATION();
    if (!system->Init(settings)) {
        ReportError("Creating RenderSystem Failed");
        system->ReleaseResources();
        system->Destroy();
        ownsRenderSystem_ = false;
        SetRenderSystem(nullptr);
        MessageBoxA(nullptr, "初始化渲染核心失败,请更新显卡驱动或者DirectX版本", "ERROR", 0);
        return nullptr;
    }
    ZEL_SCENE_LOCATION();
    // The pacing is this window's: a renderer made after another reads the file it finds now.
    threadmng::GetInstance()->ReadPacingFile();
    // Runs only after a successful Init. Thread 0 is created if needed and started with a null
    // argument; if no thread is returned, nothing is started.
    if (threadio* worker = threadmng::GetInstance()->GetOrCreateThread(0))
        worker->Start(nullptr);
    return system;
}

void SceneManager::Init(const char* options) {
    Timer timer;
    // One timer serves all steps; Reset makes the first StepMs measure SetupDataRoots.
    timer.Reset();
    ZEL_SCENE_LOCATION();
    // Roots and instance registration run before the renderer check, so they happen even when Init
    // returns early.
    SetupDataRoots();
    LogTyped(LOG_ENGINE_INIT, "\t初始化运行时耗时：%5.2f ms", StepMs(timer));
    if (ZelSIMDProcessor* processor = SetupSIMDProcessor())
        (void)processor;  // SetupSIMDProcessor logs the instruction set it found
    // Allocated once per process: 64 bytes, 16 floats, 16-byte aligned. Later Init calls keep the
    // same block until ShutdownSceneGlobals frees it.
    if (!g_scratchMatrix)
        g_scratchMatrix = static_cast<float*>(::operator new(64, std::align_val_t(16)));
    // Without a renderer, Init stops here: the file system, managers, shadows, physics and effects
    // are not set up.
    if (!renderSystem_)
        return;
    if (options) {
        const std::string text = options;
        // This is a loose substring match: "mode", "=" and a mode word may appear anywhere.
        // "normal" wins if both words are present; "mode=fast" leaves runMode_ unchanged.
        if (text.find("mode") != std::string::npos && text.find('=') != std::string::npos) {
            if (text.find("normal") != std::string::npos)
                runMode_ = 0;
            else if (text.find("test") != std::string::npos)
                runMode_ = 1;
        }
    }
    LogTyped(LOG_ENGINE_INIT, "\t初始化数学库，指令集 耗时：%5.2f ms", StepMs(timer));
    // The manager's destructor shuts the file system down: a later manager starts it again.
    if (!VFS::IsStarted()) {
        ZEL_SCENE_LOCATION();
        VFS::InitVFS("./EngineLog/EngineVFS.log");
        LogTyped(LOG_ENGINE_INIT, "\t初始化VFS耗时：%5.2f ms", StepMs(timer));
    }
    // Each base directory is set only on a manager that already exists. Preloading later depends
    // on the GPU program path.
    if (MaterialManager* materials = Globals::Find(&Globals::GetMaterialManager))
        materials->SetBasePath("../Data/Materials/");
    if (ImageManager* images = Globals::Find(&Globals::GetImageManager))
        images->SetBasePath("../Resources/Media/shaders/");
    if (GeometryManager* geometry = Globals::Find(&Globals::GetGeometryManager))
        geometry->SetBasePath("../Data/Models/");
    if (GpuProgramManager* programs = Globals::Find(&Globals::GetGpuProgramManager))
        programs->SetBasePath("../Data/Effects/");
    ZEL_SCENE_LOCATION();
    LogTyped(LOG_ENGINE_INIT, "\t初始化 Image 耗时：%5.2f ms", StepMs(timer));
    Shadow::Init();
    LogTyped(LOG_ENGINE_INIT, "\t初始化 ShadowManager耗时：%5.2f ms", StepMs(timer));
    if (MaterialManager* materials = Globals::Find(&Globals::GetMaterialManager))
        materials->CreateBuiltinMaterials();
    LogTyped(LOG_ENGINE_INIT, "\t生成默认材质耗时：%5.2f ms", StepMs(timer));
    TextureCombiner::Init();
    LogTyped(LOG_ENGINE_INIT, "\t初始化TextureCombiner和timer耗时：%5.2f ms", StepMs(timer));
    ZEL_SCENE_LOCATION();
    // 1 or 0. The cloth switches and later checks read this value.
    physicsAvailable_ = LoadPhysicsSDK() ? 1 : 0;
    LogTyped(LOG_ENGINE_INIT, "\t初始化物理耗时：%5.2f ms", StepMs(timer));
    ZEL_SCENE_LOCATION();
    // The process-wide cloth switch and its start-up flag follow the physics SDK.
    SetClothEnabled(physicsAvailable_ != 0);
    SetClothStartupFlag(physicsAvailable_ != 0);
    // In DX7 mode shadow quality is forced off after shadows and materials are already set up.
    if (IsDX7Mode()) {
        SetShadowQuality(SHADOW_OFF);
        LogTyped(LOG_ENGINE_INIT, "Dx7模式，关闭阴影质量.");
    }
    // Runs last, after the effect root is final and the program manager has its base path.
    PreloadEffects();
    LogTyped(LOG_ENGINE_INIT, "\t预先加载Fx耗时：%5.2f ms", StepMs(timer));
    LogTyped(LOG_ENGINE_INIT, "SM初始化结束.");
}

std::uint32_t SceneManager::GetRunningInstanceCount() {
    // This process always counts as 1, even if registration failed. Otherwise the other live
    // holders are added, and stale files are cleared on the way.
    InstanceState& state = Instance();
    if (state.fd < 0)
        return 1;
    return 1 + CountOtherInstances(state.directory, state.path);
}

// ---- Shutdown

void SceneManager::ShutdownSceneGlobals() {
    ::operator delete(g_scratchMatrix, std::align_val_t(16));
    // The delete uses the same alignment as the allocation. Deleting null does nothing, so
    // repeated shutdowns are fine.
    g_scratchMatrix = nullptr;
    // Scene objects are torn down before shadows and the shared billboard shapes.
    DestroyAllLights();
    ClearNodeRegistry();
    ReleaseAndClearEntities();
    DestroyAllCameras();
    // Post-effect buffers and targets and the colour-stylising renderer are released here once
    // they exist.
    ReleaseStaticTextures();
    Shadow::Shutdown();
    BillBoard::ReleaseSharedShapes();
}

void SceneManager::ShutdownPhysicsAndCaches() {
    // Only a renderer this manager created is released and destroyed; one set from outside is left
    // alone.
    if (renderSystem_ && ownsRenderSystem_) {
        IRenderSystem* system = renderSystem_;
        system->ReleaseResources();
        system->Destroy();
        ownsRenderSystem_ = false;
    }
    // After this, other processes no longer count this one.
    UnregisterInstance();
    // The roots point into this run's install tree; a renderer created later in the process starts
    // from the working directory again, as the first one did, and finds its own tree at its Init.
    SetResourcesRoot("");
    // Cleared roots are empty strings until the next Init sets them from the working directory.
    SetEngineDataRoot("");
    SetEffectIncludeRoot("");
    SetIncludeRoot("");
    // The effect root goes back to the shared default rather than empty, matching what
    // SetupDataRoots starts from.
    SetEngineEffectRoot(kDefaultEffectRoot);
}

// ---- Reports

namespace {

// Per-process counters stamped into report file names. They are never reset.
std::uint32_t g_resourceReportNumber = 0;
std::uint32_t g_instanceReportNumber = 0;

// Kind "ResInfo" with number 3 gives "ResInfo\ResInfo_3_<date-time>.txt".
std::string ReportPath(const char* kind, std::uint32_t number) {
    return std::string("ResInfo\\") + kind + "_" + std::to_string(number) + "_" +
           GetDateTimeString() + ".txt";
}

}  // namespace

void SceneManager::WriteResourceReport() {
    // The path is fixed once, so every dump appends to the same file.
    const std::string path = ReportPath("ResInfo", g_resourceReportNumber);
    TextureManager* textures = Globals::Find(&Globals::GetTextureManager);
    Globals* g = Globals::GetExisting();
    const std::vector<CResourceManager*> managers =
        g ? g->GetReportedResourceManagers() : std::vector<CResourceManager*>();
    // "a+" creates the file if needed. It is closed at once because the managers append by path.
    std::FILE* file = fopen_resolved(path.c_str(), "a+");
    // The number advances even when the open fails, so a later report never reuses it.
    ++g_resourceReportNumber;
    // A missing "ResInfo" directory skips the report silently.
    if (!file)
        return;
    std::fclose(file);
    if (textures)
        textures->DumpResources(path.c_str());
    for (CResourceManager* manager : managers) manager->DumpToFile(path.c_str());
    // Reopened after the dumps, so the totals land after all manager output.
    file = fopen_resolved(path.c_str(), "a+");
    if (!file)
        return;
    std::fputs(ResourceTotalLines(textures, managers).c_str(), file);
    std::fclose(file);
}

// Same sections as the file report, plus a vertex-buffer line. The text is appended to out, which
// is not cleared first.
void SceneManager::WriteVertexBufferReport(std::string& out) const {
    TextureManager* textures = Globals::Find(&Globals::GetTextureManager);
    Globals* g = Globals::GetExisting();
    const std::vector<CResourceManager*> managers =
        g ? g->GetReportedResourceManagers() : std::vector<CResourceManager*>();
    std::ostringstream stream;
    if (textures)
        textures->WriteResourceReport(stream);
    for (CResourceManager* manager : managers) manager->DumpToStream(stream);
    stream << ResourceTotalLines(textures, managers);
    std::uint32_t count = 0, bytes = 0;
    // Without a buffer manager, both the count and the size are 0.
    if (HardwareBufferManager* buffers = Globals::Find(&Globals::GetHardwareBufferManager)) {
        count = std::uint32_t(buffers->GetVertexBuffers().size());
        bytes = buffers->GetVertexBytes();
    }
    char line[128];
    // bytes >> 10 gives KB: 3,000,000 bytes is 2929 KB.
    std::snprintf(line, sizeof line, "Total VertexBuffer Count : %u \nSize: %u Byte,%u KB\n", count,
                  bytes, bytes >> 10);
    stream << line << kReportStars << '\n';
    out += stream.str();
}

void SceneManager::SetWrapperPoolCounter(WrapperPoolCounter counter) {
    g_wrapperPoolCounter = counter;
}

void SceneManager::WriteInstanceReport() {
    const std::string path = ReportPath("Instance", g_instanceReportNumber);
    // Numbers step by two: 0, 2, 4, and so on.
    g_instanceReportNumber += 2;
    // "w" truncates a file of the same name; the date-time in the name normally keeps names apart.
    std::FILE* file = fopen_resolved(path.c_str(), "w");
    if (!file)
        return;
    std::uint64_t total = 0;
    if (Globals* g = Globals::GetExisting())
        total += g->WriteFactoryReport(file);
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    const std::uint32_t entities = scene ? std::uint32_t(scene->GetEntityCount()) : 0;
    // Entity bytes are count × object size; for example 1000 × 256 = 256000.
    const std::uint64_t entityBytes = std::uint64_t(entities) * Globals::GetEntityObjectSize();
    std::fprintf(file, "SceneManager::EntityList=%u,total=%u\n", entities, unsigned(entityBytes));
    total += entityBytes;
    std::uint32_t vertexBuffers = 0, dynamicVertexBuffers = 0, indexBuffers = 0;
    if (HardwareBufferManager* buffers = Globals::Find(&Globals::GetHardwareBufferManager)) {
        for (const HardwareVertexBuffer* buffer : buffers->GetVertexBuffers()) {
            ++vertexBuffers;
            if (buffer->GetUsage() & BU_DYNAMIC)
                ++dynamicVertexBuffers;
        }
        indexBuffers = std::uint32_t(buffers->GetIndexBuffers().size());
    }
    std::fprintf(file, "TotalVB : %d , TotalDynVB: %d , TotalIB : %d\n", int(vertexBuffers),
                 int(dynamicVertexBuffers), int(indexBuffers));
    // Index i names the pool that the counter callback is asked about, so this order must match
    // the callback's.
    static constexpr const char* kWrappers[kWrapperPoolCount] = {
        "IActionImplRC",        "IActorImplRC",      "IAnimationChannelImplRC",
        "IAnimationImplRC",     "IBillBoardImplRC",  "ICameraImplRC",
        "ILevelImplRC",         "ILightImplRC",      "IMaterialImplRC",
        "IModelImplRC",         "IParticleVBImplRC", "IRenderTargetImplRC",
        "ISkeletonModelImplRC", "ITextureImplRC"};
    for (std::uint32_t i = 0; i < kWrapperPoolCount; ++i) {
        const WrapperPoolCounts counts =
            g_wrapperPoolCounter ? g_wrapperPoolCounter(i) : WrapperPoolCounts{};
        // Pool bytes are (used + free) × object size: used 10, free 6 and 48 bytes give 768.
        const std::uint64_t bytes = std::uint64_t(counts.used + counts.free) * counts.objectBytes;
        // The two formats differ only in the space after the comma.
        const char* format = std::strcmp(kWrappers[i], "IAnimationChannelImplRC") == 0
                                 ? "%sFactory Used=%u,UnUsed=%u,total=%u\n"
                                 : "%sFactory Used=%u, UnUsed=%u,total=%u\n";
        std::fprintf(file, format, kWrappers[i], counts.used, counts.free, unsigned(bytes));
        total += bytes;
    }
    threadio::QueueSizes queues;
    // Without thread 0 the queue sizes stay at their defaults.
    if (threadio* worker = threadmng::GetInstance()->GetThread(0))
        queues = worker->GetQueueSizes();
    std::fprintf(file,
                 "creating task: %d , current task: %d , finished task: %d , canceled task: %d , "
                 "poolnum: %d\n",
                 int(queues.submitted), int(queues.active), int(queues.finished),
                 int(queues.cancelled), int(queues.recycled));
    // Only recycled tasks add to the total, each at sizeof(itask).
    total += std::uint64_t(queues.recycled) * sizeof(itask);
    std::fprintf(file, "实例大小: %u KB\n", unsigned(total >> 10));
    // The host's effect manager appends its own instances before the file closes.
    if (g_instanceReportHook)
        g_instanceReportHook(file);
    // Closed after the hook, so the host's lines end the file.
    std::fclose(file);
}

}  // namespace Zel
