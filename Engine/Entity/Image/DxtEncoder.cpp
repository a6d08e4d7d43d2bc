#include "Entity/Image/DxtEncoder.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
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

__m128i Select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// Sums of the four 32-bit lanes of each of a, b, c and d.
__m128i Sum4(__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
    const __m128i cd = _mm_add_epi32(_mm_unpacklo_epi32(c, d), _mm_unpackhi_epi32(c, d));
    return _mm_add_epi32(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd));
}

// Packs 16 two-bit indices (16-bit lanes), position i at bits 2i.
std::uint32_t PackTwoBit(__m128i low, __m128i high) {
    const __m128i pairs = _mm_set1_epi32(1 | 4 << 16);
    const __m128i nibbles =
        _mm_packs_epi32(_mm_madd_epi16(low, pairs), _mm_madd_epi16(high, pairs));
    const __m128i bytes = _mm_madd_epi16(nibbles, _mm_set1_epi32(1 | 16 << 16));
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(bytes, bytes), bytes);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(packed));
}

// Per position a refinement weight toward endpoint A of {3, 0, 2, 1}[entry]; toward B it is
// {0, 3, 1, 2}[entry], three less.
constexpr int kWeightA[4] = {3, 0, 2, 1};
constexpr int kWeightB[4] = {0, 3, 1, 2};

// What the refinement step needs of the entries the positions take: how many take each, and per
// channel the valid pixels' sum weighted toward A and their plain sum.
struct EntrySums {
    int count[4];
    int weightedA[3];
    int total[3];
};

void StoreEntrySums(__m128i counts, __m128i weighted, __m128i totals, EntrySums& out) {
    alignas(16) int lanes[12];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), counts);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 4), weighted);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 8), totals);
    std::memcpy(out.count, lanes, sizeof out.count);
    std::memcpy(out.weightedA, lanes + 4, sizeof out.weightedA);
    std::memcpy(out.total, lanes + 8, sizeof out.total);
}

// The tile work in SSE2 vectors: 16-bit lanes eight per vector, 32-bit lanes four per vector in
// position order.
struct Sse2Lanes {
    using Tiles = Tile;
    struct Distances {
        __m128i v[4];
    };
    struct Index {
        __m128i v[2];
    };

    static void Prepare(Tile&) {}

    // The valid mask widened to the 32-bit lanes of one quarter.
    static __m128i Valid32(const Tile& tile, int k) {
        const __m128i v = tile.valid[k >> 1];
        return k & 1 ? _mm_unpackhi_epi16(v, v) : _mm_unpacklo_epi16(v, v);
    }

