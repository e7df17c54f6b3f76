// Speed of the sign-sign predictors and their vector kernels, per kernel
// form. Each benchmark runs a pair of predictors over music-like stereo
// material, taking turns as a stereo wrapper does; the reported time per
// iteration is two calls; per_sample is the time of one predict call, that is
// one sample of one channel.
//
//   cmake --preset dev -DVO_BUILD_BENCH=ON && cmake --build --preset dev
//   ./build/dev/bench/vo_bench --benchmark_filter='Sign|Kernel'
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "transforms/kernels.h"
#include "transforms/long_sign_predictors.h"
#include "transforms/short_sign_predictors.h"

namespace vo {
namespace {

// Two sines with a little noise per channel, interleaved.
const std::vector<int16_t>& material() {
    static const std::vector<int16_t> samples = [] {
        std::vector<int16_t> out;
        uint32_t seed = 1;
        for (int32_t i = 0; i < 2 * 73728; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const double t = i / 2 / 44100.0;
            const double v = 9000 * std::sin(2 * M_PI * (i % 2 ? 220.0 : 330.0) * t) +
                             4000 * std::sin(2 * M_PI * 1870.0 * t) + ((seed >> 20) & 255) - 128;
            out.push_back(static_cast<int16_t>(std::lround(v)));
        }
        return out;
    }();
    return samples;
}

template <typename P, typename Make>
void runPredictor(benchmark::State& state, KernelForm form, Make make) {
    const KernelForm saved = currentKernelForm();
    setKernelForm(form);
    P* first = make();
    P* second = make();
    setKernelForm(saved);
    const std::vector<int16_t>& in = material();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(first->predict(in[i], in[i + 1]));
        benchmark::DoNotOptimize(second->predict(in[i + 1], in[i]));
        i += 2;
        if (i >= in.size()) i = 0;
    }
    delete first;
    delete second;
    // Seconds per predict call, shown as e.g. 25.1n.
    state.counters["per_sample"] =
        benchmark::Counter(2.0 * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The decoder's order of dependencies: each sample fed to a predictor is
// known only once the previous prediction is, because it is restored from
// it. The samples are the same as in runPredictor; `zero` is 0 at run time
// but unknown to the compiler, so the dependency is real.
template <typename P, typename Make>
void runPredictorChained(benchmark::State& state, KernelForm form, Make make) {
    const KernelForm saved = currentKernelForm();
    setKernelForm(form);
    P* first = make();
    P* second = make();
    setKernelForm(saved);
    const std::vector<int16_t>& in = material();
    int32_t zero = 0;
    benchmark::DoNotOptimize(zero);
    int32_t p = 0;
    size_t i = 0;
    for (auto _ : state) {
        const auto own = static_cast<int16_t>(in[i] + (p & zero));
        p = first->predict(own, in[i + 1]);
        const auto other = static_cast<int16_t>(in[i + 1] + (p & zero));
        p = second->predict(other, own);
        i += 2;
        if (i >= in.size()) i = 0;
    }
    benchmark::DoNotOptimize(p);
    delete first;
    delete second;
    state.counters["per_sample"] =
        benchmark::Counter(2.0 * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

template <typename P>
void registerPredictor(const char* name) {
    for (KernelForm form : {KernelForm::scalar, KernelForm::sse2, KernelForm::avx2}) {
        if (!kernelFormSupported(form)) continue;
        const std::string full = std::string(name) + "/" + kernelFormName(form);
        benchmark::RegisterBenchmark(full.c_str(), [form](benchmark::State& state) {
            runPredictor<P>(state, form, [] { return new P(); });
        });
        benchmark::RegisterBenchmark((full + "/chained").c_str(), [form](benchmark::State& state) {
            runPredictorChained<P>(state, form, [] { return new P(); });
        });
    }
}

void registerKernels() {
    for (KernelForm form : {KernelForm::scalar, KernelForm::sse2, KernelForm::avx2}) {
        if (!kernelFormSupported(form)) continue;
        for (int32_t n : {64, 256, 320}) {
            const std::string suffix = std::string(kernelFormName(form)) + "/" + std::to_string(n);
            benchmark::RegisterBenchmark(
                ("KernelUpdateDot/" + suffix).c_str(), [form, n](benchmark::State& state) {
                    const VectorKernels& k = vectorKernels(form);
                    std::vector<int16_t> w(n, 3), g(n, -4), x(n, 1000);
                    int32_t s = 1;
                    for (auto _ : state) {
                        benchmark::DoNotOptimize(k.updateDot(w.data(), g.data(), s, x.data(), n));
                        s = -s;
                    }
                });
        }
    }
}

const bool registered = [] {
    registerPredictor<SignPredictor10x10s15>("SignPredictor10x10s15");
    registerPredictor<SignPredictor4x5s12>("SignPredictor4x5s12");
    registerPredictor<SignPredictor4x4s8>("SignPredictor4x4s8");
    registerPredictor<SignPredictor10s15>("SignPredictor10s15");
    registerPredictor<SignPredictor4s8>("SignPredictor4s8");
    registerPredictor<LongSignPredictor64x64r10>("LongSignPredictor64x64r10");
    registerPredictor<LongSignPredictor64x64r7>("LongSignPredictor64x64r7");
    registerPredictor<LongSignPredictor64r9>("LongSignPredictor64r9");
    registerPredictor<BiasSignPredictor256>("BiasSignPredictor256");
    registerPredictor<DecimatedSignPredictor320>("DecimatedSignPredictor320");
    for (KernelForm form : {KernelForm::scalar, KernelForm::sse2, KernelForm::avx2}) {
        if (!kernelFormSupported(form)) continue;
        benchmark::RegisterBenchmark(
            (std::string("SignPredictorV2/") + kernelFormName(form)).c_str(),
            [form](benchmark::State& state) {
                runPredictor<SignPredictorV2>(state, form,
                                              [] { return new SignPredictorV2(2, 14, 7, 7); });
            });
    }
    registerKernels();
    return true;
}();

}  // namespace
}  // namespace vo
