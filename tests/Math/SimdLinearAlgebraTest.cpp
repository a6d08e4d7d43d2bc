/*
 * Checks every SIMD variant's matrix-vector, matrix-matrix, triangular-solve and LDLᵀ routines
 * against plain double-precision loops written here. All inputs come from the deterministic Value
 * formula, so every run sees the same numbers. Each variant from AllSimdVariants runs through the
 * same sweep of shapes, and each result is compared with a tolerance scaled by the sum of the term
 * magnitudes. Sentinels placed past the outputs catch writes out of range. The last test chains
 * FactorLDLT, SolveLowerTriangular, a scaling by the inverse diagonal and
 * SolveLowerTriangularTransposed, which is the order a symmetric system is solved in.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Math/FloatMatrix.h"
#include "Math/FloatVector.h"
#include "Math/ZelSIMDProcessor.h"
#include "SimdTestSupport.h"

namespace {

using Zel::FloatMatrix;
using Zel::FloatVector;
using Zel::ZelSIMDProcessor;
using ZelTest::AllSimdVariants;

// Written into the element just past the outputs; a routine that writes beyond its range
// overwrites it, and the equality checks after each call then fail.
constexpr float kLinearSentinel = -777.0f;

float Value(int i, int seed) {
    return std::sin(1.3f * i + 0.7f * seed) * 2.0f + 0.1f * seed;
}

FloatMatrix MakeMatrix(int rows, int cols, int seed) {
    FloatMatrix m(rows, cols);
    // Fills the storage linearly through Data(); the dimension test stops the product rows * cols
    // from driving the loop when either dimension is zero or negative.
    for (int i = 0; i < rows * cols && rows > 0 && cols > 0; ++i) m.Data()[i] = Value(i, seed);
    return m;
}

// Indexed by element, so n = 0 gives an empty vector and no writes.
FloatVector MakeVector(int n, int seed) {
    FloatVector v(n);
    for (int i = 0; i < n; ++i) v[i] = Value(i, seed);
    return v;
}

// A sum of single-precision products agrees with the exact sum to a few units in the last place
// of the sum of magnitudes.
::testing::AssertionResult Near(float got, double exact, double magnitude) {
    // The bound is 8 float epsilons times the magnitude sum, e.g. about 9.5e-6 for a magnitude of
    // 10; the 1e-30 keeps it above zero when every term is zero.
    if (std::fabs(got - exact) <= 8 * std::numeric_limits<float>::epsilon() * magnitude + 1e-30)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got << " exact " << exact;
}

// The shapes with their own paths (inner dimension 1 to 6, six rows, squares up to 6) and a few
// beyond them.
const std::vector<int> kCounts = {0, 1, 2, 3, 4, 5, 6, 7, 9, 13};
// kInner leaves out 0, so every checked output has at least one term; kCounts keeps 0 so that
// empty outputs are exercised too.
const std::vector<int> kInner = {1, 2, 3, 4, 5, 6, 7, 9, 13};

// For each variant, orientation and form, every output is compared with a double sum over the
// inner dimension: form 0 overwrites dst, form 1 adds the product to it and form 2 subtracts it.
TEST(SimdLinearAlgebra, MatrixVectorProductsInAllThreeFormsMatchTheNaiveSum) {
    for (const auto& v : AllSimdVariants()) {
        const ZelSIMDProcessor& p = *v.processor;
        for (int transposed = 0; transposed < 2; ++transposed) {
            for (int outputs : kCounts) {
                for (int inner : kInner) {
                    // In the transposed case the matrix is stored inner by outputs, so output i
                    // uses column i: dst[i] = sum over j of m(j, i)·x[j].
                    const FloatMatrix m =
                        transposed ? MakeMatrix(inner, outputs, 1) : MakeMatrix(outputs, inner, 1);
                    const FloatVector x = MakeVector(inner, 2);
                    for (int form = 0; form < 3; ++form) {
                        // One extra element past the outputs must stay untouched.
                        FloatVector dst = MakeVector(outputs + 1, 3);
                        dst[outputs] = kLinearSentinel;
                        // Copy taken before the call; the add and subtract forms need the starting
                        // values to build their expected results.
                        const FloatVector before = dst;
                        if (!transposed) {
                            if (form == 0)
                                p.MatrixVectorMul(dst, m, x);
                            if (form == 1)
                                p.MatrixVectorMulAdd(dst, m, x);
                            if (form == 2)
                                p.MatrixVectorMulSub(dst, m, x);
                        } else {
                            if (form == 0)
                                p.MatrixTransposedVectorMul(dst, m, x);
                            if (form == 1)
                                p.MatrixTransposedVectorMulAdd(dst, m, x);
                            if (form == 2)
                                p.MatrixTransposedVectorMulSub(dst, m, x);
                        }
                        for (int i = 0; i < outputs; ++i) {
                            double sum = 0, magnitude = 0;
                            for (int j = 0; j < inner; ++j) {
                                const double term = double(transposed ? m(j, i) : m(i, j)) * x[j];
                                sum += term;
                                magnitude += std::fabs(term);
                            }
                            const double exact = form == 0   ? sum
                                                 : form == 1 ? before[i] + sum
                                                             : before[i] - sum;
                            // The starting value is added to the magnitude because the add and
                            // subtract forms round it into the result as well.
                            ASSERT_TRUE(Near(dst[i], exact, magnitude + std::fabs(before[i])))
                                << v.name << (transposed ? " transposed" : "") << " form " << form
                                << " outputs " << outputs << " inner " << inner << " element " << i;
                        }
                        ASSERT_EQ(dst[outputs], kLinearSentinel) << v.name;
                    }
                }
            }
        }
    }
}

// Covers every rows and cols from kCounts with every inner from kInner, 900 shapes per variant and
// orientation; in the transposed case a is stored inner by rows and its columns act as the rows of
// the product.
TEST(SimdLinearAlgebra, MatrixProductsMatchTheNaiveSumForEveryShape) {
    for (const auto& v : AllSimdVariants()) {
        const ZelSIMDProcessor& p = *v.processor;
        for (int transposed = 0; transposed < 2; ++transposed) {
            for (int rows : kCounts) {
                for (int inner : kInner) {
                    for (int cols : kCounts) {
                        const FloatMatrix a =
                            transposed ? MakeMatrix(inner, rows, 4) : MakeMatrix(rows, inner, 4);
                        // b is always inner by cols; only a changes layout between the two
                        // orientations.
                        const FloatMatrix b = MakeMatrix(inner, cols, 5);
                        // Storage for exactly the outputs: any write beyond them is caught.
                        FloatMatrix dst(rows, cols);
                        if (transposed)
                            p.MatrixTransposedMatrixMul(dst, a, b);
                        else
                            p.MatrixMatrixMul(dst, a, b);
                        for (int i = 0; i < rows; ++i) {
                            for (int j = 0; j < cols; ++j) {
                                double sum = 0, magnitude = 0;
                                for (int k = 0; k < inner; ++k) {
                                    const double term =
                                        double(transposed ? a(k, i) : a(i, k)) * b(k, j);
                                    sum += term;
                                    magnitude += std::fabs(term);
                                }
                                // Reads dst as consecutive rows of cols elements each.
                                ASSERT_TRUE(Near(dst.Data()[i * cols + j], sum, magnitude))
                                    << v.name << (transposed ? " transposed" : "") << " " << rows
                                    << "x" << inner << " * " << inner << "x" << cols;
                            }
                        }
                    }
                }
            }
        }
    }
}

TEST(SimdLinearAlgebra, OneBySixTimesSixVectorIsOneSumAndEmptyShapesWriteNothing) {
    FloatMatrix m(1, 6);
    // Exact small integers, so every result below is exactly representable and can be compared for
    // equality.
    for (int j = 0; j < 6; ++j) m(0, j) = float(j + 1);
    FloatVector x(6);
    for (int j = 0; j < 6; ++j) x[j] = float(6 - j);
    for (const auto& v : AllSimdVariants()) {
        FloatVector dst(2);
        dst[0] = 1.0f;
        dst[1] = kLinearSentinel;
        // 1·6 + 2·5 + 3·4 + 4·3 + 5·2 + 6·1 = 56, so Mul replaces the starting 1 with 56, MulAdd
        // doubles it to 112 and MulSub brings it back to 56.
        v.processor->MatrixVectorMul(dst, m, x);
        EXPECT_EQ(dst[0], 56.0f) << v.name;
        v.processor->MatrixVectorMulAdd(dst, m, x);
        EXPECT_EQ(dst[0], 112.0f) << v.name;
        v.processor->MatrixVectorMulSub(dst, m, x);
        EXPECT_EQ(dst[0], 56.0f) << v.name;
        EXPECT_EQ(dst[1], kLinearSentinel) << v.name;

        // Matrices with a negative dimension must make both products write nothing, so dst[0]
        // keeps its 56.
        const FloatMatrix noRows(-2, 6);
        v.processor->MatrixVectorMul(dst, noRows, x);
        const FloatMatrix noCols(6, -1);
        v.processor->MatrixTransposedVectorMul(dst, noCols, x);
        EXPECT_EQ(dst[0], 56.0f) << v.name;
    }
}

// Forward substitution in double, from row skip on.
std::vector<double> ForwardReference(const FloatMatrix& l, const std::vector<float>& start,
                                     const std::vector<float>& b, int n, int skip) {
    // Rows before skip keep their starting values, and so does the sentinel past n; each later row
    // subtracts the already solved entries, and the unit diagonal is implied rather than read.
    std::vector<double> x(start.begin(), start.end());
    for (int i = skip; i < n; ++i) {
        double sum = b[i];
        for (int j = 0; j < i; ++j) sum -= double(l(i, j)) * x[j];
        x[i] = sum;
    }
    return x;
}

// Unit lower-triangular with small entries below the diagonal, junk on and above it (never read).
FloatMatrix UnitLower(int n, int seed) {
    FloatMatrix l(n, n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) l(i, j) = j < i ? 0.3f * Value(i * n + j, seed) : 1e6f;
    return l;
}

TEST(SimdLinearAlgebra, TriangularSolvesMatchTheReferenceInPlaceOrNot) {
    for (const auto& v : AllSimdVariants()) {
        const ZelSIMDProcessor& p = *v.processor;
        for (int n = 1; n <= 20; ++n) {
            // The seed follows n, so each size gets its own matrix.
            const FloatMatrix l = UnitLower(n, n);
            std::vector<float> b(static_cast<size_t>(n) + 1);
            for (int i = 0; i <= n; ++i) b[i] = Value(i, 7);
            // Skips of n or more are dropped; e.g. for n = 2 the list 0, 1, 3, 1, 1 becomes 0, 1,
            // 1, 1.
            for (int skip : {0, 1, 3, n / 2, n - 1}) {
                if (skip < 0 || skip >= n)
                    continue;
                // Solved head first, sentinel everywhere after it, including x[n].
                std::vector<float> x(static_cast<size_t>(n) + 1, kLinearSentinel);
                for (int i = 0; i < skip; ++i) x[i] = Value(i, 9);
                const auto expected = ForwardReference(l, x, b, n, skip);
                // The in-place copy starts from b with its head replaced by the already solved
                // values, so both calls start from the same known entries and must give equal
                // results.
                std::vector<float> inPlace = b;
                for (int i = 0; i < skip; ++i) inPlace[i] = x[i];
                p.SolveLowerTriangular(l, x.data(), b.data(), n, skip);
                // Same pointer for solution and right-hand side: the solve must work in place.
                p.SolveLowerTriangular(l, inPlace.data(), inPlace.data(), n, skip);
                for (int i = 0; i < n; ++i) {
                    ASSERT_NEAR(x[i], expected[i], 1e-4 * (1 + std::fabs(expected[i])))
                        << v.name << " n " << n << " skip " << skip << " x" << i;
                    ASSERT_EQ(inPlace[i], x[i]) << v.name << " in place, n " << n;
                }
                ASSERT_EQ(x[n], kLinearSentinel);
            }

            // Backward with the transpose: check L^T x = b by multiplying back.
            std::vector<float> x(static_cast<size_t>(n) + 1, kLinearSentinel);
            std::vector<float> inPlace = b;
            // Second call with the same buffer as input and output, checked for equal results
            // below.
            p.SolveLowerTriangularTransposed(l, x.data(), b.data(), n);
            p.SolveLowerTriangularTransposed(l, inPlace.data(), inPlace.data(), n);
            for (int i = 0; i < n; ++i) {
                double lhs = x[i];
                // Multiplies back by Lᵀ with a unit diagonal: entry i of Lᵀx is x[i] plus l(j,
                // i)·x[j] for each j below i.
                for (int j = i + 1; j < n; ++j) lhs += double(l(j, i)) * x[j];
                ASSERT_NEAR(lhs, b[i], 1e-4 * (1 + std::fabs(b[i])))
                    << v.name << " n " << n << " row " << i;
                ASSERT_EQ(inPlace[i], x[i]) << v.name << " in place, n " << n;
            }
            ASSERT_EQ(x[n], kLinearSentinel);
        }
    }
}

TEST(SimdLinearAlgebra, ForwardSolveSkipsTheSolvedHead) {
    // Five rows with 1e6 on and above the diagonal, as for the solves above.
    const FloatMatrix l = UnitLower(5, 1);
    const float b[5] = {1, 2, 3, 4, 5};
    for (const auto& v : AllSimdVariants()) {
        float x[6] = {10, 20, 30, kLinearSentinel, kLinearSentinel, kLinearSentinel};
        // skip equal to n leaves nothing to solve and n = 0 leaves no rows, so neither call may
        // write; x[3] keeping its sentinel shows this.
        v.processor->SolveLowerTriangular(l, x, b, 5, 5);
        v.processor->SolveLowerTriangular(l, x, b, 0, 0);
        EXPECT_EQ(x[3], kLinearSentinel) << v.name;
        v.processor->SolveLowerTriangular(l, x, b, 5, 3);
        EXPECT_EQ(x[0], 10);
        EXPECT_EQ(x[2], 30);
        // Row 3 worked by hand from the kept head 10, 20, 30: x3 = b3 − Σ l(3, j)·x_j with b3 = 4.
        const float x3 =
            float(4 - (double(l(3, 0)) * 10 + double(l(3, 1)) * 20 + double(l(3, 2)) * 30));
        EXPECT_NEAR(x[3], x3, 1e-4) << v.name;
        EXPECT_EQ(x[5], kLinearSentinel);
    }
}

TEST(SimdLinearAlgebra, FactorLdltSmallExamples) {
    for (const auto& v : AllSimdVariants()) {
        FloatMatrix one(1, 1);
        one(0, 0) = 4;
        FloatVector inv(1);
        // One by one: the pivot 4 stays in place and inv receives 1 / 4.
        EXPECT_TRUE(v.processor->FactorLDLT(one, inv, 1));
        EXPECT_EQ(one(0, 0), 4.0f);
        EXPECT_EQ(inv[0], 0.25f);

        FloatMatrix two(2, 2);
        two(0, 0) = 4;
        two(0, 1) = 99;  // above the diagonal: neither read nor written
        two(1, 0) = 2;
        two(1, 1) = 5;
        FloatVector inv2(2);
        // d0 = 4, L10 = 2 / 4 = 0.5, d1 = 5 − 0.5²·4 = 4, so the lower triangle ends up holding L
        // below the diagonal and D on it, while inv holds 0.25 and 0.25.
        EXPECT_TRUE(v.processor->FactorLDLT(two, inv2, 2));
        EXPECT_EQ(two(1, 0), 0.5f);
        EXPECT_EQ(two(1, 1), 4.0f);
        EXPECT_EQ(two(0, 1), 99.0f);
        EXPECT_EQ(inv2[0], 0.25f);
        EXPECT_EQ(inv2[1], 0.25f);

        FloatVector untouched(1);
        untouched[0] = kLinearSentinel;
        // n = 0 succeeds and leaves inv untouched.
        EXPECT_TRUE(v.processor->FactorLDLT(one, untouched, 0));
        EXPECT_EQ(untouched[0], kLinearSentinel);
    }
}

// Identity but for a(pivot, 0) = a(0, 0) = a(pivot, pivot) = 1, which makes pivot number
// `pivot` exactly zero.
FloatMatrix ZeroPivotAt(int n, int pivot) {
    // With d0 = 1 and L(pivot, 0) = 1 / 1, the pivot becomes 1 − 1·1·1 = 0; the rows in between
    // keep 2 on the diagonal with no coupling, and the 0.5 entries below the pivot give later
    // columns values that a stopped factorisation must leave alone.
    FloatMatrix m(n, n);
    for (int i = 0; i < n; ++i) m(i, i) = 2.0f;
    m(0, 0) = 1.0f;
    m(pivot, 0) = 1.0f;
    m(pivot, pivot) = 1.0f;
    for (int k = pivot + 1; k < n; ++k) m(k, pivot) = 0.5f;
    return m;
}

TEST(SimdLinearAlgebra, FactorLdltStopsAtAnExactlyZeroPivotInEveryVariant) {
    struct Row {
        int n;
        int pivot;
    };
    // Zero pivots at several positions and sizes, so variants that handle columns in blocks meet
    // one at different offsets.
    for (const Row row : {Row{4, 2}, Row{8, 4}, Row{12, 9}}) {
        for (const auto& v : AllSimdVariants()) {
            FloatMatrix m = ZeroPivotAt(row.n, row.pivot);
            const FloatMatrix before = m;
            FloatVector inv(row.n);
            for (int i = 0; i < row.n; ++i) inv[i] = kLinearSentinel;
            // A zero pivot makes FactorLDLT return false after writing inv only for earlier
            // pivots, and the block from the pivot's row and column on keeps its input values.
            EXPECT_FALSE(v.processor->FactorLDLT(m, inv, row.n)) << v.name << " n " << row.n;
            for (int i = 0; i < row.pivot; ++i) EXPECT_NE(inv[i], kLinearSentinel) << v.name;
            for (int i = row.pivot; i < row.n; ++i) EXPECT_EQ(inv[i], kLinearSentinel) << v.name;
            // Row 1 lies before the zero pivot whenever pivot > 1, which holds for every row here,
            // so its pivot 2 is stored.
            EXPECT_EQ(m(1, 1), row.pivot > 1 ? 2.0f : before(1, 1));
            EXPECT_EQ(m(row.pivot, 0), 1.0f);  // column 0 final: 1 / 1
            for (int k = row.pivot; k < row.n; ++k)
                for (int c = row.pivot; c <= k; ++c)
                    EXPECT_EQ(m(k, c), before(k, c)) << v.name << " (" << k << "," << c << ")";
        }
    }
}

TEST(SimdLinearAlgebra, FactorLdltGoesOnThroughANaNPivot) {
    for (const auto& v : AllSimdVariants()) {
        FloatMatrix m(2, 2);
        m(0, 0) = std::numeric_limits<float>::quiet_NaN();
        m(1, 0) = 1;
        m(1, 1) = 2;
        FloatVector inv(2);
        // A NaN pivot is not exactly zero, so the factorisation carries on and reports success;
        // only inv[0] is checked.
        EXPECT_TRUE(v.processor->FactorLDLT(m, inv, 2)) << v.name;
        EXPECT_TRUE(std::isnan(inv[0]));
    }
}

// Solves A x = b through A = L D Lᵀ: a forward solve of L y = b, a scaling by inv, then an
// in-place backward solve of Lᵀ x = z.
TEST(SimdLinearAlgebra, FactoriseThenSolveRecoversTheSolution) {
    for (const auto& v : AllSimdVariants()) {
        const ZelSIMDProcessor& p = *v.processor;
        for (int n = 1; n <= 20; ++n) {
            // Symmetric and diagonally dominant, so well conditioned.
            FloatMatrix a(n, n);
            for (int i = 0; i < n; ++i) {
                for (int j = 0; j <= i; ++j) a(i, j) = a(j, i) = 0.5f * Value(i * 31 + j, 3);
                // The diagonal is at least n + 1, which keeps the pivots positive and away from
                // zero.
                a(i, i) = float(n) + 1.0f + std::fabs(Value(i, 4));
            }
            std::vector<float> solution(static_cast<size_t>(n)), b(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) solution[i] = Value(i, 6);
            for (int i = 0; i < n; ++i) {
                double sum = 0;
                for (int j = 0; j < n; ++j) sum += double(a(i, j)) * solution[j];
                // b is computed in double from a known solution and rounded to float; x is then
                // compared with that solution.
                b[i] = float(sum);
            }
            // FactorLDLT overwrites its matrix, so it works on a copy of a.
            FloatMatrix factors = a;
            FloatVector inv(n);
            ASSERT_TRUE(p.FactorLDLT(factors, inv, n)) << v.name << " n " << n;
            std::vector<float> x(static_cast<size_t>(n));
            p.SolveLowerTriangular(factors, x.data(), b.data(), n, 0);
            // Multiplying by inv applies D⁻¹ between the two triangular solves.
            for (int i = 0; i < n; ++i) x[i] *= inv[i];
            p.SolveLowerTriangularTransposed(factors, x.data(), x.data(), n);
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR(x[i], solution[i], 1e-5 * (1 + std::fabs(solution[i])))
                    << v.name << " n " << n << " x" << i;
        }
    }
}

}  // namespace
