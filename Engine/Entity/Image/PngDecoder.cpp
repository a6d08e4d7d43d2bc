#include "Entity/Image/PngDecoder.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include <emmintrin.h>

#include "Entity/Image/ImageBytes.h"
#include "Platform/Win32/Win32System.h"

namespace Zel {
namespace {

using ImageBytes::Be32;
using ImageBytes::Inside;

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kMinSize = 29;  // signature, IHDR header and its 13 data bytes
constexpr std::uint8_t kTypeGrey = 0;
constexpr std::uint8_t kTypeTrueColour = 2;
constexpr std::uint8_t kTypePalette = 3;
constexpr std::uint8_t kTypeGreyAlpha = 4;
constexpr std::uint8_t kTypeTrueColourAlpha = 6;
// Deflate cannot expand its input by more than 1032:1; a stream announcing more is corrupt, and
// refusing it up front keeps a small hostile file from allocating a large buffer.
constexpr std::uint64_t kMaxInflateRatio = 1032;
constexpr std::uint64_t kInflateSlack = 1024;

struct InterlacePass {
    std::uint32_t columnStart, columnStep, rowStart, rowStep;
};
constexpr InterlacePass kAdam7[7] = {{0, 8, 0, 8}, {4, 8, 0, 8}, {0, 4, 4, 8}, {2, 4, 0, 4},
                                     {0, 2, 2, 4}, {1, 2, 0, 2}, {0, 1, 1, 2}};
constexpr InterlacePass kWholeImage = {0, 1, 0, 1};
constexpr const char* kIdatCrcMismatch = "PNG IDAT chunk CRC mismatch";

struct Header {
    std::uint32_t width, height;
    std::uint8_t depth, colourType;
    bool interlaced;
    std::uint32_t channels;        // samples of one pixel in the file
    std::uint32_t bitsPerPixel;    // packed bits of one pixel in a row
    std::uint32_t filterDistance;  // bytes to the left neighbour for the filters
};

// One IDAT chunk's data and the CRC its chunk ends with.
struct IdatPiece {
    const std::uint8_t* data;
    std::size_t length;
    std::uint32_t crc;
};

struct Chunks {
    std::vector<IdatPiece> idat;
    std::uint64_t idatBytes = 0;
    const std::uint8_t* palette = nullptr;
    std::uint32_t paletteEntries = 0;
    const std::uint8_t* transparency = nullptr;
    std::uint32_t transparencyEntries = 0;
    bool hasPalette = false;
};

std::uint32_t ChannelsOf(std::uint8_t colourType) {
    switch (colourType) {
        case kTypeGrey:
        case kTypePalette:
            return 1;
        case kTypeGreyAlpha:
            return 2;
        case kTypeTrueColour:
            return 3;
        default:
            return 4;
    }
}

// The pairs the format allows: every depth for grey, 8 and 16 for the types with more than one
// sample, up to 8 for palette indices; any of them interlaced.
bool AcceptedColourTypeAndDepth(std::uint8_t colourType, std::uint8_t depth) {
    switch (colourType) {
        case kTypeGrey:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
        case kTypeTrueColour:
        case kTypeGreyAlpha:
        case kTypeTrueColourAlpha:
            return depth == 8 || depth == 16;
        case kTypePalette:
            return depth == 1 || depth == 2 || depth == 4 || depth == 8;
        default:
            return false;
    }
}

bool IsType(const std::uint8_t* type, const char* name) {
    return std::memcmp(type, name, 4) == 0;
}

// Whether the CRC after a chunk's type and body (length bytes) matches them.
bool CrcMatches(const std::uint8_t* type, std::uint64_t length) {
    return Be32(type, 4 + length) == std::uint32_t(crc32(0, type, uInt(4 + length)));
}

// The CRC of an IDAT chunk's type, which its data's CRC continues from.
std::uint32_t IdatTypeCrc() {
    static const std::uint32_t crc =
        std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>("IDAT"), 4));
    return crc;
}

bool IdatCrcMatches(const IdatPiece& piece, std::size_t from, std::uint32_t crc) {
    return std::uint32_t(crc32(crc, piece.data + from, uInt(piece.length - from))) == piece.crc;
}

Header ReadHeader(const std::uint8_t* data) {
    Header header{};
    header.width = Be32(data, 16);
    header.height = Be32(data, 20);
    header.depth = data[24];
    header.colourType = data[25];
    header.interlaced = data[28] != 0;
    header.channels = ChannelsOf(header.colourType);
    header.bitsPerPixel = header.channels * header.depth;
    header.filterDistance = header.bitsPerPixel >= 8 ? header.bitsPerPixel / 8 : 1;
    return header;
}

