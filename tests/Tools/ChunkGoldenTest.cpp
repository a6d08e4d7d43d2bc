// Hand-typed bytes, one golden per chunk kind, checking the chunk writers against the record
// tables: field order, fixed sizes, size words, column-major matrices, strings and child order.
#include <gtest/gtest.h>

#include "GoldenBytes.h"
#include "ModelGenSamples.h"
#include "modelgen/ChunkWriters.h"
#include "modelgen/ModelFiles.h"
#include "modelgen/ModelMath.h"

namespace {

using namespace ZelModelGen;
using ZelTest::Golden;
using ZelTest::Hex;
using ZelTest::Join;
using ZelTest::SampleTrack;
using ZelTest::Zeros;
using Bytes = std::vector<std::uint8_t>;

// Runs one writer callback on a fresh ChunkStreamWriter built over a default FaultPlan and answers
// the finished bytes, so each golden compares a whole stream.
template <typename F>
Bytes Written(F write) {
    FaultPlan none;
    ChunkStreamWriter w(none);
    write(w);
    return w.Finish().bytes;
}

// A mesh with no vertex or index buffer and no vertices: a header, 60 zero bytes and the empty
// material string.
MeshDesc MinimalMesh() {
    // With both buffers off and no positions, the mesh record stays all zeros, so the expected
    // bytes hold only the 12-byte header, the 60-byte record and the 13-byte empty material
    // string.
    MeshDesc m;
    m.writeVertexBuffer = false;
    m.writeIndexBuffer = false;
    return m;
}
// 85 bytes: kind 4, size word 0x3C (60, the record alone), a zero third header word, the zeroed
// record, then a string record of flag 0, length 1 and one terminator byte; the skin, morph and
// cloth goldens embed it whole.
const std::string kMinimalMesh =
    "04000000 3C000000 00000000" + Zeros(60) + "00000000 01000000 00000000 00";

// Little-endian IEEE single 1.0f, stamped on each matrix diagonal below.
const char kFloatOne[] = "0000803F";
// Sixteen little-endian floats of the identity; the bound golden edits its second float in place.
const std::string kIdentity =
    "0000803F 00000000 00000000 00000000 00000000 0000803F 00000000 00000000"
    "00000000 00000000 0000803F 00000000 00000000 00000000 00000000 0000803F";

// The length word counts the terminator: "abc" gives 4 and bytes 61 62 63 00, while the empty
// string still takes length 1 and one zero byte, 13 bytes in all.
TEST(ChunkGolden, StringRecordHoldsFlagLengthReservedAndTerminatedCharacters) {
    EXPECT_EQ(Written([](ChunkStreamWriter& w) { w.String("s", "abc"); }),
              Hex("00000000 04000000 00000000 61626300"));
    EXPECT_EQ(Written([](ChunkStreamWriter& w) { w.String("s", ""); }),
              Hex("00000000 01000000 00000000 00"));
}

// The size word is 8, covering only the count 2 and the primitive count 12; the two five-word
// entries (36 = 0x24, 144 = 0x90) follow outside it, so a reader sizes them from the count.
TEST(ChunkGolden, LodStrip) {
    LodGroup g;
    g.entries.push_back({3, 36, 36, 0, 0});
    g.entries.push_back({4, 4, 2, 144, 9});
    g.primitiveCount = 12;
    EXPECT_EQ(Written([&](ChunkStreamWriter& w) { WriteLodStripChunk(w, g, "lod"); }),
              Hex("0E000000 08000000 00000000 02000000 0C000000"
                  "03000000 24000000 24000000 00000000 00000000"
                  "04000000 04000000 02000000 90000000 09000000"));
}

// The buffer's 12-byte record ends in vertexKind 2; its pool follows as a child chunk of kind 0x11
// whose 20-byte size word leaves out the data: stride 12 (three floats), then 1.0, 2.0, 3.0.
TEST(ChunkGolden, VertexBufferWithOnePool) {
    MeshDesc m;
    m.positions = {{1, 2, 3}};
    m.vertexKind = 2;
    EXPECT_EQ(Written([&](ChunkStreamWriter& w) { WriteVertexBufferChunk(w, m, "vb"); }),
              Hex("0F000000 0C000000 00000000 01000000 01000000 02000000"
                  "11000000 14000000 00000000 01000000 0C000000 01000000 02000000 00000000"
                  "0000803F 00000040 00004040"));
}

// The expected word is 0xFFFF7FFE read as ARGB (alpha FF, red FF, green 7F, blue FE); stored
// little-endian it lands as FE 7F FF FF, and the stride word is 4, one packed word per vertex.
TEST(ChunkGolden, PackedColourPoolIsArgb) {
    MeshDesc m;
    // Each channel times 255, truncated: 0.5 packs to 0x7F and 0.999 to 0xFE, never rounded up.
    m.colours = {{1, 0.5f, 0.999f, 1}};
    m.packedColours = true;
    PoolDesc pool = PoolsOf(m).at(0);
    EXPECT_EQ(Written([&](ChunkStreamWriter& w) { WriteVertexPoolChunk(w, pool, "pool"); }),
              Hex("11000000 14000000 00000000 01000000 04000000 00000100 09000000 00000000"
                  "FE7FFFFF"));
}

// Record words: three indices, offset 8, a zero, usage 5 and flags 1; the 20-byte size word
// excludes the indices, which follow as 32-bit words.
TEST(ChunkGolden, IndexBuffer) {
    MeshDesc m;
    m.indices = {0, 1, 2};
    m.indexBufferOffset = 8;
    m.indexUsage = 5;
    m.indexFlags = 1;
    EXPECT_EQ(Written([&](ChunkStreamWriter& w) { WriteIndexBufferChunk(w, m, "ib"); }),
              Hex("10000000 14000000 00000000 03000000 08000000 00000000 05000000 01000000"
                  "00000000 01000000 02000000"));
}

// In the 15-word record the boxes come first, wordB and wordC sit at words 7 and 8, groupWord at
// 10, then a 1 and faceCount 5; the material "m" follows as a 14-byte string.
TEST(ChunkGolden, MeshRecordThenMaterial) {
    MeshDesc m = MinimalMesh();
    m.material = "m";
    m.positions = {{0, 0, 0}};
    m.boxMin = Vec3{0, 0, 0};
    m.boxMax = Vec3{1, 1, 1};
    m.wordB = 2;
    m.wordC = 3;
    m.groupWord = 4;
    m.faceCount = 5;
    EXPECT_EQ(Written([&](ChunkStreamWriter& w) { WriteMeshChunk(w, m, "mesh"); }),
              Hex("04000000 3C000000 00000000"
                  "00000000 00000000 00000000 0000803F 0000803F 0000803F"
                  "00000000 02000000 03000000 00000000 04000000 01000000 05000000"
                  "00000000 00000000"
                  "00000000 02000000 00000000 6D00"));
}

TEST(ChunkGolden, MeshChildrenComeAfterTheMaterialInOrderLodVertexIndex) {
    MeshDesc m;
    m.positions = {{1, 2, 3}};
    m.indices = {0, 0, 0};
    m.groups = {TriangleListGroup(0, 3)};
    Bytes b = Written([&](ChunkStreamWriter& w) { WriteMeshChunk(w, m, "mesh"); });
    // Mesh record 72 bytes, empty material 13, LOD strip 12 + 8 + 20, vertex buffer 24 + pool 44.
    EXPECT_EQ(Bytes(b.begin() + 48, b.begin() + 52), Hex("01000000"));           // LOD strip count
    // Record words 13 and 14, zero in the minimal mesh whose buffers are off, read 1 here with
    // both buffers written.
    EXPECT_EQ(Bytes(b.begin() + 64, b.begin() + 72), Hex("01000000 01000000"));  // both flags
    // 12-byte header, 60-byte record and 13-byte empty material make 85, where the LOD strip's
    // kind 0x0E starts.
    EXPECT_EQ(Bytes(b.begin() + 85, b.begin() + 89), Hex("0E000000"));
    // 85 plus the 40-byte LOD strip gives 125, the vertex buffer's kind 0x0F.
    EXPECT_EQ(Bytes(b.begin() + 125, b.begin() + 129), Hex("0F000000"));
    // 125 + 24 + 44 = 193, the index buffer's kind 0x10.
    EXPECT_EQ(Bytes(b.begin() + 193, b.begin() + 197), Hex("10000000"));
    // The index buffer adds a 12-byte header, a 20-byte record and three 4-byte indices: 237 bytes
    // in all.
    EXPECT_EQ(b.size(), 193u + 32 + 12);
}

TEST(ChunkGolden, GeometryRecordMatricesAreStoredColumnByColumn) {
    GeometryDesc g;
    g.resourceWord = 42;
    g.boxMin = Vec3{-1, -1, -1};
    g.boxMax = Vec3{1, 1, 1};
    g.headerWords = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    g.matrices = {TranslationMatrix({5, 6, 7})};
    g.extraWords = {9};
    g.scales = {{1, 1, 1}};
    g.materialFiles = {"a"};
    Golden want(1162);
    // The third header word carries resourceWord 42 (0x2A) where the other chunks write 0; the
    // size word 0x460 = 1120 spans offsets 12 to 1132, the record alone.
    want.At(0, "01000000 60040000 2A000000")
        .At(16, "000080BF 000080BF 000080BF 0000803F 0000803F 0000803F")
        .At(40,
            "01000000 02000000 03000000 04000000 05000000 06000000 07000000 08000000"
            "09000000 0A000000");
    // All 16 matrix slots of 64 bytes (80 to 1104) carry identity diagonals, the fifteen unused
    // ones included: elements 0, 5, 10 and 15 are bytes 0, 20, 40 and 60 of a slot.
    for (int slot = 0; slot < 16; ++slot)
        for (int diagonal : {0, 20, 40, 60}) want.At(80 + 64 * slot + diagonal, kFloatOne);
    // Row 3 (the translation) of slot 0 lands in the fourth element of each stored column.
    want.At(80 + 12, "0000A040").At(80 + 28, "0000C040").At(80 + 44, "0000E040");
    // After the record, from 1132, come extraWords 9, the scale 1, 1, 1 and the material file "a",
    // ending at 1162; a geometry chunk without these extras is 1132 bytes, the size the other
    // goldens count on.
    want.At(1104, "01000000 01000000 01000000 00000000 00000000 00000000 01000000")
        .At(1132, "09000000 0000803F 0000803F 0000803F 00000000 02000000 00000000 6100");
    EXPECT_EQ(WriteGeometryFile(g).bytes, want.Bytes());
}

TEST(ChunkGolden, AnimationTrackAndKeysWithFrameTablesPerPresentKind) {
    AnimTrackDesc t = SampleTrack();
    Golden want(716);
    // The track's size word 0x150 = 336 covers its record from 12 to 348, where the keys chunk
    // (kind 8, 304-byte record) begins; 52 bytes follow the keys record at 664.
    want.At(0, "07000000 50010000 00000000")
        .At(12,
            "01000000 00000040 00000000 00004040 00000000 04000000 05000000 06000000"
            "0000E040 00000041 00001041 00000000"
            "00002041 00003041 00004041 00005041 00006041 00007041 10000000 02000000")
        .At(348, "08000000 30010000 00000000")
        .At(360,
            "01000000 02000000 03000000 04000000 05000000 06000000 07000000 08000000"
            "09000000 01000000 01000000 00000000")
        .At(664,
            "0000803F 00000040 00004040 0000003F"
            "00000000 00000000 00000000 0000803F 0000803E"
            "00000000 01000000 01000000 00000000");
    EXPECT_EQ(Written([&](ChunkStreamWriter& w) { WriteAnimationTrackChunk(w, t, "t"); }),
              want.Bytes());
}

TEST(ChunkGolden, KeysWithoutFramesHaveNoTables) {
    AnimKeysDesc k = SampleTrack().keys;
    Bytes b = Written([&](ChunkStreamWriter& w) { WriteAnimationKeysChunk(w, k, 0, "k"); });
    // 352 bytes against the 368 (716 − 348) the same keys take inside the track: written with 0 as
    // the third argument they lose 16 bytes.
    EXPECT_EQ(b.size(), 12u + 304 + 16 + 20);
}

TEST(ChunkGolden, ActionNamesBoneIndicesThenTracks) {
    ActionDesc a;
    a.name = "w";
    a.fileName = "f";
    a.length = 1;
    a.boneIndices = {3};
    a.resourceWord = 11;
    Golden want(316);
    // Header kind 6, size 272, resourceWord 11; the record opens with length 1.0. At 284 (12 +
    // 272) come the strings "w" and "f", then bone index 3; with no tracks the chunk ends at 316.
    want.At(0, "06000000 10010000 0B000000 0000803F 00000000 01000000 00000000")
        .At(284, "00000000 02000000 00000000 7700 00000000 02000000 00000000 6600 03000000");
    EXPECT_EQ(Written([&](ChunkStreamWriter& w) { WriteActionChunk(w, a, "a"); }), want.Bytes());
}

TEST(ChunkGolden, SkeletonWithOneBone) {
    SkeletonDesc s;
    s.words[0] = 7;
    s.words[1] = 8;
    s.leftFootId = 1;
    s.rightFootId = -1;
    s.resourceWord = 4;
    BoneDesc b;
    b.id = 0;
    b.parentId = -1;
    b.value = 0.5f;
    b.vector1 = {1, 2, 3};
    b.vector2 = {0, 0, 0, 1};
    b.vector3 = {4, 5, 6};
    b.matrix2 = Transpose(TranslationMatrix({1, 2, 3}));  // translation in column 3
    b.name = "b";
    b.links = {9};
    s.bones = {b};
    Golden want(830);
    // Header kind 9, size 284, resourceWord 4; words[0] and words[1] read 7 and 8, then leftFootId
    // 1 and rightFootId −1 as FFFFFFFF.
    want.At(0,
            "09000000 1C010000 04000000 00000000 01000000 00000000 07000000 08000000"
            "01000000 FFFFFFFF")
        .At(296, "0A000000 F8010000 00000000")
        .At(308,
            "00000000 FFFFFFFF 01000000 0000003F 0000803F 00000040 00004040"
            "00000000 00000000 00000000 0000803F 00008040 0000A040 0000C040");
    // The bone record starts at 308 with id 0, parent −1 and value 0.5; its three 64-byte matrices
    // sit at 364, 428 and 492, each expected with an identity diagonal.
    for (int matrix = 0; matrix < 3; ++matrix)
        for (int diagonal : {0, 20, 40, 60}) want.At(364 + 64 * matrix + diagonal, kFloatOne);
    // Column 3 of the second matrix is its fourth stored column.
    want.At(428 + 48, "0000803F 00000040 00004040");
    // 308 + 504 (0x1F8, the bone chunk's size word) = 812, where the name "b" and the one link 9
    // close the chunk at 830.
    want.At(812, "00000000 02000000 00000000 6200 09000000");
    EXPECT_EQ(Written([&](ChunkStreamWriter& w) { WriteSkeletonChunk(w, s, "s"); }), want.Bytes());
}

TEST(ChunkGolden, SkinRecordIs128BytesUpTo29PaletteEntries) {
    SkinDesc skin;
    skin.palette = {4, 5};
    skin.mesh = MinimalMesh();
    BlendRecord b;
    b.count = 1;
    b.bones[0] = 4;
    b.weights[0] = 1;
    skin.blend = {b};
    // The record is count 2, the palette 4, 5 and 27 empty slots, then 8 zero bytes: 4 + 116 + 8 =
    // 128; the mesh follows, then the blend records after their count 1.
    EXPECT_EQ(
        Written([&](ChunkStreamWriter& w) { WriteSkinChunk(w, skin, "skin"); }),
        Join({Hex("05000000 80000000 00000000 02000000 04000000 05000000" + Zeros(27 * 4 + 8)),
              Hex(kMinimalMesh),
              Hex("01000000 04000000 00000000 00000000 00000000"
                  "0000803F 00000000 00000000 00000000")}));
}

TEST(ChunkGolden, SkinRecordIs252BytesAbove29PaletteEntries) {
    SkinDesc skin;
    for (std::uint32_t i = 0; i < 30; ++i) skin.palette.push_back(i + 1);
    skin.mesh = MinimalMesh();
    Bytes b = Written([&](ChunkStreamWriter& w) { WriteSkinChunk(w, skin, "skin"); });
    // The larger record, then the 85-byte mesh and nothing more: an empty blend list writes not
    // even a count.
    ASSERT_EQ(b.size(), 12u + 252 + 85);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 16), Hex("05000000 FC000000 00000000 1E000000"));
    EXPECT_EQ(Bytes(b.begin() + 12 + 4 + 29 * 4, b.begin() + 12 + 4 + 31 * 4),
              Hex("1E000000 00000000"));  // slot 29 holds the 30th entry, slot 30 is free
}

