// The host's geometry wrappers: one mesh wrapper per mesh, matrix slots that refuse what lies
// outside the table, the wrapper class by geometry class, and the shared actions of a skinned
// geometry loaded directly and through the loading task.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "Core/GlobalConfigManager.h"
#include "Core/QueueMode.h"
#include "Core/threadio.h"
#include "Core/threadmng.h"
#include "Entity/Geometry/Action.h"
#include "Entity/Geometry/ActionResource.h"
#include "Entity/Geometry/Skeleton.h"
#include "Host/GeometrySkin_LoadActionTask.h"
#include "Host/GeometryWrappers.h"
#include "Interface/ISkeleton.h"
#include "modelgen/ModelFiles.h"
#include "modelgen/Recipes.h"
#include "support/LogCapture.h"
#include "tests/Entity/Character/ActionFixture.h"

namespace ZelTest {
namespace {

// Adds nothing to ActionTest; each test below builds its own geometries, so no state passes
// between tests.
class GeometryWrapperTest : public ActionTest {};

TEST_F(GeometryWrapperTest, AMeshIsTheSameWrapperEachTimeAndNullPastTheEndOrWhenRemoved) {
    Zel::Geometry geometry(nullptr, "meshes", "", 0);
    geometry.AddMesh();
    Zel::Mesh* removed = geometry.AddMesh();
    geometry.AddMesh();
    // Removing the middle of three meshes keeps the count at 3 and leaves index 1 answering null,
    // so later meshes keep their indices: index 2 still answers a wrapper, distinct from index
    // 0's.
    geometry.RemoveMesh(removed);
    ZelI::IGeometry* host = geometry.GetInterface();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->GetMeshCount(), 3u);

    ZelI::IMesh* first = host->GetMesh(0);
    ASSERT_NE(first, nullptr);
    // A second request for the same index returns the same pointer, so a host may compare mesh
    // wrappers by address.
    EXPECT_EQ(host->GetMesh(0), first);
    // UnwrapInterface maps the wrapper back to the very Zel::Mesh the geometry holds at that
    // index.
    EXPECT_EQ(Zel::UnwrapInterface<Zel::Mesh>(first), geometry.GetMesh(0));
    EXPECT_NE(host->GetMesh(2), nullptr);
    EXPECT_NE(host->GetMesh(2), first);
    EXPECT_EQ(host->GetMesh(1), nullptr);
    // Index 3 equals the count, so it lies past the end and answers null, like the removed slot.
    EXPECT_EQ(host->GetMesh(3), nullptr);

    // A released mesh wrapper lets the mesh be; asking again binds a wrapper anew.
    first->Release();
    // Releasing the wrapper must not remove the mesh; the next GetMesh(0) only has to be valid,
    // not the same address.
    EXPECT_EQ(geometry.GetMeshCount(), 3u);
    ZelI::IMesh* again = host->GetMesh(0);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->IsValid());
}

TEST_F(GeometryWrapperTest, MatrixSlotsOutsideTheTableChangeNothing) {
    Zel::Geometry geometry(nullptr, "slots", "", 0);
    // The value-initialised table is all zeros, so a write shows as element 3 turning from 0 to 7.
    std::array<Zel::Matrix4, Zel::Geometry::kMatrixSlots> table{};
    // Only the first 3 slots are in use, and GetMatrixSlotCount reports that count rather than
    // kMatrixSlots.
    geometry.SetMatrixTable(table, 3);
    ZelI::IGeometry* host = geometry.GetInterface();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->GetMatrixSlotCount(), 3u);

    float matrix[16] = {};
    matrix[3] = 7.0f;
    struct Case {
        std::int32_t slot;
        bool written;
    };
    // -1 lies below the table, 3 equals the count and 16 lies further past it; 2 and 0 are the
    // last and first slots in use.
    const Case cases[] = {{-1, false}, {3, false}, {16, false}, {2, true}, {0, true}};
    for (const Case& c : cases) {
        // The table is reset before each case, so a write from an earlier case cannot show in a
        // later one.
        geometry.SetMatrixTable(table, 3);
        host->SetMatrixSlot(c.slot, matrix);
        for (std::uint32_t i = 0; i < 3; ++i) {
            // The cast happens only when c.written is true, so -1 is never converted; for the case
            // {2, true}, only read 2 expects 7.
            const bool expected = c.written && i == static_cast<std::uint32_t>(c.slot);
            EXPECT_EQ(geometry.GetMatrixSlot(i).m[3], expected ? 7.0f : 0.0f)
                << "slot " << c.slot << ", read " << i;
        }
    }
    host->SetMatrixSlot(0, nullptr);  // no matrix: nothing, no read
}