std::uint32_t PassColumns(const InterlacePass& pass, std::uint32_t width) {
    return width > pass.columnStart
               ? (width - pass.columnStart + pass.columnStep - 1) / pass.columnStep
               : 0;
}
std::uint32_t PassRows(const InterlacePass& pass, std::uint32_t height) {
    return height > pass.rowStart ? (height - pass.rowStart + pass.rowStep - 1) / pass.rowStep : 0;
}
std::uint64_t RowBytes(std::uint64_t columns, std::uint32_t bitsPerPixel) {
    return (columns * bitsPerPixel + 7) / 8;
}
// Bytes of one pass in the inflated stream: a filter byte and the packed pixels per row; a pass
// without columns or rows holds nothing.
std::uint64_t PassBytes(const InterlacePass& pass, const Header& header) {
    const std::uint64_t columns = PassColumns(pass, header.width);
    const std::uint64_t rows = PassRows(pass, header.height);
    if (columns == 0 || rows == 0)
        return 0;
    return rows * (1 + RowBytes(columns, header.bitsPerPixel));
}

// Walks the chunks after IHDR; answers why the file is refused, or null. A critical chunk whose
// CRC is wrong refuses the file (the CRCs of IDAT chunks with data are left to the inflating); a
// transparency chunk whose CRC is wrong is ignored, as the format lets a reader ignore any
// ancillary chunk (the others are not read at all).
const char* CollectChunks(const std::uint8_t* data, std::size_t size, Chunks& chunks) {
    std::uint64_t offset = 20 + std::uint64_t(Be32(data, 8));
    while (Inside(offset, 8, size)) {
        const std::uint64_t length = Be32(data, offset);
        const std::uint8_t* type = data + offset + 4;
        if (!Inside(offset + 8, length + 4, size))
            return "PNG chunk runs past the end of the file";
        const std::uint8_t* body = data + offset + 8;
        if (IsType(type, "IDAT")) {
            // The data's CRC is taken as it is inflated, while it is in the cache.
            if (length > 0)
                chunks.idat.push_back({body, std::size_t(length), Be32(body, length)});
            else if (!CrcMatches(type, length))
                return "PNG IDAT chunk CRC mismatch";
            chunks.idatBytes += length;
        } else if (IsType(type, "PLTE")) {
            if (!CrcMatches(type, length))
                return "PNG PLTE chunk CRC mismatch";
            chunks.palette = body;
            chunks.paletteEntries = static_cast<std::uint32_t>(length / 3);
            chunks.hasPalette = true;
        } else if (IsType(type, "tRNS")) {
            if (CrcMatches(type, length)) {
                chunks.transparency = body;
                chunks.transparencyEntries = static_cast<std::uint32_t>(length);
            }
        } else if (IsType(type, "IEND")) {
            if (!CrcMatches(type, length))
                return "PNG IEND chunk CRC mismatch";
            break;
        }
        offset += length + 12;
    }
    return nullptr;
}

// The scanlines of the image data in stream order, inflated a stretch at a time into a buffer
// that holds a few rows, so the image is never held inflated in full. The stream must end
// exactly after the scanlines the header gives; more or less data is refused.
class ScanlineStream {
public:
    // longestRequest: the most bytes one Next asks for.
    ScanlineStream(const Chunks& chunks, std::uint64_t expected, std::size_t longestRequest)
        : chunks_(chunks), outLeft_(expected) {
        // Big enough that zlib's window copy after each call (at most 32 KiB) stays small next
        // to what the call inflated; small enough to stay in the processor's cache. A whole
        // number of the longest requests, so that requests of that size use the buffer up
        // exactly and no part of one is moved to its front before the next stretch.
        const std::size_t requests = kStretch > longestRequest ? kStretch / longestRequest : 1;
        capacity_ = requests * longestRequest;
        if (expected < capacity_)
            capacity_ = static_cast<std::size_t>(expected);
        if (capacity_ < longestRequest)
            capacity_ = longestRequest;
        buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(capacity_);
        ready_ = inflateInit(&stream_) == Z_OK;
    }
    ~ScanlineStream() {
        if (ready_)
            inflateEnd(&stream_);
    }
    ScanlineStream(const ScanlineStream&) = delete;
    ScanlineStream& operator=(const ScanlineStream&) = delete;

    bool Ready() const { return ready_; }

    // The next scanlines of bytes bytes (at most longestRequest), valid until the next call;
    // null when the stream is corrupt or ends first.
    const std::uint8_t* Next(std::size_t bytes) {
        if (end_ - begin_ < bytes) {
            std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
            while (end_ < bytes)
                if (!Fill())
                    return nullptr;
        }
        const std::uint8_t* scanline = buffer_.get() + begin_;
        begin_ += bytes;
        return scanline;
    }

    // Whether every IDAT chunk's CRC matches its data: those the stream went through were
    // checked on the way; the rest of the data, after the stream's end, is checked here.
    bool CrcsMatch() const {
        if (crcFailed_)
            return false;
        std::size_t next = piece_;
        if (piece_ > 0 && stream_.avail_in > 0) {
            const IdatPiece& current = chunks_.idat[piece_ - 1];
            if (!IdatCrcMatches(current, current.length - stream_.avail_in, crc_))
                return false;
        }
        for (; next < chunks_.idat.size(); ++next)
            if (!IdatCrcMatches(chunks_.idat[next], 0, IdatTypeCrc()))
                return false;
        return true;
    }