TEST(ChunkGolden, SkinnedGeometryFlagsThenGeometry) {
    SkinnedGeometryDesc s;
    s.resourceWord = 9;
    Bytes b = Written([&](ChunkStreamWriter& w) { WriteSkinnedGeometryChunk(w, s, "s"); });
    // A 20-byte chunk (12 header, 8 record) and then the whole 1132-byte geometry chunk.
    ASSERT_EQ(b.size(), 20u + 1132);
    // The geometry starts at 20 with its own header (kind 1, size 0x460, third word 0);
    // resourceWord 9 stays in the outer header.
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 32),
              Hex("02000000 08000000 09000000 00000000 00000000 01000000 60040000 00000000"));
}

TEST(ChunkGolden, BoundKeepsItsMatrixAsItStandsAndNamesAfterTheShape) {
    BoundDesc sphere;
    sphere.local.m[1] = 2;  // row 0, column 1: written second, not transposed
    sphere.kind = 0;
    sphere.shapeWord = 3;
    sphere.radius = 0.5f;
    sphere.name = "s";
    std::string matrix = kIdentity;
    // Byte 9 of the hex text starts the second word (8 digits and a space), so this puts 2.0 in
    // element 1, matching the untransposed m[1].
    matrix.replace(9, 8, "00000040");
    // Record 136 bytes: matrix, kind 0, shapeWord 3, 64 zeros; the sphere's 0x1E chunk (radius 0.5
    // and 64 zeros) comes before the name "s".
    EXPECT_EQ(
        Written([&](ChunkStreamWriter& w) { WriteBoundChunk(w, sphere, "b"); }),
        Hex("1D000000 88000000 00000000" + matrix + "00000000 03000000" + Zeros(64) +
            "1E000000 44000000 00000000 0000003F" + Zeros(64) + "00000000 02000000 00000000 7300"));

    BoundDesc capsule;
    capsule.kind = 1;
    capsule.radius = 0.5f;
    capsule.height = 1;
    // The capsule's 72-byte record is radius 0.5, height 1.0 and 64 zero bytes.
    EXPECT_EQ(Written([&](ChunkStreamWriter& w) { WriteBoundCapsuleChunk(w, capsule, "c"); }),
              Hex("1F000000 48000000 00000000 0000003F 0000803F" + Zeros(64)));

    BoundDesc other;
    other.kind = 2;
    // Kind 2 gets the 136-byte record and the 13-byte empty name only.
    Bytes b = Written([&](ChunkStreamWriter& w) { WriteBoundChunk(w, other, "b"); });
    EXPECT_EQ(b.size(), 12u + 136 + 13);  // no shape chunk
}

