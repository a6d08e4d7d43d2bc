#include "Entity/Image/DxtEncoder.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "Device/PixelFormat.h"

namespace Zel {
namespace {

struct Colour {
    int c[3];  // R, G, B
};

// One 4x4 tile: its pixels read from the image (B, G, R, A) and, for the vector work, the 16
// positions as 16-bit R, G, B and A lanes, eight per vector. Positions outside the valid part of
// an edge tile hold zero there and their results are never read: every sum, extreme and index
// goes through the valid mask.
struct Tile {
    const std::uint8_t* base;  // pixel i at base + (i / 4) * stride + 4 * (i % 4)
    std::size_t stride;
    std::uint32_t validBits;
    __m128i c[3][2];  // R, G, B
    __m128i alpha[2];
    __m128i valid[2];  // all ones in the 16-bit lanes of valid positions

    const std::uint8_t* At(int i) const { return base + (i >> 2) * stride + 4 * (i & 3); }
    Colour ColourAt(int i) const {
        const std::uint8_t* p = At(i);
        return {{p[2], p[1], p[0]}};
    }
    int AlphaAt(int i) const { return At(i)[3]; }

    template <typename Visit>
    void ForEachValid(Visit visit) const {
        for (std::uint32_t bits = validBits; bits != 0; bits &= bits - 1)
            visit(std::countr_zero(bits));
    }
};

void LoadLanes(Tile& tile) {
    __m128i row[4];
    for (int r = 0; r < 4; ++r)
        row[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tile.base + r * tile.stride));
    const __m128i low = _mm_set1_epi32(0xFF);
    auto plane = [&](int shift, __m128i out[2]) {
        const __m128i count = _mm_cvtsi32_si128(shift);
        for (int h = 0; h < 2; ++h)
            out[h] = _mm_packs_epi32(_mm_and_si128(_mm_srl_epi32(row[2 * h], count), low),
                                     _mm_and_si128(_mm_srl_epi32(row[2 * h + 1], count), low));
    };
    plane(16, tile.c[0]);
    plane(8, tile.c[1]);
    plane(0, tile.c[2]);
    plane(24, tile.alpha);
}

std::uint16_t To565(const Colour& a) {
    return static_cast<std::uint16_t>((a.c[0] >> 3) << 11 | (a.c[1] >> 2) << 5 | (a.c[2] >> 3));
}

Colour Quantised(const Colour& a) {
    return {{a.c[0] & 0xF8, a.c[1] & 0xFC, a.c[2] & 0xF8}};
}

Colour Mix(const Colour& a, int wa, const Colour& b, int wb, int divisor) {
    Colour out;
    for (int ch = 0; ch < 3; ++ch) out.c[ch] = (wa * a.c[ch] + wb * b.c[ch]) / divisor;
    return out;
}

// 32-bit lanes of all 16 positions, four per vector.
struct Lanes32 {
    __m128i v[4];
};

// Distance (the colour metric) of all 16 positions to one colour: 4 dr² + 16 dg² as one
// multiply-add of (dr, dg) pairs with (4 dr, 16 dg), plus db².
Lanes32 Distances(const Tile& tile, const Colour& colour) {
    Lanes32 out;
    const __m128i zero = _mm_setzero_si128();
    const __m128i r = _mm_set1_epi16(std::int16_t(colour.c[0]));
    const __m128i g = _mm_set1_epi16(std::int16_t(colour.c[1]));
    const __m128i b = _mm_set1_epi16(std::int16_t(colour.c[2]));
    for (int h = 0; h < 2; ++h) {
        const __m128i dr = _mm_sub_epi16(tile.c[0][h], r);
        const __m128i dg = _mm_sub_epi16(tile.c[1][h], g);
        const __m128i db = _mm_sub_epi16(tile.c[2][h], b);
        const __m128i wr = _mm_slli_epi16(dr, 2), wg = _mm_slli_epi16(dg, 4);
        const __m128i rgLo = _mm_madd_epi16(_mm_unpacklo_epi16(dr, dg), _mm_unpacklo_epi16(wr, wg));
        const __m128i rgHi = _mm_madd_epi16(_mm_unpackhi_epi16(dr, dg), _mm_unpackhi_epi16(wr, wg));
        const __m128i bLo = _mm_unpacklo_epi16(db, zero), bHi = _mm_unpackhi_epi16(db, zero);
        out.v[2 * h] = _mm_add_epi32(rgLo, _mm_madd_epi16(bLo, bLo));
        out.v[2 * h + 1] = _mm_add_epi32(rgHi, _mm_madd_epi16(bHi, bHi));
    }
    return out;
}

__m128i Select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// The valid mask widened to the 32-bit lanes of one quarter.
__m128i Valid32(const Tile& tile, int k) {
    const __m128i v = tile.valid[k >> 1];
    return k & 1 ? _mm_unpackhi_epi16(v, v) : _mm_unpacklo_epi16(v, v);
}

// Nearest of the given palette distances for every position, numbered as the caller says; the
// first of equal distances wins. Answers the numbers as 16-bit lanes (zero where not valid) and
// the sum of the valid positions' distances.
int Nearest(const Tile& tile, const Lanes32* const* distances, const int* numbers, int entries,
            __m128i index[2]) {
    __m128i best[4], number[4];
    for (int k = 0; k < 4; ++k) {
        best[k] = distances[0]->v[k];
        number[k] = _mm_set1_epi32(numbers[0]);
    }
    for (int e = 1; e < entries; ++e) {
        const __m128i n = _mm_set1_epi32(numbers[e]);
        for (int k = 0; k < 4; ++k) {
            const __m128i d = distances[e]->v[k];
            const __m128i closer = _mm_cmplt_epi32(d, best[k]);
            best[k] = Select(closer, d, best[k]);
            number[k] = Select(closer, n, number[k]);
        }
    }
    __m128i sum = _mm_setzero_si128();
    for (int k = 0; k < 4; ++k) sum = _mm_add_epi32(sum, _mm_and_si128(best[k], Valid32(tile, k)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
    for (int h = 0; h < 2; ++h)
        index[h] = _mm_and_si128(_mm_packs_epi32(number[2 * h], number[2 * h + 1]), tile.valid[h]);
    return _mm_cvtsi128_si32(sum);
}

// Sums of the four 32-bit lanes of each of a, b, c and d.
__m128i Sum4(__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
    const __m128i cd = _mm_add_epi32(_mm_unpacklo_epi32(c, d), _mm_unpackhi_epi32(c, d));
    return _mm_add_epi32(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd));
}

// Sum of the 16-bit lanes of v, weighted by the 16-bit lanes of w, as 32-bit partial sums.
__m128i WeightedSum(const __m128i w[2], const __m128i v[2]) {
    return _mm_add_epi32(_mm_madd_epi16(w[0], v[0]), _mm_madd_epi16(w[1], v[1]));
}

int CountLanes(const __m128i mask[2]) {
    return (std::popcount(unsigned(_mm_movemask_epi8(mask[0]))) +
            std::popcount(unsigned(_mm_movemask_epi8(mask[1])))) /
           2;
}

// First valid position whose brightness is the largest (or with `smallest`, the smallest).
int FirstExtreme(const Tile& tile, const Lanes32& keys, bool smallest) {
    const __m128i outside = _mm_set1_epi32(smallest ? INT_MAX : -1);
    __m128i k[4];
    for (int q = 0; q < 4; ++q) k[q] = Select(Valid32(tile, q), keys.v[q], outside);
    auto pick = [smallest](__m128i a, __m128i b) {
        return Select(smallest ? _mm_cmplt_epi32(a, b) : _mm_cmpgt_epi32(a, b), a, b);
    };
    __m128i m = pick(pick(k[0], k[1]), pick(k[2], k[3]));
    m = pick(m, _mm_shuffle_epi32(m, 0x4E));
    m = pick(m, _mm_shuffle_epi32(m, 0xB1));
    unsigned bits = 0;
    for (int q = 0; q < 4; ++q)
        bits |= unsigned(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(k[q], m)))) << (4 * q);
    return std::countr_zero(bits);
}

