// Speed of the long FIR predictor for the parameter sets of the older cascade,
// per kernel form: time per predict call, that is per channel sample.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "transforms/kernels.h"
#include "transforms/long_fir_predictor.h"

namespace {

using vo::KernelForm;

// Noise with a slow wave under it, so the weights keep moving.
std::vector<int16_t> benchInput(size_t count, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<int16_t> out(count);
    for (size_t i = 0; i < count; ++i) {
        const int32_t wave = static_cast<int32_t>((i % 300) * 60) - 9000;
        out[i] = static_cast<int16_t>(wave + static_cast<int32_t>(rng() % 2001) - 1000);
    }
    return out;
}

// Arguments: sides, length, shift, decimation, side shift, kernel form.
void BM_LongFirPredict(benchmark::State& state) {
    const auto form = static_cast<KernelForm>(state.range(5));
    if (!vo::setKernelForm(form)) {
        state.SkipWithError("kernel form not available");
        return;
    }
    vo::LongFirPredictor predictor(
        static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)),
        static_cast<int32_t>(state.range(2)), static_cast<int32_t>(state.range(3)),
        static_cast<int32_t>(state.range(4)));
    vo::setKernelForm(vo::bestKernelForm());
    const std::vector<int16_t> own = benchInput(65536, 1);
    const std::vector<int16_t> side = benchInput(65536, 2);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(predictor.predict(own[i], side[i]));
        i = (i + 1) & 65535;
    }
    state.SetLabel(vo::kernelFormName(form));
    // One call per channel sample: the inverted rate is the time per sample.
    state.counters["per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void FactorySets(benchmark::internal::Benchmark* b) {
    b->ArgNames({"sides", "n", "S", "k", "ss", "form"});
    const int64_t sets[][5] = {
        {1, 128, 13, 1, 1}, {1, 320, 14, 3, 1},  // stages 3 and 5
        {2, 256, 12, 1, 1}, {2, 64, 10, 1, 0},   // stages 6 and 7, stereo
        {1, 256, 11, 1, 1}, {1, 64, 9, 1, 0},    // stages 6 and 7, mono
    };
    for (const auto& s : sets) {
        for (int64_t form = 0; form < 3; ++form) b->Args({s[0], s[1], s[2], s[3], s[4], form});
    }
}

BENCHMARK(BM_LongFirPredict)->Apply(FactorySets);

}  // namespace
