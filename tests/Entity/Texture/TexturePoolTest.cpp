// The texture pool configured from "LodConfig.xml" fixtures, and taking and returning textures.
#include "Core/TextureScale.h"
#include "Device/PixelFormat.h"
#include "tests/Entity/Texture/TextureFixture.h"

namespace {

using Pool = ZelTest::TextureTest;

// Turns text into the bytes that Write expects.
std::vector<std::uint8_t> Text(const std::string& text) {
    return {text.begin(), text.end()};
}

// Builds a LodConfig.xml with one TexturePool element around the given element lines. The pool
// attributes are inserted verbatim.
std::string LodFile(const std::string& poolAttributes, const std::string& elements) {
    return "<?xml version=\"1.0\"?>\n<LodConfig>\n  <TexturePool " + poolAttributes + ">\n" +
           elements + "  </TexturePool>\n</LodConfig>\n";
}

// One TexturePoolElement line carrying all four attributes.
std::string Element(int maxNumber, const char* format, int width, int height) {
    return "    <TexturePoolElement MaxNumber=\"" + std::to_string(maxNumber) +
           "\" TextureFormat=\"" + format + "\" TexWidth=\"" + std::to_string(width) +
           "\" TexHeight=\"" + std::to_string(height) + "\"/>\n";
}

// One pool level as plain numbers, comparable with ==, so a whole level list can be checked in one
// EXPECT_EQ.
struct Level {
    int maxNumber, format, width, height;
    bool operator==(const Level&) const = default;
};

std::vector<Level> Levels(const Zel::TexturePool& pool) {
    std::vector<Level> out;
    for (const Zel::TexturePoolElement& e : pool.GetLevels())
        out.push_back({e.MaxNumber, e.TextureFormat, e.TexWidth, e.TexHeight});
    return out;
}

TEST_F(Pool, TheSettingsFileGivesTheLevels) {
    // Four elements, but LodNumber decides how many levels are read, so any elements beyond it are
    // ignored.
    const std::string three = Element(2, "PF_A8R8G8B8", 1024, 512) +
                              Element(3, "PF_DXT5", 512, 512) + Element(0, "PF_DXT1", 256, 128) +
                              Element(9, "PF_DXT5", 8, 8);
    // The level that every level the file does not describe receives.
    const Level fallback{1, 1, 1024, 1024};
    const struct {
        const char* name;
        std::string file;  // empty: no file
        int scale;
        bool toDds;
        std::vector<Level> levels;
        // MaxSize is read in megabytes, so 40 becomes 40 << 20 bytes. A pool element without it
        // gives 0, while without the element or the file the pool keeps 26214400, which is 25 <<
        // 20.
        std::uint32_t maxSize;
    } cases[] = {
        {"three levels, the fourth element ignored",
         LodFile("LodNumber=\"3\" MaxSize=\"40\"", three),
         0,
         false,
         {{2, 1, 1024, 512}, {3, 10, 512, 512}, {0, 1, 256, 128}},
         40u << 20},
        {"the texture scale shifts the sizes",
         LodFile("LodNumber=\"2\" MaxSize=\"1\"", three),
         1,
         false,
         {{2, 1, 512, 256}, {3, 10, 256, 256}},
         1u << 20},
        {"compressing to DDS makes every format DXT5",
         LodFile("LodNumber=\"3\"", three),
         0,
         true,
         {{2, 10, 1024, 512}, {3, 10, 512, 512}, {0, 10, 256, 128}},
         0},
        {"levels without an element keep the defaults",
         LodFile("LodNumber=\"2\"", Element(4, "PF_DXT5", 64, 32)),
         0,
         false,
         {{4, 10, 64, 32}, fallback},
         0},
        {"a missing attribute reads as 0",
         LodFile("LodNumber=\"1\"", "    <TexturePoolElement TexWidth=\"16\"/>\n"),
         0,
         false,
         {{0, 1, 16, 0}},
         0},
        {"a negative count gives no levels", LodFile("LodNumber=\"-3\"", three), 0, false, {}, 0},
        {"a huge count is held to 16", LodFile("LodNumber=\"99999999999\"", three), 0, false,
         [&] {
             // The 16 levels: the four elements fill the first four and the default fills the
             // other twelve.
             std::vector<Level> l{
                 {2, 1, 1024, 512}, {3, 10, 512, 512}, {0, 1, 256, 128}, {9, 10, 8, 8}};
             l.resize(16, fallback);
             return l;
         }(),
         0},
        {"without the pool element the defaults stay",
         "<LodConfig/>",
         0,
         false,
         {fallback},
         26214400},
        {"without the file the defaults stay", "", 0, false, {fallback}, 26214400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh fixture, so no file, scale or flag from the previous case
        // remains.
        TearDown();
        SetUp();
        if (!c.file.empty())
            Write("LodConfig.xml", Text(c.file));
        // The scale and the DDS flag are set before LoadTexturePoolConfig, which applies them as
        // it reads. For example, scale 1 halves 1024 x 512 to 512 x 256.
        Zel::SetTextureScaleLevel(c.scale);
        Config()->SetCompressToDDS(c.toDds);
        Textures()->LoadTexturePoolConfig();
        EXPECT_EQ(Levels(Textures()->GetTexturePool()), c.levels);
        EXPECT_EQ(Textures()->GetTexturePool().GetMaxSize(), c.maxSize);
    }
}

TEST_F(Pool, WithoutLevelsNothingIsTakenAndTheLevelQueryAnswersNo) {
    Write("LodConfig.xml", Text(LodFile("LodNumber=\"0\"", "")));
    Textures()->LoadTexturePoolConfig();
    // The outputs start nonzero so the call can be seen to zero format, width and height when
    // there are no levels.
    std::int32_t level = 3, format = 7, width = 7, height = 7;
    EXPECT_FALSE(Textures()->GetTexturePoolLevel(&level, &format, &width, &height));
    EXPECT_EQ(format, 0);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_EQ(Textures()->TakeFromTexturePool(0), nullptr);
}

// Three levels: up to two 256 x 256 A8R8G8B8 textures, one 256 x 256 DXT5 texture, and a 64 x 64
// level with MaxNumber 0 that keeps none.
class PoolWithLevels : public Pool {
protected:
    void SetUp() override {
        Pool::SetUp();
        Write("LodConfig.xml",
              Text(LodFile("LodNumber=\"3\"", Element(2, "PF_A8R8G8B8", 256, 256) +
                                                  Element(1, "PF_DXT5", 256, 256) +
                                                  Element(0, "PF_A8R8G8B8", 64, 64))));
        Textures()->LoadTexturePoolConfig();
    }
    // A square system-memory texture with one level in the given format.
    Zel::TextureBase* Make(int size, int format) {
        Zel::TextureBase* texture = Textures()->CreateTexture(Zel::MP_SYSTEM_MEMORY, 2);
        EXPECT_TRUE(texture->Create(size, size, 1, 2, format, 1, false));
        return texture;
    }
};

TEST_F(PoolWithLevels, ReturnedTexturesAreKeptPerLevelAndTakenBack) {
    Zel::TextureBase* a = Make(256, Zel::PF_A8R8G8B8);
    Zel::TextureBase* b = Make(256, Zel::PF_A8R8G8B8);
    Zel::TextureBase* c = Make(256, Zel::PF_A8R8G8B8);
    Zel::TextureBase* d = Make(256, Zel::PF_DXT5);
    Zel::TextureBase* small = Make(64, Zel::PF_A8R8G8B8);
    Zel::TextureBase* odd = Make(128, Zel::PF_A8R8G8B8);
    // A texture is placed by its size and format, and each level holds at most MaxNumber textures.
    EXPECT_TRUE(Textures()->ReturnToTexturePool(a));
    EXPECT_TRUE(Textures()->ReturnToTexturePool(b));
    EXPECT_FALSE(Textures()->ReturnToTexturePool(c));      // level 0 is full
    EXPECT_TRUE(Textures()->ReturnToTexturePool(d));       // the DXT5 level
    EXPECT_FALSE(Textures()->ReturnToTexturePool(small));  // MaxNumber 0 keeps nothing
    EXPECT_FALSE(Textures()->ReturnToTexturePool(odd));    // no level of that size
    // The pool holds a reference of its own, so a texture it keeps has 2.
    EXPECT_EQ(a->GetRefCount(), 2);
    EXPECT_EQ(d->GetPoolLevel(), 1u);
    // a and b are 256 x 256 x 4 = 262144 bytes each, and d is 64 x 64 DXT5 blocks of 16 bytes,
    // 65536 bytes.
    EXPECT_EQ(Textures()->GetTexturePool().GetPooledBytes(), 2u * 262144 + 65536);

    // A level beyond the last is the last; an empty level gives nothing.
    std::int32_t level = 7, format = 0, width = 0, height = 0;
    // Level 7 is held to the last level, 2, whose width is 64. That level holds nothing, so taking
    // from 7 gives nullptr.
    EXPECT_TRUE(Textures()->GetTexturePoolLevel(&level, &format, &width, &height));
    EXPECT_EQ(level, 2);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(Textures()->TakeFromTexturePool(7), nullptr);
    // Taking drops the pool's reference, so d is back to 1 and its 65536 bytes leave the pool.
    EXPECT_EQ(Textures()->TakeFromTexturePool(1), d);
    EXPECT_EQ(d->GetRefCount(), 1);
    // a was returned before b, so a comes out first, and b's 262144 bytes remain.
    EXPECT_EQ(Textures()->TakeFromTexturePool(0), a);
    EXPECT_EQ(Textures()->GetTexturePool().GetPooledBytes(), 262144u);

    // Reading the file again lets the pooled texture go, as clearing does.
    Textures()->LoadTexturePoolConfig();
    // Reloading the settings lets go of b: its count returns to 1 and the pool is empty.
    EXPECT_EQ(b->GetRefCount(), 1);
    EXPECT_EQ(Textures()->GetTexturePool().GetPooledBytes(), 0u);
    EXPECT_TRUE(Textures()->ReturnToTexturePool(b));
    Textures()->ClearTexturePool();
    EXPECT_EQ(b->GetRefCount(), 1);
    EXPECT_EQ(Textures()->TakeFromTexturePool(0), nullptr);
    // Cleared textures stay with the manager until a purge.
    EXPECT_TRUE(Textures()->Contains(b));
    Textures()->PurgeUnused();
    EXPECT_FALSE(Textures()->Contains(b));
}

}  // namespace
