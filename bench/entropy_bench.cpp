// Speed of the residual coders on a realistic frame: a full stereo frame of
// residual-like values (mostly small, peaked at zero, the scale drifting over
// the frame, rare full-scale spikes that escape). Reports values per second for
// coding a frame through a fresh segment and for decoding it back.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/frame.h"
#include "entropy/bitstream_fast.h"
#include "entropy/entropy_coder_v2.h"
#include "entropy/entropy_coder_v3.h"
#include "io/file_stream.h"

namespace vo {
namespace {

// Laplacian-like residuals from a fixed-seed generator.
Frame residualFrame(int32_t channels) {
    Frame frame(samplesPerFrame);
    // Xorshift needs a nonzero state, since zero would stay zero. The constant seed gives the same
    // frame on each run, so timings stay comparable.
    uint32_t state = 0x9E3779B9u;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (size_t i = 0; i < frame.size(); ++i) {
        // One value in 5000 on average, so about 15 in a frame of 73728, is drawn evenly from
        // -32768 to 32767 instead.
        if (next() % 5000 == 0) {
            frame[i] = static_cast<int16_t>(static_cast<int32_t>(next() % 65536) - 32768);
            continue;
        }
        const size_t position = i / static_cast<size_t>(channels);
        // Both samples of a stereo pair share one position, so they drift together: the scale runs
        // from 10 to 110, or from 50 to 150 for the second channel.
        const double scale = 60.0 + 50.0 * std::sin(static_cast<double>(position) / 4000.0) +
                             (i % 2 == 1 && channels == 2 ? 40.0 : 0.0);
        // Adding 0.5 keeps the value strictly between 0 and 1, so the logarithm stays finite: the
        // smallest, 0.0000005, gives about 14.5 times the scale.
        const double uniform = (static_cast<double>(next() % 1000000) + 0.5) / 1000000.0;
        const double magnitude = -scale * std::log(uniform);
        const int32_t value = static_cast<int32_t>(magnitude > 32767.0 ? 32767.0 : magnitude);
        frame[i] = static_cast<int16_t>(next() & 1 ? value : -value);
    }
    return frame;
}

std::string benchFile(const char* name) {
    const char* base = std::getenv("TMPDIR");
    return std::string(base && *base ? base : "/tmp") + "/vo-bench-" + name + ".bin";
}

// Writes one frame as a complete segment. The coder must finish before the bit stream is flushed,
// and the inner scope ends both before the file is committed.
template <class Coder>
void encodeSegment(const std::string& path, int32_t channels, const Frame& frame) {
    FileStream out(path, false, true);
    {
        BitstreamFast bits(static_cast<ByteSink&>(out));
        Coder coder(channels, bits);
        coder.encodeBlock(frame);
        coder.finishEncoding();
        bits.flush();
    }
    out.commit();
}

// The timed loop covers opening, writing and committing the file as well as the coding itself.
template <class Coder>
void BM_Encode(benchmark::State& state) {
    const int32_t channels = static_cast<int32_t>(state.range(0));
    const Frame frame = residualFrame(channels);
    const std::string path = benchFile("encode");
    for (auto _ : state) encodeSegment<Coder>(path, channels, frame);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(frame.size()));
    std::remove(path.c_str());
}

// The file is written once, untimed; each iteration then reopens it and builds a new coder,
// because decoding has to start from a fresh state.
template <class Coder>
void BM_Decode(benchmark::State& state) {
    const int32_t channels = static_cast<int32_t>(state.range(0));
    const Frame frame = residualFrame(channels);
    const std::string path = benchFile("decode");
    encodeSegment<Coder>(path, channels, frame);
    Frame out;
    for (auto _ : state) {
        FileStream in(path, true);
        BitstreamFast bits(static_cast<ByteSource&>(in));
        Coder coder(channels, bits);
        coder.startDecoding();
        coder.decodeBlock(out, static_cast<int32_t>(frame.size()));
        benchmark::DoNotOptimize(out.data());
    }
    // Checked once after the loop, outside the timing: it compares the last decode, and each
    // iteration reads the same file.
    if (out != frame) state.SkipWithError("decoded frame differs");
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(frame.size()));
    std::remove(path.c_str());
}

// The argument is the channel count.
BENCHMARK_TEMPLATE(BM_Encode, EntropyCoderV3)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Decode, EntropyCoderV3)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Decode, EntropyCoderV2)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vo
