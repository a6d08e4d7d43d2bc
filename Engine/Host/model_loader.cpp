#include "Host/model_loader.h"

#include "Core/ErrorReport.h"
#include "Core/Globals.h"
#include "Entity/Material/Material.h"
#include "Entity/Scene/Entity.h"
#include "Entity/Scene/SceneManager.h"
#include "Host/LoadMaterialTask.h"
#include "Host/TaskPatterns.h"
#include "Interface/IModel.h"

namespace Zel {
namespace {

constexpr std::int32_t kModelFailed = kModelLoadFailed;

bool IsCharacterKind(std::int32_t kind) {
    return kind == 6 || kind == 7 || kind == 8;
}

}  // namespace

model_loader::model_loader() = default;

model_loader::~model_loader() {
    DeleteChildren();
    ReleaseCollected();
}

void model_loader::DeleteChildren() {
    materialTasks_.clear();
    subtaskIndex_ = 0;
}

void model_loader::ReleaseCollected() {
    // As the direct road does once the model is built: the model's sub-entities hold their own.
    for (Material* material : collected_)
        if (material)
            material->DecRef();
    collected_.clear();
}

void model_loader::Reset() {
    DeleteChildren();
    ReleaseCollected();
    parameter_ = ModelLoadTaskParameter{};
    model_.Reset();
    emptyEntity_ = false;
    kind_ = -1;
    itask::Reset();
}

void model_loader::SetParameter(const void* parameter) {
    if (parameter)
        parameter_ = *static_cast<const ModelLoadTaskParameter*>(parameter);
}

std::int32_t model_loader::OnTaskBegin() {
    if (parameter_.name[0] == '\0') {
        SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
        model_ = PoolRef<Entity>(scene ? scene->CreateEntity() : nullptr);
        if (!model_) {
            SetResult(kModelFailed);
            return -1;
        }
        emptyEntity_ = true;
        return 1;
    }
    kind_ = SceneManager::GetModelFileKind(parameter_.name);
    if (kind_ < 0) {
        ReportError("不被支持的资源文件格式！file=%s", parameter_.name);
        SetResult(kModelFailed);
        return -1;
    }
    return 1;
}

std::int32_t model_loader::OnTask() {
    // Cancelled since the begin step: no model is made, and the steps left find nothing to do.
    if (IsCancelled())
        return 1;
    if (emptyEntity_) {
        ReportError("model_loader OnTask ,empty entity不可能到这里！");
        return 1;
    }
    if (IsCharacterKind(kind_)) {
        ReportError("model_loader OnTask ,不能用于异步创建人物");
        SetResult(kModelFailed);
        return -1;
    }
    // The same maker as the direct road, so a model comes out alike on both roads; it releases
    // what does not load.
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    Entity* model = nullptr;
    if (scene) {
        const LoadSwitchScope loadSwitch(parameter_.loadSwitch);
        model = scene->LoadModelGeometry(parameter_.name);
    }
    model_ = PoolRef<Entity>(model);
    if (!model) {
        SetResult(kModelFailed);
        return -1;
    }
    DeleteChildren();
    for (const std::string& library : model->GetMaterialEntries())
        materialTasks_.push_back(std::make_unique<LoadMaterialTask>(library, &collected_));
    SetSubTaskCount(static_cast<std::int32_t>(materialTasks_.size()));
    return 1;
}

std::int32_t model_loader::OnSubTask() {
    // Cancelled: no library more is loaded; the cancel step gives back what the load holds.
    if (IsCancelled()) {
        SetSubTaskCount(0);
        return 1;
    }
    if (subtaskIndex_ >= materialTasks_.size())
        return 1;
    LoadMaterialTask& child = *materialTasks_[subtaskIndex_];
    // A library that does not load (logged by the material manager) leaves the model's pieces to
    // the materials found elsewhere, as the direct road does: the model is made on both roads.
    // The library's load tells the host's listeners, which may let every entity go meanwhile:
    // the model is kept through it, as the direct road keeps it through the same load.
    const auto runChild = [&child] {
        return child.Run(child.GetState()) >= 0 && child.GetResult() <= 10;
    };
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    Entity* model = model_.Get();
    const bool failed =
        !(model && scene ? scene->StepWhileMaking(*model, runChild) : runChild());
    if (!failed && child.GetState() != kEnd)
        return 0;
    SetSubTaskCount(GetSubTaskCount() - 1);
    if (subtaskIndex_ + 1 >= materialTasks_.size())
        return 1;
    ++subtaskIndex_;
    return 0;
}

std::int32_t model_loader::OnTaskEnd() {
    // Cancelled: the model is not built; the cancel step releases it.
    if (IsCancelled())
        return 1;
    SetResult(0);
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    Entity* model = model_.Get();
    if (model_.IsSet() && !model)
        ReportError("model_loader: the model was released before its load ended, file=%s",
                    parameter_.name);
    if (model && !(scene && scene->BuildLoadedModel(*model)))
        model = nullptr;
    if (!model) {
        model_.Reset();
        SetResult(kModelFailed);
    }
    ReleaseCollected();
    DeleteChildren();
    if (GetResult() != 0)
        WriteDebuggerLine("thread:FAILED create model\n");
    return model ? 1 : -1;
}

void model_loader::OnTaskCancel() {
    // A completed load has handed the model to the host: it is the host's to release.
    if (IsCompleted()) {
        model_.Reset();
        return;
    }
    // The model was made for this task alone and is never handed out now: it leaves the scene
    // (its geometry with it), as a failed load's does.
    ReleaseModel();
    DeleteChildren();
}

void model_loader::ReleaseModel() {
    SceneManager* scene = Globals::Find(&Globals::GetSceneManager);
    Entity* model = model_.Get();
    if (model && scene)
        scene->ReleaseRegisteredEntity(model);
    model_.Reset();
    ReleaseCollected();
}

void model_loader::OnComplete() {
    if (IsCancelled()) {
        ReportError("已经被CANCEL的任务不应该被 fill_content");
        return;
    }
    if (GetResult() < 10) {
        // The wrapper is bound only now, on the host's thread: the host may have released every
        // entity since the last step, and a model gone then is handed to no one.
        Entity* model = model_.Get();
        auto* wrapper = model ? static_cast<ZelI::IModel*>(model->GetInterface()) : nullptr;
        if (!wrapper) {
            model_.Reset();
            SetResult(kModelFailed);
        } else if (parameter_.result) {
            *parameter_.result = wrapper;
        }
    }
    KeepLoadFailure(*this);
}

std::int32_t model_loader::OnMainThread(std::int32_t state) {
    if (state < kBegin || (state >= kDone && GetResult() < 10)) {
        ReportError("model loader任务异常！");
        return state;
    }
    if (GetResult() > 10 || emptyEntity_)
        return MarkTaskDone(*this);
    if (GetSubTaskCount() > 0 && state != kMain) {
        if (state != kSubTask) {
            ReportError("model loader递进错误!，材质库调用计数不对");
            return state;
        }
        if (subtaskIndex_ >= materialTasks_.size()) {
            ReportError("model loder计算材质子任务数量错误 m_subtask_idx=%d, mat_tasks.size()=%d",
                        static_cast<int>(subtaskIndex_), static_cast<int>(materialTasks_.size()));
            OnTaskCancel();
            return MarkTaskDone(*this);
        }
        materialTasks_[subtaskIndex_]->Advance();
        return state;
    }
    if (state + 1 > kDone) {
        ReportError("model loder 大步骤计算错误");
        return state;
    }
    SetState(state + 1);
    return state + 1;
}

}  // namespace Zel