    // After the last scanline: whether the stream ended there, with nothing left over.
    bool EndedExactly() {
        if (begin_ != end_ || outLeft_ != 0)
            return false;
        // The stream's end may still lie ahead of the last byte of output: inflate on into one
        // spare byte, which a stream that is too long fills.
        std::uint8_t spare;
        while (status_ == Z_OK) {
            stream_.next_out = &spare;
            stream_.avail_out = 1;
            Inflate();
            if (stream_.avail_out == 0)
                return false;
        }
        return status_ == Z_STREAM_END;
    }

private:
    static constexpr std::uint64_t kStretch = 256 * 1024;

    // One inflate call into the free end of the buffer; false when no more output can come.
    bool Fill() {
        if (status_ != Z_OK)
            return false;
        const std::size_t space = capacity_ - end_;
        const std::size_t step =
            static_cast<std::size_t>(outLeft_ < space ? outLeft_ : std::uint64_t(space));
        if (step == 0)
            return false;  // the scanlines asked for run past the size the header gives
        stream_.next_out = buffer_.get() + end_;
        stream_.avail_out = static_cast<uInt>(step);
        Inflate();
        const std::size_t produced = step - stream_.avail_out;
        end_ += produced;
        outLeft_ -= produced;
        return status_ == Z_OK || (status_ == Z_STREAM_END && produced > 0);
    }

    // One inflate call, feeding the next IDAT piece when the last one is used up. Leaves status_
    // Z_OK while progress is still possible.
    void Inflate() {
        if (stream_.avail_in == 0 && piece_ < chunks_.idat.size()) {
            stream_.next_in = const_cast<Bytef*>(chunks_.idat[piece_].data);
            stream_.avail_in = static_cast<uInt>(chunks_.idat[piece_].length);
            crc_ = IdatTypeCrc();
            ++piece_;
        }
        const bool lastInput = piece_ == chunks_.idat.size();
        const Bytef* from = stream_.next_in;
        status_ = inflate(&stream_, lastInput ? Z_FINISH : Z_NO_FLUSH);
        if (stream_.next_in != from) {
            crc_ = std::uint32_t(crc32(crc_, from, uInt(stream_.next_in - from)));
            if (stream_.avail_in == 0 && crc_ != chunks_.idat[piece_ - 1].crc) {
                crcFailed_ = true;
                status_ = Z_DATA_ERROR;
                return;
            }
        }
        if (status_ == Z_BUF_ERROR) {
            // Only a buffer that can be refilled lets it go on: more input, or a full output.
            const bool moreInput = stream_.avail_in == 0 && piece_ < chunks_.idat.size();
            if (moreInput || stream_.avail_out == 0)
                status_ = Z_OK;
        }
    }

    const Chunks& chunks_;
    z_stream stream_{};
    bool ready_ = false;
    int status_ = Z_OK;
    std::size_t piece_ = 0;
    std::uint32_t crc_ = 0;  // of the current piece's type and the data inflated so far
    bool crcFailed_ = false;
    std::uint64_t outLeft_;  // bytes the stream must still produce
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t begin_ = 0, end_ = 0;  // the inflated bytes not yet handed out
};

// Branch-free: on photographic rows the predictor's choice is close to random.
inline std::uint8_t Paeth(int left, int up, int upLeft) {
    const int dLeft = std::abs(up - upLeft);
    const int dUp = std::abs(left - upLeft);
    const int dUpLeft = std::abs(left + up - 2 * upLeft);
    const int upOrUpLeft = dUp <= dUpLeft ? up : upLeft;
    return static_cast<std::uint8_t>(dLeft <= dUp && dLeft <= dUpLeft ? left : upOrUpLeft);
}

// Reverses one row's filter from raw into out; previous is the row above as unfiltered, null
// for the first row of a pass (a row of zeros). False for a filter type above 4. The distance
// is a template argument so that the byte loops compile for it.
template <std::size_t kDistance>
bool UnfilterRow(std::uint8_t filter, const std::uint8_t* __restrict raw,
                 std::uint8_t* __restrict out, const std::uint8_t* __restrict previous,
                 std::size_t rowBytes) {
    const std::size_t head = kDistance < rowBytes ? kDistance : rowBytes;
    switch (filter) {
        case 0:
            std::memcpy(out, raw, rowBytes);
            return true;
        case 1:
            std::memcpy(out, raw, head);
            for (std::size_t i = kDistance; i < rowBytes; ++i)
                out[i] = static_cast<std::uint8_t>(raw[i] + out[i - kDistance]);
            return true;
        case 2:
            if (previous) {
                for (std::size_t i = 0; i < rowBytes; ++i)
                    out[i] = static_cast<std::uint8_t>(raw[i] + previous[i]);
            } else {
                std::memcpy(out, raw, rowBytes);
            }
            return true;
        case 3:
            if (previous) {
                for (std::size_t i = 0; i < head; ++i)
                    out[i] = static_cast<std::uint8_t>(raw[i] + (previous[i] >> 1));
                for (std::size_t i = kDistance; i < rowBytes; ++i)
                    out[i] = static_cast<std::uint8_t>(raw[i] +
                                                       ((out[i - kDistance] + previous[i]) >> 1));
            } else {
                std::memcpy(out, raw, head);
                for (std::size_t i = kDistance; i < rowBytes; ++i)
                    out[i] = static_cast<std::uint8_t>(raw[i] + (out[i - kDistance] >> 1));
            }
            return true;
        case 4:
            if (previous) {
                for (std::size_t i = 0; i < head; ++i)
                    out[i] = static_cast<std::uint8_t>(raw[i] + previous[i]);
                for (std::size_t i = kDistance; i < rowBytes; ++i)
                    out[i] = static_cast<std::uint8_t>(
                        raw[i] + Paeth(out[i - kDistance], previous[i], previous[i - kDistance]));
            } else {
                // With no row above, Paeth always picks the left neighbour.
                std::memcpy(out, raw, head);
                for (std::size_t i = kDistance; i < rowBytes; ++i)
                    out[i] = static_cast<std::uint8_t>(raw[i] + out[i - kDistance]);
            }
            return true;
        default:
            return false;
    }
}

