// The fixtures of the tests that meet loading thread 0 between its steps: a window whose host
// side of a task can be held back after the worker's step (WorkerFrameTest), and the recipe actor
// with a second part for slot 0 drawn in frames of its own (QueuedPartFrameTest).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Entity/Character/Actor.h"
#include "Host/ActorTasks.h"
#include "Host/RCInterfaceImpl.h"
#include "Interface/IActor.h"
#include "modelgen/ActorRecipe.h"
#include "modelgen/Recipes.h"
#include "modelgen/ModelFiles.h"
#include "tests/Host/ActorGeometryEntries.h"
#include "tests/Host/HostWindowFixture.h"
#include "tests/Host/WorkerSteps.h"

namespace ZelTest {

class WorkerFrameTest : public OpenWindowTest {
protected:
    Zel::threadio* Worker() { return Zel::threadmng::GetInstance()->GetThread(0); }
    // Pumps until the task has been handed to the worker for its first step, then waits until
    // the worker has run it; nothing pumps afterwards, so the host's side of the task is still to
    // come.
    void RunFirstStep(std::uint32_t id) {
        ASSERT_EQ(PumpToFirstStep(*Render(), id), 3);
        ASSERT_EQ(Worker()->WaitForPark(INFINITE), 1);
    }
};

class QueuedPartFrameTest : public WorkerFrameTest {
protected:
    void SetUp() override {
        WorkerFrameTest::SetUp();
        WriteActorRecipe();
        ASSERT_TRUE(
            ZelModelGen::WriteBodyPartFile(ZelModelGen::ActorBodyPart(0)).Save("other0.bp3"));
        const float eye[3] = {0.9f, -1.9f, 1.2f}, at[3] = {0.0f, 0.0f, 0.85f}, up[3] = {0, 0, 1};
        Render()->LookAt(eye, at, up);
        Render()->SetCameraFov(60.0f, 64.0f / 48.0f, 0.1f, 50.0f);
        Render()->UpdateCameras();
    }
    // The recipe actor wearing its parts 0 to parts - 1, shown; null when it is not made.
    ZelI::IActor* Dressed(int parts) {
        ZelI::IActor* actor = Render()->CreateActor(
            (std::filesystem::current_path() / "actor.act").string().c_str(), 0, 0);
        for (int n = 0; actor && n < parts; ++n)
            EXPECT_TRUE(actor->SetBodyPart(n, ("part" + std::to_string(n) + ".bp3").c_str()));
        if (actor)
            actor->Show();
        return actor;
    }
    // Second parts for slots 0 ("third0.bp3") and 5 ("coat.bp3", with its cloth companion
    // "coat_cloth.bp3"), and the ".bp5" parts in the "newbpoutput" folder beside the actor's own.
    void WriteSecondParts() {
        ASSERT_TRUE(
            ZelModelGen::WriteBodyPartFile(ZelModelGen::ActorBodyPart(0)).Save("third0.bp3"));
        ASSERT_TRUE(ZelModelGen::WriteBodyPartFile(ZelModelGen::ActorBodyPart(5)).Save("coat.bp3"));
        ASSERT_TRUE(
            ZelModelGen::WriteClothGeometryFile(ZelModelGen::ClothModel()).Save("coat_cloth.bp3"));
        const std::filesystem::path above = std::filesystem::current_path().parent_path();
        std::filesystem::create_directories(above / "newbpoutput");
        for (const ZelModelGen::RecipeFile& f : ZelModelGen::ActorBp5Files())
            ASSERT_TRUE(f.file.Save((above / f.name).string())) << f.name;
    }
    // The next actor the pool hands out wears nothing of the part loaded into the slot and
    // draws as a fresh one.
    void ExpectNextActorNew(const char* part, std::uint32_t slot) {
        ZelI::IActor* recycled = Dressed(0);
        ZelI::IActor* fresh = Dressed(0);
        ASSERT_NE(recycled, nullptr);
        ASSERT_NE(fresh, nullptr);
        for (std::uint32_t s = 0; s < Zel::Actor::kSlotCount; ++s)
            EXPECT_EQ(Zel::UnwrapInterface<Zel::Actor>(recycled)->GetBodyPartName(s), "") << s;
        EXPECT_EQ(ListedPartMeshes(*recycled, part, slot), 0u);
        EXPECT_EQ(DrawnPieces(recycled), DrawnPieces(fresh));
        recycled->Release();
        fresh->Release();
    }
    // The draw calls of one frame of the actor.
    ULONGLONG DrawnPieces(ZelI::IActor* actor) {
        const ULONGLONG before = DrawCalls();
        actor->UpdateFrame(0.0f);
        PipeFrame([&] { Render()->PushToPipe(actor); });
        return DrawCalls() - before;
    }
    // A clone of the actor wearing all nine parts onto one wearing two, queued as the actor's
    // queued clone makes it (the host has no call of its own for it). The task writes 42 into
    // `out` once it has run to its end.
    struct QueuedClone {
        ZelI::IActor* source = nullptr;
        ZelI::IActor* destination = nullptr;
        // The draw calls of a frame of the destination before the clone, and of the source.
        ULONGLONG own = 0;
        ULONGLONG cloned = 0;
        Zel::ActorCloneTaskParameter record;
        std::intptr_t out = -1;
        std::uint32_t id = 0;
    };
    // Dresses both actors, draws each once and queues the clone.
    void QueueClone(QueuedClone& clone) {
        clone.source = Dressed(9);
        clone.destination = Dressed(2);
        ASSERT_NE(clone.source, nullptr);
        ASSERT_NE(clone.destination, nullptr);
        clone.own = DrawnPieces(clone.destination);
        clone.cloned = DrawnPieces(clone.source);
        ASSERT_GT(clone.own, 0u);
        ASSERT_GT(clone.cloned, clone.own);
        clone.record.destination = Zel::UnwrapInterface<Zel::Actor>(clone.destination);
        clone.record.source = Zel::UnwrapInterface<Zel::Actor>(clone.source);
        clone.record.value = 42;
        clone.record.result = &clone.out;
        clone.id = Worker()->CreateTask(Zel::kActorCloneTaskType, &clone.record, 0);
        ASSERT_NE(clone.id, 0u);
    }
};

}  // namespace ZelTest