TEST_F(GeometryWrapperTest, EachGeometryClassGetsItsOwnWrapperAndLosesItWithTheGeometry) {
    auto plain = std::make_unique<Zel::Geometry>(nullptr, "plain", "", 0);
    Zel::GeometrySkin skin(nullptr, "skin", "", 0);
    Zel::GeometryActor actor(nullptr, "actor", "", 0);

    ZelI::IGeometry* plainHost = plain->GetInterface();
    ASSERT_NE(plainHost, nullptr);
    // dynamic_cast tells the three classes apart: the plain wrapper is no skin wrapper, and the
    // skin wrapper is no actor wrapper.
    EXPECT_EQ(dynamic_cast<ZelI::IGeometrySkin*>(plainHost), nullptr);
    EXPECT_EQ(plainHost->GetKindWord(), 0u);
    auto* skinHost = dynamic_cast<ZelI::IGeometrySkin*>(skin.GetInterface());
    ASSERT_NE(skinHost, nullptr);
    EXPECT_EQ(dynamic_cast<ZelI::IGeometryActor*>(skinHost), nullptr);
    EXPECT_EQ(skinHost->GetKindWord(), 4u);
    auto* actorHost = dynamic_cast<ZelI::IGeometryActor*>(actor.GetInterface());
    ASSERT_NE(actorHost, nullptr);
    EXPECT_EQ(actorHost->GetBodyPartMeshCount(), 0u);
    // slot starts at 99 so the test can see the call write 0 to it, even for index 0 of an actor
    // with no body-part meshes.
    std::uint32_t slot = 99;
    EXPECT_STREQ(actorHost->GetBodyPartMesh(0, &slot), "invalid name");
    EXPECT_EQ(slot, 0u);

    // Without a skeleton the skinned rows find nothing.
    EXPECT_EQ(skinHost->GetSkeletonResource(), nullptr);
    EXPECT_EQ(skinHost->GetMatrixSlotCount(), 0u);
    EXPECT_FALSE(skinHost->LoadSharedActions("set", "walk.ac6"));

    // The geometry going away unbinds its wrapper: the host's later calls reach nothing.
    plain.reset();
    EXPECT_FALSE(plainHost->IsValid());
    EXPECT_EQ(plainHost->GetMeshCount(), 0u);
    EXPECT_EQ(plainHost->GetMesh(0), nullptr);
    plainHost->SetMatrixSlot(0, nullptr);
}

class SkinSharedActionTest : public ActionTest {
protected:
    void SetUp() override {
        // An assertion failing here ends SetUp early, leaving host_ or worker_ unset for that
        // test.
        ASSERT_NE(Small(), nullptr);
        // The skin takes over a reference of its own.
        skin_.SetSkeleton(Manager().GetOrLoad("small.fig"));
        host_ = dynamic_cast<ZelI::IGeometrySkin*>(skin_.GetInterface());
        ASSERT_NE(host_, nullptr);
        // Two action files, one for the direct load and one for the queued load in the first test
        // below.
        WriteFile("skin_walk.ac6", mg::WriteCompressedActionFile(SmallAction(5, 1.0f)).bytes);
        WriteFile("skin_run.ac6", mg::WriteCompressedActionFile(SmallAction(9, 2.0f)).bytes);
        // Thread 0 is started so that queued loads and tasks made by CreateTask have a worker to
        // run them.
        worker_ = Zel::threadmng::GetInstance()->GetOrCreateThread(0);
        ASSERT_NE(worker_, nullptr);
        ASSERT_EQ(worker_->Start(nullptr), 0);
    }
    // Queue mode goes back to 0 after every test, because the first test switches it on.
    void TearDown() override { Zel::SetQueueMode(0); }

    // As a member, skin_ is built before SetUp runs and lives until the fixture is destroyed.
    Zel::GeometrySkin skin_{nullptr, "skin", "", 0};
    ZelI::IGeometrySkin* host_ = nullptr;
    Zel::threadio* worker_ = nullptr;
};

TEST_F(SkinSharedActionTest, DirectAndQueuedLoadsFillTheSkeletonsSharedSet) {
    EXPECT_EQ(host_->GetMatrixSlotCount(), 5u);  // the skeleton's bones
    ASSERT_NE(host_->GetSkeletonResource(), nullptr);
    EXPECT_EQ(host_->GetSkeletonResource(), skin_.GetSkeleton()->GetInterface());

    EXPECT_TRUE(skin_.GetSharedSetName().empty());
    ASSERT_TRUE(host_->LoadSharedActions("Walks", "skin_walk.ac6"));
    // "Walks" is kept as "walks", so the set name is stored in lower case.
    EXPECT_EQ(skin_.GetSharedSetName(), "walks") << "the set name, lower-cased";
    EXPECT_TRUE(host_->HasSharedAction("skin_walk.ac6"));
    ZelI::IAction* walk = host_->GetAnimationByName("skin_walk.ac6");
    ASSERT_NE(walk, nullptr);
    // A second lookup by the same file name returns the same action wrapper.
    EXPECT_EQ(host_->GetAnimationByName("skin_walk.ac6"), walk);

    // From here on, LoadSharedActions goes through the worker, yet still answers the task's
    // outcome: true for a readable file, false for a missing one.
    Zel::SetQueueMode(1);
    ASSERT_TRUE(host_->LoadSharedActions("runs", "skin_run.ac6"));
    EXPECT_TRUE(host_->HasSharedAction("skin_run.ac6"));
    EXPECT_NE(host_->GetAnimationByName("skin_run.ac6"), nullptr);
    // A file that does not read fails the task, and the queued call answers false.
    {
        // The capture is scoped to the failing load alone.
        LogCapture log;
        EXPECT_FALSE(host_->LoadSharedActions("runs", "missing.ac6"));
    }
    EXPECT_FALSE(host_->HasSharedAction("missing.ac6"));
}

