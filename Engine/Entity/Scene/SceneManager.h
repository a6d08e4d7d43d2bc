// The scene: the root of the transform tree, the registries of every node and entity it made,
// the lists of its lights and cameras, the current level, the view and projection stacks of the
// frame and the per-frame checks the host's frame calls run. Globals builds the one instance
// (after the factories it takes objects from) and destroys it after the scene shutdown stages.
//
// Threads: the registries and the two lists have a lock each, since loading tasks on the worker
// create and release entities through the same calls; the manager never holds two of them at
// once. Everything else runs on the host's thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Core/Object.h"
#include "Core/Timer.h"
#include "Core/locksection.h"
#include "Device/IRenderSystem.h"
#include "Entity/Geometry/GeometrySceneView.h"
#include "Entity/Scene/MatrixStack.h"
#include "Entity/Scene/RenderCorePipeline.h"

namespace ZelI {
class ILevel;
}  // namespace ZelI

namespace Zel {

class BillBoard;
class Camera;
class Decal;
class DeformedModel;
class DeformedSkeletonModel;
class Entity;
template <class T>
class Factory;
class Frustum;
class Globals;
class IInsList_Impl;
class Level;
class Light;
class Material;
class Pass;
class Renderable;
class RenderableGroup;
class RenderQueue;
class SceneNode;
class SimpLevel;
class SkeletonModel;
class Actor;
class NewActor;
struct DecalSource;
struct DeviceLight;
struct FiledPlacement;
struct DisplaySettings;

// 0 off, 1 hard, 2 soft (blurred shadow map), 3 fake.
enum ShadowQuality : std::int32_t {
    SHADOW_OFF = 0,
    SHADOW_HARD = 1,
    SHADOW_SOFT = 2,
    SHADOW_FAKE = 3,
};

// A view's matrices and eye, kept by the scene manager's pipes: the current ones, or a render
// camera's own.
struct ViewState {
    float view[16] = {};
    float projection[16] = {};
    float viewProjection[16] = {};
    float eye[3] = {};
    // Turn of the render camera; its world position is the eye.
    float turn[4] = {};
    // The render camera (a kept view never reads it; it is forgotten when the camera goes).
    Camera* camera = nullptr;
};

class SceneManager : public Object, public GeometrySceneView {
public:
    // A create or release listener: (object, calling thread id).
    using Listener = void (*)(void* object, std::uint32_t threadId);

    // Makes the root node "Root" (registered like any node), writes the scene's seven switch
    // defaults and sets the shadow quality to fake.
    SceneManager();
    // Deletes the cameras and lights still listed; pooled objects belong to their factories.
    ~SceneManager() override;
    ZEL_CLASS_ID(SceneManager)

