/*
 * Keeps a lock-guarded list of per-box callback records and, on device loss or reset, calls the
 * matching callback of each record in registration order. The manager's registration with the
 * render-resource registry spans its own life, and Run snapshots the list before calling out, so a
 * callback may register or unregister boxes without touching the list being walked.
 */
#include "Host/ZelTextBoxManager.h"

#include <algorithm>

#include "Core/SectionGuard.h"
#include "Device/RenderResourceRegistry.h"

namespace Zel {

ZelTextBoxManager::ZelTextBoxManager() {
    RegisterRenderResourceManager(this);
}

ZelTextBoxManager::~ZelTextBoxManager() {
    records_.clear();
    UnregisterRenderResourceManager(this);
}

void ZelTextBoxManager::Run(Callback Record::*which) {
    // A copy, walked with the lock let go: a callback may unregister its own box.
    std::vector<Record> records;
    {
        SectionGuard guard(lock_);
        records = records_;
    }
    // A box unregistered by an earlier callback in the same pass is still called, since the copy
    // keeps its record; records without the chosen callback are skipped.
    for (const Record& record : records)
        if (record.*which)
            (record.*which)(record.box);
}

void ZelTextBoxManager::OnLostDevice() {
    Run(&Record::lost);
}

void ZelTextBoxManager::OnResetDevice() {
    Run(&Record::reset);
}

void ZelTextBoxManager::RunThirdCallbacks() {
    Run(&Record::third);
}

bool ZelTextBoxManager::IsRegistered(const void* box) const {
    SectionGuard guard(lock_);
    return std::any_of(records_.begin(), records_.end(),
                       [box](const Record& record) { return record.box == box; });
}

bool ZelTextBoxManager::Register(const Record& record) {
    SectionGuard guard(lock_);
    if (!record.box || IsRegistered(record.box))
        return false;
    records_.push_back(record);
    return true;
}

bool ZelTextBoxManager::Unregister(const void* box) {
    SectionGuard guard(lock_);
    auto it = std::find_if(records_.begin(), records_.end(),
                           [box](const Record& record) { return record.box == box; });
    if (it == records_.end())
        return false;
    records_.erase(it);
    return true;
}

}  // namespace Zel
