/*
 * Builds a task of the class for a type id by indexing a table of maker functions with the id, and
 * installs that lookup as the task factory. CreateHostTask checks the id against the table's
 * bounds before indexing and passes over null entries. Any id it cannot build is reported, shown
 * in a message box, and answers null. The table is a constant, so the lookup keeps no state.
 */
#include "Host/HostTasks.h"

#include <iterator>

#include "Core/ErrorReport.h"
#include "Core/TaskFactory.h"
#include "Host/ActionTasks.h"
#include "Host/ActorTasks.h"
#include "Host/EffectTasks.h"
#include "Host/GeometrySkin_LoadActionTask.h"
#include "Host/act_loader.h"
#include "Host/actor_loader.h"
#include "Host/level_loader.h"
#include "Host/model_loader.h"
#include "Host/release_obj_task.h"
#include "Host/shaderlib_loader.h"
#include "Platform/Win32/Win32.h"

namespace Zel {
namespace {

// One instantiation per class gives a plain function pointer the table can hold; each call makes a
// default-constructed task.
template <class Task>
itask* NewTaskOf() {
    return new Task;
}

// The class of each type id, by index; null for the ids without one.
using TaskMaker = itask* (*)();
// The position of an entry is its type id, so inserting or removing an entry shifts every later
// id; a gap must stay as a null entry.
constexpr TaskMaker kTaskMakers[] = {
    &NewTaskOf<level_loader>,                        // 0
    &NewTaskOf<shaderlib_loader>,                    // 1
    &NewTaskOf<act_loader>,                          // 2
    &NewTaskOf<model_loader>,                        // 3
    &NewTaskOf<actor_loader>,                        // 4
    &NewTaskOf<NewActorLoader>,                      // 5
    &NewTaskOf<LoadBodyPartTask>,                    // 6
    &NewTaskOf<LoadBodyPart5Task>,                   // 7
    &NewTaskOf<ActorProcessTask>,                    // 8
    &NewTaskOf<ActorCloneTask>,                      // 9
    &NewTaskOf<actor_texcleaner>,                    // 10
    &NewTaskOf<actor_setlod>,                        // 11
    &NewTaskOf<AnimationChannel_SetActionTask>,      // 12
    &NewTaskOf<release_obj_task>,                    // 13
    &NewTaskOf<AnimationChannel_SetNextActionTask>,  // 14
    nullptr,                                         // 15: no class
    &NewTaskOf<GeometrySkin_LoadActionTask>,         // 16
    &NewTaskOf<SharedActions_LoadActionTask>,        // 17
    nullptr,                                         // 18: built by its parents only
    &NewTaskOf<EffectLoadingTask>,                   // 19
    &NewTaskOf<EffectUnLoadTask>,                    // 20
    &NewTaskOf<EffectUnLoadDeeplyTask>,              // 21
};

}  // namespace

itask* CreateHostTask(std::int32_t type) {
    // The range check comes before indexing, so a negative or too large id never reads outside the
    // table. For example, 15 passes the check (0 <= 15 < 22) but its entry is null, so it falls
    // through; 22 and -1 fail the check.
    if (type >= 0 && type < static_cast<std::int32_t>(std::size(kTaskMakers)) && kTaskMakers[type])
        return kTaskMakers[type]();
    ReportError("main thread:ERROR task type! %d", type);
    // MessageBoxA blocks the calling thread until the box is closed.
    MessageBoxA(nullptr, "main thread:ERROR task type!", "ERROR", MB_OK);
    return nullptr;
}

void InstallHostTaskFactory() {
    SetTaskFactory(&CreateHostTask);
}

}  // namespace Zel