// Endpoint search: the brightest and darkest pixels, one refinement step toward the pixels each
// palette entry takes, and a push apart of endpoints too close to interpolate. Answers the
// endpoints with the larger 5:6:5 value first.
void FindEndpoints(const Tile& tile, Colour& first, Colour& second) {
    // The brightness key 4 r² + 16 g² + b² is the distance to black.
    const Lanes32 keys = Distances(tile, Colour{{0, 0, 0}});
    Colour a = tile.ColourAt(FirstExtreme(tile, keys, false));
    Colour b = tile.ColourAt(FirstExtreme(tile, keys, true));
    if (To565(b) > To565(a))
        std::swap(a, b);

    // Each position moves endpoint A by weight {3, 0, 2, 1}[entry] times its difference to its
    // entry and B by {0, 3, 1, 2}[entry]; summed per entry, that is the weighted sum of the
    // pixels less each entry's count times its colour.
    const Colour palette[4] = {a, b, Mix(a, 2, b, 1, 3), Mix(a, 1, b, 2, 3)};
    const Lanes32 d[4] = {Distances(tile, palette[0]), Distances(tile, palette[1]),
                          Distances(tile, palette[2]), Distances(tile, palette[3])};
    const Lanes32* const ds[4] = {&d[0], &d[1], &d[2], &d[3]};
    static constexpr int kNumbers[4] = {0, 1, 2, 3};
    __m128i index[2];
    Nearest(tile, ds, kNumbers, 4, index);
    int count[4];
    __m128i weightA[2], ones[2];
    for (int h = 0; h < 2; ++h) {
        weightA[h] = _mm_setzero_si128();
        ones[h] = _mm_and_si128(tile.valid[h], _mm_set1_epi16(1));
    }
    static constexpr int kWeightA[4] = {3, 0, 2, 1};
    static constexpr int kWeightB[4] = {0, 3, 1, 2};
    for (int e = 0; e < 4; ++e) {
        __m128i mask[2];
        for (int h = 0; h < 2; ++h) {
            mask[h] = _mm_and_si128(_mm_cmpeq_epi16(index[h], _mm_set1_epi16(std::int16_t(e))),
                                    tile.valid[h]);
            weightA[h] =
                _mm_or_si128(weightA[h], _mm_and_si128(mask[h], _mm_set1_epi16(kWeightA[e])));
        }
        count[e] = CountLanes(mask);
    }
    alignas(16) int sums[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(sums),
                    Sum4(WeightedSum(weightA, tile.c[0]), WeightedSum(weightA, tile.c[1]),
                         WeightedSum(weightA, tile.c[2]), _mm_setzero_si128()));
    _mm_store_si128(reinterpret_cast<__m128i*>(sums + 4),
                    Sum4(WeightedSum(ones, tile.c[0]), WeightedSum(ones, tile.c[1]),
                         WeightedSum(ones, tile.c[2]), _mm_setzero_si128()));
    int sumA[3], sumB[3], countA = 0, countB = 0;
    for (int ch = 0; ch < 3; ++ch) {
        sumA[ch] = sums[ch];
        sumB[ch] = 3 * sums[4 + ch] - sums[ch];
    }
    for (int e = 0; e < 4; ++e) {
        for (int ch = 0; ch < 3; ++ch) {
            sumA[ch] -= kWeightA[e] * count[e] * palette[e].c[ch];
            sumB[ch] -= kWeightB[e] * count[e] * palette[e].c[ch];
        }
        countA += kWeightA[e] * count[e];
        countB += kWeightB[e] * count[e];
    }
    if (countA == 0)
        countA = 1;
    if (countB == 0)
        countB = 1;
    for (int ch = 0; ch < 3; ++ch) {
        a.c[ch] = std::clamp(a.c[ch] + sumA[ch] / countA, 0, 255);
        b.c[ch] = std::clamp(b.c[ch] + sumB[ch] / countB, 0, 255);
    }

    const int spreadR = std::abs(a.c[0] - b.c[0]);
    const int spreadG = std::abs(a.c[1] - b.c[1]);
    const int spreadB = std::abs(a.c[2] - b.c[2]);
    if (spreadR < 8 && spreadG < 4 && spreadB < 8) {
        const int largest = std::max({spreadR, 2 * spreadG, spreadB});
        const int step = largest > 4 ? 2 : largest >= 3 ? 3 : 4;
        // On a tie the spread is 0 and nothing grows, so the tie rule does not matter.
        Colour& greener = a.c[1] > b.c[1] ? a : b;
        greener.c[1] = std::min(255, greener.c[1] + 2 * spreadG * step);
        Colour& redder = a.c[0] > b.c[0] ? a : b;
        redder.c[0] = std::min(255, redder.c[0] + spreadR * step);
        Colour& bluer = a.c[2] > b.c[2] ? a : b;
        bluer.c[2] = std::min(255, bluer.c[2] + spreadB * step);
    }
    if (To565(b) > To565(a))
        std::swap(a, b);
    first = a;
    second = b;
}