    // ---- Nodes and entities --------------------------------------------------------------------
    // Each takes an object from its Globals factory and registers it under the given name (or
    // the name it carries). Null when the factory is missing. A name may be registered more than
    // once: the registry keeps every object and lookups answer the newest.
    SceneNode* CreateSceneNode(const std::string& name);
    SceneNode* CreateSceneNode();
    // Unregisters the node (that entry only) and hands it back to its factory.
    void DestroySceneNode(SceneNode* node);
    Entity* CreateEntity(const std::string& name);
    Entity* CreateEntity();
    SkeletonModel* CreateSkeletonModel(const std::string& name);
    SkeletonModel* CreateSkeletonModel();
    DeformedModel* CreateDeformedModel(const std::string& name);
    DeformedModel* CreateDeformedModel();
    DeformedSkeletonModel* CreateDeformedSkeletonModel(const std::string& name);
    DeformedSkeletonModel* CreateDeformedSkeletonModel();
    Actor* CreateActor();
    // A registered NewActor from its factory.
    NewActor* CreateNewActor();
    // The character layer's models, which the creators above hand out with their own types (the
    // character layer defines them): each kind comes from its pool through the maker the host
    // installs. Null without a maker, or when the pool gives nothing.
    enum class SkeletalKind : std::uint8_t {
        SkeletonModel,
        DeformedSkeletonModel,
        Actor,
        NewActor
    };
    using SkeletalModelMaker = Entity* (*)(SkeletalKind kind);
    static void SetSkeletalModelMaker(SkeletalModelMaker maker);
    // A registered model of the kind, under name when one is given.
    Entity* CreateSkeletalEntity(SkeletalKind kind, const std::string* name);
    Level* CreateLevel();
    SimpLevel* CreateSimpLevel();
    // A new level loaded from fileName; null, with the level released, when the load fails.
    Level* CreateAndLoadLevel(const std::string& fileName);
    // The same for a simplified level.
    SimpLevel* CreateAndLoadSimpLevel(const std::string& fileName);
    // Loads the level from fileName (Level::Load), keeping it through its load as a model in the
    // making is kept: a listener the load tells that lets every entity go leaves it, and one that
    // releases the level itself has it go back to its pool only once the load has ended.
    bool LoadWhileMaking(Level& level, const std::string& fileName);
    // Runs one step of a creation that loads into the entity (a loading task's step between
    // LoadModelGeometry and BuildLoadedModel, such as its material libraries), keeping the entity
    // through the step as a model in the making is kept. Answers the step's answer.
    bool StepWhileMaking(Entity& entity, const std::function<bool()>& step);
    // A new level whose load runs as a task on worker 0 (Level::LoadAsync with result and
    // priority); the task writes the level's host interface through result. Answers the task id;
    // 0 when no level was made or nothing was queued, and the level is then released.
    std::uint32_t CreateAndLoadLevelEx(const std::string& fileName, ZelI::ILevel** result,
                                       std::uint32_t priority);
    // Releases the entity when it is still registered (ReleaseEntity); an entity released
    // already is left alone. Answers whether it was released.
    bool ReleaseRegisteredEntity(Entity* entity);
    // A billboard of the kind, with the pieces the kind draws; the billboards give the kind its
    // meaning.
    BillBoard* CreateBillBoard(std::int32_t kind);
    // A named billboard of the kind without pieces: its maker gives it them (a copy copies the
    // original's, the host's creation builds the kind's).
    BillBoard* CreateBillBoard(const std::string& name, std::int32_t kind);
    // A decal from its factory built over the source's receivers (Decal::Build with the same
    // values; material held by the decal). Null, the decal handed back, when nothing was built.
    // Decals are not registered: they go back through ReleaseEntity or their factory.
    Decal* CreateDecalEx(const DecalSource& source, const float* direction, const float* up,
                         const float* centre, const float* extents, Material* material,
                         const float* uvFrom, const float* uvTo);
    // Unregisters the entity (that entry only; "Release Unknown Entity :%d" when it has none)
    // and returns it to its factory, which lets the resource managers collect (RetireEntity).
    // An entity a creation is still making (a listener's release) ends its life at once but
    // goes back to its factory when its making ends: the load never goes on into a pooled object.
    // Made on the loading thread, the release unlists the entity at once and leaves the rest to
    // the host's next pump, as DestroyLight and DestroyCamera leave theirs.
    void ReleaseEntity(Entity* entity);
    // Returns an entity no longer registered (or never registered, a decal) to its factory: at
    // once while the frame holds nothing, else once the frame lets go of what it holds. Until
    // then the entity is marked released: the pipes queue nothing of it, the draws skip it.
    // Asked on the loading thread, it is done at the host's next pump.
    void RetireEntity(Entity* entity);
    // Runs the release at once while the frame holds nothing, else once the frame lets go: for
    // what the queue's entries refer to that is not an entity (lights, particle buffers, an
    // actor's pieces). Asked on the loading thread, it is asked again at the host's next pump.
    void ReleaseWhenFrameLetsGo(std::function<void()> release);
    // On the loading thread: hands the work to the host's next pump and answers true; elsewhere
    // false (the caller goes on at once).
    bool LeftToHostThread(std::function<void()> work);
    // Returns the retired entities to their factories (one collection after them) and runs the
    // deferred releases, when the frame holds nothing (else nothing). The clears call it; the
    // host's frame begin as well.
    void LetGoOfRetired();
    // Whether the render queue or the open pipe still refers to scene objects.
    bool FrameHoldsObjects() const;
    // The host's frame begins (FrameBegin): empties what the last frame filed into the pipes (a
    // pipe opened, a node pushed, a pipe processed) and left undrawn or uncleaned in them and in
    // the render queue, so that the next frame draws only what it queues. What the host filed
    // between frames, after a frame that left nothing of its own, stays for the frame that draws
    // it. A frame begun again without an end counts as ended first. Host thread, outside the
    // frame's walks.
    void DropUndrawnFrame();
    // The host's frame ends (FrameEnd): notes whether the frame filed into the pipes and left
    // what it filed undrawn or uncleaned, for the next DropUndrawnFrame.
    void NoteFrameEnded();
    // A material about to change its passes while a frame holds objects goes on with copies
    // (Material::RenewPasses), so that the frame draws the passes it queued. True when it did.
    bool KeepFramePasses(Material& material) const;
    // The newest object registered under the name, or null.
    SceneNode* FindSceneNode(const std::string& name);
    Entity* FindEntity(const std::string& name);
    SceneNode* GetRootNode() const { return root_; }
    // Registered objects (every entry, equal names counted each).
    std::size_t GetNodeCount();
    std::size_t GetEntityCount();
    // Empties the node registry without touching the nodes.
    void ClearNodeRegistry();
    // Releases every registered entity, one at a time, never holding the entity lock while a
    // release runs (a release may wait for the main lock a loading task holds).
    void ReleaseAndClearEntities();
    void ReleaseAllEntities();

    // ---- Lights and cameras ------------------------------------------------------------------
    // Kinds 0, 1, 2 make a light, 3 a projecting light; any other kind gives null. The light is
    // listed and the create listeners are told.
    Light* CreateLight(const std::string& name, std::int32_t type);
    Light* CreateLight(std::int32_t type);
    Light* CreateUnnamedLight(std::int32_t type) { return CreateLight(type); }
    // Unlists and deletes a listed light (release listeners first); anything else is ignored.
    // Asked on the loading thread, the light is found no more at once (Contains, GetInsList, the
    // counts) and goes at the host's next pump, where the frame lets go of it.
    void DestroyLight(Light* light);
    // Drops the light's run table in every level.
    void ForgetLightInLevels(const Light* light);
    Camera* CreateCamera();
    // As DestroyLight.
    void DestroyCamera(Camera* camera);
    void DestroyAllLights();
    // Also forgets the main and the render camera.
    void DestroyAllCameras();
    std::size_t GetLightCount();
    std::size_t GetCameraCount();
    // A listed camera or light. Host code told on the loading thread may make cameras and lights
    // there: the lists are read under their locks.
    bool Contains(const void* object) const;
    // A new list of every camera, then every light; the manager keeps it until the next call
    // from the same side: the host's thread, or the loading thread (host code the library calls
    // there), whose lists stay whole whatever the other asks meanwhile.
    IInsList_Impl* GetInsList();
    // Listener slots: the index of the slot taken (an emptied slot is reused first); a null
    // listener takes none (logged) and answers kNoListenerSlot. The slots are changed and read
    // under their own lock, which is never held while a listener runs: the host's thread may
    // change them while a camera or light made on the loading thread is told of.
    std::uint32_t AddListener(Listener listener);
    std::uint32_t AddListener2(Listener listener);
    void RemoveListener(std::uint32_t index);
    void RemoveListener2(std::uint32_t index);

