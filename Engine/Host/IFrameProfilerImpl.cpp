/*
 * Gives the host the frame counters that Globals holds. A statistics read has FrameStats update
 * its sums, then copies its words out. Each counter call raises one host word and returns its
 * address. Without FrameStats, nothing is copied and the counter calls return null.
 */
#include "Host/IFrameProfilerImpl.h"

#include <algorithm>

#include "Core/FrameStats.h"
#include "Core/Globals.h"

namespace Zel {
namespace {

// GetFrameStatistics copies the words one to one, so both layouts must be the same size.
static_assert(sizeof(ZelI::FrameStatistics) == sizeof(FrameStats));

std::uint32_t* Raise(FrameStatWord word) {
    FrameStats* stats = Globals::Find(&Globals::GetFrameStats);
    if (!stats)
        return nullptr;
    // The word is raised before its address is returned, so each call counts once even if the
    // caller never writes through the pointer.
    ++(*stats)[word];
    return &stats->words[word];
}

}  // namespace

ZelI::FrameStatistics IFrameProfilerImpl::GetFrameStatistics() {
    ZelI::FrameStatistics out;
    if (FrameStats* stats = Globals::Find(&Globals::GetFrameStats)) {
        stats->UpdateSums();
        std::copy(std::begin(stats->words), std::end(stats->words), std::begin(out.words));
    }
    return out;
}

std::uint32_t* IFrameProfilerImpl::AddCounter0() {
    return Raise(FRAME_HOST_COUNTER_0);
}

std::uint32_t* IFrameProfilerImpl::AddCounter1() {
    return Raise(FRAME_HOST_COUNTER_1);
}

std::uint32_t* IFrameProfilerImpl::AddCounter2() {
    return Raise(FRAME_HOST_COUNTER_2);
}

}  // namespace Zel
