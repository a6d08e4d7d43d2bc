#include "Host/ActorWrapper.h"

#include <algorithm>

#include "Core/GlobalConfigManager.h"
#include "Core/Globals.h"
#include "Core/HostFloat.h"
#include "Core/LogDispatch.h"
#include "Core/PoolRef.h"
#include "Core/QueueMode.h"
#include "Core/ScopedLock.h"
#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Entity/Character/ActorTemplates.h"
#include "Entity/Scene/SceneManager.h"
#include "Host/ActionTasks.h"
#include "Host/ActorTasks.h"
#include "Host/HostMainLock.h"
#include "Host/IRenderImpl.h"

namespace Zel {

namespace {

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
const float kOrigin[3] = {0.0f, 0.0f, 0.0f};

// The record's fields as the actor takes them; false for a missing record or a negative size.
// A refused record leaves no custom image held, as the actor's own refusals do.
bool ApplyCustomTextureRecord(Actor& actor, const ZelI::CustomTextureRecord* record, bool now) {
    if (!record || record->width < 0 || record->height < 0 || record->bodyPart < 0) {
        actor.DropCustomTexture();
        return false;
    }
    const auto part = static_cast<std::uint32_t>(record->bodyPart);
    const auto width = static_cast<std::uint32_t>(record->width);
    const auto height = static_cast<std::uint32_t>(record->height);
    const auto* pixels = static_cast<const std::uint8_t*>(record->pixels);
    return now ? actor.ApplyCustomTexture(part, record->u, record->v, width, height, pixels,
                                          record->byteSize)
               : actor.SetCustomTexture(part, record->u, record->v, width, height, pixels,
                                        record->byteSize);
}

bool RespondsToMoves() {
    GlobalConfigManager* config = Globals::Find(&Globals::GetConfigManager);
    return config && config->RespondActorMove();
}

}  // namespace

std::optional<std::int32_t> LodLevelFromHost(float level) {
    const std::optional<std::int32_t> tenths = TruncateToInt32(level * 10.0f);
    if (!tenths)
        LogWarning("IActor::SetLod: level %g is no level of detail; ignored", double(level));
    return tenths;
}

void IActorImplRC::SetLocalMatrix(const float* matrix) {
    if (matrix)
        ISkeletonModelImplRC::SetLocalMatrix(RespondsToMoves() ? matrix : kIdentity);
}

void IActorImplRC::SetPosition(const float* position) {
    if (!position)
        return;
    const float ground[3] = {position[0], position[1], 0.0f};
    ISkeletonModelImplRC::SetPosition(RespondsToMoves() ? ground : kOrigin);
}

void IActorImplRC::SetPositionAlt(const float* position) {
    if (position)
        ISkeletonModelImplRC::SetPosition(RespondsToMoves() ? position : kOrigin);
}

void IActorImplRC::GetExtraAnimation(std::uint32_t slot, ZelI::IAction** action, float* time) {
    ISkeletonModelImplRC::GetExtraAnimation(slot, action, nullptr);
    if (time)
        *time = 0.0f;
}

bool IActorImplRC::SetBodyPart(std::int32_t slot, const char* fileName) {
    if (!Node() || !fileName || slot < 0)
        return false;
    // Queued: the worker loads the part; no lock, the task takes it for its steps.
    if (SyncLoadingThreadFor("IActor::SetBodyPart", fileName))
        return SetBodyPartQueued(*Node(), static_cast<std::uint32_t>(slot), fileName);
    HostCallLock<"IActor::SetBodyPart"> lock;
    return Node()->SetBodyPart(static_cast<std::uint32_t>(slot), fileName, true);
}

std::int32_t IActorImplRC::SetBodyPartEx(std::int32_t slot, const char* fileName,
                                         std::int32_t mode) {
    if (!Node())
        return 0;
    if (!fileName || slot < 0)
        return -1;
    return QueueBodyPart(*Node(), static_cast<std::uint32_t>(slot), fileName, mode);
}

void IActorImplRC::RemoveBodyPart(std::int32_t slot) {
    if (!Node() || slot < 0)
        return;
    HostCallLock<"IActor::RemoveBodyPart"> lock;
    Node()->RemoveBodyPart(static_cast<std::uint32_t>(slot));
}

void IActorImplRC::RebuildCloth() {
    if (!Node())
        return;
    HostCallLock<"IActor::RebuildCloth"> lock;
    Node()->RebuildCloth();
}

void IActorImplRC::SetPlacement(const float* matrix) {
    if (!Node() || !matrix)
        return;
    float placed[16];
    std::copy(matrix, matrix + 16, placed);
    placed[11] = Node()->GetSex() ? -0.025f : 0.0f;
    ISkeletonModelImplRC::SetLocalMatrix(placed);
}

void IActorImplRC::RebuildMaterials() {
    if (!Node())
        return;
    if (threadio* worker = SyncLoadingThread("IActor::RebuildMaterials")) {
        RunOwnTask(*worker, worker->CreateTask(ActorProcessTask::kType, Node(), 2));
        return;
    }
    HostCallLock<"IActor::RebuildMaterials"> lock;
    Node()->RebuildMaterials();
}

std::uint32_t IActorImplRC::RebuildMaterialsAsyn(std::int32_t priority) {
    threadio* worker = threadmng::GetInstance()->GetThread(0);
    if (!Node() || !worker)
        return 0;
    return worker->CreateTask(ActorProcessTask::kType, Node(),
                              static_cast<std::uint32_t>(priority));
}

std::int32_t IActorImplRC::CloneFrom(ZelI::IActor* other) {
    Actor* source = UnwrapInterface<Actor>(other);
    if (!Node() || !source)
        return 0;
    HostCallLock<"IActor::CloneFrom"> lock;
    Node()->CloneFrom(*source, 2);
    return 1;
}

std::uint32_t IActorImplRC::SetLodAsyn(float level, std::int32_t priority) {
    threadio* worker = threadmng::GetInstance()->GetThread(0);
    if (!Node() || !worker)
        return 0;
    const std::optional<std::int32_t> tenths = LodLevelFromHost(level);
    if (!tenths)
        return 0;
    ActorLodRecord record;
    record.actor = Node();
    record.level = *tenths;
    record.word = Node()->TakeHostWord();
    return worker->CreateTask(actor_setlod::kType, &record, static_cast<std::uint32_t>(priority));
}

void IActorImplRC::SetLod(float level) {
    if (!Node())
        return;
    if (const std::optional<std::int32_t> tenths = LodLevelFromHost(level))
        Node()->SetLodLevelNow(*tenths);
}

float IActorImplRC::GetLod() {
    return Node() ? static_cast<float>(Node()->GetLodLevel() / 10.0) : 0.0f;
}

void IActorImplRC::SetPinchValue(std::int32_t parameter, float value) {
    if (!Node())
        return;
    // The first value builds the pinch state from the actor's skeleton and parts, which a loading
    // step may be changing.
    HostCallLock<"IActor::SetPinchValue"> lock;
    Node()->SetPinchValue(parameter, value);
}

bool IActorImplRC::ApplyCustomTexture(const ZelI::CustomTextureRecord* record) {
    if (!Node())
        return false;
    HostCallLock<"IActor::ApplyCustomTexture"> lock;
    return ApplyCustomTextureRecord(*Node(), record, true);
}

bool IActorImplRC::StoreCustomTexture(const ZelI::CustomTextureRecord* record) {
    return Node() && ApplyCustomTextureRecord(*Node(), record, false);
}

bool IActorImplRC::SetMakeupValue(std::int32_t layer, std::int32_t style, std::int32_t colour) {
    if (!Node())
        return false;
    // Composing loads the layer images and rebuilds the body texture through the managers a
    // loading step loads into.
    HostCallLock<"IActor::SetMakeupValue"> lock;
    return Node()->SetMakeupValue(layer, style, colour);
}

std::int32_t IActorImplRC::RenderSnapshot(std::intptr_t width, std::intptr_t height,
                                          std::intptr_t camera, std::intptr_t clearColour,
                                          std::intptr_t bracket, std::intptr_t models,
                                          std::intptr_t modelCount, std::intptr_t fileName) {
    // On the loading thread (the host's effect manager loading there) the snapshot's frame and
    // device calls would run beside the host's own frames: a pump finds the step under way and
    // comes back at once.
    if (Node() && threadmng::GetInstance()->CallerIsWorker()) {
        LogError("actor snapshot refused: called from the loading thread; the frame and the "
                 "device are the host thread's");
        return 0;
    }
    ActorTemplates* templates = Globals::Find(&Globals::GetActorTemplates);
    IRenderImpl* render = Globals::Find(&Globals::GetRenderInterface);
    if (!Node() || !templates || !render)
        return Node() ? 1 : 0;
    // The snapshot draws a frame of its own, through the scene's one pipe and render queue,
    // into a target of its own, and ends the device's scene: inside the host's frame it would
    // lose what the host pushed, or end the scene the host is drawing into.
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    if (render->IsInsideFrame() || (scene && (scene->IsPipeOpen() || scene->FrameHoldsObjects()))) {
        LogError("actor snapshot refused: the host's frame is begun or holds pushed objects "
                 "(take it before FrameBegin, or after FrameEnd with the pipes emptied)");
        return 0;
    }
    ActorTemplates::SnapshotRequest request;
    request.width = static_cast<int>(width);
    request.height = static_cast<int>(height);
    request.camera = reinterpret_cast<ZelI::ICamera*>(camera);
    request.clearColour = reinterpret_cast<const float*>(clearColour);
    request.bracket = reinterpret_cast<ZelI::ISpecialEffectManager*>(bracket);
    request.models = reinterpret_cast<ZelI::IMoveObject* const*>(models);
    request.modelCount = static_cast<int>(modelCount);
    request.hostPreset = render->GetRenderStatePreset();
    const PoolRef<Actor> pictured(Node());
    if (!templates->Prepare(*render, *Node()))
        return 0;
    // The snapshot's shaders stand in the render system until End: a loading step making a
    // material's program meanwhile would make it with them.
    HostCallLock<"IActor::RenderSnapshot"> lock;
    Actor* actor = pictured.Get();
    if (!actor)
        return 0;
    if (!templates->Begin(*actor)) {
        templates->End(nullptr, nullptr);
        return 0;
    }
    const bool drawn = templates->Render(*render, request, *this);
    // End runs either way: it puts the system's shaders and the actor's materials back.
    const bool saved =
        templates->End(pictured.Get(), drawn ? reinterpret_cast<const char*>(fileName) : nullptr);
    return drawn && saved ? 1 : 0;
}

}  // namespace Zel