// ---- Paeth on two rows at once -----------------------------------------------------------------
//
// Paeth is a chain: each pixel needs the one to its left, so one row runs at the latency of the
// predictor, not at the processor's width. The row below needs only pixels already done above
// it, so it runs one pixel behind in the upper half of the same vector: one chain, two rows.
// Pixels are 16-bit lanes, the upper row in lanes 0-3 and the lower row in lanes 4-7.

inline __m128i Abs16(__m128i v) {
    return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

template <std::size_t kDistance>
inline __m128i Pixel16(const std::uint8_t* p) {
    int bytes = 0;
    std::memcpy(&bytes, p, kDistance);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), _mm_setzero_si128());
}

template <std::size_t kDistance>
inline void StorePixel(std::uint8_t* p, std::uint32_t bytes) {
    std::memcpy(p, &bytes, kDistance);
}

// One Paeth step on 16-bit lanes: the pixel that raw unfilters to, given the pixels above, to the
// left and above-left (the scalar form's dLeft, dUp and dUpLeft, with its order of preference).
inline __m128i PaethStep(__m128i up, __m128i left, __m128i upLeft, __m128i raw) {
    const __m128i toLeft = _mm_sub_epi16(up, upLeft);  // p - left, as the scalar dLeft
    const __m128i toUp = _mm_sub_epi16(left, upLeft);
    const __m128i dLeft = Abs16(toLeft), dUp = Abs16(toUp);
    const __m128i dUpLeft = Abs16(_mm_add_epi16(toLeft, toUp));
    const __m128i smallest = _mm_min_epi16(dUpLeft, _mm_min_epi16(dLeft, dUp));
    const __m128i useLeft = _mm_cmpeq_epi16(smallest, dLeft);
    const __m128i useUp = _mm_cmpeq_epi16(smallest, dUp);
    const __m128i upOrUpLeft =
        _mm_or_si128(_mm_and_si128(useUp, up), _mm_andnot_si128(useUp, upLeft));
    const __m128i predicted =
        _mm_or_si128(_mm_and_si128(useLeft, left), _mm_andnot_si128(useLeft, upOrUpLeft));
    return _mm_and_si128(_mm_add_epi16(predicted, raw), _mm_set1_epi16(0xFF));
}

// raw0 and raw1 are the filtered rows (no filter byte) of two Paeth rows, out0 and out1 where
// they unfilter to, previous the unfiltered row above raw0; pixels of kDistance bytes each.
template <std::size_t kDistance>
void PaethRowPair(const std::uint8_t* raw0, const std::uint8_t* raw1, std::uint8_t* out0,
                  std::uint8_t* out1, const std::uint8_t* previous, std::size_t pixels) {
    const __m128i zero = _mm_setzero_si128();
    __m128i left = zero, upLeft = zero;  // the upper row's pixel k - 1, the lower row's k - 2
    // One step: the upper row's pixel k and the lower row's pixel k - 1; answers both, packed
    // to bytes, the upper in the low 32 bits.
    auto step = [&](__m128i above, __m128i raw) {
        // The lower row's pixel above is the upper row's pixel just finished.
        const __m128i up = _mm_unpacklo_epi64(above, left);
        left = PaethStep(up, left, upLeft, raw);
        upLeft = up;
        return static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(left, left)));
    };
    // The lower row starts one step late and ends one step after the upper row: before its
    // first pixel its lanes must stay zero (the left and up-left of a row's first pixel).
    std::uint64_t done = step(Pixel16<kDistance>(previous), Pixel16<kDistance>(raw0));
    StorePixel<kDistance>(out0, static_cast<std::uint32_t>(done));
    for (std::size_t k = 1; k < pixels; ++k) {
        const std::size_t at = k * kDistance;
        done = step(Pixel16<kDistance>(previous + at),
                    _mm_unpacklo_epi64(Pixel16<kDistance>(raw0 + at),
                                       Pixel16<kDistance>(raw1 + at - kDistance)));
        StorePixel<kDistance>(out0 + at, static_cast<std::uint32_t>(done));
        StorePixel<kDistance>(out1 + at - kDistance, static_cast<std::uint32_t>(done >> 32));
    }
    done =
        step(zero, _mm_unpacklo_epi64(zero, Pixel16<kDistance>(raw1 + (pixels - 1) * kDistance)));
    StorePixel<kDistance>(out1 + (pixels - 1) * kDistance, static_cast<std::uint32_t>(done >> 32));
}