    Camera* GetMainCamera() const { return mainCamera_; }
    void SetMainCamera(Camera* camera) { mainCamera_ = camera; }
    // The camera pushed nodes are culled against; null when none.
    Camera* GetCurrentCamera() const override { return renderCamera_; }
    void SetRenderCamera(Camera* camera) { renderCamera_ = camera; }
    // The render camera made for a view the host set, which no host camera stands for.
    bool IsViewCamera(const Camera* camera) const {
        return camera && camera == viewCamera_.get();
    }
    // The main camera's world position, or (0, 0, 0) without one.
    const float* GetMainCameraPosition();

    // ---- Models by file --------------------------------------------------------------------
    // The kind of scene object a model file name selects (searched case-sensitively, anywhere
    // in the name, in this order): ".dml" 0, ".dm2"/".dm3" 1, ".chr" 11 with an "AnmConfig.xml"
    // beside it else 2, ".ch2"/".ch3" 3, ".act" 6, ".ac2"/".ac3" 7, ".anm" 4, ".an2"/".an3" 5,
    // ".xml" 8; -1 for none of these.
    static std::int32_t GetModelFileKind(const std::string& path);
    // Makes and loads the scene object of a model file (kinds 0 and 1: an Entity) and resolves
    // its materials. Null, the object released, when the file does not load; null, reported,
    // for a name of no known kind and for the kinds other operations make (actors) or that are
    // not made here yet. The object is registered like CreateEntity's.
    Entity* CreateModelByFile(const std::string& path);
    // CreateModelByFile in two halves, so that a loading task can load the material libraries
    // between them: the object made and its geometry loaded (null as above), then built from
    // the geometry once the libraries are in (false, the object released, when it cannot be).
    Entity* LoadModelGeometry(const std::string& path);
    bool BuildLoadedModel(Entity& entity);
    // CreateModelByFile of the name joined to the model directory ("../Resources/Media/Shaders/",
    // the name alone when it holds ".." or ":").
    Entity* CreateModel(const std::string& fileName);

    // ---- Frame pipeline ------------------------------------------------------------------------
    // The render queue (owned) and the pipe's pipeline (mode 0).
    RenderQueue* GetRenderQueue() const { return renderQueue_.get(); }
    // Milliseconds the last present took, written by the render system's Present.
    float GetLastPresentTime() const { return lastPresentMs_; }
    void SetLastPresentTime(float milliseconds) { lastPresentMs_ = milliseconds; }
    RenderCorePipeline& GetRenderPipeline() { return pipeline_; }

    Level* GetLevel() const { return level_; }
    void SetLevel(Level* level) { level_ = level; }

    // ---- Render system and device checks -----------------------------------------------------
    // The render system the scene draws with (not owned; null until one is set).
    IRenderSystem* GetRenderSystem() const { return renderSystem_; }
    void SetRenderSystem(IRenderSystem* renderSystem) {
        renderSystem_ = renderSystem;
        dx7Override_.reset();
    }
    // True when the device draws with its fixed-function stages, or there is no render system.
    // A render system without a device draws nothing and counts as the shader path.
    bool IsDX7Mode() const;
    // Fixes the answer of IsDX7Mode until the next SetRenderSystem (for code driving a device of
    // its own).
    void SetDX7Mode(bool fixedFunction) { dx7Override_ = fixedFunction; }

    // Polls the hot keys, then brings a lost device back: at most three passes of lost, ready
    // to reset, reset. Rendering stays disabled while the device is not usable; the next call
    // (at the next frame begin or present) goes on from where this one stopped.
    void CheckDevice();
    bool IsRenderingEnabled() const { return renderingEnabled_ != 0; }
    // The names the host interface and the characters use for the same two calls.
    void CheckRenderSystem() { CheckDevice(); }
    bool IsRenderReady() const { return IsRenderingEnabled(); }
    // Counts a frame; once more than a second has passed since the window began, the frames per
    // second of that window.
    void UpdateFrameRate();
    // UpdateFrameRate with the tick count (milliseconds) given.
    void UpdateFrameRateAt(std::uint32_t nowMs);
    std::uint32_t GetFramesPerSecond() const { return framesPerSecond_; }
    // Frame id + 1 (at each present and each full scene render).
    void CountFrame() {
        ++frameId_;
        if (hidingFrames_ > 0)
            ++hiddenFrames_;
    }
    // The last error code a scene step recorded (0: none); the host reads it once. Any thread: a
    // creation made by host code told on the loading thread records its failure there.
    void SetLastError(std::int32_t code) { lastError_.store(code, std::memory_order_relaxed); }
    std::int32_t TakeLastError() { return lastError_.exchange(0, std::memory_order_relaxed); }
    void AdvanceFrame() { CountFrame(); }
    // The number of the current frame, 1 at start; resources keep it as the stamp of their last
    // re-creation.
    std::uint32_t GetFrameId() const { return frameId_; }
    // The frame as the nodes' updates count it: the frames counted while an actor snapshot draws
    // between the host's own (HideFrames on) are not, so that a node stepped once in the host's
    // frame (by its parent or by the host) is not stepped again after a snapshot taken in between.
    std::uint32_t GetUpdateFrameId() const { return frameId_ - hiddenFrames_; }
    void HideFrames(bool on) { hidingFrames_ += on ? 1 : -1; }
    float GetUpdateTimeStep() const { return updateTimeStep_; }
    void SetUpdateTimeStep(float seconds) { updateTimeStep_ = seconds; }
    // A point the host's level hands the scene, kept as (x, y, z, 1).
    void SetScenePoint(float x, float y, float z) {
        scenePoint_[0] = x;
        scenePoint_[1] = y;
        scenePoint_[2] = z;
        scenePoint_[3] = 1.0f;
    }
    const float* GetScenePoint() const { return scenePoint_; }
    // The next stamp of a spatial-tree insertion.
    std::uint32_t NextSpatialStamp() { return ++spatialStamp_; }
    // Reacts to a debug hot key: only with Ctrl down, F6 shows the debug console, F8 reloads
    // "EngineConfig.txt", F9 writes the resource and instance reports.
    void HandleDebugHotKey(int key);
    // Every key that went down since the last poll is handled once.
    void PollDebugHotKeys();
    // How CheckDevice waits between passes (milliseconds); Sleep unless replaced.
    using WaitFunction = void (*)(std::uint32_t milliseconds);
    void SetDeviceWait(WaitFunction wait) { deviceWait_ = wait; }