    // Distance (the colour metric) of all 16 positions to one colour: 4 dr² + 16 dg² as one
    // multiply-add of (dr, dg) pairs with (4 dr, 16 dg), plus db².
    static void To(const Tile& tile, const Colour& colour, Distances& out) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i r = _mm_set1_epi16(std::int16_t(colour.c[0]));
        const __m128i g = _mm_set1_epi16(std::int16_t(colour.c[1]));
        const __m128i b = _mm_set1_epi16(std::int16_t(colour.c[2]));
        for (int h = 0; h < 2; ++h) {
            const __m128i dr = _mm_sub_epi16(tile.c[0][h], r);
            const __m128i dg = _mm_sub_epi16(tile.c[1][h], g);
            const __m128i db = _mm_sub_epi16(tile.c[2][h], b);
            const __m128i wr = _mm_slli_epi16(dr, 2), wg = _mm_slli_epi16(dg, 4);
            const __m128i rgLo =
                _mm_madd_epi16(_mm_unpacklo_epi16(dr, dg), _mm_unpacklo_epi16(wr, wg));
            const __m128i rgHi =
                _mm_madd_epi16(_mm_unpackhi_epi16(dr, dg), _mm_unpackhi_epi16(wr, wg));
            const __m128i bLo = _mm_unpacklo_epi16(db, zero), bHi = _mm_unpackhi_epi16(db, zero);
            out.v[2 * h] = _mm_add_epi32(rgLo, _mm_madd_epi16(bLo, bLo));
            out.v[2 * h + 1] = _mm_add_epi32(rgHi, _mm_madd_epi16(bHi, bHi));
        }
    }

    // Nearest of the given palette distances for every position, numbered as the caller says;
    // the first of equal distances wins. Answers the numbers (zero where not valid) and the sum
    // of the valid positions' distances.
    static int Nearest(const Tile& tile, const Distances* const* distances, const int* numbers,
                       int entries, Index& index) {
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
        for (int k = 0; k < 4; ++k)
            sum = _mm_add_epi32(sum, _mm_and_si128(best[k], Valid32(tile, k)));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
        for (int h = 0; h < 2; ++h)
            index.v[h] =
                _mm_and_si128(_mm_packs_epi32(number[2 * h], number[2 * h + 1]), tile.valid[h]);
        return _mm_cvtsi128_si32(sum);
    }

    static std::uint32_t Pack(const Index& index) { return PackTwoBit(index.v[0], index.v[1]); }

    // First valid position whose key is the largest (or with `smallest`, the smallest).
    static int FirstExtreme(const Tile& tile, const Distances& keys, bool smallest) {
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
            bits |= unsigned(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(k[q], m))))
                    << (4 * q);
        return std::countr_zero(bits);
    }

    static void Sums(const Tile& tile, const Index& index, EntrySums& out) {
        __m128i count[4], weightA[2], ones[2];
        for (int h = 0; h < 2; ++h) {
            weightA[h] = _mm_setzero_si128();
            ones[h] = _mm_and_si128(tile.valid[h], _mm_set1_epi16(1));
        }
        for (int e = 0; e < 4; ++e) {
            __m128i mask[2];
            for (int h = 0; h < 2; ++h) {
                mask[h] = _mm_and_si128(
                    _mm_cmpeq_epi16(index.v[h], _mm_set1_epi16(std::int16_t(e))), tile.valid[h]);
                weightA[h] =
                    _mm_or_si128(weightA[h], _mm_and_si128(mask[h], _mm_set1_epi16(kWeightA[e])));
            }
            count[e] = _mm_madd_epi16(_mm_add_epi16(mask[0], mask[1]), _mm_set1_epi16(-1));
        }
        auto weighted = [&](const __m128i w[2], int ch) {
            return _mm_add_epi32(_mm_madd_epi16(w[0], tile.c[ch][0]),
                                 _mm_madd_epi16(w[1], tile.c[ch][1]));
        };
        const __m128i zero = _mm_setzero_si128();
        StoreEntrySums(Sum4(count[0], count[1], count[2], count[3]),
                       Sum4(weighted(weightA, 0), weighted(weightA, 1), weighted(weightA, 2), zero),
                       Sum4(weighted(ones, 0), weighted(ones, 1), weighted(ones, 2), zero), out);
    }
};

// The same work in AVX2 vectors: 16-bit lanes all 16 in one vector, 32-bit lanes eight per vector
// (positions 0-3 and 8-11 in the first, 4-7 and 12-15 in the second, as the in-lane unpacks
// leave them).
struct WideTile : Tile {
    __m256i c256[3];
    __m256i valid256;
};

struct Avx2Lanes {
    using Tiles = WideTile;
    struct Distances {
        __m256i v[2];
    };
    using Index = __m256i;

    [[gnu::target("avx2")]] static void Prepare(WideTile& tile) {
        for (int ch = 0; ch < 3; ++ch)
            tile.c256[ch] = _mm256_set_m128i(tile.c[ch][1], tile.c[ch][0]);
        tile.valid256 = _mm256_set_m128i(tile.valid[1], tile.valid[0]);
    }

    [[gnu::target("avx2")]] static __m256i Valid32(const WideTile& tile, int k) {
        return k ? _mm256_unpackhi_epi16(tile.valid256, tile.valid256)
                 : _mm256_unpacklo_epi16(tile.valid256, tile.valid256);
    }

    [[gnu::target("avx2")]] static void To(const WideTile& tile, const Colour& colour,
                                           Distances& out) {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i dr =
            _mm256_sub_epi16(tile.c256[0], _mm256_set1_epi16(std::int16_t(colour.c[0])));
        const __m256i dg =
            _mm256_sub_epi16(tile.c256[1], _mm256_set1_epi16(std::int16_t(colour.c[1])));
        const __m256i db =
            _mm256_sub_epi16(tile.c256[2], _mm256_set1_epi16(std::int16_t(colour.c[2])));
        const __m256i wr = _mm256_slli_epi16(dr, 2), wg = _mm256_slli_epi16(dg, 4);
        const __m256i rgLo =
            _mm256_madd_epi16(_mm256_unpacklo_epi16(dr, dg), _mm256_unpacklo_epi16(wr, wg));
        const __m256i rgHi =
            _mm256_madd_epi16(_mm256_unpackhi_epi16(dr, dg), _mm256_unpackhi_epi16(wr, wg));
        const __m256i bLo = _mm256_unpacklo_epi16(db, zero), bHi = _mm256_unpackhi_epi16(db, zero);
        out.v[0] = _mm256_add_epi32(rgLo, _mm256_madd_epi16(bLo, bLo));
        out.v[1] = _mm256_add_epi32(rgHi, _mm256_madd_epi16(bHi, bHi));
    }