// ---- Paeth on a group of rows at once -----------------------------------------------------------
//
// One pair's chain keeps the processor waiting on each step's latency. The next pair, two pixels
// behind, takes its row above from the pair before's lower row as the step before finished it,
// so the pairs' chains are independent within a step and run side by side (eight rows measured
// fastest: sixteen gained nothing more).

constexpr std::uint32_t kGroupRows = 8;

// raws are kGroupRows consecutive Paeth rows (no filter bytes), outs where they unfilter to,
// previous the unfiltered row above the first; pixels of kDistance bytes each.
template <std::size_t kDistance>
void PaethRowGroup(const std::uint8_t* const* raws, std::uint8_t* const* outs,
                   const std::uint8_t* previous, std::size_t pixels) {
    constexpr int kChains = kGroupRows / 2;
    const __m128i zero = _mm_setzero_si128();
    // Chain c holds row 2c at pixel k - 2c in its lower lanes and row 2c + 1 at pixel
    // k - 2c - 1 in its upper lanes, at step k.
    __m128i left[kChains], upLeft[kChains];
    for (int c = 0; c < kChains; ++c) left[c] = upLeft[c] = zero;
    const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(pixels);
    // Outside its row a pixel is zero, so that each row starts from zero on its left.
    auto load = [&](const std::uint8_t* row, std::ptrdiff_t p, auto checked) {
        if constexpr (decltype(checked)::value) {
            if (p < 0 || p >= count)
                return zero;
        }
        return Pixel16<kDistance>(row + p * static_cast<std::ptrdiff_t>(kDistance));
    };
    auto step = [&](std::ptrdiff_t k, auto checked) {
        // Later chains first: each reads the row above from the chain before it as it stood
        // after the previous step.
        for (int c = kChains - 1; c >= 0; --c) {
            const std::ptrdiff_t upper = k - 2 * c, lower = upper - 1;
            const __m128i above =
                c == 0 ? load(previous, upper, checked) : _mm_unpackhi_epi64(left[c - 1], zero);
            const __m128i raw = _mm_unpacklo_epi64(load(raws[2 * c], upper, checked),
                                                   load(raws[2 * c + 1], lower, checked));
            const __m128i up = _mm_unpacklo_epi64(above, left[c]);
            left[c] = PaethStep(up, left[c], upLeft[c], raw);
            upLeft[c] = up;
            const auto done =
                static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(left[c], left[c])));
            if (!decltype(checked)::value || (upper >= 0 && upper < count))
                StorePixel<kDistance>(outs[2 * c] + upper * static_cast<std::ptrdiff_t>(kDistance),
                                      static_cast<std::uint32_t>(done));
            if (!decltype(checked)::value || (lower >= 0 && lower < count))
                StorePixel<kDistance>(
                    outs[2 * c + 1] + lower * static_cast<std::ptrdiff_t>(kDistance),
                    static_cast<std::uint32_t>(done >> 32));
        }
    };
    // Every row is inside its pixels from step kGroupRows - 1 to step pixels - 1.
    const std::ptrdiff_t lag = kGroupRows - 1, steps = count + lag;
    const std::ptrdiff_t whole = count > lag ? count : lag;
    std::ptrdiff_t k = 0;
    for (; k < lag; ++k) step(k, std::true_type{});
    for (; k < whole; ++k) step(k, std::false_type{});
    for (; k < steps; ++k) step(k, std::true_type{});
}

// Up to kGroupRows consecutive scanlines (each a filter byte and rowBytes bytes, stride bytes
// apart) into outs; previous as for UnfilterRow. False for a filter type above 4.
template <std::size_t kDistance>
bool UnfilterRows(const std::uint8_t* scanlines, std::size_t stride, std::uint8_t* const* outs,
                  std::uint32_t rows, const std::uint8_t* previous, std::size_t rowBytes) {
    auto filter = [&](std::uint32_t i) { return scanlines[i * stride]; };
    auto raw = [&](std::uint32_t i) { return scanlines + i * stride + 1; };
    // The vector Paeth forms hold a pixel of 8-bit samples in 32 bits: 3 or 4 bytes.
    constexpr bool kVectorPaeth = kDistance == 3 || kDistance == 4;
    if constexpr (kVectorPaeth) {
        bool allPaeth = previous && rows == kGroupRows;
        const std::uint8_t* raws[kGroupRows];
        for (std::uint32_t i = 0; i < rows && allPaeth; ++i) {
            allPaeth = filter(i) == 4;
            raws[i] = raw(i);
        }
        if (allPaeth) {
            PaethRowGroup<kDistance>(raws, outs, previous, rowBytes / kDistance);
            return true;
        }
    }
    for (std::uint32_t i = 0; i < rows;) {
        if constexpr (kVectorPaeth) {
            if (previous && i + 1 < rows && filter(i) == 4 && filter(i + 1) == 4) {
                PaethRowPair<kDistance>(raw(i), raw(i + 1), outs[i], outs[i + 1], previous,
                                        rowBytes / kDistance);
                previous = outs[i + 1];
                i += 2;
                continue;
            }
        }
        if (!UnfilterRow<kDistance>(filter(i), raw(i), outs[i], previous, rowBytes))
            return false;
        previous = outs[i];
        ++i;
    }
    return true;
}