void PutLe16(std::uint8_t* out, std::uint16_t v) {
    out[0] = static_cast<std::uint8_t>(v);
    out[1] = static_cast<std::uint8_t>(v >> 8);
}

void PutLe32(std::uint8_t* out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Packs 16 two-bit indices (16-bit lanes), position i at bits 2i.
std::uint32_t PackTwoBit(const __m128i index[2]) {
    const __m128i pairs = _mm_set1_epi32(1 | 4 << 16);
    const __m128i nibbles =
        _mm_packs_epi32(_mm_madd_epi16(index[0], pairs), _mm_madd_epi16(index[1], pairs));
    const __m128i bytes = _mm_madd_epi16(nibbles, _mm_set1_epi32(1 | 16 << 16));
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(bytes, bytes), bytes);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(packed));
}

// Packs 16 three-bit indices (16-bit lanes), position i at bits 3i.
std::uint64_t PackThreeBit(const __m128i index[2]) {
    const __m128i pairs = _mm_set1_epi32(1 | 8 << 16);
    const __m128i sixes =
        _mm_packs_epi32(_mm_madd_epi16(index[0], pairs), _mm_madd_epi16(index[1], pairs));
    alignas(16) std::uint32_t twelves[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(twelves),
                    _mm_madd_epi16(sixes, _mm_set1_epi32(1 | 64 << 16)));
    return std::uint64_t(twelves[0]) | std::uint64_t(twelves[1]) << 12 |
           std::uint64_t(twelves[2]) << 24 | std::uint64_t(twelves[3]) << 36;
}