    // Sum of all eight 32-bit lanes, folded to four.
    [[gnu::target("avx2")]] static __m128i Fold(__m256i v) {
        return _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    }

    [[gnu::target("avx2")]] static int Nearest(const WideTile& tile,
                                               const Distances* const* distances,
                                               const int* numbers, int entries, Index& index) {
        __m256i best[2], number[2];
        for (int k = 0; k < 2; ++k) {
            best[k] = distances[0]->v[k];
            number[k] = _mm256_set1_epi32(numbers[0]);
        }
        for (int e = 1; e < entries; ++e) {
            const __m256i n = _mm256_set1_epi32(numbers[e]);
            for (int k = 0; k < 2; ++k) {
                const __m256i d = distances[e]->v[k];
                const __m256i closer = _mm256_cmpgt_epi32(best[k], d);
                best[k] = _mm256_min_epi32(d, best[k]);
                number[k] = _mm256_blendv_epi8(number[k], n, closer);
            }
        }
        __m128i sum = Fold(_mm256_add_epi32(_mm256_and_si256(best[0], Valid32(tile, 0)),
                                            _mm256_and_si256(best[1], Valid32(tile, 1))));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
        index = _mm256_and_si256(_mm256_packs_epi32(number[0], number[1]), tile.valid256);
        return _mm_cvtsi128_si32(sum);
    }

    [[gnu::target("avx2")]] static std::uint32_t Pack(const Index& index) {
        return PackTwoBit(_mm256_castsi256_si128(index), _mm256_extracti128_si256(index, 1));
    }

    [[gnu::target("avx2")]] static int FirstExtreme(const WideTile& tile, const Distances& keys,
                                                    bool smallest) {
        const __m256i outside = _mm256_set1_epi32(smallest ? INT_MAX : -1);
        const __m256i k0 = _mm256_blendv_epi8(outside, keys.v[0], Valid32(tile, 0));
        const __m256i k1 = _mm256_blendv_epi8(outside, keys.v[1], Valid32(tile, 1));
        __m256i m = smallest ? _mm256_min_epi32(k0, k1) : _mm256_max_epi32(k0, k1);
        const __m256i swapped = _mm256_permute2x128_si256(m, m, 1);
        m = smallest ? _mm256_min_epi32(m, swapped) : _mm256_max_epi32(m, swapped);
        const __m256i pairs = _mm256_shuffle_epi32(m, 0x4E);
        m = smallest ? _mm256_min_epi32(m, pairs) : _mm256_max_epi32(m, pairs);
        const __m256i neighbours = _mm256_shuffle_epi32(m, 0xB1);
        m = smallest ? _mm256_min_epi32(m, neighbours) : _mm256_max_epi32(m, neighbours);
        const unsigned b0 =
            unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(k0, m))));
        const unsigned b1 =
            unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(k1, m))));
        return std::countr_zero((b0 & 0xF) | (b1 & 0xF) << 4 | (b0 >> 4) << 8 | (b1 >> 4) << 12);
    }

    [[gnu::target("avx2")]] static void Sums(const WideTile& tile, const Index& index,
                                             EntrySums& out) {
        __m128i count[4];
        __m256i weightA = _mm256_setzero_si256();
        const __m256i ones = _mm256_and_si256(tile.valid256, _mm256_set1_epi16(1));
        for (int e = 0; e < 4; ++e) {
            const __m256i mask = _mm256_and_si256(
                _mm256_cmpeq_epi16(index, _mm256_set1_epi16(std::int16_t(e))), tile.valid256);
            weightA =
                _mm256_or_si256(weightA, _mm256_and_si256(mask, _mm256_set1_epi16(kWeightA[e])));
            count[e] = Fold(_mm256_madd_epi16(mask, _mm256_set1_epi16(-1)));
        }
        __m128i weighted[3], totals[3];
        for (int ch = 0; ch < 3; ++ch) {
            weighted[ch] = Fold(_mm256_madd_epi16(weightA, tile.c256[ch]));
            totals[ch] = Fold(_mm256_madd_epi16(ones, tile.c256[ch]));
        }
        const __m128i zero = _mm_setzero_si128();
        StoreEntrySums(Sum4(count[0], count[1], count[2], count[3]),
                       Sum4(weighted[0], weighted[1], weighted[2], zero),
                       Sum4(totals[0], totals[1], totals[2], zero), out);
    }
};

