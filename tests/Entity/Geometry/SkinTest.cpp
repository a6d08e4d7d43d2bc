// Skins in memory: the palette and its limit, the blend components, the palette-mode round trip
// between palette slots and compact bone numbers, and the vertex lists of the render groups.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Entity/Geometry/IndexData.h"
#include "Entity/Geometry/LodStripArray.h"
#include "Entity/Geometry/Skin.h"
#include "Entity/Geometry/VertexComponentDataPool.h"
#include "Entity/Geometry/VertexData.h"
#include "Device/RenderCodes.h"
#include "support/LogCapture.h"
#include "tests/Entity/Geometry/GeometryFixture.h"

namespace {

using namespace Zel;

// Fixture helpers that build skins from blend records alone: no index data, palette or blend
// components exist until a test calls BuildPalette and CreateBlendComponents itself.
class SkinTest : public ZelTest::GeometryTest {
protected:
    // A skin of one vertex per record with a zero position component.
    static std::unique_ptr<Skin> MakeSkin(const std::vector<SkinBlendRecord>& records) {
        auto skin = std::make_unique<Skin>(nullptr, "skin");
        const auto n = static_cast<std::uint32_t>(records.size());
        // The skin and its vertex data both get the record count, so vertex v always has blend
        // record v.
        skin->SetVertexCount(n);
        skin->GetVertexData()->SetVertexCount(n);
        skin->GetVertexData()->AddComponent(VF_POSITION, VET_FLOAT3, n);
        skin->GetBlendRecords() = records;
        return skin;
    }

    // Each listed bone gets an equal share of the weight, e.g. four bones get 0.25 each; entries
    // past `count` keep the record's default values.
    static SkinBlendRecord Record(std::vector<std::uint32_t> bones) {
        SkinBlendRecord r;
        r.count = static_cast<std::int32_t>(bones.size());
        for (std::size_t k = 0; k < bones.size(); ++k) {
            r.bones[k] = bones[k];
            r.weights[k] = 1.0f / static_cast<float>(bones.size());
        }
        return r;
    }