// With binary files preferred, a shared action whose own file is missing is read from the action
// library of its name (".at3"); with switch 49 on, or binary files not preferred, it is not.
TEST_F(SkinSharedActionTest, SharedActionsComeFromTheirActionLibrary) {
    // The loaded resource's track count and length are compared with this description, proving
    // that the library was the source.
    const mg::ActionDesc walk = mg::WalkAction();
    WriteFile("lib_walk.at3", mg::WriteActionLibraryFile(walk).bytes);
    Zel::GlobalConfigManager& config = *G()->GetConfigManager();
    struct Case {
        const char* what;
        bool preferBinary, noActionLoad, loads;
    };
    const Case cases[] = {
        {"binary files not preferred", false, false, false},
        {"no action load", true, true, false},
        {"binary files preferred", true, false, true},
    };
    // Only lib_walk.at3 exists on disk, so each case that loads must have read it from the
    // library.
    for (const Case& c : cases) {
        config.SetPreferBinaryFiles(c.preferBinary);
        config.SetValue(49, c.noActionLoad ? 1 : 0);
        LogCapture log;
        EXPECT_EQ(host_->LoadSharedActions("lib", "lib_walk.ac6"), c.loads) << c.what;
        EXPECT_EQ(host_->HasSharedAction("lib_walk.ac6"), c.loads) << c.what;
        if (!c.loads)
            continue;
        Zel::Action* action = skin_.GetAnimationByName("lib_walk.ac6");
        ASSERT_NE(action, nullptr) << c.what;
        ASSERT_NE(action->GetResource(), nullptr) << c.what;
        EXPECT_EQ(action->GetResource()->GetTrackCount(), walk.tracks.size()) << c.what;
        EXPECT_FLOAT_EQ(action->GetResource()->GetLength(), walk.length) << c.what;
    }
    // Leaves binary files preferred and switch 49 off for the tests that follow.
    config.SetPreferBinaryFiles(true);
    config.SetValue(49, 0);
}

// The skinned geometry's own log-name line, with its load path.
TEST_F(SkinSharedActionTest, TheLogNameLineNamesTheSkinnedGeometry) {
    Zel::GeometrySkin hero(nullptr, "hero", "", 0);
    hero.Load("d/hero.ch3");  // nothing there: only the path is kept
    LogCapture log;
    hero.LogResourceName();
    // Exactly one line is expected, naming the skin with the path Load kept.
    EXPECT_EQ(log.Count("读取GeomSkin : d/hero.ch3"), 1);
}

TEST_F(SkinSharedActionTest, QueuedLoadsRefuseWhatTheirRecordCannotHold) {
    // A 127-character set name is queued and a 128-character one is refused, as is a 256-character
    // file name.
    const std::string set127(127, 's'), set128(128, 's');
    const std::string file256(256, 'f');
    struct Case {
        const char* set;
        const char* file;
        bool queued;
    };
    const Case cases[] = {
        {"set", "skin_walk.ac6", true},
        {set127.c_str(), "skin_walk.ac6", true},
        {set128.c_str(), "skin_walk.ac6", false},
        {"set", file256.c_str(), false},
        {"", "skin_walk.ac6", false},
        {nullptr, "skin_walk.ac6", false},
        {"set", "", false},
        {"set", nullptr, false},
    };
    for (const Case& c : cases) {
        LogCapture log;
        // Taken before the call so that, on a refusal, the test can show no task was added to the
        // worker.
        const std::uint32_t active = worker_->GetActiveCount();
        const std::uint32_t id = host_->LoadSharedActionsAsyn(c.set, c.file, 0);
        EXPECT_EQ(id != 0, c.queued) << (c.set ? std::string(c.set).size() : 0);
        // Syncing each queued task leaves the worker idle before the next case; 0 is the success
        // result here.
        if (id != 0)
            EXPECT_EQ(worker_->SyncTask(id), 0);
        else
            EXPECT_EQ(worker_->GetActiveCount(), active);
    }
}

TEST_F(SkinSharedActionTest, TheTaskWithoutAGeometryFailsAndTouchesNothing) {
    // The record is filled by hand and queued straight to the worker, not through the skin, so the
    // task has no geometry to load into.
    Zel::GeometrySkinActionRecord record;
    std::strcpy(record.setName, "set");
    std::strcpy(record.file, "skin_walk.ac6");
    LogCapture log;
    const std::uint32_t id =
        worker_->CreateTask(Zel::GeometrySkin_LoadActionTask::kType, &record, 0);
    ASSERT_NE(id, 0u);
    // The failure result is expected, and afterwards the skin must still lack the action.
    EXPECT_EQ(worker_->SyncTask(id), Zel::GeometrySkin_LoadActionTask::kFailure);
    EXPECT_FALSE(host_->HasSharedAction("skin_walk.ac6"));
}

}  // namespace
}  // namespace ZelTest
