/*
 * Implements the helpers that task classes call from their host-side step, the ordered child list
 * and the parent task that steps it. RejectTaskState decides which states the host side may move.
 * MarkTaskDone finishes a task, and KeepLoadFailure records a failing result on the scene.
 * SubTaskParentTask::OnMainThread combines these: it rejects a state, finishes a failed task,
 * advances the current child during the sub-task step, or moves its own state forward by one.
 */
#include "Host/TaskPatterns.h"

#include <cstdarg>
#include <cstdio>

#include "Core/ErrorReport.h"
#include "Core/Globals.h"
#include "Entity/Scene/SceneManager.h"
#include "Platform/Win32/Win32.h"

namespace Zel {

void WriteDebuggerLine(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    OutputDebugStringA(text);
}


bool RejectTaskState(const itask& task, std::int32_t state, const char* text) {
    // Accepted from kBegin up to before kDone; at kDone or beyond, only when the result is 10 or
    // more.
    if (state >= itask::kBegin && (state < itask::kDone || task.GetResult() >= 10))
        return false;
    ReportError("%s", text);
    return true;
}

std::int32_t MarkTaskDone(itask& task) {
    task.SetState(itask::kDone);
    return itask::kDone;
}

void KeepLoadFailure(const itask& task) {
    // Results below kFirstFailureCode are not failures and leave the scene's error alone.
    if (task.GetResult() < itask::kFirstFailureCode)
        return;
    if (SceneManager* scene = Globals::Find(&Globals::GetSceneManager))
        scene->SetLastError(task.GetResult());
}

std::unique_ptr<itask> TaskChildren::StepFirst() {
    if (children_.empty())
        return nullptr;
    itask& child = *children_.front();
    // A done child is not run again but still leaves the list below.
    if (child.GetState() != itask::kDone)
        child.Run(child.GetState());
    if (child.GetState() != itask::kEnd && child.GetState() != itask::kDone)
        return nullptr;
    std::unique_ptr<itask> done = std::move(children_.front());
    children_.pop_front();
    return done;
}

void TaskChildren::Clear(bool cancelling) {
    // Each cancel step runs before the deque deletes the children.
    for (const std::unique_ptr<itask>& child : children_)
        if (cancelling)
            child->OnTaskCancel();
    children_.clear();
}

void SubTaskParentTask::Reset() {
    // Clearing the pointer and the flag lets a reused task start outside the sub-task step.
    currentChild_ = nullptr;
    subTaskInProgress_ = false;
    itask::Reset();
}

std::int32_t SubTaskParentTask::OnMainThread(std::int32_t state) {
    if (RejectTaskState(*this, state, texts_.rejected))
        return state;
    // A result above 10 finishes the task whatever the state. A result of exactly 10 passes here.
    if (GetResult() > 10)
        return MarkTaskDone(*this);
    if (subTaskInProgress_) {
        if (state != kSubTask) {
            ReportError("%s", texts_.wrongSubTaskStep);
            return state;
        }
        if (currentChild_)
            currentChild_->Advance();
        // The state is answered unchanged, so the sub-task step repeats until the flag is cleared.
        return state;
    }
    if (state >= kDone) {
        ReportError("%s", texts_.wrongMainStep);
        return state;
    }
    SetState(state + 1);
    // One step forward: state 3 becomes 4.
    return state + 1;
}

}  // namespace Zel