    // Sets a profiler marker with the text (at most 127 characters) in opaque white through the
    // render device; nothing without one.
    void ProfileSetMarker(const char* text);

    // ---- Shadows and physics -----------------------------------------------------------------
    // On a fixed-function device any quality but off becomes fake.
    void SetShadowQuality(std::int32_t quality);
    std::int32_t GetShadowQuality() const { return shadowQuality_; }
    bool AreShadowsActive() const { return shadowQuality_ != SHADOW_OFF; }
    std::int32_t GetShadowMode() const { return shadowQuality_; }
    // Stores the mode as it is (the device asks for fake shadows when it leaves the shader path).
    void SetShadowMode(std::int32_t mode) { shadowQuality_ = mode; }
    // Under the entity lock, every registered entity queues its receiving pieces with material
    // (group 3); their render marks stay as the frame left them. Answers the registry's entry count
    // at the start.
    std::size_t CollectShadowReceivers(Material* material);
    // Under the entity lock, every registered skeleton model, actor and NewActor resets its
    // animation channels (the main action back to the geometry's first). Host thread only.
    void RefreshSkeletonAnimations();
    // Global switch 79 (physics computation), kept as the host's choice through every reload of
    // the switches (the render window's creation runs one).
    void SetPhysicsEnabled(bool on);
    bool IsPhysicsEnabled() const;

    // ---- View state ----------------------------------------------------------------------------
    // The current view and projection (16 floats, row-major, column vectors; zeros until set).
    const float* GetViewMatrix() const override { return viewStack_.Top(); }
    const float* GetProjectionMatrix() const override { return projectionStack_.Top(); }
    void SetViewMatrix(const float* m);
    void SetProjectionMatrix(const float* m);
    // A push keeps the current matrix below a copy of it, with whether it is the host's own
    // (SetHostView, SetHostProjection); a pop brings back both, so that a camera's matrix popped
    // back follows the camera again.
    void PushViewMatrix();
    void PushProjectionMatrix();
    void PopViewMatrix();
    void PopProjectionMatrix();
    // projection x view, cached whenever either changes.
    void UpdateViewProjection();
    const float* GetViewProjectionMatrix() const { return viewProjection_; }
    const MatrixStack& GetViewStack() const { return viewStack_; }
    const MatrixStack& GetProjectionStack() const { return projectionStack_; }
    // What the shader constant filler reads for the current camera: the view, the view-projection
    // (16 floats each) and the camera position (3 floats), as the frame hands them over.
    void SetCurrentView(const float* view, const float* viewProjection, const float* camera);
    const float* GetCameraPosition() const { return cameraPosition_; }
    // The scene time in seconds that animated materials read; each begun frame of the host
    // interface adds its frame step.
    float GetTimeValue() const { return time_; }
    void SetTimeValue(float seconds) { time_ = seconds; }
    // The ambient colour the groups draw with: the open pipe's light's, else the scene's own.
    const float* GetAmbientColour() const { return ambient_; }

    // ---- Reports and the model readers -------------------------------------------------------
    // Appends the resource report's lines (every resource manager's dump and the total) and the
    // hardware vertex buffers' count and bytes to out: the render device logs it when video
    // memory runs out. Host thread only.
    void WriteVertexBufferReport(std::string& out) const;
    // 1 once a LOD companion's index data did not match its base file.
    std::uint32_t GetLodMismatch() const { return lodMismatch_; }
    void SetLodMismatch(std::uint32_t flag) override { lodMismatch_ = flag; }

    // ---- Start-up and shutdown (SceneManagerInit.cpp) -----------------------------------------
    // Makes and initialises the render system this scene owns, then starts worker 0; answers the
    // existing one when there is one. Null (reported, message box) when the device cannot be
    // made.
    IRenderSystem* CreateRenderSystem(const DisplaySettings& settings);
    // What CreateRenderSystem makes its render system with; the layer that builds the frame
    // pipeline installs it. Without one CreateRenderSystem fails as a device that cannot be made.
    void SetRenderSystemMaker(RenderSystemMaker maker) { renderSystemMaker_ = maker; }
    // Appends the host's own lines to an open instance report (WriteInstanceReport); installed
    // by the host interface's layer. Null: nothing is appended.
    using InstanceReportHook = void (*)(std::FILE* report);
    static void SetInstanceReportHook(InstanceReportHook hook);
    // Works out the data roots from the working directory, counts the running instances (the
    // first empties the effect cache), checks the data directories, picks the SIMD processor,
    // starts the file system once per process, gives the managers their base directories, makes
    // the built-in materials and preloads cached effects. options: the host's start-up text
    // ("mode=normal" / "mode=test") or null. Stops after the SIMD step without a render system.
    void Init(const char* options);
    // 0 normal, 1 test (start-up option text).
    std::int32_t GetRunMode() const { return runMode_; }
    bool IsPhysicsAvailable() const { return physicsAvailable_ != 0; }
    // The scene's part of the two shutdown steps Globals runs.
    void ShutdownSceneGlobals();
    void ShutdownPhysicsAndCaches();
    // Number of instances of the engine running on the machine, this one included (1 before
    // Init counted them).
    static std::uint32_t GetRunningInstanceCount();
    // Writes "ResInfo\ResInfo_<n>_<date>.txt": every resource manager's dump and the total.
    static void WriteResourceReport();
    // Writes "ResInfo\Instance_<n>_<date>.txt": pool counts, entity registry, hardware buffers,
    // wrapper pools and worker task lists. Numbered 0, 2, 4...
    static void WriteInstanceReport();
    // One host wrapper pool of the instance report: objects in use, free, and the bytes of one.
    struct WrapperPoolCounts {
        std::uint32_t used = 0;
        std::uint32_t free = 0;
        std::uint32_t objectBytes = 0;
    };
    // The number of wrapper pools the instance report lists, and the counting hook the host
    // interface layer installs (it owns the pools): the counts of pool index (0 to
    // kWrapperPoolCount - 1, in the report's order), taken under that pool's lock. Without a
    // hook the pools report nothing in use.
    static constexpr std::uint32_t kWrapperPoolCount = 14;
    using WrapperPoolCounter = WrapperPoolCounts (*)(std::uint32_t index);
    static void SetWrapperPoolCounter(WrapperPoolCounter counter);

