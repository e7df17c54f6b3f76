/*
 * Checks that the vector kernels give bit-identical results in every form the machine runs.
 * Hand-worked values first pin down the scalar form's wrapping arithmetic, and the scalar form
 * then serves as the reference for the others, first on single kernel calls and then through whole
 * predictors run over the same stereo input. The current kernel form is state shared by the whole
 * process, and a predictor picks it up when built, so a test sets the form before constructing one
 * and holds a KernelFormGuard to restore it.
 */
#include "transforms/kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "transforms/kernel_forms.h"
#include "transforms/long_sign_predictors.h"
#include "transforms/sign_test_signals.h"

namespace vo {
namespace {

using test::KernelFormGuard;

std::vector<KernelForm> supportedForms() { return test::supportedKernelForms(); }

TEST(VectorKernels, ScalarFormWrapsAsDefined) {
    std::vector<int16_t> a(16, 0), b(16, 0);
    // Two products of 2^30: the sum 2^31 wraps to -2^31 before the shift.
    a[0] = a[1] = b[0] = b[1] = -32768;
    // A kernel that saturated the sum at 2^31 - 1 would give 67108863 here instead of -67108864.
    EXPECT_EQ(scalarKernels.dot(a.data(), b.data(), 16), INT32_MIN >> 5);
    a[2] = b[2] = 3;
    EXPECT_EQ(scalarKernels.dot(a.data(), b.data(), 16), (INT32_MIN + 9) >> 5);

    std::vector<int16_t> w(16, 32767), g(16, -1);
    // The update subtracts g * s from each weight: 32767 - (-1 * 1) = 32768, which wraps to
    // -32768.
    scalarKernels.update(w.data(), g.data(), 16, 1);
    EXPECT_EQ(w[0], -32768);
    scalarKernels.update(w.data(), g.data(), 16, 0);
    EXPECT_EQ(w[5], -32768);
    g[3] = 300;
    scalarKernels.update(w.data(), g.data(), 16, 300);  // 90000 taken modulo 65536
    // Works out to 8304: -122768 lies below the 16-bit range, and adding 2 * 65536 brings it back
    // in.
    EXPECT_EQ(w[3], static_cast<int16_t>(-32768 - 90000 + 2 * 65536));
}

TEST(VectorKernels, EveryFormMatchesScalarOnRandomAndExtremeData) {
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int32_t> any(-32768, 32767);
    const int32_t extremes[] = {-32768, -32767, -1, 0, 1, 32766, 32767};
    for (KernelForm form : supportedForms()) {
        SCOPED_TRACE(kernelFormName(form));
        const VectorKernels& k = vectorKernels(form);
        EXPECT_EQ(k.form, form);
        for (int32_t round = 0; round < 400; ++round) {
            // Lengths run through the multiples of 16 from 16 to 320, one per round.
            const int32_t n = 16 * (1 + round % 20);
            std::vector<int16_t> a(n), b(n), w(n);
            for (int32_t i = 0; i < n; ++i) {
                // Switches every 20 rounds, a full cycle of lengths, so each length meets both
                // random and extreme data.
                const bool extreme = (round / 20) % 2 == 1;
                // Three draws in four give -32768 and the rest 32767, so long runs of equal
                // extremes push the dot sums past 32 bits.
                a[i] = static_cast<int16_t>(extreme ? extremes[any(rng) & 3 ? 0 : 6] : any(rng));
                b[i] = static_cast<int16_t>(
                    extreme ? extremes[static_cast<size_t>(any(rng) & 7) % 7] : any(rng));
                w[i] = static_cast<int16_t>(any(rng));
            }
            // The step is 0, or 40000, which doesn't fit in 16 bits, or a value from -24 to 24,
            // since the remainder keeps the sign of the draw.
            const int32_t s = round % 7 == 0 ? 0 : (round % 5 == 0 ? 40000 : any(rng) % 25);
            ASSERT_EQ(k.dot(a.data(), b.data(), n), scalarKernels.dot(a.data(), b.data(), n));

            std::vector<int16_t> w1 = w, w2 = w;
            k.update(w1.data(), a.data(), n, s);
            scalarKernels.update(w2.data(), a.data(), n, s);
            ASSERT_EQ(w1, w2) << "n " << n << " s " << s;

            w1 = w;
            w2 = w;
            // The dot must see the weights after the update, so the reference updates w2 first and
            // only then multiplies it with b.
            const int32_t fused = k.updateDot(w1.data(), a.data(), s, b.data(), n);
            scalarKernels.update(w2.data(), a.data(), n, s);
            ASSERT_EQ(fused, scalarKernels.dot(b.data(), w2.data(), n)) << "n " << n;
            ASSERT_EQ(w1, w2);

            // The end lanes come from the arguments, not from x.
            w1 = w;
            w2 = w;
            // A step of 40000 becomes -25536 here.
            const int16_t oldest = a[1], newest = static_cast<int16_t>(s);
            const int32_t ends =
                k.updateDotEnds(w1.data(), a.data(), s, b.data(), n, oldest, newest);
            scalarKernels.update(w2.data(), a.data(), n, s);
            // The reference has no end arguments, so they are written into a copy of b before a
            // plain dot.
            std::vector<int16_t> patched = b;
            patched[0] = oldest;
            patched[static_cast<size_t>(n - 1)] = newest;
            ASSERT_EQ(ends, scalarKernels.dot(patched.data(), w2.data(), n)) << "n " << n;
            ASSERT_EQ(w1, w2);
        }
    }
}

TEST(VectorKernels, FormsCanBeForcedAndNamed) {
    KernelFormGuard guard;
    for (KernelForm form : supportedForms()) {
        ASSERT_TRUE(setKernelForm(form));
        EXPECT_EQ(currentKernelForm(), form);
        EXPECT_EQ(vectorKernels().form, form);
        LongSignPredictor64r9 p;
        EXPECT_EQ(p.kernelForm(), form);
        KernelForm parsed;
        ASSERT_TRUE(parseKernelForm(kernelFormName(form), parsed));
        EXPECT_EQ(parsed, form);
    }
    EXPECT_TRUE(kernelFormSupported(KernelForm::scalar));
    EXPECT_FALSE(setKernelForm(static_cast<KernelForm>(7)));
    KernelForm parsed;
    EXPECT_FALSE(parseKernelForm("avx512", parsed));
}

// Interleaved material for the long filters: the mixed test material, then a
// fast full-scale sawtooth against its negation, on which the weights of the
// 64x64 filter pass +-32767; the decimated filter's weights wrap on any
// loud material.
Frame wrappingStereo() {
    Frame input = test::mixedStereo(40000, 99);
    for (int32_t i = 0; i < 60000; ++i) {
        const auto x = static_cast<int16_t>((i * 2000) % 65536 - 32768);
        input.push_back(x);
        // Subtracting 1 keeps the result in 16 bits: -32768 maps to 32767, where plain negation
        // would give 32768.
        input.push_back(static_cast<int16_t>(-x - 1));
    }
    return input;
}

// Runs one predictor class in every supported form over the same input and
// checks that predictions and weights agree with the scalar form's at every
// call. Returns whether any weight wrapped past +-32767 on the way.
template <typename P>
bool expectFormsAgree(const Frame& input) {
    KernelFormGuard guard;
    std::vector<std::unique_ptr<P>> predictors;
    for (KernelForm form : supportedForms()) {
        setKernelForm(form);
        predictors.push_back(std::make_unique<P>());
    }
    // The scalar form leads the supported list, so the first predictor is the reference.
    const P& reference = *predictors[0];
    const int32_t count = reference.weightCount();
    std::vector<int16_t> before(static_cast<size_t>(count), 0);
    bool wrapped = false;
    for (size_t i = 0; i + 1 < input.size(); i += 2) {
        const int32_t expected = predictors[0]->predict(input[i], input[i + 1]);
        for (size_t f = 1; f < predictors.size(); ++f) {
            const int32_t got = predictors[f]->predict(input[i], input[i + 1]);
            if (got != expected) {
                ADD_FAILURE() << kernelFormName(predictors[f]->kernelForm()) << " call " << i / 2
                              << ": " << got << " != " << expected;
                // Stops at the first mismatch, since later predictions depend on the diverged
                // state and would only repeat the failure.
                return wrapped;
            }
        }
        // A weight moves by at most 8 * 24 per call, so a jump across half
        // the range is a wrap.
        for (int32_t t = 0; t < count; ++t) {
            const int16_t w = reference.weightAt(t);
            const int16_t b = before[static_cast<size_t>(t)];
            // For example, 32760 raised by 24 wraps to -32752, while an unwrapped move between
            // these two zones would need a step of more than 32768.
            wrapped = wrapped || (w < -16384 && b > 16384) || (w > 16384 && b < -16384);
            before[static_cast<size_t>(t)] = w;
        }
    }
    // Catches weight differences that never showed up in a prediction.
    for (size_t f = 1; f < predictors.size(); ++f) {
        for (int32_t t = 0; t < count; ++t) {
            EXPECT_EQ(predictors[f]->weightAt(t), reference.weightAt(t))
                << kernelFormName(predictors[f]->kernelForm()) << " weight " << t;
        }
    }
    return wrapped;
}

TEST(VectorKernels, EveryFormDrivesThePredictorsIdentically) {
    if (supportedForms().size() < 2) GTEST_SKIP() << "only the scalar form runs here";
    const Frame input = wrappingStereo();
    // Requiring a wrap here and for the decimated filter proves that the input really reaches the
    // overflow case; the calls between them only need the forms to agree.
    EXPECT_TRUE(expectFormsAgree<LongSignPredictor64x64r10>(input));
    expectFormsAgree<LongSignPredictor64x64r7>(input);
    expectFormsAgree<LongSignPredictor64r9>(input);
    expectFormsAgree<LongSignPredictor64r7>(input);
    expectFormsAgree<BiasSignPredictor256>(input);
    EXPECT_TRUE(expectFormsAgree<DecimatedSignPredictor320>(input));
}

}  // namespace
}  // namespace vo
