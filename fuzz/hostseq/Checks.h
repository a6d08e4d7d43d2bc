// The checks of a host sequence: after every operation each wrapper answers IsValid as the
// host's record says, and at the end, once everything is given back, the pools hold what they
// held when the window opened.
#pragma once

#include "fuzz/hostseq/Sequence.h"

namespace ZelHostFuzz {

// After every operation: each wrapper the host holds answers IsValid as the host's record
// says, and no released level's slot was written.
inline void Sequence::CheckAnswers() {
    if (!render_)
        return;
    for (Entry& e : live_) {
        ZelI::IObject* object = e.checked ? AsObject(&e) : nullptr;
        if (object && object->IsValid() != e.bound)
            Fail("%s answers IsValid %d, the host's record says %s", Name(&e).c_str(),
                 object->IsValid() ? 1 : 0, e.bound ? "bound" : "unbound");
    }
    for (const Slot& slot : slots_)
        if (slot.watched && slot.value != Untouched())
            Fail("a released level's load wrote the host's slot (%p)", slot.value);
}

inline void* Sequence::Untouched() {
    static char mark;
    return &mark;
}

inline auto Sequence::LiveCounts() -> Counts {
    Counts counts;
    ZelI::IGlobalEnvironment* env = factories_[0] ? factories_[0]->GetGlobalEnvironment() : nullptr;
    if (!env)
        return counts;
    ZelI::IInsFactoryProxy* const pools[Counts::kKinds - 1] = {
        env->GetEntityFactory(),        env->GetLevelFactory(),         env->GetSimpLevelFactory(),
        env->GetSkeletonModelFactory(), env->GetDeformedModelFactory(), env->GetBillBoardFactory(),
        env->GetParticleFactory(),      env->GetLightFactory()};
    for (int i = 0; i < Counts::kKinds - 1; ++i) {
        ZelI::IInsList* list = pools[i] ? pools[i]->GetInUseList() : nullptr;
        counts.n[i] = list ? list->GetCount() : 0;
    }
    if (ZelI::IEngineMonitor* monitor = render_->GetEngineMonitor())
        counts.n[Counts::kKinds - 1] = monitor->GetResourceCount(4);
    return counts;
}

inline std::string Sequence::Describe(const Counts& counts) {
    static const char* const kNames[Counts::kKinds] = {
        "entities",   "levels",    "simple levels", "skinned models", "deformed models",
        "billboards", "particles", "lights",        "actors"};
    std::string text;
    for (int i = 0; i < Counts::kKinds; ++i)
        text += std::string(kNames[i]) + " " + std::to_string(counts.n[i]) + ", ";
    return text;
}

// The host's end: the queued work waited for, its results taken and everything given back,
// a frame that lets go of what the last one held; then every pool holds what it held when
// the window opened.
inline void Sequence::GiveEverythingBack() {
    const bool idle = PumpUntilIdle() >= 0;
    AdoptFilledSlots(true);
    while (!live_.empty()) GiveBack(&live_.back());
    render_->DoCommand(17, "false", 0, nullptr, 0);
    render_->ResizeWindow(64, 48);
    render_->FrameBegin();
    render_->CleanPushedObjsAndSubModels();
    render_->ClearTransparentPipeline();
    render_->FrameEnd();
    if (!idle || PumpUntilIdle() < 0)
        return;
    // The host's part of a finished task runs in the pump after the worker's last step.
    Counts now = LiveCounts();
    for (int round = 0; round < 4 && !(now == startCounts_); ++round) {
        render_->WaitForIOTasks(0);
        now = LiveCounts();
        Trace("after pump %d: %s", round, Describe(now).c_str());
    }
    if (!(now == startCounts_))
        Fail("objects left in use after everything was given back: %s(at the start: %s)",
             Describe(now).c_str(), Describe(startCounts_).c_str());
}

}  // namespace ZelHostFuzz