// Writes the 8-byte colour block. DXT1 may take the three-colour order when it fits better; DXT3
// and DXT5 decode every colour block with four colours, so they always take four-colour order.
void WriteColourBlock(const Tile& tile, const Colour& e0, const Colour& e1, bool allowThreeColour,
                      std::uint8_t* out) {
    Colour c0 = Quantised(e0), c1 = Quantised(e1);
    std::uint16_t v0 = To565(e0), v1 = To565(e1);
    if (v1 > v0) {
        std::swap(c0, c1);
        std::swap(v0, v1);
    }
    // Both orders share the two endpoints' distances.
    const Lanes32 d0 = Distances(tile, c0), d1 = Distances(tile, c1);
    const Lanes32 d21 = Distances(tile, Mix(c0, 2, c1, 1, 3));
    const Lanes32 d12 = Distances(tile, Mix(c0, 1, c1, 2, 3));
    const Lanes32* const four[4] = {&d0, &d1, &d21, &d12};
    static constexpr int kFourNumbers[4] = {0, 1, 2, 3};
    __m128i index[2];
    const int errorFour = Nearest(tile, four, kFourNumbers, 4, index);

    if (allowThreeColour) {
        const Lanes32 d11 = Distances(tile, Mix(c0, 1, c1, 1, 2));
        const Lanes32* const three[3] = {&d0, &d1, &d11};
        // Stored with the endpoints swapped, so the first two entries trade numbers.
        static constexpr int kThreeNumbers[3] = {1, 0, 2};
        __m128i threeIndex[2];
        const int errorThree = Nearest(tile, three, kThreeNumbers, 3, threeIndex);
        if (errorFour > errorThree) {
            PutLe16(out, v1);
            PutLe16(out + 2, v0);
            PutLe32(out + 4, PackTwoBit(threeIndex));
            return;
        }
    }
    PutLe16(out, v0);
    PutLe16(out + 2, v1);
    PutLe32(out + 4, PackTwoBit(index));
}

void WriteDxt3Alpha(const Tile& tile, std::uint8_t* out) {
    std::uint8_t nibbles[16] = {};
    tile.ForEachValid([&](int i) { nibbles[i] = static_cast<std::uint8_t>(tile.AlphaAt(i) >> 4); });
    for (int k = 0; k < 8; ++k)
        out[k] = static_cast<std::uint8_t>(nibbles[2 * k + 1] << 4 | nibbles[2 * k]);
}

