// The scene manager's draws of the render queue's groups and the host's render pipes: a pipe
// collects pushed nodes in the embedded pipeline, queues their pieces, draws the opaque groups,
// then the transparent ones, and clears them. Host thread.
#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "Core/ClassIds.h"
#include "Core/DeviceCaps.h"
#include "Core/FrameStats.h"
#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"
#include "Core/LogDispatch.h"
#include "Device/IRenderSystem.h"
#include "Device/RenderDevice.h"
#include "Device/RenderOperation.h"
#include "Entity/Material/Pass.h"
#include "Entity/Scene/Camera.h"
#include "Entity/Scene/Entity.h"
#include "Entity/Scene/Level.h"
#include "Entity/Scene/Light.h"
#include "Entity/Scene/RenderQueue.h"
#include "Entity/Scene/Renderable.h"
#include "Entity/Scene/RenderableGroup.h"
#include "Entity/Scene/SceneManager.h"
#include "Entity/Scene/Shadow.h"
#include "Math/AABB.h"

namespace Zel {
namespace {

// Global switches the pipes read.
constexpr std::uint32_t kDrawTransparent = 16;
constexpr std::uint32_t kDrawOpaque = 17;
constexpr std::uint32_t kDrawModels = 18;
constexpr std::uint32_t kUpdateParticles = 31;
constexpr std::uint32_t kCullPushedNodes = 71;
constexpr std::uint32_t kTransparentAsOpaque = 78;

// The pipeline slots a solid group draws, in order; the second half needs shader model 2.
constexpr std::int32_t kDrawnSlots[] = {0, 1, 4, 5, 8, 9, 12, 13, 16, 17};

// Slots 8, 9, 16 and 17 draw with vertex and pixel shaders 2.0.
bool SlotNeedsShaderModel2(std::int32_t slot) {
    return slot == 8 || slot == 9 || slot == 16 || slot == 17;
}

void AddToStat(FrameStatWord word, std::uint32_t value) {
    if (FrameStats* stats = Globals::Find(&Globals::GetFrameStats))
        (*stats)[word] += value;
}

// A pass whose draws count as blended into the frame for the piece's later passes.
bool PassAdvancesRenderMark(const Pass& pass) {
    return (pass.passFlags & PF_FINAL_PASS) && !(pass.passFlags & PF_DEPTH_ONLY);
}

void SetGroupFlag(RenderableGroup& group, std::uint32_t flag, bool on) {
    group.SetFlags(on ? (group.GetFlags() | flag) : (group.GetFlags() & ~flag));
}

}  // namespace

// ---- Group draws

std::uint32_t SceneManager::DrawRenderablePass(Renderable& piece, Pass& pass, Light* light,
                                               const FiledPlacement* placed,
                                               const DeviceLight* lit) {
    if (piece.IsOwnerReleased())
        return 1;
    // A skinned piece is posed, a morph model's piece keyed, a cloth shaped and every piece
    // coloured as the frame filed it, whatever its bones, its model's time, its model's updates
    // and the host's colours did since.
    struct FiledLookScope {
        Renderable& piece;
        ~FiledLookScope() { piece.SetFiledLook({}); }
    } looked{piece};
    piece.SetFiledLook(renderQueue_->GetFiledLook(placed));
    if (placed && std::exchange(placed->freshMarks, false))
        piece.SetRenderMark(0);
    const std::uint32_t groups = piece.FillRenderOperation(&pass, 0);
    if (groups == 0 || !renderSystem_)
        return 1;
    const std::uint32_t mark = piece.GetRenderMark();
    if (PassAdvancesRenderMark(pass))
        piece.SetRenderMark(mark + 1);
    const float* world = placed && placed->valid ? placed->world.data() : piece.GetWorldMatrix();
    const float* view = viewStack_.Top();
    const float* projection = projectionStack_.Top();
    for (std::uint32_t group = 0; group < groups; ++group) {
        if (group > 0 && piece.FillRenderOperation(&pass, group) == 0)
            break;
        RenderOperation& record = *piece.GetRenderOperationRecord();
        record.accumulation = mark;
        record.pass = &pass;
        record.renderState = &pass.renderState;
        record.light = light;
        record.lightState = light ? lit : nullptr;
        if (!world || !view || !projection || !record.vertexData || !record.indexData)
            return 1;
        std::memcpy(record.worldMatrix, world, sizeof record.worldMatrix);
        std::memcpy(record.viewMatrix, view, sizeof record.viewMatrix);
        std::memcpy(record.projectionMatrix, projection, sizeof record.projectionMatrix);
        if (piece.IsOwnerMarked() && !inShadowPass_) {
            std::uint32_t pixels = 0;
            renderSystem_->ProcessRenderOperationWithQuery(record, &pixels);
            piece.SetCounter(pixels);
        } else {
            renderSystem_->ProcessRenderOperation(record);
        }
    }
    return 1;
}

std::uint32_t SceneManager::DrawSolidGroup(RenderableGroup& group) {
    auto* solid = dynamic_cast<RenderableGroupSolid*>(&group);
    if (!solid || !renderSystem_)
        return 0;
    const bool shaderModel2 = HasShaderModel2(Globals::Find(&Globals::GetDeviceCaps));
    std::uint32_t visited = 0;
    // Each level draws each light's pass over the tiles that light reaches, and the camera's
    // passes over the tiles the camera sees; once the group is drawn the meshes of every level
    // it drew hold the camera's runs again, as the pipe that pushed the level left them.
    const bool levelGroup = (group.GetFlags() & RENDER_GROUP_FLAG_LEVEL) != 0;
    const std::uint32_t stamp = ++levelDrawStamp_;
    // Pipes drawn together: each piece draws with the ambient colour of the pipe that filed it.
    const float* applied = ambient_;
    const auto applyAmbient = [this, &applied](const float* ambient) {
        if (std::equal(ambient, ambient + 4, applied))
            return;
        renderSystem_->SetAmbientColor(ambient[0], ambient[1], ambient[2], ambient[3]);
        applied = ambient;
    };
    for (std::int32_t slot : kDrawnSlots) {
        if (SlotNeedsShaderModel2(slot) && !shaderModel2)
            continue;
        PerLightPipelineMap* map = solid->FindLightPipelineMap(slot);
        if (!map || map->GetPipelines().empty())
            continue;
        renderSystem_->SetPipelineSlot(static_cast<std::uint32_t>(slot));
        const bool cameraSlot = (PipelineSlotFlags(static_cast<std::uint32_t>(slot)) & 0x20) != 0;
        for (const auto& [light, pipeline] : map->GetPipelines()) {
            if (pipeline->IsEmpty())
                continue;
            // Each piece is lit as the light was when the piece was filed: the pipes processed
            // before a change of the light keep it as it was, those after it take the change.
            const std::vector<RenderableList*>& lists = pipeline->GetLists();
            const DeviceLight* lit =
                lists.empty() ? nullptr : pipeline->GetFiledLight(*lists.front(), 0);
            renderSystem_->SetLight(light, lit);
            const Light* viewer = cameraSlot ? nullptr : light;
            for (RenderableList* list : lists) {
                if (!list->pass)
                    continue;
                list->pass->LoadTextures();
                for (std::size_t i = 0; i < list->renderables.size(); ++i) {
                    Renderable* piece = list->renderables[i];
                    if (const DeviceLight* filed = pipeline->GetFiledLight(*list, i);
                        filed != lit) {
                        lit = filed;
                        renderSystem_->SetLight(light, lit);
                    }
                    if (Level* level = levelGroup ? piece->GetOwningLevel() : nullptr) {
                        if (level->MarkShownIn(stamp))
                            levelsShown_.push_back(level);
                        level->ShowRunsFor(*piece, viewer);
                    }
                    const FiledPlacement* placed =
                        i < list->placements.size()
                            ? renderQueue_->GetPlacement(list->placements[i])
                            : nullptr;
                    // Pipes processed with other views and drawn together: each piece is drawn
                    // by the view its pipe was processed with.
                    if (placed && placed->view >= 0)
                        SwitchProcessedView(static_cast<std::size_t>(placed->view));
                    applyAmbient(PlacedAmbient(placed));
                    DrawRenderablePass(*piece, *list->pass, light, placed, lit);
                    ++visited;
                }
            }
        }
    }
    applyAmbient(ambient_);
    for (Level* level : levelsShown_) level->ShowCameraRunsAgain();
    levelsShown_.clear();
    return visited;
}

void SceneManager::DrawTransparentGroup(RenderableGroup& group) {
    auto* transparent = dynamic_cast<RenderableGroupTransparent*>(&group);
    if (!transparent || !renderSystem_ || !IsGlobalSwitchOn(kDrawTransparent))
        return;
    if (!IsGlobalSwitchOn(kTransparentAsOpaque))
        transparent->Render();
    // Each entry draws with the colour of the pipe that queued it, as its solid pieces did.
    const float* applied = ambient_;
    renderSystem_->SetAmbientColor(applied[0], applied[1], applied[2], applied[3]);
    // Each level draws each pass over the runs of the viewer it is drawn for.
    const bool levelGroup = (group.GetFlags() & RENDER_GROUP_FLAG_LEVEL) != 0;
    std::uint32_t drawn = 0;
    for (const RenderableGroupTransparent::Entry& entry : transparent->GetEntries()) {
        Level* owner = levelGroup ? entry.renderable->GetOwningLevel() : nullptr;
        if (!DrawnByTransparentView(owner ? LevelView(*owner, entry.view) : entry.view))
            continue;
        ++drawn;
        const auto slot = static_cast<std::uint32_t>(entry.slot);
        renderSystem_->SetPipelineSlot(slot);
        const DeviceLight* lit = transparent->GetFiledLight(entry);
        renderSystem_->SetLight(entry.light, lit);
        const float* ambient = entry.pipeAmbient ? entry.ambient.data() : ambient_;
        if (!std::equal(ambient, ambient + 4, applied)) {
            renderSystem_->SetAmbientColor(ambient[0], ambient[1], ambient[2], ambient[3]);
            applied = ambient;
        }
        if (Level* level = owner)
            level->ShowRunsFor(*entry.renderable,
                               (PipelineSlotFlags(slot) & 0x20) ? nullptr : entry.light);
        entry.pass->LoadTextures();
        DrawRenderablePass(*entry.renderable, *entry.pass, entry.light,
                           renderQueue_->GetPlacement(entry.placement), lit);
    }
    AddToStat(FRAME_TRANSPARENT_ENTRIES, drawn);
}

void SceneManager::DrawLevelLitGroups(RenderQueue& queue) {
    DrawSolidGroupPair(queue, RENDER_GROUP_LEVEL_LIT, RENDER_GROUP_LEVEL_PER_LIGHT,
                       FRAME_STATIC_WORLD_PIECES);
}

void SceneManager::DrawEntityLitGroups(RenderQueue& queue) {
    DrawSolidGroupPair(queue, RENDER_GROUP_ENTITY_LIT, RENDER_GROUP_ENTITY_PER_LIGHT,
                       FRAME_ENTITY_LIT_PIECES);
}

void SceneManager::DrawUnlitGroups(RenderQueue& queue) {
    if (renderSystem_)
        renderSystem_->SetAmbientColor(ambient_[0], ambient_[1], ambient_[2], ambient_[3]);
    for (std::uint32_t id : {RENDER_GROUP_LEVEL_UNLIT, RENDER_GROUP_ENTITY_UNLIT})
        SetGroupFlag(*queue.GetGroup(id), RENDER_GROUP_FLAG_UNLIT, true);
    DrawSolidGroupPair(queue, RENDER_GROUP_LEVEL_UNLIT, RENDER_GROUP_ENTITY_UNLIT,
                       FRAME_STATIC_WORLD_PIECES);
}

void SceneManager::DrawSolidGroupPair(RenderQueue& queue, std::uint32_t first, std::uint32_t second,
                                      std::uint32_t counter) {
    std::uint32_t drawn = 0;
    for (std::uint32_t id : {first, second}) {
        RenderableGroup& group = *queue.GetGroup(id);
        // The level's groups have even ids, the entities' odd ones.
        SetGroupFlag(group, RENDER_GROUP_FLAG_LEVEL, id % 2 == 0);
        drawn += DrawSolidGroup(group);
    }
    AddToStat(static_cast<FrameStatWord>(counter), drawn);
}

void SceneManager::DrawLevelTransparentGroup(RenderQueue& queue) {
    RenderableGroup& group = *queue.GetGroup(RENDER_GROUP_LEVEL_TRANSPARENT);
    SetGroupFlag(group, RENDER_GROUP_FLAG_LEVEL, true);
    DrawTransparentGroup(group);
}

void SceneManager::DrawEntityTransparentGroup(RenderQueue& queue) {
    RenderableGroup& group = *queue.GetGroup(RENDER_GROUP_ENTITY_TRANSPARENT);
    SetGroupFlag(group, RENDER_GROUP_FLAG_LEVEL, false);
    DrawTransparentGroup(group);
}

// ---- Render pipes

void SceneManager::UseMainCameraView(bool keepView, bool keepProjection) {
    Camera* camera = GetMainCamera();
    if (!camera)
        return;
    camera->UpdateView();
    if (!keepView) {
        viewStack_.Set(camera->GetViewMatrix()->m);
        std::copy_n(camera->GetWorldPosition(), 3, cameraPosition_);
    }
    if (!keepProjection)
        projectionStack_.Set(camera->GetProjectionMatrix()->m);
    UpdateViewProjection();
    if (!keepView && !keepProjection) {
        SetRenderCamera(camera);
    } else {
        CullAndDrawByStandIn();
        if (keepView)
            std::copy_n(viewCamera_->GetWorldPosition(), 3, cameraPosition_);
    }
    // A light's pipe open for pushes sees its light from the view it now culls and draws with,
    // which the host may have set after the pipe opened.
    if (pipeOpen_ && pipeline_.GetMode() == RenderCorePipeline::MODE_LIGHT)
        if (auto* light = dynamic_cast<Light*>(pipeline_.GetTarget()))
            DecideLightVisibility(*light, *renderCamera_);
}

void SceneManager::KeepRenderCameraOnDrawnView() {
    Camera* camera = renderCamera_;
    if (!camera || camera == viewCamera_.get())
        return;
    const float* view = camera->GetViewMatrix()->m;
    const float* projection = camera->GetProjectionMatrix()->m;
    if (std::equal(view, view + 16, GetViewMatrix()) &&
        std::equal(projection, projection + 16, GetProjectionMatrix()))
        return;
    CullAndDrawByStandIn();
}

void SceneManager::CullAndDrawByStandIn() {
    if (!viewCamera_)
        viewCamera_ = std::make_unique<Camera>();
    viewCamera_->SetViewMatrices(GetViewMatrix(), GetProjectionMatrix());
    SetRenderCamera(viewCamera_.get());
}

Camera* SceneManager::GetFacingCamera() {
    Camera* main = GetMainCamera();
    if (pipeOpen_ || !main)
        return renderCamera_;
    if (!hostView_)
        return main;
    if (!viewCamera_)
        viewCamera_ = std::make_unique<Camera>();
    viewCamera_->SetViewMatrices(GetViewMatrix(), GetProjectionMatrix());
    return viewCamera_.get();
}

bool SceneManager::OpensPipe(std::int32_t mode) {
    return mode == RenderCorePipeline::MODE_NORMAL || mode == RenderCorePipeline::MODE_LIGHT;
}

void SceneManager::PushNewPipe(std::int32_t mode, std::int32_t /*extra*/, SceneNode* target) {
    if (!OpensPipe(mode))
        return;
    if (pipeOpen_)
        pipeline_.Clear();
    pipeline_.SetMode(mode);
    pipeOpen_ = 1;
    ++pipeFilings_;
    pipeline_.SetTarget(target);
    pipeLevels_.clear();
    // The camera step of the last level pushed with the camera may be frames old, or not come
    // this frame before this pipe: the light is seen or not where it and the camera are now.
    if (mode == RenderCorePipeline::MODE_LIGHT && renderCamera_)
        if (auto* light = dynamic_cast<Light*>(target))
            DecideLightVisibility(*light, *renderCamera_);
}

void SceneManager::PushRenderable(Entity* node) {
    if (renderingEnabled_)
        PushRenderableImpl(node);
}

void SceneManager::PushRenderableImpl(Entity* node) {
    if (!renderingEnabled_ || !pipeOpen_ || !node)
        return;
    ++pipeFilings_;
    const bool actor = node->GetClassId() == ClassId::Actor;
    // Nothing else in the host's frame brings a moved or newly built node's box up to date: do it
    // here, only for a node whose box is marked out of date, so it is culled where it is now.
    if (node->GetState() & NODE_BOUNDS_DIRTY)
        node->UpdatePlacement();
    KeepRenderCameraOnDrawnView();
    const bool culled = IsGlobalSwitchOn(kCullPushedNodes) && renderCamera_ &&
                        node->GetClassId() != ClassId::BillBoard &&
                        renderCamera_->IntersectAABB(node->GetBoundingBox()) == 1;
    if (culled)
        AddToStat(actor ? FRAME_CULLED_ACTORS : FRAME_CULLED_MODELS, 1);
    // A level goes in as the level pushed with the camera does: it is the frame's level, culled
    // for the camera now and gathering its runs for the pipe, whichever push brings it. A level
    // casts no shadow.
    if (dynamic_cast<Level*>(node)) {
        if (!culled && !(node->GetAnimationFlags() & ENTITY_NEVER_PUSHED) &&
            !node->IsHiddenByHost())
            AddWithCamera(node);
        return;
    }
    if (!actor && !IsGlobalSwitchOn(kDrawModels))
        return;
    if (culled) {
        AddCastingIntoView(node);
        return;
    }
    if (!actor)
        AddToStat(FRAME_PUSHED_MODELS, 1);
    node->AddToPipe(&pipeline_);
}

void SceneManager::AddCastingIntoView(Entity* node) {
    const std::int32_t kind = DrawnShadowKind();
    if (kind < 0 || !renderCamera_)
        return;
    // The map is fitted round every caster the pipe holds: one out of view moves and scales the
    // shadows in view as much as one in view, wherever its own shadow falls, so each one casts.
    if (kind == SHADOW_KIND_MAP) {
        node->AddCastersToPipe(&pipeline_, [](Entity&) { return true; });
        return;
    }
    // A blob lies on the ground under its caster, which may stand above the view, behind the
    // eye or off to a side: it casts when its blob reaches the view.
    const Camera& camera = *renderCamera_;
    node->AddCastersToPipe(&pipeline_, [&camera](Entity& entity) {
        AABB blob;
        entity.GetFakeShadowBox(blob);
        return camera.IntersectAABB(blob) != 1;
    });
}

void SceneManager::PushNodeWithCamera(Entity* node) {
    // A node the host hid, or hung under one it hid, is drawn by no pipe, whichever push it
    // comes through.
    if (!renderingEnabled_ || !pipeOpen_ || !node ||
        (node->GetAnimationFlags() & ENTITY_NEVER_PUSHED) || node->IsHiddenByHost())
        return;
    AddWithCamera(node);
}

void SceneManager::AddWithCamera(Entity* node) {
    ++pipeFilings_;
    node->SetStateBits(NODE_VISIBLE);
    KeepRenderCameraOnDrawnView();
    // The level pushed with the camera is the frame's level (processing the pipe makes it the
    // current one): the scene's camera step culls it and decides which lights the camera sees.
    if (renderCamera_)
        if (auto* level = dynamic_cast<Level*>(node)) {
            SetLevel(level);
            SetCamera(renderCamera_);
            pipeLevels_.push_back(level);
        }
    pipeline_.Add(node);
}

void SceneManager::PassToOpenPipe(RenderCallback* object) {
    if (renderingEnabled_ && pipeOpen_ && object && IsGlobalSwitchOn(kUpdateParticles)) {
        ++pipeFilings_;
        pipeline_.AddCallback(object);
    }
}

namespace {

// Counts a walk of the frame's queue or pipe for its scope.
class FrameWalk {
public:
    explicit FrameWalk(int& walking) : walking_(walking) { ++walking_; }
    ~FrameWalk() { --walking_; }
    FrameWalk(const FrameWalk&) = delete;
    FrameWalk& operator=(const FrameWalk&) = delete;

private:
    int& walking_;
};

}  // namespace

void SceneManager::ProcessCurrentPipe() {
    if (processingPipe_) {
        LogError("ProcessCurrentPipe: the pipe is being processed; the call from inside it does "
                 "nothing");
        return;
    }
    FrameWalk walk(walkingFrame_);
    if (!pipeOpen_)
        return;
    ++pipeFilings_;
    processingPipe_ = true;
    const std::int32_t view = KeepProcessedView();
    // The levels pushed with the camera take their runs from this pipe's camera step.
    for (const Level* level : pipeLevels_) {
        const std::size_t at = LevelViewIndex(*level);
        if (at < levelViews_.size())
            levelViews_[at].second = view;
        else
            levelViews_.emplace_back(level, view);
    }
    pipeLevels_.clear();
    // The transparent groups are drawn after every pipe: their pieces keep this pipe's colour
    // and view; so do those given after it (a particle run), which its solid ones draw with.
    SetTransparentFilingAmbient(PipeAmbient(), PipeAmbientLight());
    SetTransparentFilingView(view);
    // The shadow pass that follows the pipe casts in the colour the pipe was processed with.
    Shadow::FileColours();
    // Nothing moves while the pipe files its pieces: each piece's placement is read once.
    renderQueue_->BeginFiling(view, pipeline_.GetMode() == RenderCorePipeline::MODE_NORMAL,
                              PipeAmbientLight());
    pipeline_.Render(renderQueue_.get());
    renderQueue_->EndFiling();
    SetTransparentFilingAmbient(nullptr);
    processingPipe_ = false;
}

const Light* SceneManager::PipeAmbientLight() const {
    return dynamic_cast<const Light*>(pipeline_.GetTarget());
}

const float* SceneManager::PipeAmbient() const {
    const Light* light = PipeAmbientLight();
    return light ? light->GetAmbient() : ownAmbient_;
}

const float* SceneManager::PlacedAmbient(const FiledPlacement* placed) const {
    if (!placed || !placed->pipeAmbient)
        return ambient_;
    return placed->ambientLight ? placed->ambientLight->GetAmbient() : ownAmbient_;
}

template <typename Fn>
void SceneManager::ForEachTransparentGroup(Fn&& fn) {
    for (std::uint32_t id : {RENDER_GROUP_LEVEL_TRANSPARENT, RENDER_GROUP_ENTITY_TRANSPARENT})
        if (auto* group = dynamic_cast<RenderableGroupTransparent*>(renderQueue_->GetGroup(id)))
            fn(*group);
}

void SceneManager::SetTransparentFilingAmbient(const float* rgba, const Light* light) {
    ForEachTransparentGroup([rgba, light](RenderableGroupTransparent& group) {
        group.SetFilingAmbient(rgba, light);
    });
}

void SceneManager::SetTransparentFilingView(std::int32_t view) {
    ForEachTransparentGroup([view](RenderableGroupTransparent& group) {
        group.SetFilingView(view);
    });
    // A solid piece given outside a pipe (a particle run) draws by the same view as a blended one.
    renderQueue_->SetOutsideView(view);
}

std::size_t SceneManager::LevelViewIndex(const Level& level) const {
    std::size_t at = 0;
    while (at < levelViews_.size() && levelViews_[at].first != &level)
        ++at;
    return at;
}

std::int32_t SceneManager::LevelView(const Level& level, std::int32_t filed) const {
    // A level's blended tiles draw over the runs its last camera step showed: by the view of
    // the pipe that made that step.
    const std::size_t at = LevelViewIndex(level);
    return at < levelViews_.size() ? levelViews_[at].second : filed;
}

void SceneManager::SettleTransparentAmbient(const float* rgba) {
    ForEachTransparentGroup([rgba](RenderableGroupTransparent& group) {
        group.SettleFilingAmbient(rgba);
    });
}

void SceneManager::RenderPushedPipes() {
    if (!IsGlobalSwitchOn(kDrawOpaque))
        return;
    FrameWalk walk(walkingFrame_);
    const bool processedView = DrawByProcessedView();
    // The pipe's light gives the ambient colour; a pipe without one takes the scene's own, so
    // that what an earlier frame's light pipe left never reaches this frame's plain pipe.
    std::copy_n(PipeAmbient(), 4, ambient_);
    // The blended pieces these pipes filed draw later with the colour their solid pieces take now,
    // each its own pipe's.
    SettleTransparentAmbient(ownAmbient_);
    if (renderGroupFlags_ & 4u)
        DrawUnlitGroups(*renderQueue_);
    DrawLevelLitGroups(*renderQueue_);
    DrawEntityLitGroups(*renderQueue_);
    if (processedView)
        BackToHostView();
}

void SceneManager::RenderTransparentPipeline() {
    if (!IsGlobalSwitchOn(kDrawTransparent))
        return;
    FrameWalk walk(walkingFrame_);
    // The pieces of each pipe sorted and drawn by the view it was processed with, pipe by pipe;
    // those given outside a pipe by the last pipe's.
    const std::size_t views = std::max<std::size_t>(processedViews_.size(), 1);
    for (std::size_t view = 0; view < views; ++view) {
        const bool processedView = DrawByProcessedView(view);
        transparentView_ = view;
        DrawLevelTransparentGroup(*renderQueue_);
        DrawEntityTransparentGroup(*renderQueue_);
        transparentView_.reset();
        if (processedView)
            BackToHostView();
    }
}

void SceneManager::CleanPushedObjsAndSubModels() {
    if (pipeOpen_) {
        pipeline_.Clear();
        pipeOpen_ = 0;
    }
    for (std::uint32_t id :
         {RENDER_GROUP_LEVEL_PER_LIGHT, RENDER_GROUP_ENTITY_PER_LIGHT, RENDER_GROUP_LEVEL_LIT,
          RENDER_GROUP_ENTITY_LIT, RENDER_GROUP_LEVEL_UNLIT, RENDER_GROUP_ENTITY_UNLIT})
        renderQueue_->ClearGroup(id);
    // Blended pieces of pipes dropped undrawn keep the colour they were filed with.
    SettleTransparentAmbient(nullptr);
    LetGoOfRetired();
}

void SceneManager::ClearTransparentPipeline() {
    renderQueue_->ClearGroup(RENDER_GROUP_LEVEL_TRANSPARENT);
    renderQueue_->ClearGroup(RENDER_GROUP_ENTITY_TRANSPARENT);
    level_ = nullptr;
    // Nothing the pipes queued is left to draw by the view they were processed with.
    processedViews_.clear();
    levelViews_.clear();
    SetTransparentFilingView(-1);
    LetGoOfRetired();
}

namespace {

void CopyMatrix(const float* from, float* to) { std::copy_n(from, 16, to); }

bool SameMatrix(const float* a, const float* b) { return std::equal(a, a + 16, b); }

// The camera's matrices and place as they stand now.
ViewState CameraPlacement(Camera& camera) {
    ViewState placed;
    placed.camera = &camera;
    CopyMatrix(camera.GetViewMatrix()->m, placed.view);
    CopyMatrix(camera.GetProjectionMatrix()->m, placed.projection);
    std::copy_n(camera.GetWorldPosition(), 3, placed.eye);
    std::copy_n(camera.GetWorldOrientation(), 4, placed.turn);
    return placed;
}

// Same camera, view, projection, eye and turn (the product follows from the two matrices).
bool SameView(const ViewState& a, const ViewState& b) {
    return a.camera == b.camera && SameMatrix(a.view, b.view) &&
           SameMatrix(a.projection, b.projection) && std::equal(a.eye, a.eye + 3, b.eye) &&
           std::equal(a.turn, a.turn + 4, b.turn);
}

}  // namespace

ViewState SceneManager::CurrentView() const {
    ViewState current;
    CopyMatrix(viewStack_.Top(), current.view);
    CopyMatrix(projectionStack_.Top(), current.projection);
    CopyMatrix(viewProjection_, current.viewProjection);
    std::copy_n(cameraPosition_, 3, current.eye);
    current.camera = renderCamera_;
    return current;
}

std::int32_t SceneManager::KeepProcessedView() {
    // No piece is left from an earlier pipe: no view kept before is drawn again.
    if (!renderQueue_->HoldsAny() && !hostViewAside_) {
        processedViews_.clear();
        levelViews_.clear();
    }
    ProcessedView kept{CurrentView(), {}, renderCamera_ != nullptr};
    if (renderCamera_)
        kept.cameraState = CameraPlacement(*renderCamera_);
    const ProcessedView* last = processedViews_.empty() ? nullptr : &processedViews_.back();
    if (!last || last->withCamera != kept.withCamera || !SameView(last->view, kept.view) ||
        !SameView(last->cameraState, kept.cameraState))
        processedViews_.push_back(kept);
    return static_cast<std::int32_t>(processedViews_.size() - 1);
}

Camera* SceneManager::ProcessedCamera(std::size_t index) {
    if (index >= processedViews_.size() || !processedViews_[index].withCamera)
        return nullptr;
    const ViewState& placed = processedViews_[index].cameraState;
    if (placed.camera && SameView(CameraPlacement(*placed.camera), placed))
        return placed.camera;
    if (!processedCamera_)
        processedCamera_ = std::make_unique<Camera>();
    processedCamera_->SetViewMatrices(placed.view, placed.projection);
    return processedCamera_.get();
}

bool SceneManager::DrawnByTransparentView(std::int32_t view) const {
    if (!transparentView_)
        return true;
    const std::size_t last = processedViews_.empty() ? 0 : processedViews_.size() - 1;
    const std::size_t at =
        view < 0 || static_cast<std::size_t>(view) > last ? last : static_cast<std::size_t>(view);
    return at == *transparentView_;
}

void SceneManager::ForgetProcessedCamera(const Camera* camera) {
    const auto forget = [camera](Camera*& held) {
        if (!camera || held == camera)
            held = nullptr;
    };
    for (ProcessedView& kept : processedViews_) {
        forget(kept.view.camera);
        forget(kept.cameraState.camera);
    }
    forget(drawCamera_);
    if (hostViewAside_)
        forget(hostViewAside_->camera);
}

bool SceneManager::DrawByProcessedView(std::size_t index) {
    if (processedViews_.empty() || hostViewAside_)
        return false;
    index = std::min(index, processedViews_.size() - 1);
    hostViewAside_ = CurrentView();
    viewDepthAside_ = viewStack_.GetTop();
    projectionDepthAside_ = projectionStack_.GetTop();
    UseProcessedView(index);
    return true;
}

void SceneManager::SwitchProcessedView(std::size_t index) {
    if (hostViewAside_ && index != drawnView_ && index < processedViews_.size())
        UseProcessedView(index);
}

void SceneManager::UseProcessedView(std::size_t index) {
    drawnView_ = index;
    const ViewState& kept = processedViews_[index].view;
    viewStack_.Set(kept.view);
    projectionStack_.Set(kept.projection);
    CopyMatrix(kept.viewProjection, viewProjection_);
    std::copy_n(kept.eye, 3, cameraPosition_);
    renderCamera_ = drawCamera_ = ProcessedCamera(index);
}

void SceneManager::BackToHostView() {
    if (!hostViewAside_)
        return;
    const ViewState& aside = *hostViewAside_;
    // A matrix the host set, pushed or popped during the draw is its last word and stays.
    const ViewState* drawn =
        drawnView_ < processedViews_.size() ? &processedViews_[drawnView_].view : nullptr;
    const bool viewKept = viewStack_.GetTop() == viewDepthAside_ &&
                          (!drawn || SameMatrix(viewStack_.Top(), drawn->view));
    const bool projectionKept = projectionStack_.GetTop() == projectionDepthAside_ &&
                                (!drawn || SameMatrix(projectionStack_.Top(), drawn->projection));
    if (viewKept)
        viewStack_.Set(aside.view);
    if (projectionKept)
        projectionStack_.Set(aside.projection);
    if (viewKept && projectionKept) {
        CopyMatrix(aside.viewProjection, viewProjection_);
        std::copy_n(aside.eye, 3, cameraPosition_);
    } else {
        UpdateViewProjection();
    }
    if (renderCamera_ == drawCamera_)
        renderCamera_ = aside.camera;
    drawCamera_ = nullptr;
    hostViewAside_.reset();
}

std::int32_t SceneManager::DrawnShadowKind() const {
    if (shadowQuality_ == SHADOW_OFF)
        return -1;
    RenderDevice* device = renderSystem_ ? renderSystem_->GetRenderDevice() : nullptr;
    if (shadowQuality_ == SHADOW_FAKE || !device || device->GetFixedFunctionMode() != MODE_SHADER)
        return SHADOW_KIND_FAKE;
    return SHADOW_KIND_MAP;
}

void SceneManager::RenderShadows(Level* level) {
    if (const std::int32_t kind = DrawnShadowKind(); kind >= 0) {
        if (level)
            SetLevel(level);
        // A device without shaders draws blobs from now on.
        if (kind == SHADOW_KIND_FAKE)
            shadowQuality_ = SHADOW_FAKE;
        if (Shadow* shadow = Shadow::GetShadowInstance(kind)) {
            // The shadows of the pipe's pieces fall in the view the pipe was processed with.
            const bool processedView = DrawByProcessedView();
            shadow->CollectCasters(&pipeline_, renderQueue_.get());
            shadow->Render(level);
            if (processedView)
                BackToHostView();
        }
    }
    EndShadowPipe();
}

void SceneManager::EndShadowPipe() {
    if (pipeOpen_)
        pipeline_.Clear();
    renderQueue_->ClearGroup(RENDER_GROUP_SHADOW_CASTERS);
    LetGoOfRetired();
}

void SceneManager::SetShadowBias(bool on) {
    RenderDevice* device = renderSystem_ ? renderSystem_->GetRenderDevice() : nullptr;
    if (!device || shadowQuality_ != SHADOW_FAKE)
        return;
    device->SetDepthBias(on ? -0.001f : 0.0f);
    device->SetSlopeScaleDepthBias(on ? 1.0f : 0.0f);
}

void SceneManager::DrawShadowGroup(RenderableGroup& group, const std::function<void()>& draw) {
    // The marks count what the frame drew of each piece: a shadow pass draws its pieces as
    // first passes, and the draws after it still find the marks the frame left.
    passMarks_.clear();
    const auto keep = [this](Renderable* piece) {
        passMarks_.emplace_back(piece, piece->GetRenderMark());
        piece->SetRenderMark(0);
    };
    if (auto* solid = dynamic_cast<RenderableGroupSolid*>(&group))
        solid->ForEachList([&keep](std::int32_t, Light*, const RenderableList& list) {
            for (Renderable* piece : list.renderables) keep(piece);
        });
    else if (auto* transparent = dynamic_cast<RenderableGroupTransparent*>(&group))
        for (const RenderableGroupTransparent::Entry& entry : transparent->GetEntries())
            keep(entry.renderable);
    // A marked owner's pixel count is what the frame shows of it, not its shadow.
    inShadowPass_ = true;
    draw();
    inShadowPass_ = false;
    // Backwards, so a piece queued twice gets back the mark it had before the first.
    for (auto it = passMarks_.rbegin(); it != passMarks_.rend(); ++it)
        it->first->SetRenderMark(it->second);
    passMarks_.clear();
}

std::uint32_t SceneManager::RenderShadowCasters() {
    if (shadowQuality_ == SHADOW_OFF)
        return 0;
    SetShadowBias(true);
    RenderableGroup& casters = *renderQueue_->GetGroup(RENDER_GROUP_SHADOW_CASTERS);
    SetGroupFlag(casters, RENDER_GROUP_FLAG_LEVEL, false);
    // The map is a target of its own: each caster draws there as a first pass.
    DrawShadowGroup(casters, [this, &casters] { DrawSolidGroup(casters); });
    SetShadowBias(false);
    return 0;
}

std::uint32_t SceneManager::RenderShadowReceivers() {
    if (shadowQuality_ == SHADOW_OFF)
        return 0;
    SetShadowBias(true);
    // The receiver material darkens what the frame drew as a first pass of its own.
    RenderableGroup& entities = *renderQueue_->GetGroup(RENDER_GROUP_ENTITY_RECEIVERS);
    SetGroupFlag(entities, RENDER_GROUP_FLAG_LEVEL, false);
    DrawShadowGroup(entities, [this, &entities] { DrawTransparentGroup(entities); });
    RenderableGroup& level = *renderQueue_->GetGroup(RENDER_GROUP_LEVEL_RECEIVERS);
    SetGroupFlag(level, RENDER_GROUP_FLAG_LEVEL, true);
    DrawShadowGroup(level, [this, &level] { DrawTransparentGroup(level); });
    SetShadowBias(false);
    return 0;
}

void SceneManager::ClearShadowReceivers() {
    renderQueue_->ClearGroup(RENDER_GROUP_ENTITY_RECEIVERS);
    renderQueue_->ClearGroup(RENDER_GROUP_LEVEL_RECEIVERS);
    LetGoOfRetired();
}

}  // namespace Zel