    // ---- The scene's own frame (SceneManagerRender.cpp)
    // ------------------------------------------ Culls the current level against the render camera,
    // sets the view from the main camera, fills the queue from the level and the visible lights and
    // draws the groups 8, 9, 10, 6, 11, 7, 12, 13 as the render-group flags allow. Without a render
    // camera nothing is culled (lights keep last frame's visibility); without a main camera the
    // matrix stacks are kept.
    virtual void RenderScene();
    // Marks the current level visible and culls it against camera (nothing without a level),
    // then updates the lights' visibility for camera.
    virtual void SetCamera(Camera* camera);
    // View and projection tops from the camera's own matrices, brought up to date with where
    // the camera stands now, then the view-projection product.
    virtual void SetupCameraMatrices(Camera* camera);
    // The level's camera runs emptied, then its pieces and runs for every visible light.
    virtual void UpdateVisibleNodes(RenderQueue* queue);
    // A switched-off light is hidden; a light with a position is visible when its sphere meets
    // the camera's view; a light without one always is.
    virtual void UpdateLightVisibility(Camera* camera);
    // The same for one light.
    void DecideLightVisibility(Light& light, const Camera& camera);
    // The lights listed now, copied into the walk's own list (its capacity kept for the next
    // frame), for a walk of the frame.
    void ListLights(std::vector<Light*>& walk) const;
    // The three world axes as debug lines.
    virtual void DrawAxes();
    // Updates the node tree from the root (node-update counter of the frame statistics, the
    // update time step, the frame id).
    void UpdateSceneGraph();
    // Fills out (capacity entries, zeroed first) with the lights whose sphere meets the frustum,
    // in list order, switched on or not; answers how many.
    std::uint32_t QueryLightsInFrustum(const Frustum& frustum, Light** out, std::uint32_t capacity);
    // Milliseconds the last RenderScene spent in its frame-rate update.
    float GetLastFrameRateUpdateMs() const { return lastFrameRateUpdateMs_; }

    // ---- Render group draws and render pipes (SceneManagerPipes.cpp) ---------------------------
    // Group draws: each empties nothing, draws the group's pieces through the render system and
    // counts them in the frame statistics. Lit: groups 10 then 6 (level), 11 then 7 (entities);
    // unlit: 8 then 9 with the scene's ambient colour; transparent: 12 (level), 13 (entities).
    virtual void DrawLevelLitGroups(RenderQueue& queue);
    virtual void DrawEntityLitGroups(RenderQueue& queue);
    virtual void DrawUnlitGroups(RenderQueue& queue);
    virtual void DrawLevelTransparentGroup(RenderQueue& queue);
    virtual void DrawEntityTransparentGroup(RenderQueue& queue);
    // A solid group slot by slot (0, 1, 4, 5, 8, 9, 12, 13, 16, 17; the slots 8, 9, 16, 17 only
    // on a device with vertex and pixel shaders 2.0), light by light, pass by pass. Answers the
    // pieces visited.
    virtual std::uint32_t DrawSolidGroup(RenderableGroup& group);
    // A transparent group in its sorted order (unsorted with global switch 78; nothing with
    // switch 16 off).
    virtual void DrawTransparentGroup(RenderableGroup& group);
    // One pass of one piece under the light, group by group of the piece; a piece whose owner is
    // marked is drawn inside an occlusion query and keeps the pixel count. placed and lit, when
    // given, are where the piece stood and the light as they were when the piece was queued,
    // which the draw takes instead of the piece and the light as they are now. Answers 1.
    virtual std::uint32_t DrawRenderablePass(Renderable& piece, Pass& pass, Light* light,
                                             const FiledPlacement* placed = nullptr,
                                             const DeviceLight* lit = nullptr);