TEST(ChunkGolden, BodyPartWithTextureAndSelector) {
    BodyPartDesc p;
    p.resourceWord = 5;
    p.setting1 = 3;
    p.setting2 = 0x123;
    p.setting3 = 5;
    BodyTextureDesc t;
    t.name = "t";
    t.slot = 1;
    t.fileName = "f";
    t.image = {0xAA, 0xBB};
    t.resourceWord = 3;
    p.textures = {t};
    SelectorDesc s;
    s.words[0] = 1;
    s.words[1] = 2;
    s.words[2] = 3;
    s.words[3] = 4;
    s.skinName = "s";
    s.materialName = "m";
    p.selectors = {s};
    p.defaultMesh = "d";
    p.defaultTexture = "e";
    // setting1 3 and setting2 0x123 share one word: 3 + 0x123 × 2^20 = 0x12300003, bytes 03 00 30
    // 12. The texture's name precedes its 0x1A chunk, whose file name and raw image bytes AA BB
    // follow; then the selector, and last the default mesh and texture names.
    EXPECT_EQ(Written([&](ChunkStreamWriter& w) { WriteBodyPartChunk(w, p, "p"); }),
              Hex("19000000 14000000 05000000 03003012 05000000 00000000 01000000 01000000"
                  "00000000 02000000 00000000 7400"
                  "1A000000 0C000000 03000000 01000000 00000000 02000000"
                  "00000000 02000000 00000000 6600 AABB"
                  "01000000 02000000 03000000 04000000" +
                  Zeros(256) +
                  "00000000 02000000 00000000 7300 00000000 02000000 00000000 6D00"
                  "00000000 02000000 00000000 6400 00000000 02000000 00000000 6500"));
}