using RowsUnfilter = bool (*)(const std::uint8_t*, std::size_t, std::uint8_t* const*, std::uint32_t,
                              const std::uint8_t*, std::size_t);

RowsUnfilter UnfilterFor(std::size_t distance) {
    switch (distance) {
        case 2:
            return &UnfilterRows<2>;
        case 3:
            return &UnfilterRows<3>;
        case 4:
            return &UnfilterRows<4>;
        case 6:
            return &UnfilterRows<6>;
        case 8:
            return &UnfilterRows<8>;
        default:
            return &UnfilterRows<1>;
    }
}

// The transparency chunk's colour key of a grey (2 bytes) or true-colour (6 bytes) image, at
// the file's own depth; not keyed when the chunk has another length or names a colour the image
// cannot hold.
struct ColourKey {
    bool keyed = false;
    std::uint32_t samples[3] = {};
};

ColourKey KeyOf(const Header& header, const Chunks& chunks) {
    ColourKey key;
    const std::uint32_t count = header.colourType == kTypeGrey         ? 1
                                : header.colourType == kTypeTrueColour ? 3
                                                                       : 0;
    if (count == 0 || chunks.transparency == nullptr || chunks.transparencyEntries != 2 * count)
        return key;
    const std::uint32_t most = header.depth == 16 ? 0xFFFFu : (1u << header.depth) - 1u;
    for (std::uint32_t k = 0; k < count; ++k) {
        key.samples[k] =
            std::uint32_t(chunks.transparency[2 * k]) << 8 | chunks.transparency[2 * k + 1];
        if (key.samples[k] > most)
            return ColourKey();
    }
    key.keyed = true;
    return key;
}

// Places one unfiltered row of a pass into the output. 8-bit true colour is copied; palette
// indices go through the colour table; the other forms are read a sample at a time at the file's
// depth and brought to 8 bits as the format's readers do (the high byte of a 16-bit sample, a
// lower depth scaled to the full range), grey to three equal bytes.
class PixelPlacer {
public:
    PixelPlacer(const Header& header, const Chunks& chunks, const ColourKey& key,
                DecodedImage& image)
        : header_(header), chunks_(chunks), key_(key), image_(image) {
        if (header.colourType == kTypePalette)
            form_ = Form::Palette;
        else if (header.depth == 8 && !key.keyed &&
                 (header.colourType == kTypeTrueColour ||
                  header.colourType == kTypeTrueColourAlpha))
            form_ = Form::Copy;
        else
            form_ = Form::Samples;
        // 255 over the largest sample of a depth below 8: 255, 85 or 17.
        scale_ = header.depth < 8 ? 255u / ((1u << header.depth) - 1u) : 1u;
    }

    void Place(const InterlacePass& pass, std::uint32_t j, const std::uint8_t* row,
               std::uint32_t columns) const {
        const std::size_t outBytes = image_.bytesPerPixel;
        std::uint8_t* out =
            image_.data.get() + std::size_t(image_.pitch) * (pass.rowStart + j * pass.rowStep);
        for (std::uint32_t i = 0; i < columns; ++i) {
            std::uint8_t* pixel =
                out + outBytes * (pass.columnStart + std::size_t(i) * pass.columnStep);
            switch (form_) {
                case Form::Copy:
                    std::memcpy(pixel, row + outBytes * i, outBytes);
                    break;
                case Form::Palette:
                    WriteIndexed(pixel, SampleAt(row, i));
                    break;
                case Form::Samples:
                    WriteSamples(pixel, row, i);
                    break;
            }
        }
    }

private:
    enum class Form { Copy, Palette, Samples };

    // Sample n of the row (pixels' samples counted in file order) at the file's depth.
    std::uint32_t SampleAt(const std::uint8_t* row, std::size_t n) const {
        const std::uint32_t depth = header_.depth;
        if (depth == 8)
            return row[n];
        if (depth == 16)
            return std::uint32_t(row[2 * n]) << 8 | row[2 * n + 1];
        const std::uint32_t perByte = 8 / depth;
        const std::uint32_t shift = 8 - depth * (n % perByte + 1);
        return (row[n / perByte] >> shift) & ((1u << depth) - 1);
    }

    std::uint8_t ToByte(std::uint32_t sample) const {
        return static_cast<std::uint8_t>(header_.depth == 16 ? sample >> 8 : sample * scale_);
    }