    // Render pipes: the host draws the nodes it pushes instead of the whole scene. Nodes are
    // the scene objects themselves; null is ignored.
    // Until the scene pass places the eye, a pipe draws from the main camera as it stands now:
    // its view and projection become the current ones (but for the one the caller keeps) and it
    // becomes the render camera. Nothing without a main camera.
    void UseMainCameraView(bool keepView = false, bool keepProjection = false);
    // An open pipe culls by the matrices it draws with: a render camera the host moved or gave
    // another lens since the pipe took its matrices, without handing them over (UpdateCameras),
    // stands for them no more, and a camera of the drawn matrices becomes the render camera.
    void KeepRenderCameraOnDrawnView();
    // The scene's own camera, placed by the current view and projection, becomes the render
    // camera: it culls and draws what the host's matrices show.
    void CullAndDrawByStandIn();
    // Whether the view and the projection the frames are drawn with are the ones the host set
    // itself (its own matrices) rather than the main camera's; the host's camera calls clear them.
    void SetHostView(bool own) { hostView_ = own; }
    void SetHostProjection(bool own) { hostProjection_ = own; }
    bool HasHostView() const { return hostView_; }
    bool HasHostProjection() const { return hostProjection_; }
    // The view a drawing opened now uses: the main camera's as it stands, but for the matrices
    // the host set itself, which stay.
    void UseFrameView() { UseMainCameraView(hostView_, hostProjection_); }
    // The camera what turns to the camera (a billboard) turns to: the open pipe's render camera;
    // between pipes the one the next pipe draws from, the main camera as it stands or the view
    // the host set, however the host placed it since the last pipe. Null without a camera.
    Camera* GetFacingCamera();
    // Opens a pipe in mode 0 (normal) or 2 (for the target light only), ending an open one;
    // modes 1 and 3 to 7 change nothing. A light pipe decides its light's visibility against the
    // render camera as they stand.
    void PushNewPipe(std::int32_t mode, std::int32_t extra, SceneNode* target);
    // Whether PushNewPipe opens a pipe in the mode (0 and 2); any other mode changes nothing.
    static bool OpensPipe(std::int32_t mode);
    // Pushes the node and its children while rendering is enabled and a pipe is open: frustum
    // culled against the render camera with global switch 71 (billboards never), models only
    // with switch 18; counted in the frame statistics. A culled node whose shadow may still
    // fall in view stays in the pipe as a shadow caster only.
    void PushRenderable(Entity* node);
    void PushRenderableImpl(Entity* node);
    // Pushes a level (or actor) culled by its own camera operation.
    void PushNodeWithCamera(Entity* node);
    // Hands the object to the pipe's pass-through list (global switch 31).
    void PassToOpenPipe(RenderCallback* object);
    // Queues the pushed nodes' pieces, then runs the pass-through objects. Asked for again from
    // inside (by a pass-through object), it is refused with a logged error.
    void ProcessCurrentPipe();
    // Draws the opaque groups (switch 17): unlit 8 and 9 when the render-group flags have bit
    // 2, then lit 10, 6, 11, 7.
    void RenderPushedPipes();
    // Draws the transparent groups 12 and 13 far to near (switch 16).
    void RenderTransparentPipeline();
    // Closes the pipe and clears groups 6, 7, 10, 11, 8, 9.
    void CleanPushedObjsAndSubModels();
    // Clears groups 12 and 13 and forgets the current level.
    void ClearTransparentPipeline();
    // The shadow pass around the pipe: ends an open pipeline (the pipe stays open) and clears
    // group 2; a level given becomes the current one while shadows are on.
    void RenderShadows(Level* level);
    void EndShadowPipe();
    // Groups 2 (casters), 3 and 4 (receivers) while shadows are on; fake shadows draw with a
    // depth bias. Casters and receivers draw as first passes and keep their render marks.
    std::uint32_t RenderShadowCasters();
    std::uint32_t RenderShadowReceivers();
    void ClearShadowReceivers();
    bool IsPipeOpen() const { return pipeOpen_ != 0; }
    // True while the frame's queue or open pipe is being processed or drawn: host code run from
    // there (a pass-through object of the pipe) returns into the walk.
    bool IsWalkingFrame() const { return walkingFrame_ > 0; }
    // Bit 2 (value 4): the pipe draws the unlit groups 8 and 9.
    std::uint32_t GetRenderGroupFlags() const { return renderGroupFlags_; }
    void SetRenderGroupFlags(std::uint32_t flags) { renderGroupFlags_ = flags; }
    // The scene's own ambient colour (four floats): what a pipe without a light and the
    // scene's own frame draw with. A light pipe draws with its light's ambient colour instead;
    // the next pipe without a light draws with the scene's own again, so an unchanged scene
    // draws the same in every frame. The transparent pieces a pipe queued keep its colour for
    // the draw of the transparent groups after the pipes, whichever pipe came last.
    void SetAmbientColour(const float* rgba) {
        std::copy_n(rgba, 4, ownAmbient_);
        std::copy_n(rgba, 4, ambient_);
    }

private:
    template <class T>
    using Registry = std::multimap<std::string, T*>;

    // Adds a node the host may push to the open pipe, a level as the frame's level culled for the
    // render camera.
    void AddWithCamera(Entity* node);
    // Lists a node culled for the render camera in the open pipe as a shadow caster only, with
    // its child entities, where its shadow may reach the view (see the definition).
    void AddCastingIntoView(Entity* node);
    // The shadow the shadow pass draws: SHADOW_KIND_FAKE with quality 3 or on a device without
    // shaders, SHADOW_KIND_MAP with any other quality but 0, -1 with shadows off.
    std::int32_t DrawnShadowKind() const;

    // Lists an entity as in the making for the scope of a direct creation, in the life it is
    // made in: once a failed load has released it, the pool may hand the same object to another
    // creation (a host listener's, before this scope ends), and that one is not in the making here.
    class MakingScope {
    public:
        explicit MakingScope(SceneManager& scene) : scene_(scene) {}
        ~MakingScope();
        MakingScope(const MakingScope&) = delete;
        MakingScope& operator=(const MakingScope&) = delete;
        void Hold(Entity* entity);

    private:
        SceneManager& scene_;
        // The object's address as a key of inTheMaking_ only: it may be another life by the end.
        const Entity* entity_ = nullptr;
        std::uint32_t generation_ = 0;
    };
    // Whether a creation is making the entity in its current life (entity lock held).
    bool IsInTheMaking(const Entity* entity) const;
    Entity* LoadModelGeometry(const std::string& path, MakingScope* making);

