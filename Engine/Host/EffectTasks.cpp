#include "Host/EffectTasks.h"

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "Core/ErrorReport.h"
#include "Core/Globals.h"
#include "Core/LogDispatch.h"
#include "Core/PathUtils.h"
#include "Core/PoolRef.h"
#include "Core/threadmng.h"
#include "Entity/Material/Material.h"
#include "Entity/Material/MaterialManager.h"
#include "Entity/Scene/BillBoard.h"
#include "Entity/Scene/SceneManager.h"
#include "Host/LoadMaterialTask.h"
#include "Host/model_loader.h"
#include "Host/release_obj_task.h"
#include "Interface/IBillboard.h"
#include "Interface/IShader.h"

namespace Zel {
namespace {

constexpr int kEffectEntries = ZelI::EffectLoadRequest::kEntries;

// The model file an effect's entry names, as the model loader's record holds it: empty (an empty
// entity) for a name containing "nil", else the name under the shader directory. False, logged,
// when the joined name does not fit the record.
bool EffectModelName(const char* entry, ModelLoadTaskParameter& parameter) {
    if (std::strstr(entry, "nil"))
        return true;
    const std::string* directory = Globals::Find(&Globals::GetShaderPath);
    const std::string path = directory ? JoinPath(*directory, entry) : std::string(entry);
    if (!TaskNameFits("EffectLoadingTask", path.c_str()))
        return false;
    CopyTaskName(parameter.name, path.c_str());
    return true;
}

}  // namespace

void ReleaseEffectBatchOnHost(const ZelI::EffectTaskBatch& batch) {
    // Each listed interface is held by the life it has now, as a release task holds it: one
    // released or handed to another object before the host's pump is left alone.
    struct Releases {
        std::vector<std::unique_ptr<release_obj_task>> objects;
        std::vector<PoolRef<ZelI::IMaterial>> materials;
    };
    auto releases = std::make_shared<Releases>();
    for (int i = 0; i < ZelI::EffectTaskBatch::kEntries; ++i) {
        ZelI::IObject* first = batch.firstRelease[i];
        ZelI::IObject* second = batch.secondRelease[i];
        if (!first && !second)
            break;
        for (ZelI::IObject* object : {first, second}) {
            if (!object)
                continue;
            auto release = std::make_unique<release_obj_task>();
            release->SetParameter(&object);
            releases->objects.push_back(std::move(release));
        }
    }
    for (ZelI::IMaterial* material : batch.materials) {
        if (!material)
            break;
        releases->materials.emplace_back(material);
    }
    threadmng::GetInstance()->DeferToHost([releases] {
        for (const std::unique_ptr<release_obj_task>& release : releases->objects)
            release->OnMainThread(itask::kBegin);
        for (const PoolRef<ZelI::IMaterial>& material : releases->materials)
            if (ZelI::IMaterial* live = material.Get())
                live->Unpin();
    });
}

// ---- Loading ----

EffectLoadingTask::EffectLoadingTask()
    : SubTaskParentTask({"EffectLoadingTask任务异常！", "EffectLoadingTask子任务步骤计算错误",
                         "EffectLoadingTask大步骤计算错误"}) {}

EffectLoadingTask::~EffectLoadingTask() {
    materialChildren_.Clear(false);
    modelChildren_.Clear(false);
    endedModels_.clear();
    DropCollected();
}

void EffectLoadingTask::DropCollected() {
    if (collected_.empty())
        return;
    if (MaterialManager* materials = Globals::Find(&Globals::GetMaterialManager))
        materials->UnLoadMaterials(collected_);
    collected_.clear();
}

void EffectLoadingTask::Reset() {
    materialChildren_.Clear(false);
    modelChildren_.Clear(false);
    endedModels_.clear();
    DropCollected();
    request_.reset();
    parameter_ = EffectLoadTaskParameter();
    effect_ = nullptr;
    materialsServed_ = false;
    materialsDue_ = false;
    billboardsDue_ = false;
    SubTaskParentTask::Reset();
}

void EffectLoadingTask::SetParameter(const void* parameter) {
    if (parameter)
        parameter_ = *static_cast<const EffectLoadTaskParameter*>(parameter);
}

std::int32_t EffectLoadingTask::OnTaskBegin() {
    request_ = std::make_unique<ZelI::EffectLoadRequest>();
    std::memcpy(request_->effectName, parameter_.name, sizeof request_->effectName);
    request_->effectName[sizeof request_->effectName - 1] = '\0';
    effect_ = nullptr;
    request_->effectOut = &effect_;
    return 1;
}

std::int32_t EffectLoadingTask::OnTask() {
    // Cancelled since the begin step: the host's manager is not asked for an effect that would
    // only be unloaded again. The remaining steps find nothing to serve.
    if (IsCancelled())
        return 1;
    ZelI::ISpecialEffectManager* manager = Manager();
    if (!manager || !request_ || !manager->LoadEffect(request_.get()) || !effect_) {
        SetResult(kRefused);
        return -1;
    }
    for (int i = 0; i < kEffectEntries; ++i) {
        const char* library = request_->materialLibraries[i];
        const ZelI::EffectLoadRequest::ModelEntry& model = request_->models[i];
        if (!library && !model.fileName)
            break;
        if (library && TaskNameFits("EffectLoadingTask", library))
            materialChildren_.Append(std::make_unique<LoadMaterialTask>(library, &collected_));
        if (!model.fileName)
            continue;
        // A model with no address to receive it would be made for nobody and stay in the scene.
        if (!model.out) {
            LogError("effect %s: model entry %d (%s) has no address to receive it; not loaded",
                     request_->effectName, i, model.fileName);
            continue;
        }
        ModelLoadTaskParameter parameter;
        parameter.result = model.out;
        if (!EffectModelName(model.fileName, parameter))
            continue;
        auto child = std::make_unique<model_loader>();
        child->SetParameter(&parameter);
        modelChildren_.Append(std::move(child));
    }
    return 1;
}

void EffectLoadingTask::ServeMaterialEntries() {
    MaterialManager* materials = Globals::Find(&Globals::GetMaterialManager);
    // Every entry is looked at: the manager may leave gaps between the ones it fills.
    for (const ZelI::EffectLoadRequest::MaterialEntry& entry : request_->materials) {
        if (!entry.out || !entry.name)
            continue;
        Material* material = materials ? materials->FindMaterial(entry.name, false) : nullptr;
        ZelI::IMaterial* handed = material ? HandOutMaterial(*material) : nullptr;
        if (!handed) {
            LogError("effect %s: no material named %s", request_->effectName, entry.name);
            continue;
        }
        *entry.out = handed;
        handed->Pin();
    }
}

void EffectLoadingTask::ServeBillboardEntries() {
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    for (ZelI::EffectLoadRequest::BillboardEntry& entry : request_->billboards) {
        if (!entry.inUse)
            break;
        auto* billboard =
            scene && entry.name ? dynamic_cast<BillBoard*>(scene->FindEntity(entry.name)) : nullptr;
        if (billboard) {
            billboard->SetAuxiliaryValue(static_cast<float>(entry.value));
            if (entry.out)
                *entry.out = dynamic_cast<ZelI::IBillboard*>(billboard->GetInterface());
        }
        entry.inUse = 0;
    }
}

std::int32_t EffectLoadingTask::OnSubTask() {
    // Cancelled: no library or model more is loaded. The children go now (what they made was
    // never handed over); the cancel step unloads the effect.
    if (IsCancelled()) {
        SetCurrentChild(nullptr);
        materialChildren_.Clear(true);
        modelChildren_.Clear(true);
        SetSubTaskInProgress(false);
        return 1;
    }
    SetSubTaskInProgress(true);
    if (!request_) {
        SetSubTaskInProgress(false);
        return 1;
    }
    if (!materialChildren_.Empty()) {
        materialChildren_.StepFirst();
        SetCurrentChild(materialChildren_.Current());
        return 0;
    }
    // The entries are the manager's, which the host reads on its own thread: they are served
    // there, after this step, as the models are handed over.
    if (!materialsServed_) {
        materialsServed_ = true;
        materialsDue_ = true;
    }
    if (!modelChildren_.Empty()) {
        // A model child is never queued, so no completion would reach it: the host's side of
        // this cycle hands its model to the entry, as a queued model reaches its slot.
        if (std::unique_ptr<itask> done = modelChildren_.StepFirst())
            endedModels_.push_back(std::move(done));
        SetCurrentChild(modelChildren_.Current());
        return 0;
    }
    SetCurrentChild(nullptr);
    billboardsDue_ = true;
    SetSubTaskInProgress(false);
    return 1;
}

std::int32_t EffectLoadingTask::OnTaskEnd() {
    DropCollected();
    if (!materialChildren_.Empty() || !modelChildren_.Empty())
        ReportError("特效加载TASK:SubTask调度出错");
    materialChildren_.Clear(false);
    modelChildren_.Clear(false);
    return 1;
}

void EffectLoadingTask::OnComplete() {
    if (IsCancelled()) {
        ReportError("已经被CANCEL的任务不应该被 fill_content");
        return;
    }
    if (GetResult() >= 10)
        return;
    if (!effect_) {
        ReportError(" EffectLoadingTask::fill_content中m_pEffectBackUp无效！");
        return;
    }
    if (ZelI::ISpecialEffectManager* manager = Manager())
        manager->CompleteEffect(effect_);
    if (parameter_.result)
        *parameter_.result = effect_;
}

std::int32_t EffectLoadingTask::OnMainThread(std::int32_t state) {
    // A cancelled load hands nothing more over: its cancel step gives these models back.
    if (!IsCancelled()) {
        if (std::exchange(materialsDue_, false))
            ServeMaterialEntries();
        for (std::unique_ptr<itask>& ended : endedModels_) ended->OnComplete();
        endedModels_.clear();
        if (std::exchange(billboardsDue_, false))
            ServeBillboardEntries();
    }
    materialsDue_ = false;
    billboardsDue_ = false;
    return SubTaskParentTask::OnMainThread(state);
}

void EffectLoadingTask::OnTaskCancel() {
    ZelI::ISpecialEffectManager* manager = Manager();
    // A completed load has handed the effect to the host: it is the host's to unload.
    if (effect_ && manager && !IsCompleted()) {
        // The manager unloads here, in this step: this task is recycled once the step ends. What
        // it lists may be in the host's frame: released on the host's thread at the next pump.
        auto batch = std::make_unique<ZelI::EffectTaskBatch>();
        batch->effect = effect_;
        manager->UnloadEffect(batch.get());
        ReleaseEffectBatchOnHost(*batch);
    }
    effect_ = nullptr;
    materialChildren_.Clear(true);
    modelChildren_.Clear(true);
    for (std::unique_ptr<itask>& ended : endedModels_) ended->OnTaskCancel();
    endedModels_.clear();
    DropCollected();
    request_.reset();
}

// ---- Unloading ----

EffectUnLoadTask::EffectUnLoadTask()
    : EffectUnloadTaskBase({"EffectUnLoadTask任务异常！", "EffectUnLoadTask子任务步骤计算错误",
                            "EffectUnLoadTask大步骤计算错误"}) {}

EffectUnLoadDeeplyTask::EffectUnLoadDeeplyTask()
    : EffectUnloadTaskBase({"EffectUnLoadDeeplyTask任务异常！",
                            "EffectUnLoadDeeplyTask子任务步骤计算错误",
                            "EffectUnLoadDeeplyTask大步骤计算错误"}) {}

EffectUnloadTaskBase::~EffectUnloadTaskBase() = default;

void EffectUnloadTaskBase::Reset() {
    releaseChildren_.Clear(false);
    batch_.reset();
    parameter_ = EffectUnloadTaskParameter();
    SubTaskParentTask::Reset();
}

void EffectUnloadTaskBase::SetParameter(const void* parameter) {
    if (parameter)
        parameter_ = *static_cast<const EffectUnloadTaskParameter*>(parameter);
}

std::int32_t EffectUnloadTaskBase::OnTaskBegin() {
    batch_ = std::make_unique<ZelI::EffectTaskBatch>();
    batch_->effect = parameter_.effect;
    releaseChildren_.Clear(false);
    SetCurrentChild(nullptr);
    return 1;
}

std::int32_t EffectUnloadTaskBase::OnTask() {
    auto* manager = static_cast<ZelI::ISpecialEffectManager*>(parameter_.effectManager);
    // Cancelled since the begin step: the effect stays loaded and nothing is released. Once the
    // manager has been asked, the effect is gone on its side and what it listed is released
    // whatever a later cancel says, so that none of it is left behind.
    if (!parameter_.effect || !manager || !batch_ || IsCancelled())
        return 1;
    Unload(*manager, batch_.get());
    for (int i = 0; i < ZelI::EffectTaskBatch::kEntries; ++i) {
        ZelI::IObject* first = batch_->firstRelease[i];
        ZelI::IObject* second = batch_->secondRelease[i];
        if (!first && !second)
            break;
        for (ZelI::IObject* object : {first, second}) {
            if (!object)
                continue;
            auto child = std::make_unique<release_obj_task>();
            child->SetParameter(&object);
            releaseChildren_.Append(std::move(child));
        }
    }
    return 1;
}

std::int32_t EffectUnloadTaskBase::OnSubTask() {
    SetSubTaskInProgress(true);
    if (!releaseChildren_.Empty()) {
        releaseChildren_.StepFirst();
        SetCurrentChild(releaseChildren_.Current());
        return 0;
    }
    SetCurrentChild(nullptr);
    if (batch_) {
        for (ZelI::IMaterial*& material : batch_->materials) {
            if (!material)
                break;
            material->Unpin();
            material = nullptr;
        }
    }
    SetSubTaskInProgress(false);
    return 1;
}

std::int32_t EffectUnloadTaskBase::OnTaskEnd() {
    releaseChildren_.Clear(false);
    return 1;
}

}  // namespace Zel