    void WriteSamples(std::uint8_t* pixel, const std::uint8_t* row, std::uint32_t i) const {
        const std::uint32_t channels = header_.channels;
        std::uint32_t samples[4] = {};
        for (std::uint32_t k = 0; k < channels; ++k)
            samples[k] = SampleAt(row, std::size_t(i) * channels + k);
        const bool grey = channels <= 2;
        const std::uint32_t colours = grey ? 1 : 3;
        for (std::uint32_t c = 0; c < 3; ++c) pixel[c] = ToByte(samples[grey ? 0 : c]);
        if (image_.bytesPerPixel != 4)
            return;
        if (channels == colours + 1) {
            pixel[3] = ToByte(samples[colours]);
        } else {
            // Keyed: the key is compared before the samples are brought to 8 bits.
            bool matches = true;
            for (std::uint32_t c = 0; c < colours; ++c)
                matches = matches && samples[c] == key_.samples[c];
            pixel[3] = matches ? 0 : 255;
        }
    }

    void WriteIndexed(std::uint8_t* pixel, std::uint32_t index) const {
        if (index < chunks_.paletteEntries) {
            std::memcpy(pixel, chunks_.palette + 3 * std::size_t(index), 3);
        } else {
            pixel[0] = pixel[1] = pixel[2] = 0;
        }
        if (image_.bytesPerPixel == 4) {
            const bool transparent =
                index < chunks_.transparencyEntries && index < chunks_.paletteEntries;
            pixel[3] = transparent ? chunks_.transparency[index] : 255;
        }
    }

    const Header& header_;
    const Chunks& chunks_;
    const ColourKey& key_;
    DecodedImage& image_;
    Form form_;
    std::uint32_t scale_;
};

// A file whose first bytes are not the signature but which still reads as PNG: its name in the
// signature's place, or its header chunk's name where a whole signature puts it (a text-mode
// copy or a lost or changed byte).
bool SignatureDamaged(const std::uint8_t* data, std::size_t size) {
    const auto at = [&](std::size_t offset, const char* text, std::size_t length) {
        return size >= offset + length && std::memcmp(data + offset, text, length) == 0;
    };
    return at(0, "PNG", 3) || at(1, "PNG", 3) || at(11, "IHDR", 4) || at(12, "IHDR", 4) ||
           at(13, "IHDR", 4);
}

// The signature test with the reason it fails, or null.
const char* SignatureRefusal(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr || size == 0)
        return "PNG file empty";
    if (size < 8 || std::memcmp(data, kSignature, 8) != 0)
        return SignatureDamaged(data, size) ? "PNG signature damaged" : "not a PNG file";
    if (size < kMinSize || std::memcmp(data + 12, "IHDR", 4) != 0)
        return "PNG header incomplete";
    if (data[26] != 0 || data[27] != 0)
        return "PNG compression or filter method not supported";
    if (!AcceptedColourTypeAndDepth(data[25], data[24]))
        return "PNG colour type and bit depth not supported";
    return nullptr;
}

}  // namespace

bool IsPngImage(const std::uint8_t* data, std::size_t size) {
    return SignatureRefusal(data, size) == nullptr;
}

DecodedImage DecodePngImage(const std::uint8_t* data, std::size_t size) {
    DecodedImage image;
    ReadPngImage(data, size, image);
    return image;
}

const char* CheckPngImageStream(const std::uint8_t* data, std::size_t size) {
    if (SignatureRefusal(data, size))
        return nullptr;
    if (!Inside(16, std::uint64_t(Be32(data, 8)) + 4, size))
        return "PNG chunk runs past the end of the file";
    Chunks chunks;
    if (const char* refusal = CollectChunks(data, size, chunks))
        return refusal;
    if (chunks.idat.empty())
        return "PNG file has no image data";
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return "PNG image data cannot be inflated";
    // Deflate expands no more than this: a stream that goes on past it is not whole.
    const std::uint64_t limit = chunks.idatBytes * kMaxInflateRatio + kInflateSlack;
    std::uint64_t produced = 0;
    Bytef sink[16384];
    int status = Z_OK;
    for (std::size_t piece = 0; piece < chunks.idat.size() && status == Z_OK; ++piece) {
        stream.next_in = const_cast<Bytef*>(chunks.idat[piece].data);
        stream.avail_in = static_cast<uInt>(chunks.idat[piece].length);
        do {
            stream.next_out = sink;
            stream.avail_out = sizeof sink;
            status = inflate(&stream, Z_NO_FLUSH);
            produced += sizeof sink - stream.avail_out;
        } while (status == Z_OK && (stream.avail_in > 0 || stream.avail_out == 0) &&
                 produced <= limit);
        // No progress without more input: the next chunk's data goes on with the stream.
        if (status == Z_BUF_ERROR)
            status = Z_OK;
        if (produced > limit)
            status = Z_MEM_ERROR;
    }
    const bool checksumWrong =
        status == Z_DATA_ERROR && stream.msg && std::strcmp(stream.msg, "incorrect data check") == 0;
    inflateEnd(&stream);
    if (status == Z_STREAM_END)
        return nullptr;
    if (status == Z_OK)
        return "PNG image data cut short";
    if (status == Z_MEM_ERROR)
        return "PNG image data longer than its chunks can hold";
    return checksumWrong ? "PNG image data checksum mismatch" : "PNG image data damaged";
}