TEST(ChunkGolden, MorphMeshKeysNestMorphMeshes) {
    MorphMeshDesc m;
    m.morphWord = 2;
    m.mesh = MinimalMesh();
    MorphKey key;
    key.value = 1;
    key.flag = 1;
    key.target.mesh = MinimalMesh();
    m.keys = {key};
    // The outer record is key count 1, morphWord 2 and 256 zeros (264 = 0x108); after its mesh
    // each key writes value 1.0, a zero and flag 1, then its target as a whole morph-mesh chunk,
    // whose count 0 ends the nesting.
    EXPECT_EQ(Written([&](ChunkStreamWriter& w) { WriteMorphMeshChunk(w, m, "m"); }),
              Hex("1C000000 08010000 00000000 01000000 02000000" + Zeros(256) + kMinimalMesh +
                  "0000803F 00000000 01000000"
                  "1C000000 08010000 00000000 00000000 00000000" +
                  Zeros(256) + kMinimalMesh));
}

TEST(ChunkGolden, MorphGeometryRecordThenGeometry) {
    MorphGeometryDesc m;
    m.resourceWord = 6;
    m.morphValue = 0.5f;
    m.morphFlag = 1;
    Bytes b = Written([&](ChunkStreamWriter& w) { WriteMorphGeometryChunk(w, m, "m"); });
    // A 12-byte header and 268-byte record (0x10C) give 280, where the geometry begins with kind
    // 1.
    ASSERT_EQ(b.size(), 280u + 1132);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 24),
              Hex("1B000000 0C010000 06000000 0000003F 01000000 00000000"));
    EXPECT_EQ(Bytes(b.begin() + 280, b.begin() + 284), Hex("01000000"));
}