// Endpoint search: the brightest and darkest pixels, one refinement step toward the pixels each
// palette entry takes, and a push apart of endpoints too close to interpolate. Answers the
// endpoints with the larger 5:6:5 value first.
template <class V>
void FindEndpoints(const typename V::Tiles& tile, Colour& first, Colour& second) {
    // The brightness key 4 r² + 16 g² + b² is the distance to black.
    typename V::Distances keys;
    V::To(tile, Colour{{0, 0, 0}}, keys);
    Colour a = tile.ColourAt(V::FirstExtreme(tile, keys, false));
    Colour b = tile.ColourAt(V::FirstExtreme(tile, keys, true));
    if (To565(b) > To565(a))
        std::swap(a, b);

    // Each position moves endpoint A by its entry's weight times its difference to the entry,
    // and B likewise; summed per entry, that is the weighted sum of the pixels less each entry's
    // count times its colour.
    const Colour palette[4] = {a, b, Mix(a, 2, b, 1, 3), Mix(a, 1, b, 2, 3)};
    typename V::Distances d[4];
    for (int e = 0; e < 4; ++e) V::To(tile, palette[e], d[e]);
    const typename V::Distances* const ds[4] = {&d[0], &d[1], &d[2], &d[3]};
    static constexpr int kNumbers[4] = {0, 1, 2, 3};
    typename V::Index index;
    V::Nearest(tile, ds, kNumbers, 4, index);
    EntrySums sums;
    V::Sums(tile, index, sums);
    int sumA[3], sumB[3], countA = 0, countB = 0;
    for (int ch = 0; ch < 3; ++ch) {
        sumA[ch] = sums.weightedA[ch];
        sumB[ch] = 3 * sums.total[ch] - sums.weightedA[ch];
    }
    for (int e = 0; e < 4; ++e) {
        for (int ch = 0; ch < 3; ++ch) {
            sumA[ch] -= kWeightA[e] * sums.count[e] * palette[e].c[ch];
            sumB[ch] -= kWeightB[e] * sums.count[e] * palette[e].c[ch];
        }
        countA += kWeightA[e] * sums.count[e];
        countB += kWeightB[e] * sums.count[e];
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
template <class V>
void WriteColourBlock(const typename V::Tiles& tile, const Colour& e0, const Colour& e1,
                      bool allowThreeColour, std::uint8_t* out) {
    Colour c0 = Quantised(e0), c1 = Quantised(e1);
    std::uint16_t v0 = To565(e0), v1 = To565(e1);
    if (v1 > v0) {
        std::swap(c0, c1);
        std::swap(v0, v1);
    }
    // Both orders share the two endpoints' distances.
    typename V::Distances d0, d1, d21, d12;
    V::To(tile, c0, d0);
    V::To(tile, c1, d1);
    V::To(tile, Mix(c0, 2, c1, 1, 3), d21);
    V::To(tile, Mix(c0, 1, c1, 2, 3), d12);
    const typename V::Distances* const four[4] = {&d0, &d1, &d21, &d12};
    static constexpr int kFourNumbers[4] = {0, 1, 2, 3};
    typename V::Index index;
    const int errorFour = V::Nearest(tile, four, kFourNumbers, 4, index);

    if (allowThreeColour) {
        typename V::Distances d11;
        V::To(tile, Mix(c0, 1, c1, 1, 2), d11);
        const typename V::Distances* const three[3] = {&d0, &d1, &d11};
        // Stored with the endpoints swapped, so the first two entries trade numbers.
        static constexpr int kThreeNumbers[3] = {1, 0, 2};
        typename V::Index threeIndex;
        const int errorThree = V::Nearest(tile, three, kThreeNumbers, 3, threeIndex);
        if (errorFour > errorThree) {
            PutLe16(out, v1);
            PutLe16(out + 2, v0);
            PutLe32(out + 4, V::Pack(threeIndex));
            return;
        }
    }
    PutLe16(out, v0);
    PutLe16(out + 2, v1);
    PutLe32(out + 4, V::Pack(index));
}

// Whether all 16 pixels of a full tile have one colour (alpha aside).
bool OneColour(const Tile& tile) {
    std::uint32_t first;
    std::memcpy(&first, tile.base, 4);
    const __m128i all = _mm_set1_epi32(static_cast<int>(first));
    int same = 0xFFFF;
    for (int r = 0; r < 4; ++r)
        same &= _mm_movemask_epi8(_mm_cmpeq_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(tile.base + r * tile.stride)), all));
    return (same | 0x8888) == 0xFFFF;
}

