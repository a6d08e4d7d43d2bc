// Texture blending into the texture manager's scratch buffers.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Entity/Texture/BlendTextures.h"
#include "tests/Entity/Texture/TextureFixture.h"

namespace {

using Blend = ZelTest::TextureTest;
using Pixel = std::array<std::uint8_t, 4>;  // B, G, R, A

// A 4 x 3 destination in the 2 MiB scratch buffer, filled with one pixel.
struct Canvas {
    // Start of the scratch buffer; pixels are 4 bytes each, row after row with kWidth pixels per
    // row and no padding between rows.
    std::uint8_t* bits;
    static constexpr int kWidth = 4, kHeight = 3;
    // Reads the 4 bytes at offset (y * kWidth + x) * 4, so (2, 1) is bytes 24 to 27.
    Pixel At(int x, int y) const {
        Pixel p;
        std::memcpy(p.data(), bits + (y * kWidth + x) * 4, 4);
        return p;
    }
};

// Every call hands back the same scratch buffer, so a new canvas overwrites the one before it.
Canvas MakeCanvas(Zel::TextureManager* textures, Pixel fill) {
    Canvas canvas{textures->GetScratchBuffer2M()};
    for (int i = 0; i < Canvas::kWidth * Canvas::kHeight; ++i)
        std::memcpy(canvas.bits + i * 4, fill.data(), 4);
    return canvas;
}

// Each case blends a single source pixel onto (2, 1); the check on (1, 1) shows that its neighbour
// keeps the fill.
TEST_F(Blend, PixelsFollowSourceOverDestination) {
    const struct {
        const char* name;
        Pixel destination, source, expected;
    } cases[] = {
        {"a transparent destination takes the source whole",
         {10, 20, 30, 0},
         {200, 100, 50, 77},
         {200, 100, 50, 77}},
        {"an opaque source gives its colour and alpha 255",
         {10, 20, 30, 128},
         {200, 100, 50, 255},
         {200, 100, 50, 255}},
        {"a source of alpha 0 leaves the destination",
         {10, 20, 30, 128},
         {200, 100, 50, 0},
         {10, 20, 30, 128}},
        // as = 128/255 over an opaque destination: 3 x 0.502 = 1.506 rounds up, not down.
        {"colours round to nearest", {0, 0, 0, 255}, {3, 200, 255, 128}, {2, 100, 128, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas = MakeCanvas(Textures(), c.destination);
        const Pixel source = c.source;
        Zel::BlendTexturesDesc desc;
        desc.destination = canvas.bits;
        desc.source = source.data();
        desc.destinationWidth = Canvas::kWidth;
        desc.destinationHeight = Canvas::kHeight;
        desc.copyWidth = desc.copyHeight = 1;
        // One pixel per source row; the pitch must be at least copyWidth * 4, and the
        // invalid-request test shows 7 against a width of 2 is refused.
        desc.sourcePitch = 4;
        desc.x = 2;
        desc.y = 1;
        // false asks for no vertical flip.
        ASSERT_TRUE(Zel::BlendTextures(desc, false));
        EXPECT_EQ(canvas.At(2, 1), c.expected);
        EXPECT_EQ(canvas.At(1, 1), c.destination);
    }
}

// The rule of the header, pixel by pixel.
Pixel BlendByRule(Pixel d, Pixel s) {
    // Example: destination alpha 128 under source alpha 128 gives ao = 1 - (127/255)^2 = 0.752,
    // and output alpha 191.76 rounds to 192.
    const float ad = d[3] / 255.0f, as = s[3] / 255.0f;
    if (ad < 0.001f)
        return s;
    // Combined coverage; since ad is at least 0.001 here, ao is never below ad, so the divisions
    // below never divide by zero.
    const float ao = 1.0f - (1.0f - ad) * (1.0f - as);
    const auto byte = [](float v) {
        // nearbyint rounds in the current rounding mode (to nearest, halves to even, by default),
        // and the clamp keeps the result within a byte.
        return static_cast<std::uint8_t>(std::clamp(std::nearbyint(v), 0.0f, 255.0f));
    };
    Pixel out;
    // Source colour weighted by its alpha plus destination colour weighted by the coverage the
    // source leaves; dividing by ao gives a colour that is not premultiplied.
    for (int c = 0; c < 3; ++c) out[c] = byte(s[c] * as / ao + d[c] * (1.0f - as) * ad / ao);
    out[3] = byte(ao * 255.0f);
    return out;
}

TEST_F(Blend, EveryPixelOfAWideBlockFollowsTheRule) {
    // Rows of 4 x 2 + 3 pixels (whole groups and a rest); both alphas run through every value,
    // the colours through a spread, so each case of the rule turns up: a transparent or nearly
    // transparent destination, sources of alpha 0 and 255, and halves that round either way.
    constexpr int kWidth = 11, kHeight = 256 * 256 / kWidth + 1;
    std::vector<std::uint8_t> source(std::size_t(kWidth) * kHeight * 4);
    std::uint8_t* canvas = Textures()->GetScratchBuffer2M();
    std::vector<Pixel> before(std::size_t(kWidth) * kHeight);
    for (std::size_t i = 0; i < before.size(); ++i) {
        const auto v = static_cast<std::uint32_t>(i * 2654435761u);
        before[i] = {std::uint8_t(v >> 3), std::uint8_t(v >> 11), std::uint8_t(i * 7),
                     std::uint8_t(i / 256)};
        const Pixel s{std::uint8_t(v >> 19), std::uint8_t(i * 13), std::uint8_t(v >> 27),
                      std::uint8_t(i)};
        std::memcpy(&canvas[i * 4], before[i].data(), 4);
        // Source rows are read from the last up: row r of the source lands on row H - 1 - r.
        const std::size_t row = kHeight - 1 - i / kWidth, column = i % kWidth;
        std::memcpy(&source[(row * kWidth + column) * 4], s.data(), 4);
    }
    // Fields in order: destination, source, destinationWidth, destinationHeight, copyWidth,
    // copyHeight, sourcePitch, x, y; the other tests list them in the same order.
    Zel::BlendTexturesDesc desc{canvas,  source.data(), kWidth, kHeight, kWidth,
                                kHeight, kWidth * 4,    0,      0};
    ASSERT_TRUE(Zel::BlendTextures(desc, false));
    int wrong = 0;
    // Stops after five wrong pixels so that one broken rule does not flood the output.
    for (std::size_t i = 0; i < before.size() && wrong < 5; ++i) {
        const std::size_t row = kHeight - 1 - i / kWidth, column = i % kWidth;
        Pixel s, got;
        std::memcpy(s.data(), &source[(row * kWidth + column) * 4], 4);
        std::memcpy(got.data(), &canvas[i * 4], 4);
        if (got != BlendByRule(before[i], s)) {
            ++wrong;
            ADD_FAILURE() << "pixel " << i;
        }
    }
}

TEST_F(Blend, RowsRunFromTheSourcesLastRowAndFlipFromTheBottom) {
    // A 2 x 2 source block with a distinct pixel each, opaque.
    const std::uint8_t source[] = {1, 1, 1, 255, 2, 2, 2, 255, 0, 0, 0, 0, 0, 0, 0, 0,
                                   3, 3, 3, 255, 4, 4, 4, 255, 0, 0, 0, 0, 0, 0, 0, 0};
    for (bool flip : {false, true}) {
        SCOPED_TRACE(flip);
        // A fill of alpha 0 makes each blended pixel take the source whole, so its first byte
        // names the source pixel, and an untouched pixel still reads 9.
        Canvas canvas = MakeCanvas(Textures(), {9, 9, 9, 0});
        // Edge-exact: x + 2 = 4 and y + 2 = 3.
        Zel::BlendTexturesDesc desc{canvas.bits, source, 4, 3, 2, 2, 16, 2, 1};
        ASSERT_TRUE(Zel::BlendTextures(desc, flip));
        if (!flip) {
            // Source row 1 lands on destination row 1, source row 0 on row 2.
            EXPECT_EQ(canvas.At(2, 1)[0], 3);
            EXPECT_EQ(canvas.At(3, 1)[0], 4);
            EXPECT_EQ(canvas.At(2, 2)[0], 1);
            EXPECT_EQ(canvas.At(3, 2)[0], 2);
            EXPECT_EQ(canvas.At(2, 0)[0], 9);
        } else {
            // Rows start at height - y - 1 = 1 and go up.
            EXPECT_EQ(canvas.At(2, 1)[0], 3);
            EXPECT_EQ(canvas.At(2, 0)[0], 1);
            EXPECT_EQ(canvas.At(3, 0)[0], 2);
            EXPECT_EQ(canvas.At(2, 2)[0], 9);
        }
    }
    // With y = 0 the first blended row is the last destination row.
    Canvas canvas = MakeCanvas(Textures(), {9, 9, 9, 0});
    // A 1 x 1 copy at y = 0 with flip starts at row 3 - 0 - 1 = 2 and takes the source's only row,
    // whose first pixel is 1.
    Zel::BlendTexturesDesc desc{canvas.bits, source, 4, 3, 1, 1, 16, 0, 0};
    ASSERT_TRUE(Zel::BlendTextures(desc, true));
    EXPECT_EQ(canvas.At(0, 2)[0], 1);
    EXPECT_EQ(canvas.At(0, 0)[0], 9);
}

TEST_F(Blend, InvalidRequestsWriteNothingAndAreLogged) {
    Canvas canvas = MakeCanvas(Textures(), {9, 9, 9, 9});
    std::vector<std::uint8_t> source(64 * 4, 200);
    std::vector<std::uint8_t> elsewhere(4 * 3 * 4, 0);
    // Fits exactly: x + copyWidth = 3 is within 4 and y + copyHeight = 3 is within 3, with pitch 8
    // = 2 x 4; each case breaks one of these limits.
    const Zel::BlendTexturesDesc good{canvas.bits, source.data(), 4, 3, 2, 2, 8, 1, 1};
    struct Case {
        const char* name;
        void (*change)(Zel::BlendTexturesDesc&);
    };
    // Static, so the captureless lambdas, which must convert to plain function pointers, can still
    // reach the buffer.
    static std::uint8_t* outside;
    outside = elsewhere.data();
    const Case cases[] = {
        {"one pixel past the right edge", [](Zel::BlendTexturesDesc& d) { d.x = 3; }},
        {"one row past the bottom", [](Zel::BlendTexturesDesc& d) { d.y = 2; }},
        {"negative x", [](Zel::BlendTexturesDesc& d) { d.x = -1; }},
        {"negative y", [](Zel::BlendTexturesDesc& d) { d.y = -1; }},
        {"negative width", [](Zel::BlendTexturesDesc& d) { d.copyWidth = -2; }},
        {"zero height", [](Zel::BlendTexturesDesc& d) { d.copyHeight = 0; }},
        {"negative destination width", [](Zel::BlendTexturesDesc& d) { d.destinationWidth = -4; }},
        {"a pitch shorter than a row", [](Zel::BlendTexturesDesc& d) { d.sourcePitch = 7; }},
        {"no source", [](Zel::BlendTexturesDesc& d) { d.source = nullptr; }},
        {"no destination", [](Zel::BlendTexturesDesc& d) { d.destination = nullptr; }},
        {"a destination outside the scratch buffers",
         [](Zel::BlendTexturesDesc& d) { d.destination = outside; }},
        {"a destination larger than its scratch buffer",
         [](Zel::BlendTexturesDesc& d) {
             // 1024 x 513 x 4 = 2,101,248 bytes, which is 4096 more than 2 MiB.
             d.destinationWidth = 1024;
             d.destinationHeight = 513;
         }},
        {"a destination that runs past its buffer's end",
         [](Zel::BlendTexturesDesc& d) { d.destination += 0x200000 - 16; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Zel::BlendTexturesDesc desc = good;
        c.change(desc);
        EXPECT_FALSE(Zel::BlendTextures(desc, false));
        // (1, 1) is the first pixel the good request writes, so still seeing the fill there means
        // nothing was written.
        EXPECT_EQ(canvas.At(1, 1), (Pixel{9, 9, 9, 9}));
        EXPECT_EQ(elsewhere[0], 0);
    }
    // With the good values 4,3,2,2 and y = 1, only the x = 3 case logs an entry ending in 3,1.
    EXPECT_EQ(Occurrences(LogText(), " Blend Texture Failed, 4,3,2,2,3,1"), 1);
    // Each refused case logs exactly one entry.
    EXPECT_EQ(Occurrences(LogText(), " Blend Texture Failed, "), int(std::size(cases)));
    // The unchanged descriptor still succeeds, so each refusal came from its own change.
    EXPECT_TRUE(Zel::BlendTextures(good, false));
}

}  // namespace
