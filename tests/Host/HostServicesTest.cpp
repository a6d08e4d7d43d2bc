// The small host services IRender hands out: the resource monitor by category, the frame
// profiler's snapshot and host counters, the render-state switches and the system-memory vertex
// and index block.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "Core/FrameStats.h"
#include "Entity/Geometry/FileDataStream.h"
#include "Entity/Geometry/Geometry.h"
#include "Entity/Geometry/GeometryManager.h"
#include "Entity/Geometry/MeshSerializer.h"
#include "Host/IEngineMonitorImplRC.h"
#include "Host/IFrameProfilerImpl.h"
#include "Host/IRenderImpl.h"
#include "Host/IRenderStateManagerImplRC.h"
#include "Host/IVBImplRC.h"
#include "Interface/IGlobalConfig.h"
#include "tests/Core/CoreRootFixture.h"
#include "tests/Device/d3d9/RenderTargetFixture.h"

namespace ZelTest {
namespace {

// Geometries that count as level (static) geometry and as body parts by their class.
class LevelPiece final : public Zel::Geometry {
public:
    // Each piece takes its handle from the manager's NextHandle and the same "Geometry" type name
    // as a plain geometry, so the class id that ZEL_CLASS_ID sets is the only thing the monitor
    // can sort them by.
    LevelPiece(Zel::GeometryManager& manager, const char* name)
        : Geometry(&manager, name, "Geometry", manager.NextHandle()) {}
    ZEL_CLASS_ID(StaticGeometry)
};
class BodyPiece final : public Zel::Geometry {
public:
    BodyPiece(Zel::GeometryManager& manager, const char* name)
        : Geometry(&manager, name, "Geometry", manager.NextHandle()) {}
    ZEL_CLASS_ID(GeometryBodyPart)
};

using HostServicesTest = CoreRootTest;

// The manager gets four geometries: one level piece, two body pieces and one plain geometry, which
// belongs to no category of its own.
TEST_F(HostServicesTest, TheMonitorCountsGeometriesByCategory) {
    Zel::GeometryManager& geometries = *G()->GetGeometryManager();
    geometries.Add(new LevelPiece(geometries, "level.dml"));
    geometries.Add(new BodyPiece(geometries, "head.bp3"));
    geometries.Add(new BodyPiece(geometries, "hand.bp3"));
    geometries.Add(new Zel::Geometry(&geometries, "box.dm3", "Geometry", geometries.NextHandle()));

    ZelI::IEngineMonitor& monitor = *G()->GetRenderInterface()->GetEngineMonitor();
    struct Case {
        std::int32_t category;
        std::uint32_t count;
    };
    // Expected counts: category 5 counts all four geometries, 6 the two body pieces and 2 the
    // single level piece; 7 and a negative category count nothing. None of the four is counted as
    // unreferenced, in number or in bytes.
    const Case cases[] = {{2, 1}, {5, 4}, {6, 2}, {7, 0}, {-1, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(monitor.GetResourceCount(c.category), c.count) << c.category;
        EXPECT_EQ(monitor.GetUnreferencedCount(c.category), 0u) << c.category;
        EXPECT_EQ(monitor.GetUnreferencedBytes(c.category), 0u) << c.category;
    }
    EXPECT_EQ(monitor.GetResourceBytes(7), 0u);
    EXPECT_EQ(monitor.GetResourceCount(4), 0u);  // no live actor

    // Only categories with a report write one.
    monitor.DumpResources(7, "seven.txt");
    monitor.DumpResources(2, "two.txt");
    monitor.DumpResources(6, "six.txt");
    // Category 2 has a geometry yet writes no file, so whether a report is written depends on the
    // category, not on its count.
    EXPECT_FALSE(std::filesystem::exists("seven.txt"));
    EXPECT_FALSE(std::filesystem::exists("two.txt"));
    EXPECT_TRUE(std::filesystem::exists("six.txt"));
}

// The seven words are set to distinct powers of two, so any sum in the snapshot shows which of
// them it took.
TEST_F(HostServicesTest, HostCountersRiseByOneAndTheSnapshotCarriesTheSums) {
    Zel::FrameStats& stats = *G()->GetFrameStats();
    stats[Zel::FRAME_DRAW_INDEXED] = 1;
    stats[Zel::FRAME_DRAW_INDEXED_USER] = 2;
    stats[Zel::FRAME_DRAW_NON_INDEXED] = 4;
    stats[Zel::FRAME_STREAM_BINDINGS] = 10;
    stats[Zel::FRAME_DYNAMIC_STREAM_BINDINGS] = 20;
    stats[Zel::FRAME_INDEX_BUFFER_BINDINGS] = 40;
    stats[Zel::FRAME_DYNAMIC_INDEX_BUFFER_BINDINGS] = 80;  // not part of the sum

    ZelI::IFrameProfiler* profiler = G()->GetRenderInterface()->GetFrameProfiler();
    EXPECT_EQ(profiler, G()->GetFrameProfiler());
    // Counter 0 is read first because it need not start at zero; only the rise of two is checked.
    const std::uint32_t before = stats[Zel::FRAME_HOST_COUNTER_0];
    profiler->AddCounter0();
    // AddCounter0 returns the address of the live word in the frame stats, not a copy, so a host
    // can read the counter through it.
    std::uint32_t* word = profiler->AddCounter0();
    EXPECT_EQ(word, &stats.words[Zel::FRAME_HOST_COUNTER_0]);
    EXPECT_EQ(*word, before + 2);
    // AddCounter2 raises a word of its own: it goes from 0 to 1 while host counter 1 stays 0.
    EXPECT_EQ(*profiler->AddCounter2(), 1u);
    EXPECT_EQ(stats[Zel::FRAME_HOST_COUNTER_1], 0u);

    const ZelI::FrameStatistics snapshot = profiler->GetFrameStatistics();
    EXPECT_EQ(snapshot.words[16], before + 2);
    EXPECT_EQ(snapshot.words[18], 1u);
    // Word 1 carries the three draw counts summed, 1+2+4 = 7, and word 9 the three bindings,
    // 10+20+40 = 70, without the 80 of dynamic index-buffer bindings.
    EXPECT_EQ(snapshot.words[1], 7u);
    EXPECT_EQ(snapshot.words[9], 70u);
}

// An empty entry of a list (two separators in a row, a leading or trailing one) names no
// directory and blocks nothing; the list's other entries still do.
TEST_F(HostServicesTest, AnEmptyEntryOfABlockedListIsIgnored) {
    ZelI::IGlobalConfig* config = G()->GetRenderInterface()->GetGlobalConfig();
    ASSERT_NE(config, nullptr);
    // The cases expect matching to ignore case ("Monster" against "monster", "NPC" against "npc")
    // and to accept both slash kinds. A directory not in the list, such as "c" against "q;r", is
    // not blocked.
    const struct {
        const char* list;
        const char* path;
        bool blocked;
    } cases[] = {
        {"npc;;monster", "data\\chr\\hero\\body.chr", false},
        {"npc;;monster", "data\\chr\\Monster\\body.chr", true},
        {";npc", "data\\chr\\hero\\body.chr", false},
        {";npc", "data/chr/NPC/body.chr", true},
        {"npc;", "data\\chr\\hero\\body.chr", false},
        {";", "data\\chr\\hero\\body.chr", false},
        {"q;r", "data\\c\\x.dds", false},
    };
    // Both lists are checked the same way, and each is emptied after its cases so that its blocks
    // do not carry over into later checks.
    for (std::uint32_t list : {0u, 1u}) {
        for (const auto& c : cases) {
            config->SetBlockedDirs(list, c.list);
            EXPECT_EQ(config->IsPathBlocked(list, c.path), c.blocked)
                << list << ": " << c.list << " / " << c.path;
        }
        config->SetBlockedDirs(list, "");
    }
}

class RenderStateManagerTest : public RenderTargetTest {};

TEST_F(RenderStateManagerTest, EachIndexSwitchesItsStateAndOthersChangeNothing) {
    const D3DRENDERSTATETYPE states[] = {
        D3DRS_ZENABLE,       D3DRS_ZWRITEENABLE,    D3DRS_ALPHATESTENABLE,  D3DRS_ALPHABLENDENABLE,
        D3DRS_STENCILENABLE, D3DRS_CLIPPLANEENABLE, D3DRS_COLORWRITEENABLE, D3DRS_SCISSORTESTENABLE,
    };
    auto snapshot = [&] {
        std::vector<DWORD> values;
        for (D3DRENDERSTATETYPE state : states) values.push_back(DeviceRenderState(state));
        return values;
    };
    ZelI::IRenderStateManager& manager = *G()->GetRenderInterface()->GetRenderStateManager();
    // Index n drives states[n]. The value 5 shows that the manager switches a state on rather than
    // copying the host's number into the device.
    for (std::int32_t index = 0; index < 8; ++index) {
        manager.SetState(index, 5);  // any non-zero value switches on
        // Colour writes open all four channels; the clip switch opens plane 0 alone.
        const DWORD on = index == 6 ? 0xFu : 1u;
        EXPECT_EQ(DeviceRenderState(states[index]), on) << index;
        manager.SetState(index, 0);
        EXPECT_EQ(DeviceRenderState(states[index]), 0u) << index;  // colour: all four channels
    }
    const std::vector<DWORD> before = snapshot();
    // Indices 9 and -1 lie outside the eight; the snapshot taken before them shows they change
    // none of the eight states.
    manager.SetState(9, 1);
    manager.SetState(-1, 1);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(manager.Reserved(3), 0);
}

// The renderer's mesh serialiser comes with its own file stream, closed and named as new.
TEST_F(HostServicesTest, TheMeshSerializerOwnsAClosedFileStream) {
    Zel::MeshSerializer* serializer = G()->GetMeshSerializer();
    ASSERT_NE(serializer, nullptr);
    const Zel::FileDataStream& stream = serializer->GetStream();
    EXPECT_EQ(stream.GetName(), "UnNamedStream");
    EXPECT_EQ(stream.GetPath(), "None");
    EXPECT_TRUE(stream.IsClosed());
    EXPECT_EQ(stream.GetSize(), 0u);
}

TEST_F(HostServicesTest, TheVertexBlockRefusesRequestsBeyondWhatItHolds) {
    // The false block starts with format 0x15 and stride 36 but holds no memory, so it is invalid
    // and every lock answers null.
    Zel::IVBImplRC block(false);
    EXPECT_EQ(block.GetVertexFormat(), 0x15u);
    EXPECT_EQ(block.GetStride(), 36u);
    EXPECT_FALSE(block.IsValid());
    EXPECT_EQ(block.Lock(1, 0, 0), nullptr);
    EXPECT_EQ(block.GetImpl(), nullptr);

    // The block is given 360 vertex bytes and 30 indices. Lock's kind 0 returns the vertex data
    // and takes its third argument, 24, as the new stride; kind 1 returns the index data and kind
    // 2 nothing.
    ASSERT_TRUE(block.Allocate(360, 30, 0, 0, 0, 0));
    EXPECT_TRUE(block.IsValid());
    void* vertices = block.GetVertexData();
    ASSERT_NE(vertices, nullptr);
    EXPECT_EQ(block.Lock(0, 0, 24), vertices);
    EXPECT_EQ(block.GetStride(), 24u);
    EXPECT_EQ(block.Lock(1, 0, 0), block.GetIndexData());
    EXPECT_EQ(block.Lock(2, 0, 0), nullptr);

    struct Case {
        std::uint32_t vertexBytes;
        std::uint32_t indexCount;
        bool fits;
    };
    // A later request fits only if it is no larger than the first block on both counts: 100/5
    // fits, while 361 bytes or 31 indices are refused. The block never grows or moves and keeps
    // its 360/30 sizes either way.
    const Case cases[] = {{360, 30, true}, {100, 5, true}, {361, 30, false}, {360, 31, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(block.Allocate(c.vertexBytes, c.indexCount, 0, 0, 0, 0), c.fits)
            << c.vertexBytes << " " << c.indexCount;
        EXPECT_EQ(block.GetVertexData(), vertices);  // the first block stays
        EXPECT_EQ(block.GetVertexBytes(), 360u);
        EXPECT_EQ(block.GetIndexCount(), 30u);
    }

    // After Release the block stays invalid: Allocate is refused, even for 8/8, and both data
    // pointers and every lock answer null.
    block.Release();
    EXPECT_FALSE(block.IsValid());
    EXPECT_FALSE(block.Allocate(8, 8, 0, 0, 0, 0));
    EXPECT_EQ(block.GetVertexData(), nullptr);
    EXPECT_EQ(block.GetIndexData(), nullptr);
    EXPECT_EQ(block.Lock(0, 0, 24), nullptr);
    EXPECT_EQ(block.Lock(1, 0, 0), nullptr);

    // The true block starts with a different format and a stride of 24 instead of 36.
    Zel::IVBImplRC fixed(true);
    EXPECT_EQ(fixed.GetVertexFormat(), 0x10011u);
    EXPECT_EQ(fixed.GetStride(), 24u);
}

}  // namespace
}  // namespace ZelTest