    template <class T, class Make>
    T* RegisterNew(Registry<T>& registry, locksection& lock, const std::string* name, Make make);
    // An entity of a kind from its Globals factory, registered under name (or its own).
    template <class Kind>
    Kind* CreateRegisteredEntity(Factory<Kind>* (Globals::*getter)(), const std::string* name);
    template <class T>
    static T* FindNewest(Registry<T>& registry, locksection& lock, const std::string& name);
    template <class T>
    static bool EraseEntry(Registry<T>& registry, locksection& lock, const T* object);
    // Unlists the object (release listeners told); false when it was not listed.
    template <class T>
    bool Unlist(std::list<T*>& list, locksection& lock, T* object);
    // The light leaves the queue's batches with its memory: a later light at its address must
    // never meet them.
    void DeleteLight(Light* light);
    // Empties every group and the pipe: what tears the scene down first lets go of the frame.
    void ClearFrame();
    template <class T>
    void UnlistAll(std::list<T*>& list, locksection& lock);
    // Marks the object as leaving (released on the loading thread) when it is listed, or, on =
    // false, forgets the mark.
    template <class T>
    static void MarkLeaving(const std::list<T*>& list, std::vector<const T*>& leaving,
                            locksection& lock, const T* object, bool on);
    template <class T>
    static bool IsLeaving(const std::vector<const T*>& leaving, const T* object);
    void TellListeners(const std::vector<Listener>& listeners, void* object);
    Light* ListLight(Light* light);
    // The ambient colour of the open pipe: its light's, or the scene's own.
    const float* PipeAmbient() const;
    // The light whose ambient colour the open pipe draws with (null: the scene's own).
    const Light* PipeAmbientLight() const;
    // The ambient colour a piece filed with the placement draws its solid passes with.
    const float* PlacedAmbient(const FiledPlacement* placed) const;
    // The colour the transparent groups 12 and 13 give the entries filed from now on, taken
    // from light (null: the scene's own); null rgba: none, they draw with the colour current at
    // their draw.
    void SetTransparentFilingAmbient(const float* rgba, const Light* light = nullptr);
    // Hands the colour of their pipes' solid draw (rgba: the scene's own; null: dropped undrawn)
    // to the transparent entries filed since the last such call.
    void SettleTransparentAmbient(const float* rgba);
    // The kept view (a place in processedViews_, -1 none) the blended pieces filed from now on,
    // and the solid ones the host gives outside a pipe, are drawn by.
    void SetTransparentFilingView(std::int32_t view);
    // The kept view a level's blended tile filed with the view given is drawn by.
    std::int32_t LevelView(const Level& level, std::int32_t filed) const;
    // The level's place in levelViews_; its size when the level made no camera step this frame.
    std::size_t LevelViewIndex(const Level& level) const;
    // Calls fn with each of the transparent groups 12 and 13.
    template <typename Fn>
    void ForEachTransparentGroup(Fn&& fn);
    // The current view, projection, their product, the eye and the render camera.
    ViewState CurrentView() const;
    // Keeps the view, projection and render camera the open pipe is processed with; answers its
    // place among the views kept this frame, which the pieces the pipe files keep.
    std::int32_t KeepProcessedView();
    // Makes a kept view (the last one by default) the current one for a draw of what the pipes
    // queued, putting the host's aside (false: none kept, or already drawn by one);
    // BackToHostView puts the host's back, unless the host set a matrix of its own during the
    // draw.
    bool DrawByProcessedView(std::size_t index = SIZE_MAX);
    // While a kept view is drawn by, makes another kept view the one drawn by (pieces of pipes
    // processed with different views, drawn together); nothing otherwise.
    void SwitchProcessedView(std::size_t index);
    // Puts the kept view (an index of processedViews_) in force: matrices, eye and camera.
    void UseProcessedView(std::size_t index);
    void BackToHostView();
    // The kept view's render camera when it still stands as it stood, else a camera of the
    // scene's own placed as it stood (null when the pipe had none).
    Camera* ProcessedCamera(std::size_t index);
    // Whether a blended piece filed with the kept view given (-1: outside a pipe) is drawn now:
    // while the blended groups are drawn by one kept view, the pieces of that view (and by the
    // last, those of none); otherwise every piece.
    bool DrawnByTransparentView(std::int32_t view) const;
    // Forgets the camera (null: every camera) wherever a kept or put-aside view holds it.
    void ForgetProcessedCamera(const Camera* camera);