TEST(ChunkGolden, ClothGeometryRecordGeometryBoundsPoints) {
    ClothGeometryDesc c;
    c.resourceWord = 13;
    c.points = {{1, 2, 3}};
    Bytes b = Written([&](ChunkStreamWriter& w) { WriteClothGeometryChunk(w, c, "c"); });
    // 12-byte header, 12-byte record, the 1132-byte geometry, then 12 bytes for the one point.
    ASSERT_EQ(b.size(), 24u + 1132 + 12);
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 28),
              Hex("17000000 0C000000 0D000000 00000000 00000000 01000000 01000000"));
    EXPECT_EQ(Bytes(b.end() - 12, b.end()), Hex("0000803F 00000040 00004040"));
}

TEST(ChunkGolden, ClothMeshData) {
    ClothMeshDesc c;
    c.params = {1, 2, 3, 4, 5, 6};
    c.mesh = MinimalMesh();
    ClothSubPart other;
    other.kind = 5;  // nothing follows its eight bytes
    c.subParts = {other};
    c.pointsA = {{1, 1, 1}};
    c.indicesA = {7};
    c.sortKey = 9;
    // The 328-byte record: six float params, twelve words ending in sortKey 9 and two 1s, and 256
    // zeros; then the mesh, the sub part's eight bytes, pointsA and indicesA.
    EXPECT_EQ(Written([&](ChunkStreamWriter& w) { WriteClothMeshDataChunk(w, c, "c"); }),
              Hex("18000000 48010000 00000000"
                  "0000803F 00000040 00004040 00008040 0000A040 0000C040"
                  "01000000 00000000 00000000 01000000 00000000 00000000 01000000 00000000"
                  "00000000 09000000 01000000 01000000" +
                  Zeros(256) + kMinimalMesh + "05000000 00000000" +
                  "0000803F 0000803F 0000803F 07000000"));
}

TEST(ChunkGolden, LodCompanionBlockPerMesh) {
    MeshDesc m;
    m.indices = {0, 1, 2};
    m.groups = {TriangleListGroup(0, 3)};
    LodGroup lod;
    lod.entries.push_back({3, 6, 6, 12, 0});
    lod.primitiveCount = 2;
    m.lodGroups = {lod};
    m.lodIndices = {0, 1, 2, 2, 1, 3};
    // A word of 2 opens the companion; the mesh's LOD strip follows, then an index chunk holding
    // the six lodIndices rather than the mesh's three indices, and no vertex buffer.
    EXPECT_EQ(WriteLodCompanion({&m}).bytes,
              Hex("02000000"
                  "0E000000 08000000 00000000 01000000 02000000"
                  "03000000 06000000 06000000 0C000000 00000000"
                  "10000000 14000000 00000000 06000000 03000000 00000000 00000000 00000000"
                  "00000000 01000000 02000000 02000000 01000000 03000000"));
}

}  // namespace