// One DXT5 alpha encoding: endpoints as stored and the index of each of the 16 positions.
struct AlphaEncoding {
    int alpha0 = 0, alpha1 = 0;
    alignas(16) std::int16_t index[16] = {};
    long long error = LLONG_MAX;
};

// Six-value palette for stored endpoints lo <= hi: lo, hi, four steps between, then 0 and 255.
void SixValuePalette(int lo, int hi, int values[8]) {
    values[0] = lo;
    values[1] = hi;
    for (int j = 2; j <= 5; ++j) values[j] = ((6 - j) * lo + (j - 1) * hi) / 5;
    values[6] = 0;
    values[7] = 255;
}

// Index of an alpha among lo, the inner steps and hi by the six-value thresholds.
std::int16_t SixValueIndex(int a, int lo, int hi) {
    int t[5];
    for (int k = 0; k < 5; ++k) t[k] = (lo * (9 - 2 * k) + hi * (1 + 2 * k)) / 10;
    if (a <= t[0])
        return 0;
    if (a <= t[1])
        return 2;
    if (a <= t[2])
        return 3;
    if (a <= t[3])
        return 4;
    if (a > t[4])
        return 1;
    return 5;
}

long long SquaredError(const Tile& tile, const AlphaEncoding& e, const int values[8]) {
    long long error = 0;
    tile.ForEachValid([&](int i) {
        const int d = tile.AlphaAt(i) - values[e.index[i]];
        error += d * d;
    });
    return error;
}

int HorizontalMin16(__m128i v) {
    v = _mm_min_epi16(v, _mm_shuffle_epi32(v, 0x4E));
    v = _mm_min_epi16(v, _mm_shuffle_epi32(v, 0xB1));
    v = _mm_min_epi16(v, _mm_shufflelo_epi16(v, 0xB1));
    return std::int16_t(_mm_cvtsi128_si32(v));
}

int HorizontalMax16(__m128i v) {
    v = _mm_max_epi16(v, _mm_shuffle_epi32(v, 0x4E));
    v = _mm_max_epi16(v, _mm_shuffle_epi32(v, 0xB1));
    v = _mm_max_epi16(v, _mm_shufflelo_epi16(v, 0xB1));
    return std::int16_t(_mm_cvtsi128_si32(v));
}

// The eight-value encoding from hi down to lo: an alpha takes the entry of the thresholds it
// lies above. The thresholds fall from t[0] to t[6], so the count n of those it exceeds names
// the entry (7: hi, 0: lo, else 8 - n) and its value, lo + n (hi - lo) / 7 rounded down.
void EightValueEncoding(const Tile& tile, int hi, int lo, AlphaEncoding& eight) {
    int t[7];
    for (int k = 0; k < 7; ++k) t[k] = (hi * (13 - 2 * k) + lo * (1 + 2 * k)) / 14;
    int values[8];
    for (int n = 0; n < 8; ++n) values[n] = (n * hi + (7 - n) * lo) / 7;
    __m128i error = _mm_setzero_si128();
    for (int h = 0; h < 2; ++h) {
        const __m128i a = tile.alpha[h];
        __m128i count = _mm_setzero_si128(), value = _mm_set1_epi16(std::int16_t(lo));
        for (int k = 0; k < 7; ++k) {
            const __m128i above = _mm_cmpgt_epi16(a, _mm_set1_epi16(std::int16_t(t[k])));
            count = _mm_sub_epi16(count, above);
            value = _mm_add_epi16(
                value,
                _mm_and_si128(above, _mm_set1_epi16(std::int16_t(values[7 - k] - values[6 - k]))));
        }
        __m128i index = _mm_sub_epi16(_mm_set1_epi16(8), count);
        index = _mm_sub_epi16(
            index, _mm_and_si128(_mm_cmpeq_epi16(index, _mm_set1_epi16(1)), _mm_set1_epi16(1)));
        index = _mm_sub_epi16(
            index, _mm_and_si128(_mm_cmpeq_epi16(index, _mm_set1_epi16(8)), _mm_set1_epi16(7)));
        _mm_store_si128(reinterpret_cast<__m128i*>(eight.index + 8 * h),
                        _mm_and_si128(index, tile.valid[h]));
        const __m128i d = _mm_and_si128(_mm_sub_epi16(a, value), tile.valid[h]);
        error = _mm_add_epi32(error, _mm_madd_epi16(d, d));
    }
    error = _mm_add_epi32(error, _mm_shuffle_epi32(error, 0x4E));
    error = _mm_add_epi32(error, _mm_shuffle_epi32(error, 0xB1));
    eight.alpha0 = hi;
    eight.alpha1 = lo;
    eight.error = _mm_cvtsi128_si32(error);
}