const char* ReadPngImage(const std::uint8_t* data, std::size_t size, DecodedImage& out) {
    out = DecodedImage();
    if (const char* refusal = SignatureRefusal(data, size))
        return refusal;
    const std::uint64_t headerLength = Be32(data, 8);
    if (!Inside(16, headerLength + 4, size))
        return "PNG chunk runs past the end of the file";
    if (!CrcMatches(data + 12, headerLength))
        return "PNG IHDR chunk CRC mismatch";
    const Header header = ReadHeader(data);
    if (!IsDecodableSide(header.width) || !IsDecodableSide(header.height))
        return "PNG size out of range";

    Chunks chunks;
    if (const char* refusal = CollectChunks(data, size, chunks))
        return refusal;
    if (chunks.idat.empty())
        return "PNG file has no image data";
    if (header.colourType == kTypePalette && !chunks.hasPalette)
        return "PNG palette missing";

    const InterlacePass* passes = header.interlaced ? kAdam7 : &kWholeImage;
    const int passCount = header.interlaced ? 7 : 1;
    std::uint64_t rawBytes = 0;
    for (int p = 0; p < passCount; ++p) rawBytes += PassBytes(passes[p], header);
    if (rawBytes > chunks.idatBytes * kMaxInflateRatio + kInflateSlack)
        return "PNG image data too short for its size";

    const ColourKey key = KeyOf(header, chunks);
    DecodedImage image;
    if (header.colourType == kTypeTrueColourAlpha || header.colourType == kTypeGreyAlpha ||
        key.keyed || (header.colourType == kTypePalette && chunks.transparencyEntries > 0)) {
        image = AllocateDecodedRgba(header.width, header.height);
    } else {
        image = AllocateDecodedRgb(header.width, header.height);
    }
    // A large image is written once from end to end: taken in large pages, its fresh memory
    // faults a few dozen times instead of once every 4 KiB.
    HintLargePages(image.data.get(), image.size);
    const PixelPlacer placer(header, chunks, key, image);
    // Rows of a whole 8-bit true-colour image are laid out as the output's, so they unfilter
    // straight into it; the other forms unfilter into two alternating groups of pass rows and
    // are placed from there.
    const bool direct =
        !header.interlaced && header.depth == 8 && !key.keyed &&
        (header.colourType == kTypeTrueColour || header.colourType == kTypeTrueColourAlpha);
    const std::size_t longestRow = RowBytes(header.width, header.bitsPerPixel);
    std::unique_ptr<std::uint8_t[]> passRows;
    if (!direct)
        passRows = std::make_unique_for_overwrite<std::uint8_t[]>(2 * kGroupRows * longestRow);
    // Rows go a group at a time, so that Paeth rows can unfilter together.
    ScanlineStream stream(chunks, rawBytes, kGroupRows * (1 + longestRow));
    if (!stream.Ready())
        return "PNG image data cannot be inflated";
    const RowsUnfilter unfilter = UnfilterFor(header.filterDistance);
    for (int p = 0; p < passCount; ++p) {
        if (PassBytes(passes[p], header) == 0)
            continue;
        const std::uint32_t columns = PassColumns(passes[p], header.width);
        const std::uint32_t rows = PassRows(passes[p], header.height);
        const std::size_t rowBytes = RowBytes(columns, header.bitsPerPixel);
        const std::size_t stride = 1 + rowBytes;
        auto rowOut = [&](std::uint32_t j) {
            return direct ? image.data.get() + std::size_t(image.pitch) * j
                          : passRows.get() + longestRow * (j % (2 * kGroupRows));
        };
        const std::uint8_t* previous = nullptr;
        for (std::uint32_t j = 0; j < rows; j += kGroupRows) {
            const std::uint32_t group = rows - j < kGroupRows ? rows - j : kGroupRows;
            const std::uint8_t* scanlines = stream.Next(group * stride);
            if (scanlines == nullptr)
                return stream.CrcsMatch() ? "PNG image data corrupt or shorter than its size"
                                          : kIdatCrcMismatch;
            std::uint8_t* outs[kGroupRows];
            for (std::uint32_t i = 0; i < group; ++i) outs[i] = rowOut(j + i);
            if (!unfilter(scanlines, stride, outs, group, previous, rowBytes))
                return stream.CrcsMatch() ? "PNG row filter type not defined" : kIdatCrcMismatch;
            if (!direct)
                for (std::uint32_t i = 0; i < group; ++i)
                    placer.Place(passes[p], j + i, outs[i], columns);
            previous = outs[group - 1];
        }
    }
    const bool ended = stream.EndedExactly();
    if (!stream.CrcsMatch())
        return kIdatCrcMismatch;
    if (!ended)
        return "PNG image data longer than its size";
    out = std::move(image);
    return nullptr;
}

}  // namespace Zel