// The colour block of a tile of one colour, as the endpoint search and index choice make it:
// every palette entry is that colour, so both endpoints stay on it, every position takes entry
// 0, and the three-colour order never fits better.
void WriteOneColourBlock(const Colour& colour, std::uint8_t* out) {
    const std::uint16_t v = To565(colour);
    PutLe16(out, v);
    PutLe16(out + 2, v);
    PutLe32(out + 4, 0);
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

template <class V>
void EncodeTiles(const std::uint8_t* source, std::uint32_t width, std::uint32_t height,
                 std::uint32_t format, std::uint8_t* destination) {
    const bool dxt1 = format == PF_DXT1;
    const std::size_t blockBytes = dxt1 ? 8 : 16;
    const std::size_t stride = std::size_t(width) * 4;
    const std::uint32_t columns = (width + 3) / 4, rows = (height + 3) / 4;
    std::uint8_t* out = destination;
    alignas(16) std::uint8_t edge[64];
    for (std::uint32_t by = 0; by < rows; ++by) {
        for (std::uint32_t bx = 0; bx < columns; ++bx, out += blockBytes) {
            typename V::Tiles tile;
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
            const bool oneColour = tile.validBits == 0xFFFF && OneColour(tile);
            if (!(dxt1 && oneColour)) {
                LoadLanes(tile);
                V::Prepare(tile);
            }
            std::uint8_t* colourBlock = out;
            if (!dxt1) {
                if (format == PF_DXT3) {
                    WriteDxt3Alpha(tile, out);
                } else {
                    WriteDxt5Alpha(tile, out);
                }
                colourBlock += 8;
            }
            if (oneColour) {
                WriteOneColourBlock(tile.ColourAt(0), colourBlock);
            } else {
                Colour e0, e1;
                FindEndpoints<V>(tile, e0, e1);
                WriteColourBlock<V>(tile, e0, e1, dxt1, colourBlock);
            }
        }
    }
}

[[gnu::flatten]] void EncodeSse2(const std::uint8_t* source, std::uint32_t width,
                                 std::uint32_t height, std::uint32_t format,
                                 std::uint8_t* destination) {
    EncodeTiles<Sse2Lanes>(source, width, height, format, destination);
}

[[gnu::target("avx2"), gnu::flatten]] void EncodeAvx2(const std::uint8_t* source,
                                                      std::uint32_t width, std::uint32_t height,
                                                      std::uint32_t format,
                                                      std::uint8_t* destination) {
    EncodeTiles<Avx2Lanes>(source, width, height, format, destination);
}

DxtEncoderPaths WidestPaths() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? DxtEncoderPaths::Avx2 : DxtEncoderPaths::Sse2;
}

std::atomic<DxtEncoderPaths> gPaths{WidestPaths()};

}  // namespace

DxtEncoderPaths DxtEncoderWidest() {
    static const DxtEncoderPaths widest = WidestPaths();
    return widest;
}

void DxtEncoderUsePaths(DxtEncoderPaths paths) {
    gPaths.store(paths < DxtEncoderWidest() ? paths : DxtEncoderWidest(),
                 std::memory_order_relaxed);
}

bool DxtEncodeImage(int mode, const std::uint8_t* source, std::uint32_t width, std::uint32_t height,
                    std::uint32_t format, std::uint8_t* destination) {
    const bool dxt1 = format == PF_DXT1;
    if (!((mode == 1 && (dxt1 || format == PF_DXT3 || format == PF_DXT5)) || (mode == 2 && dxt1)))
        return false;
    if (source == nullptr || destination == nullptr || width == 0 || height == 0)
        return false;
    // Mode 2 only differs in alpha, which DXT1 never reads.
    (gPaths.load(std::memory_order_relaxed) == DxtEncoderPaths::Avx2 ? EncodeAvx2 : EncodeSse2)(
        source, width, height, format, destination);
    return true;
}

}  // namespace Zel
