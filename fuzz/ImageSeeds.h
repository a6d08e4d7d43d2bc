// The seed files of the image decoders: one file of every kind the engine's decoders accept,
// made by the fixture writers.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>

#include "fixtures/ImageFixtures.h"
#include "fuzz/FuzzSeeds.h"

namespace ZelFuzz {

// Saves every image seed into dir through SaveSeed, under names that record the variant, such as
// "bmp24td" for a 24-bit top-down BMP or "png3i2" for an interlaced 2-bit palette PNG.
// ImageRoadFuzz reads these files back and picks each one's kind from its signature.
inline void WriteImageSeeds(const std::filesystem::path& dir) {
    using ZelFixtures::Bytes;
    // The 7 by 5 true-colour image and the 9 by 5 indexed one are shared by most of the seeds
    // below.
    const auto image = ZelFixtures::MakePatternImage(7, 5);
    const auto indexed = ZelFixtures::MakeIndexedImage(9, 5, 12);
    for (int bits : {24, 32})
        for (bool topDown : {false, true})
            SaveSeed(dir, "bmp" + std::to_string(bits) + (topDown ? "td" : ""),
                     ZelFixtures::WriteBmpTrueColour(image, bits, topDown));
    // Indexed BMPs at 4 and 8 bits with 40, 108 and 124-byte headers; only the 40-byte header adds
    // no suffix, so 8 bits with a 108-byte header is saved as "bmp8v108".
    for (int bits : {4, 8})
        for (std::uint32_t header : {40u, 108u, 124u})
            SaveSeed(
                dir,
                "bmp" + std::to_string(bits) + (header == 40 ? "" : "v" + std::to_string(header)),
                ZelFixtures::WriteBmpIndexed(indexed, bits, true, header));
    for (bool topDown : {false, true}) {
        const std::string suffix = topDown ? "td" : "";
        SaveSeed(dir, "tga24" + suffix, ZelFixtures::WriteTgaTrueColour(image, 24, topDown, "id"));
        SaveSeed(dir, "tga32" + suffix, ZelFixtures::WriteTgaTrueColour(image, 32, topDown));
        SaveSeed(dir, "tgagrey" + suffix, ZelFixtures::WriteTgaGrey(indexed, topDown));
        SaveSeed(dir, "tgamap" + suffix, ZelFixtures::WriteTgaColourMapped(indexed, 3, topDown));
    }
    for (bool alpha : {false, true}) {
        for (bool interlaced : {false, true}) {
            auto spec = ZelFixtures::PngFromRgba(image, alpha);
            spec.interlaced = interlaced;
            spec.idatPieces = 2;
            SaveSeed(dir, std::string("png") + (alpha ? "6" : "2") + (interlaced ? "i" : ""),
                     ZelFixtures::WritePng(spec));
        }
    }
    for (int depth : {1, 2, 4, 8}) {
        // The colour count is 1 << min(depth, 4): 2, 4, 16 and 16 colours for depths 1, 2, 4 and
        // 8.
        auto small = ZelFixtures::MakeIndexedImage(11, 6, 1u << std::min(depth, 4));
        auto spec = ZelFixtures::PngFromIndexed(small, depth);
        spec.transparency = {0, 100};
        SaveSeed(dir, "png3d" + std::to_string(depth), ZelFixtures::WritePng(spec));
    }
    auto interlacedPalette = ZelFixtures::PngFromIndexed(indexed, 8);
    interlacedPalette.interlaced = true;
    SaveSeed(dir, "png3i", ZelFixtures::WritePng(interlacedPalette));
    // Interlaced below 8 bits a sample, and grey and true colour keyed by tRNS.
    for (int depth : {1, 2, 4}) {
        // A 13 by 11 image with 2^depth colours, saved first as an interlaced palette PNG and then
        // reused below as grey.
        auto low =
            ZelFixtures::PngFromIndexed(ZelFixtures::MakeIndexedImage(13, 11, 1u << depth), depth);
        low.interlaced = true;
        SaveSeed(dir, "png3i" + std::to_string(depth), ZelFixtures::WritePng(low));
        // Each index is below 2^depth, so the same samples are already valid grey values at this
        // depth; a grey PNG carries no palette, hence the clear.
        low.colourType = 0;
        low.palette.clear();
        // A grey tRNS key is one two-byte big-endian sample, so {0, 1} keys grey value 1.
        low.transparency = {0, 1};
        SaveSeed(dir, "png0ik" + std::to_string(depth), ZelFixtures::WritePng(low));
    }
    for (int depth : {8, 16}) {
        auto keyed = ZelFixtures::PngFromRgba(image, false);
        // Each byte b becomes b, b, which is the 16-bit value b * 257; for example 0x5A gives
        // 0x5A5A.
        if (depth == 16) {
            Bytes wide;
            for (std::uint8_t b : keyed.samples) wide.insert(wide.end(), {b, b});
            keyed.samples = wide;
            keyed.bitDepth = 16;
        }
        // The key is three two-byte samples, each a zero high byte followed by one of the first
        // three sample bytes; at 16 bits this makes 0x005A from a doubled 0x5A, not the doubled
        // value.
        keyed.transparency = {0, keyed.samples[0], 0, keyed.samples[1], 0, keyed.samples[2]};
        SaveSeed(dir, "png2k" + std::to_string(depth), ZelFixtures::WritePng(keyed));
    }
    // Grey and grey with alpha at every depth, 16-bit true colour with and without alpha; whole
    // and interlaced.
    const struct {
        // Together with the RGBA seeds above, these pairs cover every bit depth PNG allows for
        // colour types 0, 2, 4 and 6.
        std::uint8_t colourType, depth;
    } forms[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {4, 8}, {4, 16}, {2, 16}, {6, 16}};
    for (const auto& form : forms) {
        for (bool interlaced : {false, true}) {
            ZelFixtures::PngSpec spec;
            spec.width = 11;
            spec.height = 6;
            spec.colourType = form.colourType;
            spec.bitDepth = form.depth;
            spec.interlaced = interlaced;
            const int channels = form.colourType == 0   ? 1
                                 : form.colourType == 4 ? 2
                                 : form.colourType == 2 ? 3
                                                        : 4;
            // 66 is the 11 by 6 pixel count; at 8 bits and above it is multiplied by the channels
            // and the bytes per sample, so type 6 at 16 bits gives 66 * 4 * 2 = 528.
            const std::size_t bytes =
                form.depth < 8 ? 66 : std::size_t(66) * channels * (form.depth / 8);
            // Values wrap at 2^depth below 8 bits and at 256 otherwise, so depth 2 gives 0, 1, 2,
            // 3, 0 for i = 0 to 4.
            for (std::size_t i = 0; i < bytes; ++i)
                spec.samples.push_back(
                    std::uint8_t(i * 37 % (form.depth < 8 ? 1 << form.depth : 256)));
            SaveSeed(dir,
                     "png" + std::to_string(form.colourType) + "d" + std::to_string(form.depth) +
                         (interlaced ? "i" : ""),
                     ZelFixtures::WritePng(spec));
        }
    }
    // Broken CRCs of a critical chunk (refused) and of an ancillary one (ignored), and a damaged
    // signature.
    {
        const Bytes whole = ZelFixtures::WritePng(ZelFixtures::PngFromRgba(image, true));
        Bytes header = whole;
        // The 8 signature bytes, the 4-byte length, the 4-byte type and 13 data bytes end at
        // offset 29, the first byte of the IHDR CRC.
        header[29] ^= 1;
        SaveSeed(dir, "pngcrcihdr", header);
        Bytes data = whole;
        // IEND takes the last 12 bytes, so size - 13 is the final CRC byte of the chunk just
        // before it.
        data[data.size() - 13] ^= 1;  // the IDAT chunk's CRC, just before IEND
        SaveSeed(dir, "pngcrcidat", data);
        // Drops IEND, appends a tEXt chunk, flips that chunk's last CRC byte and appends IEND
        // again, so only the ancillary chunk is damaged.
        Bytes text(whole.begin(), whole.end() - 12);
        ZelFixtures::AppendPngChunk(text, "tEXt", {'k', 0, 'v'});
        text[text.size() - 1] ^= 1;
        ZelFixtures::AppendPngChunk(text, "IEND", {});
        SaveSeed(dir, "pngcrctext", text);
        Bytes signature = whole;
        signature.erase(signature.begin() + 4);
        SaveSeed(dir, "pngsignature", signature);
    }
    // 8 by 4 pixels is two 4 by 4 blocks: 16 bytes for DXT1 at 8 bytes a block, and 32 for the
    // others at 16 bytes a block.
    for (int version = 1; version <= 5; ++version) {
        const std::string code = "DXT" + std::to_string(version);
        SaveSeed(dir, "dds" + code,
                 ZelFixtures::WriteDdsBlocks(code, 8, 4, Bytes(version == 1 ? 16 : 32, 0x5A)));
    }
    SaveSeed(dir, "dds24", ZelFixtures::WriteDdsRgb(image, 24, false, 0, false));
    SaveSeed(dir, "dds24pitch", ZelFixtures::WriteDdsRgb(image, 24, false, 24, true));
    SaveSeed(dir, "dds32", ZelFixtures::WriteDdsRgb(image, 32, false, 0, false));
    SaveSeed(dir, "ddsargb", ZelFixtures::WriteDdsRgb(image, 32, true, 0, false));
    SaveSeed(dir, "jpeg", ZelFixtures::WriteJpeg(ZelFixtures::MakeSmoothImage(16, 16), 80));
    SaveSeed(dir, "jpeggrey", ZelFixtures::WriteGreyJpeg(16, 8));
    // Found by fuzzing: a second Huffman table segment cut short by the end of the file, whose
    // code counts stb_image's header reader took from the scan header that follows.
    const char* dhtCut =
        "ffd8ffdb0043000101010101010101010101010101010101010101aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
        "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
        "aaaaaaaaaaaaaaaaaaaaaa0101010101011100ffc40014000100000000000000000000000000000000ff"
        "c40014000000ffda0008010100003f000fffd9";
    // The text is read two hex digits per byte; the loop stops when fewer than two digits remain.
    Bytes cut;
    for (const char* p = dhtCut; p[0] && p[1]; p += 2)
        cut.push_back(static_cast<std::uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
    SaveSeed(dir, "jpegdhtcut", cut);
}

}  // namespace ZelFuzz