    IRenderSystem* renderSystem_ = nullptr;  // not owned
    RenderSystemMaker renderSystemMaker_ = nullptr;
    std::optional<bool> dx7Override_;
    Registry<SceneNode> nodes_;
    locksection nodeLock_;
    Registry<Entity> entities_;
    locksection entityLock_;
    // Nonzero while the queue's groups or the open pipe are being walked (processed or drawn):
    // host code told meanwhile (a buffer made for the draw) cannot have the frame cleared under
    // the walk.
    int walkingFrame_ = 0;
    // True while ProcessCurrentPipe runs the pipe: a pass-through object that asks for it again
    // would run itself without end.
    bool processingPipe_ = false;
    // The views the pipes were processed with, in order (a pipe processed with the view of the
    // one before shares its entry), each with its render camera's matrices and place then: what
    // a pipe queued, solid, shadowed and blended, is drawn by its view, whatever the host sets
    // before the draw. Kept until the blended groups are cleared.
    struct ProcessedView {
        ViewState view;
        ViewState cameraState;
        // Whether the pipe had a render camera (the camera itself may since have gone).
        bool withCamera = false;
    };
    std::vector<ProcessedView> processedViews_;
    // The levels pushed with the camera into the open pipe, and the kept view of the pipe that
    // made each level's last camera step this frame (its blended tiles draw by it).
    std::vector<const Level*> pipeLevels_;
    std::vector<std::pair<const Level*, std::int32_t>> levelViews_;
    // The kept view the current draw set (a place in processedViews_).
    std::size_t drawnView_ = 0;
    // While the blended groups are drawn by one kept view: its place (the pieces filed with it,
    // and, by the last, those filed outside a pipe are drawn).
    std::optional<std::size_t> transparentView_;
    // Stands for a processed render camera the host moved or released before the draw.
    std::unique_ptr<Camera> processedCamera_;
    // The host's view put aside while a draw uses the processed one, with the depth of each
    // stack then.
    std::optional<ViewState> hostViewAside_;
    std::int32_t viewDepthAside_ = 0;
    std::int32_t projectionDepthAside_ = 0;
    // The render camera a draw by the processed view set.
    Camera* drawCamera_ = nullptr;
    // Entities direct creations are loading, from their making to their answer: each with the
    // life (RecycledObject::GetGeneration) it was made in, so an entry outlived by its entity's
    // release matches no later life of the object. Under the entity lock.
    std::unordered_multimap<const Entity*, std::uint32_t> inTheMaking_;
    // Entities released while a creation was making them: RetireEntity'd when the last scope
    // making them ends. Under the entity lock.
    std::vector<Entity*> releasedInTheMaking_;
    // Released while the frame held objects: given back by LetGoOfRetired. Under the entity lock:
    // a queued release comes from the worker.
    std::vector<Entity*> retiredEntities_;
    std::vector<std::function<void()>> deferredReleases_;
    std::atomic<bool> hasRetired_{false};
    std::list<Camera*> cameras_;  // owned
    mutable locksection cameraLock_;
    std::list<Light*> lights_;  // owned
    mutable locksection lightLock_;
    // The frame's two walks of the lights, each over its own copy of the list.
    std::vector<Light*> cullWalk_;
    std::vector<Light*> visibilityWalk_;
    // Listed cameras and lights released on the loading thread, whose release waits for the
    // host's next pump: found no more meanwhile. Each under its list's lock.
    std::vector<const Camera*> leavingCameras_;
    std::vector<const Light*> leavingLights_;
    SceneNode* root_ = nullptr;
    Level* level_ = nullptr;
    // The solid group draws: the stamp of the last one, and the levels the one under way drew
    // (their capacity kept between frames).
    std::uint32_t levelDrawStamp_ = 0;
    std::vector<Level*> levelsShown_;
    float lastPresentMs_ = 0.0f;
    std::uint32_t frameId_ = 1;
    std::uint32_t hiddenFrames_ = 0;
    int hidingFrames_ = 0;
    Camera* mainCamera_ = nullptr;
    Camera* renderCamera_ = nullptr;
    // The render camera of a pipe drawn with a view or projection the host set itself: culling,
    // the lights' visibility and the depth order follow the view the frame is drawn with. Not
    // among the cameras the host can reach.
    std::unique_ptr<Camera> viewCamera_;
    bool hostView_ = false;
    bool hostProjection_ = false;
    MatrixStack viewStack_{16};
    MatrixStack projectionStack_{16};
    // Per matrix below the top of each stack: whether it was the host's own when it was pushed.
    std::vector<bool> hostViewsBelow_;
    std::vector<bool> hostProjectionsBelow_;
    float viewProjection_[16] = {};
    std::uint32_t framesPerSecond_ = 0;
    std::uint8_t renderingEnabled_ = 1;
    float updateTimeStep_ = 0.0f;
    float scenePoint_[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::uint32_t spatialStamp_ = 0;
    float ownAmbient_[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    float ambient_[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    std::int32_t shadowQuality_ = SHADOW_FAKE;
    // The lists GetInsList handed out last: the host's thread's, then the loading thread's.
    std::unique_ptr<IInsList_Impl> instanceLists_[2];
    std::unique_ptr<RenderQueue> renderQueue_;
    RenderCorePipeline pipeline_{RenderCorePipeline::MODE_NORMAL};
    std::vector<Listener> createListeners_;
    std::vector<Listener> releaseListeners_;
    locksection listenerLock_;  // over the two slot lists
    // The frame-rate window: frames counted and the tick count it began at (0 before the first
    // call).
    std::uint32_t frameCount_ = 0;
    std::uint32_t frameWindowStart_ = 0;
    bool frameWindowStarted_ = false;
    std::uint8_t previousKeys_[256] = {};
    WaitFunction deviceWait_;
    float cameraPosition_[3] = {};
    float time_ = 0.0f;
    std::uint32_t lodMismatch_ = 0;
    std::atomic<std::int32_t> lastError_{0};
    // Start-up (SceneManagerInit.cpp).
    std::int32_t runMode_ = 0;
    std::uint8_t physicsAvailable_ = 0;
    bool ownsRenderSystem_ = false;
    // Render pipes.
    std::uint8_t pipeOpen_ = 0;
    // Counts what the pipe calls filed (a pipe opened, a node pushed or passed, a pipe processed);
    // the count at the host's last frame begin; whether that frame is open; and whether the last
    // frame that ended left what it filed undrawn.
    std::uint64_t pipeFilings_ = 0;
    std::uint64_t filingsAtFrameBegin_ = 0;
    bool hostFrameOpen_ = false;
    bool frameLeftUndrawn_ = false;
    std::uint32_t renderGroupFlags_ = 0xFFFFFFFFu;  // every group drawn
    // The shadow passes' scratch: each queued piece and the render mark it had.
    std::vector<std::pair<Renderable*, std::uint32_t>> passMarks_;
    bool inShadowPass_ = false;
    // The scene's own frame (SceneManagerRender.cpp).
    Timer frameTimer_;
    float lastFrameRateUpdateMs_ = 0.0f;
    // Fake shadows draw their groups with this depth bias.
    void SetShadowBias(bool on);
    // A shadow pass over the group: runs draw with the group's pieces marked as drawn nothing
    // yet this frame and no occlusion query, then gives each piece back its mark.
    void DrawShadowGroup(RenderableGroup& group, const std::function<void()>& draw);
    // Draws two solid groups in order, flagging each as the level's or the entities', and adds
    // the pieces drawn to the counter (a FrameStatWord).
    void DrawSolidGroupPair(RenderQueue& queue, std::uint32_t first, std::uint32_t second,
                            std::uint32_t counter);
};

}  // namespace Zel