    // The BLEND_INDICES floats, four per vertex; the component only exists after
    // CreateBlendComponents, and the result is used without a null check.
    static const float* Indices(Skin& skin) {
        return skin.GetVertexData()->FindComponent(VF_BLEND_INDICES)->GetFloats();
    }
};

TEST_F(SkinTest, TheSixtyFirstBoneFindsNoSlot) {
    // Fifteen records of four new bones each fill the palette; the sixteenth brings one more
    // (its unused slots name bone 0, which is in slot 0).
    std::vector<SkinBlendRecord> records;
    // Bones 0 to 59 in order, so each bone lands in the palette slot with its own number.
    for (std::uint32_t v = 0; v < 15; ++v)
        records.push_back(Record({4 * v, 4 * v + 1, 4 * v + 2, 4 * v + 3}));
    // Bone 10 is already present; 500 is the one new bone that cannot get a slot.
    records.push_back(Record({10, 500}));
    std::unique_ptr<Skin> skin = MakeSkin(records);
    ZelTest::LogCapture log;
    skin->BuildPalette();
    EXPECT_EQ(skin->GetPaletteCount(), Skin::kMaxPaletteBones);
    // One new bone past the limit gives exactly one palette-full error.
    EXPECT_EQ(log.Count("ERROR : Skin骨骼数量达到最大"), 1);
    EXPECT_EQ(skin->FindPaletteIndex(500), -1);
    // AddPaletteBone refuses a new bone once the palette is full, but still succeeds for a bone
    // that is already in it.
    EXPECT_FALSE(skin->AddPaletteBone(500));
    EXPECT_TRUE(skin->AddPaletteBone(59)) << "a bone already present";

    skin->CreateBlendComponents();
    const float* indices = Indices(*skin);
    // Vertex 15: bone 10 is in slot 10, bone 500 has no slot and becomes -1, and the unused third
    // entry names bone 0, which is in slot 0.
    EXPECT_EQ(indices[4 * 15 + 0], 10.0f);
    EXPECT_EQ(indices[4 * 15 + 1], -1.0f);
    EXPECT_EQ(indices[4 * 15 + 2], 0.0f);
    // The last bone of vertex 14 is 4 * 14 + 3 = 59, which is in slot 59.
    EXPECT_EQ(indices[4 * 14 + 3], 59.0f);
}

TEST_F(SkinTest, PaletteModeRoundTripKeepsEmptySlots) {
    // Bones at both ends of every compact range; slot order follows the records.
    std::unique_ptr<Skin> skin =
        MakeSkin({Record({0, 6, 35, 38}), Record({54, 61, 77, 93}), Record({6})});
    // The palette comes out as 0, 6, 35, 38, 54, 61, 77, 93: eight bones. The third record adds
    // nothing, because 6 is present and its unused entries name bone 0.
    skin->BuildPalette();
    skin->CreateBlendComponents();
    float* indices = skin->GetVertexData()->FindComponent(VF_BLEND_INDICES)->GetFloats();
    // Vertex 2's second entry was slot 0 (bone 0); setting it to -1 checks that an empty slot
    // survives both conversions unchanged.
    indices[4 * 2 + 1] = -1.0f;  // an empty slot
    const std::vector<float> slots(indices, indices + 12);

    // Clearing the flag first lets the test see that the switch itself marks the vertex data
    // dirty.
    skin->GetVertexData()->SetDirty(false);
    skin->SetPaletteMode(true);
    EXPECT_TRUE(skin->GetVertexData()->IsDirty());
    // Each slot is replaced by the compact number of its bone, e.g. 35 gives 7, 61 gives 18 and 93
    // gives 35, while -1 stays -1.
    const float compact[12] = {0, 6, 7, 10, 11, 18, 19, 35, 6, -1, 0, 0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(indices[i], compact[i]) << i;

    skin->GetVertexData()->SetDirty(false);
    skin->SetPaletteMode(true);
    EXPECT_FALSE(skin->GetVertexData()->IsDirty()) << "the current mode changes nothing";

    // Switching back restores the slot values exactly, and it appends no bones, since every
    // compact number expands to a bone already in the palette.
    skin->SetPaletteMode(false);
    EXPECT_EQ(std::vector<float>(indices, indices + 12), slots);
    EXPECT_EQ(skin->GetPaletteCount(), 8u);
}

TEST_F(SkinTest, BonesOutsideThePaletteAreAppendedWhenSwitchingBack) {
    // The palette holds 35 and, from the unused slots, 0.
    std::unique_ptr<Skin> skin = MakeSkin({Record({35})});
    skin->BuildPalette();
    skin->CreateBlendComponents();
    skin->SetPaletteMode(true);
    float* indices = skin->GetVertexData()->FindComponent(VF_BLEND_INDICES)->GetFloats();
    // Compact 8 sits inside 7..10, the range of bones 35..38, so it expands to 36.
    indices[1] = 8.0f;  // compact 8 is skeleton bone 36, not yet in the palette
    skin->SetPaletteMode(false);
    EXPECT_EQ(indices[0], 0.0f);
    // Bone 35 is in slot 0 and bone 0 in slot 1, so the new bone 36 is appended at slot 2.
    EXPECT_EQ(indices[1], 2.0f);
    EXPECT_EQ(skin->GetPalette()[2], 36u);
}

TEST_F(SkinTest, CompactNumbersMapOnlyInsideTheirRanges) {
    struct Case {
        float bone, compact;
    };
    // Ranges 0..6 map to themselves, and 35..38, 54..61 and 77..93 map to 7..10, 11..18 and
    // 19..35. Values outside every range, such as 34, 39, 94 and -1, are left as they are.
    const Case cases[] = {{0, 0},   {6, 6},   {34, 34}, {35, 7},  {38, 10}, {39, 39},
                          {54, 11}, {61, 18}, {77, 19}, {93, 35}, {94, 94}, {-1, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(Skin::CompactBoneIndex(c.bone), c.compact) << c.bone;
        // An unchanged value above 6, such as 34, can also be the compact number of another
        // range's bone, so the reverse mapping is only checked for mapped bones and for values up
        // to 6.
        if (c.bone != c.compact || c.bone <= 6) {
            EXPECT_EQ(Skin::ExpandBoneIndex(c.compact), c.bone) << c.compact;
        }
    }
}

TEST_F(SkinTest, GroupVertexListsHoldEachVertexOnceInOrder) {
    // Six default records only serve to give the skin six vertices.
    std::unique_ptr<Skin> skin = MakeSkin(std::vector<SkinBlendRecord>(6));
    std::vector<std::uint32_t> indices = {5, 1, 1, 3, 0, 3, 2, 4, 2};
    skin->GetIndexData()->TakeIndices(indices);
    for (std::uint32_t first : {0u, 6u}) {
        auto group = std::make_unique<LodStripArray>();
        RenderGroupEntry entry;
        // Group starts are in bytes: 6 * 4 = 24 is index 6, so the second group covers 2, 4, 2.
        entry.start = first * 4;
        entry.indexCount = first == 0 ? 6 : 3;
        group->entries.push_back(entry);
        skin->AddRenderGroup(std::move(group));
    }
    skin->BuildGroupVertexLists();
    ASSERT_EQ(skin->GetVertexLists().size(), 2u);
    // The indices 5, 1, 1, 3, 0, 3 give each vertex once, in ascending order and not in first-seen
    // order.
    EXPECT_EQ(skin->GetVertexLists()[0], (std::vector<std::uint32_t>{0, 1, 3, 5}));
    EXPECT_EQ(skin->GetVertexLists()[1], (std::vector<std::uint32_t>{2, 4}));
}

}  // namespace