void WriteDxt5Alpha(const Tile& tile, std::uint8_t* out) {
    __m128i anyZero = _mm_setzero_si128(), anyFull = _mm_setzero_si128();
    __m128i mins = _mm_set1_epi16(256), maxes = _mm_set1_epi16(-1);
    for (int h = 0; h < 2; ++h) {
        const __m128i a = tile.alpha[h];
        const __m128i zero = _mm_cmpeq_epi16(a, _mm_setzero_si128());
        const __m128i full = _mm_cmpeq_epi16(a, _mm_set1_epi16(255));
        const __m128i mid = _mm_andnot_si128(_mm_or_si128(zero, full), tile.valid[h]);
        anyZero = _mm_or_si128(anyZero, _mm_and_si128(zero, tile.valid[h]));
        anyFull = _mm_or_si128(anyFull, _mm_and_si128(full, tile.valid[h]));
        mins = _mm_min_epi16(mins, Select(mid, a, _mm_set1_epi16(256)));
        maxes = _mm_max_epi16(maxes, Select(mid, a, _mm_set1_epi16(-1)));
    }
    const bool hasZero = _mm_movemask_epi8(anyZero) != 0;
    const bool hasFull = _mm_movemask_epi8(anyFull) != 0;
    const int minMid = HorizontalMin16(mins), maxMid = HorizontalMax16(maxes);
    const bool hasMid = maxMid >= 0;

    AlphaEncoding chosen;
    if (!hasMid && !(hasZero && hasFull)) {
        chosen.alpha0 = tile.AlphaAt(0);
        chosen.alpha1 = 0;
    } else {
        AlphaEncoding eight;
        EightValueEncoding(tile, hasFull ? 255 : maxMid, hasZero ? 0 : minMid, eight);
        chosen = eight;

        if (eight.error >= 32) {
            AlphaEncoding sixA;
            sixA.alpha0 = minMid;
            sixA.alpha1 = maxMid;
            int sixValues[8];
            SixValuePalette(minMid, maxMid, sixValues);
            tile.ForEachValid([&](int i) {
                const int a = tile.AlphaAt(i);
                sixA.index[i] = a == 0 ? 6 : a == 255 ? 7 : SixValueIndex(a, minMid, maxMid);
            });
            sixA.error = SquaredError(tile, sixA, sixValues);

            AlphaEncoding sixB;  // error stays the largest value unless this try runs
            if (eight.error >= 97 && sixA.error >= 97) {
                // Endpoints from the in-between alphas well away from 0 and 255, then one
                // refinement step toward the pixels they take.
                const int margin = (maxMid - minMid) / 7;
                int lo = 256, hi = -1;
                tile.ForEachValid([&](int i) {
                    const int a = tile.AlphaAt(i);
                    if (a > 0 && a < 255 && a > margin && 255 - a > margin) {
                        lo = std::min(lo, a);
                        hi = std::max(hi, a);
                    }
                });
                if (hi <= lo) {
                    lo = 1;
                    hi = 254;
                }
                int palette[8];
                SixValuePalette(lo, hi, palette);
                int sumLo = 0, sumHi = 0, countLo = 0, countHi = 0;
                tile.ForEachValid([&](int i) {
                    const int a = tile.AlphaAt(i);
                    if (a <= 0 || a >= 255 || a <= lo / 2 || a > (hi + 255) / 2)
                        return;
                    const int entry = SixValueIndex(a, lo, hi);
                    const int diff = a - palette[entry];
                    if (entry == 0) {
                        sumLo += diff;
                        ++countLo;
                    } else if (entry == 1) {
                        sumHi += diff;
                        ++countHi;
                    } else {
                        sumLo += diff;
                        sumHi += diff;
                        ++countLo;
                        ++countHi;
                    }
                });
                lo = std::clamp(lo + sumLo / std::max(countLo, 1), 0, 255);
                hi = std::clamp(hi + sumHi / std::max(countHi, 1), 0, 255);
                // Stored endpoints in the wrong order would decode as the eight-value mode.
                if (lo <= hi) {
                    SixValuePalette(lo, hi, palette);
                    sixB.alpha0 = lo;
                    sixB.alpha1 = hi;
                    tile.ForEachValid([&](int i) {
                        const int a = tile.AlphaAt(i);
                        sixB.index[i] = a <= lo / 2          ? 6
                                        : a > (hi + 255) / 2 ? 7
                                                             : SixValueIndex(a, lo, hi);
                    });
                    sixB.error = SquaredError(tile, sixB, palette);
                }
            }
            if (eight.error > sixA.error || eight.error > sixB.error)
                chosen = sixA.error > sixB.error ? sixB : sixA;
        }
    }

    out[0] = static_cast<std::uint8_t>(chosen.alpha0);
    out[1] = static_cast<std::uint8_t>(chosen.alpha1);
    const __m128i index[2] = {_mm_load_si128(reinterpret_cast<const __m128i*>(chosen.index)),
                              _mm_load_si128(reinterpret_cast<const __m128i*>(chosen.index + 8))};
    const std::uint64_t bits = PackThreeBit(index);
    for (int k = 0; k < 6; ++k) out[2 + k] = static_cast<std::uint8_t>(bits >> (8 * k));
}

}  // namespace

