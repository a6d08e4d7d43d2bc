/*
 * Carries one queued shared-action load. SetParameter copies the record and takes a counted hold
 * on its geometry. OnTaskBegin turns the fixed fields into strings and runs the load. Reset clears
 * both, so a recycled task starts empty.
 */
#include "Host/GeometrySkin_LoadActionTask.h"

#include <cstring>
#include <string>

#include "Core/ErrorReport.h"
#include "Entity/Geometry/GeometrySkin.h"

namespace Zel {

void GeometrySkin_LoadActionTask::Reset() {
    record_ = GeometrySkinActionRecord();
    geometry_ = SharedPtr<GeometrySkin>();
    itask::Reset();
}

void GeometrySkin_LoadActionTask::SetParameter(const void* parameter) {
    if (!parameter)
        return;
    // This is a byte copy of the whole record, so the task keeps its own texts and pointer.
    std::memcpy(&record_, parameter, sizeof record_);
    geometry_ = SharedPtr<GeometrySkin>(record_.geometry);
}

std::int32_t GeometrySkin_LoadActionTask::OnTaskBegin() {
    if (!geometry_) {
        ReportError("%s", "加载动作，但是geometry为0");
        SetResult(kFailure);
        return -1;
    }
    // A field filled to the brim by a caller that skipped the length test still ends here.
    const std::string setName(record_.setName, strnlen(record_.setName, sizeof record_.setName));
    const std::string file(record_.file, strnlen(record_.file, sizeof record_.file));
    if (!geometry_->LoadSharedActions(setName, file)) {
        SetResult(kFailure);
        return -1;
    }
    return 1;
}

}  // namespace Zel
