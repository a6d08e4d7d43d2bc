/*
 * Loads a material library as a staged task. OnTaskBegin opens the library into a parse context.
 * OnTask parses each shader and material element into a record, OnSubTask loads each record's
 * textures, and OnTaskEnd finalizes the records through the material manager. OnMainThread
 * advances the state one step per call until the result marks the task done. DropRecords deletes
 * any parsed material that is not yet the manager's whenever the task begins again, resets or is
 * destroyed.
 */
#include "Host/LoadMaterialTask.h"

#include <optional>

#include "Core/ErrorReport.h"
#include "Core/Globals.h"
#include "Entity/Material/Material.h"
#include "Entity/Material/MaterialManager.h"
#include "Host/TaskPatterns.h"

namespace Zel {

// finish starts true, so a task built with a collection list both holds that list open and
// finishes its materials into it.
LoadMaterialTask::LoadMaterialTask(const std::string& library, std::vector<Material*>* collected) {
    CopyTaskName(parameter_.name, library.c_str());
    path_ = library;
    parameter_.collected = collected;
    parameter_.finish = true;
}

LoadMaterialTask::~LoadMaterialTask() {
    DropRecords();
}

void LoadMaterialTask::DropRecords() {
    // A parsed material is the manager's only once finished; one parsed and never finished is
    // still this task's, unless the parse handed back the manager's own material of that name.
    MaterialManager* materials = Globals::Find(&Globals::GetMaterialManager);
    for (Record& record : records_) {
        Material* material = record.material;
        // A material the manager returns by its name is left alone; with no manager, every
        // recorded material is deleted.
        if (material &&
            (!materials || materials->FindMaterial(material->GetName(), false) != material))
            delete material;
    }
    records_.clear();
    nextTextures_ = 0;
    context_ = MaterialLibLoadContext();
}

void LoadMaterialTask::Reset() {
    DropRecords();
    parameter_ = MaterialLoadTaskParameter();
    path_.clear();
    itask::Reset();
}

void LoadMaterialTask::SetParameter(const void* parameter) {
    if (!parameter)
        return;
    // The name field holds the copied text, so path_ is rebuilt from it rather than kept from the
    // constructor.
    parameter_ = *static_cast<const MaterialLoadTaskParameter*>(parameter);
    path_ = TaskFieldText(parameter_.name);
}

std::int32_t LoadMaterialTask::OnTaskBegin() {
    SetResult(0);
    // Clears records left from an earlier run, so a task that begins again starts empty.
    DropRecords();
    context_.document = std::make_unique<TiXmlDocument>();
    MaterialManager* materials = Globals::Find(&Globals::GetMaterialManager);
    bool success = false;
    // The manager is handed the list to hold only when there is a collection list and finish is
    // set; otherwise it gets null.
    const bool hold = parameter_.collected && parameter_.finish;
    if (!materials || !materials->OpenMaterialLib(path_, success, context_, hold,
                                                   hold ? parameter_.collected : nullptr)) {
        SetResult(kOpenFailed);
        return -1;
    }
    return 1;
}

std::int32_t LoadMaterialTask::OnTask() {
    MaterialManager* materials = Globals::Find(&Globals::GetMaterialManager);
    for (const std::vector<XmlNode*>* elements : {&context_.shaders, &context_.materials}) {
        for (const XmlNode* element : *elements) {
            Record record;
            record.material = materials
                                  ? materials->ParseLibMaterial(element, context_, record.requests)
                                  : nullptr;
            // An element that gives no material is left out and the others load, as the
            // direct road loads a library.
            if (!record.material)
                continue;
            // A parse that gave back the manager's own material gets a shared reference for as
            // long as the record lives, and DropRecords skips deleting it.
            if (materials->FindMaterial(record.material->GetName(), false) == record.material)
                record.existing = SharedPtr<Material>(record.material);
            records_.push_back(std::move(record));
        }
    }
    // One subtask per kept record: with three materials parsed, the count starts at 3 and
    // OnSubTask counts it down to 0.
    SetSubTaskCount(static_cast<std::int32_t>(records_.size()));
    return 1;
}

std::int32_t LoadMaterialTask::OnSubTask() {
    MaterialManager* materials = Globals::Find(&Globals::GetMaterialManager);
    for (; nextTextures_ < records_.size(); ++nextTextures_) {
        if (materials)
            materials->LoadLibMaterialTextures(records_[nextTextures_].requests);
        SetSubTaskCount(GetSubTaskCount() - 1);
    }
    return 1;
}

std::int32_t LoadMaterialTask::OnTaskEnd() {
    MaterialManager* materials = Globals::Find(&Globals::GetMaterialManager);
    const bool collect = parameter_.collected != nullptr;
    std::vector<Material*> temporary;
    // The library's materials become the last-library list once all are finalised, whatever
    // the host or a listener loaded since this task opened it.
    std::optional<MaterialManager::LibraryListing> listing;
    if (materials)
        materials->BeginSplitListing(context_, listing);
    for (Record& record : records_) {
        if (materials)
            materials->FinalizeLibMaterial(record.material, record.requests,
                                           collect ? parameter_.collected : &temporary,
                                           collect && parameter_.finish);
        // Cleared after finalizing, so a later DropRecords from Reset or the destructor finds
        // nothing to delete.
        record.material = nullptr;
        record.existing = SharedPtr<Material>();
    }
    return 1;
}

std::int32_t LoadMaterialTask::OnMainThread(std::int32_t state) {
    // A state at or past kDone with a result under 10 reports an error and returns the state
    // unchanged.
    if (state >= kDone && GetResult() < 10) {
        ReportError("model loader任务异常！");
        return state;
    }
    // A result above 10 marks the task done; a result of exactly 10 falls through and keeps
    // stepping.
    if (GetResult() > 10)
        return MarkTaskDone(*this);
    // From kSubmitted the next state is kBegin; any other state moves on to the next number.
    const std::int32_t next = state == kSubmitted ? kBegin : state + 1;
    SetState(next);
    return next;
}

}  // namespace Zel
