// Speed of the whole cascade: forward and inverse over full frames of
// music-like material, mono and stereo, both format versions, per kernel form,
// reported as multiples of real time for 44.1 kHz audio (counter
// "x_realtime"). BM_Stage times one stage of the list at a time, to show where
// the time goes.
//
//   vo_bench --benchmark_filter=Cascade
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "codec/format_version.h"
#include "common/frame.h"
#include "transforms/candidate_gain_stages.h"
#include "transforms/gain_stages.h"
#include "transforms/kernels.h"
#include "transforms/stage_factory.h"
#include "transforms/transform_cascade.h"
#include "transforms/trivial_predictors.h"

namespace vo {
namespace {

// Each benchmark draws on a small pool of synthetic frames, takes its stages from a
// TransformStages object or builds one wrapper directly, and then transforms a fresh copy of a
// pool frame per iteration. Stages carry state from frame to frame, so the order of the frames
// matters, above all for the inverse. The kernel form is shared by the whole program: the cascade
// benchmarks set it before their stages are built and put the best one back afterwards. The
// argument lists at the end must keep the order in which the benchmarks read state.range().
constexpr int framesInPool = 4;
constexpr double sampleRate = 44100.0;

// Two sines per channel and a little noise, at a moderate level.
Frame musicFrame(int channels, uint32_t seed) {
    Frame out(samplesPerFrame);
    // The added 1 keeps the state from being zero for seed 0, as a xorshift generator started at
    // zero gives only zeros.
    uint32_t x = seed * 2654435761u + 1u;
    for (size_t i = 0; i < out.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Both values of a stereo pair share one time: i = 6 and i = 7 both give 3. The seed moves
        // each pool frame to another stretch of the waves.
        const double t =
            static_cast<double>(i / static_cast<size_t>(channels) + seed * samplesPerFrame);
        const int ch = static_cast<int>(i % static_cast<size_t>(channels));
        const double v =
            9000.0 * std::sin(t * 0.031 + ch) + 4000.0 * std::sin(t * 0.0077 * (ch + 1));
        // No clipping is needed: the sines stay within 13000 and the noise within 200 either way,
        // so the sum fits 16 bits.
        out[i] = static_cast<int16_t>(std::lround(v) + static_cast<int32_t>(x % 401) - 200);
    }
    return out;
}

std::vector<Frame> musicFrames(int channels) {
    std::vector<Frame> frames;
    for (uint32_t f = 0; f < framesInPool; ++f) frames.push_back(musicFrame(channels, f));
    return frames;
}

// Every filter takes the current kernel form when it is built.
bool selectKernels(benchmark::State& state, KernelForm form) {
    if (!setKernelForm(form)) {
        state.SkipWithError("kernel form not supported here");
        return false;
    }
    return true;
}

// A frame's sample count covers all channels, hence the division by channels: 88200 stereo values
// are 1 second of audio, and handling them in 0.01 s reports 100. kIsRate does the division by
// elapsed time.
void reportRealTime(benchmark::State& state, int32_t channels) {
    const double samples = static_cast<double>(state.iterations()) * samplesPerFrame;
    state.counters["x_realtime"] =
        benchmark::Counter(samples / channels / sampleRate, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(static_cast<int64_t>(samples));
}

// Arguments: channels, version, kernel form.
void BM_CascadeForward(benchmark::State& state) {
    const auto channels = static_cast<int32_t>(state.range(0));
    const auto version = static_cast<int32_t>(state.range(1));
    const auto form = static_cast<KernelForm>(state.range(2));
    // This must come before the stages are built, since a later change would not reach filters
    // that already hold their form.
    if (!selectKernels(state, form)) return;
    const std::vector<Frame> frames = musicFrames(channels);
    TransformStages stages;
    // The true asks for stages at their starting state. They are fetched once, so they go on
    // adapting through every later pass over the pool.
    const std::vector<Transform*> list =
        stages.getTransformStages(channels, true, findFormatVersion(version)->stageRecipe());
    size_t next = 0;
    for (auto _ : state) {
        // The cascade works in place, so without this copy the pool would fill with residuals. The
        // copy is part of the measured time.
        Frame frame = frames[next];
        next = (next + 1) % frames.size();
        TransformCascade(channels, list, false).transformFast(frame);
        benchmark::DoNotOptimize(frame.data());
    }
    reportRealTime(state, channels);
    // BM_Stage and the wrapper benchmarks choose no form themselves and run with whatever is left
    // here.
    setKernelForm(bestKernelForm());
}

// The decoder runs through the coded frames of one segment, restarting (not
// timed) whenever it starts the segment again.
void BM_CascadeInverse(benchmark::State& state) {
    const auto channels = static_cast<int32_t>(state.range(0));
    const auto version = static_cast<int32_t>(state.range(1));
    const auto form = static_cast<KernelForm>(state.range(2));
    if (!selectKernels(state, form)) return;
    // These start as plain samples and are overwritten with their residuals below.
    std::vector<Frame> coded = musicFrames(channels);
    {
        TransformStages encoder;
        // Only frame 0 starts fresh; each later frame is coded with the state its predecessors
        // left, so the frames can be decoded only in this order.
        for (size_t f = 0; f < coded.size(); ++f) {
            TransformCascade(channels,
                             encoder.getTransformStages(channels, f == 0,
                                                        findFormatVersion(version)->stageRecipe()),
                             false)
                .transformFast(coded[f]);
        }
    }
    TransformStages stages;
    std::vector<Transform*> list;
    size_t next = 0;
    for (auto _ : state) {
        // True on iterations 0, 4, 8 and so on. The decoder must be back at its starting state for
        // frame 0, or its predictions would differ from the encoder's and the samples would come
        // out wrong.
        if (next == 0) {
            state.PauseTiming();
            list = stages.getTransformStages(channels, true,
                                             findFormatVersion(version)->stageRecipe());
            state.ResumeTiming();
        }
        Frame frame = coded[next];
        next = (next + 1) % coded.size();
        TransformCascade(channels, list, false).inverseTransformFast(frame);
        benchmark::DoNotOptimize(frame.data());
    }
    reportRealTime(state, channels);
    setKernelForm(bestKernelForm());
}

// One stage of the list, forward, with the best kernels; the stages before it
// run untimed to give it its real input. Arguments: channels, version, stage.
void BM_Stage(benchmark::State& state) {
    const auto channels = static_cast<int32_t>(state.range(0));
    const auto version = static_cast<int32_t>(state.range(1));
    const auto index = static_cast<size_t>(state.range(2));
    const std::vector<Frame> frames = musicFrames(channels);
    TransformStages stages;
    const std::vector<Transform*> list =
        stages.getTransformStages(channels, true, findFormatVersion(version)->stageRecipe());
    // Guards the indexing below against a stage list shorter than the registered arguments expect.
    if (index >= list.size()) {
        state.SkipWithError("no such stage");
        return;
    }
    size_t next = 0;
    for (auto _ : state) {
        // Here the frame copy is outside the measured time too, unlike in the cascade benchmarks.
        state.PauseTiming();
        Frame frame = frames[next];
        next = (next + 1) % frames.size();
        // For index 2 this runs stages 0 and 1; for index 0, nothing. They run on every iteration
        // so that their state keeps step with the frames.
        for (size_t i = 0; i < index; ++i)
            dynamic_cast<BlockTransform&>(*list[i]).transformFast(frame);
        state.ResumeTiming();
        dynamic_cast<BlockTransform&>(*list[index]).transformFast(frame);
        benchmark::DoNotOptimize(frame.data());
    }
    reportRealTime(state, channels);
}

// The bookkeeping of one wrapper alone (gains, cost tables, routing), over
// sub-predictors that cost next to nothing.
template <typename Wrapper, typename... Args>
void runWrapper(benchmark::State& state, Args... args) {
    const std::vector<Frame> frames = musicFrames(2);
    // The extra arguments follow the two predictors into the wrapper's constructor unchanged.
    Wrapper wrapper(std::make_unique<LastSamplePredictor>(),
                    std::make_unique<LastSamplePredictor>(), args...);
    size_t next = 0;
    for (auto _ : state) {
        Frame frame = frames[next];
        next = (next + 1) % frames.size();
        wrapper.transformFast(frame);
        benchmark::DoNotOptimize(frame.data());
    }
    reportRealTime(state, 2);
}

void BM_StereoStage31(benchmark::State& state) { runWrapper<StereoStage31>(state, 0, 1.0); }
void BM_StereoGainStage26(benchmark::State& state) {
    runWrapper<StereoGainStage26>(state, 12, 1.0);
}
void BM_StereoGainStage30(benchmark::State& state) {
    runWrapper<StereoGainStage30>(state, 11, 1.0);
}
void BM_StereoQuarterGainStage(benchmark::State& state) {
    runWrapper<StereoQuarterGainStage>(state);
}
void BM_StereoEighthGainStage(benchmark::State& state) { runWrapper<StereoEighthGainStage>(state); }
// This gets the same interleaved two-channel frames and is counted as two channels, so its figures
// compare directly with those of the stereo wrappers.
void BM_MonoEighthGainStage(benchmark::State& state) { runWrapper<MonoEighthGainStage>(state); }

void cascadeArguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"channels", "version", "kernels"});
    for (int64_t version : {3, 2}) {
        for (int64_t channels : {2, 1}) {
            for (KernelForm form :
                 {KernelForm::avx2, KernelForm::sse41, KernelForm::sse2, KernelForm::scalar}) {
                // Registered even where the processor lacks the form; selectKernels then skips
                // that run with an error.
                b->Args({channels, version, static_cast<int64_t>(form)});
            }
        }
    }
    // With UseRealTime the rate counters divide by wall-clock time instead of CPU time.
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void stageArguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"channels", "version", "stage"});
    for (int64_t channels : {2, 1}) {
        // Stages 0 to 8 for each channel count, 18 runs in all, with the version fixed at 3.
        for (int64_t stage = 0; stage < 9; ++stage) b->Args({channels, 3, stage});
    }
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_CascadeForward)->Apply(cascadeArguments);
BENCHMARK(BM_CascadeInverse)->Apply(cascadeArguments);
BENCHMARK(BM_Stage)->Apply(stageArguments);
// The wrapper runs do not ask for real time, so their rates are against CPU time.
BENCHMARK(BM_StereoStage31)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StereoGainStage26)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StereoGainStage30)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StereoQuarterGainStage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StereoEighthGainStage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MonoEighthGainStage)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vo