bool DxtEncodeImage(int mode, const std::uint8_t* source, std::uint32_t width, std::uint32_t height,
                    std::uint32_t format, std::uint8_t* destination) {
    const bool dxt1 = format == PF_DXT1;
    if (!((mode == 1 && (dxt1 || format == PF_DXT3 || format == PF_DXT5)) || (mode == 2 && dxt1)))
        return false;
    if (source == nullptr || destination == nullptr || width == 0 || height == 0)
        return false;
    // Mode 2 only differs in alpha, which DXT1 never reads.

    const std::size_t blockBytes = dxt1 ? 8 : 16;
    const std::size_t stride = std::size_t(width) * 4;
    const std::uint32_t columns = (width + 3) / 4, rows = (height + 3) / 4;
    std::uint8_t* out = destination;
    alignas(16) std::uint8_t edge[64];
    for (std::uint32_t by = 0; by < rows; ++by) {
        for (std::uint32_t bx = 0; bx < columns; ++bx, out += blockBytes) {
            Tile tile;
            const int tileColumns = static_cast<int>(std::min<std::uint32_t>(4, width - bx * 4));
            const int tileRows = static_cast<int>(std::min<std::uint32_t>(4, height - by * 4));
            const std::uint8_t* corner = source + std::size_t(by) * 4 * stride + bx * 16;
            if (tileColumns == 4 && tileRows == 4) {
                tile.base = corner;
                tile.stride = stride;
                tile.validBits = 0xFFFF;
                tile.valid[0] = tile.valid[1] = _mm_set1_epi32(-1);
            } else {
                // Valid pixels copied into a zeroed tile.
                std::memset(edge, 0, sizeof edge);
                alignas(16) std::int16_t valid[16] = {};
                tile.validBits = 0;
                for (int r = 0; r < tileRows; ++r) {
                    std::memcpy(edge + 16 * r, corner + r * stride, 4 * tileColumns);
                    for (int c = 0; c < tileColumns; ++c) {
                        valid[4 * r + c] = -1;
                        tile.validBits |= 1u << (4 * r + c);
                    }
                }
                tile.base = edge;
                tile.stride = 16;
                for (int h = 0; h < 2; ++h)
                    tile.valid[h] = _mm_load_si128(reinterpret_cast<const __m128i*>(valid + 8 * h));
            }
            LoadLanes(tile);
            Colour e0, e1;
            FindEndpoints(tile, e0, e1);
            if (dxt1) {
                WriteColourBlock(tile, e0, e1, true, out);
            } else {
                if (format == PF_DXT3) {
                    WriteDxt3Alpha(tile, out);
                } else {
                    WriteDxt5Alpha(tile, out);
                }
                WriteColourBlock(tile, e0, e1, false, out + 8);
            }
        }
    }
    return true;
}

}  // namespace Zel
