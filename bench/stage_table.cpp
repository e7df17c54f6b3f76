// Where the time goes: every stage of the cascade, forward and inverse, and
// the residual coder, in nanoseconds per channel sample (one value of one
// channel), for each kernel form this processor runs. Not a test.
//
//   vo_stage_table [-rounds=N] [-coder] [FILE.wav ...]
//
// The WAV files (16-bit, one or two channels) are cut into whole frames and
// coded as the codec codes them, a segment of 16 frames at a time from fresh
// stages; without files, 24 frames of music-like stereo and mono material
// stand in. A stage is timed alone on the inputs the stages before it give, so
// the columns add up to the cascade. Each figure is the fastest of N rounds
// (default 3), as other work on the machine only ever adds time. Each
// inverse is checked against the forward pass's input, and the coder's
// decoding against what it coded. -coder times the residual coder alone.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/format_version.h"
#include "common/frame.h"
#include "entropy/bitstream_fast.h"
#include "entropy/entropy_coder_v3.h"
#include "io/memory_stream.h"
#include "transforms/kernels.h"
#include "transforms/stage_factory.h"
#include "transforms/transform.h"

namespace vo {
namespace {

using Clock = std::chrono::steady_clock;

// What each stage of the current lists is, in list order.
const char* const stereoNames[] = {
    "0 xy conversion",         "1 stage31 last sample", "2 stage31 sign 10x10s15",
    "3 quarter long 64x64r10", "4 quarter sign 4x5s12", "5 eighth decimated 320",
    "6 gain26 bias 256",       "7 gain30 long 64x64r7", "8 eighth sign 4x4s8"};
const char* const monoNames[] = {
    "0 conversion (none)", "1 stage31 last sample", "2 stage31 sign 10s15",
    "3 quarter long 64r9", "4 quarter sign 4s12",   "5 eighth decimated 320",
    "6 gain26 bias 256",   "7 gain30 long 64r7",    "8 eighth sign 4s8"};
constexpr size_t stageCount = 9;

struct Material {
    int32_t channels;
    std::vector<Frame> frames;  // whole frames only
};

uint32_t le(const std::string& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
    return v;
}

// The samples of a 16-bit WAV file of one or two channels, in whole frames;
// false (with the reason) for anything else.
bool readWav(const std::string& name, Material& stereo, Material& mono, std::string& problem) {
    std::ifstream in(name, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) {
        problem = "not a WAV file";
        return false;
    }
    int32_t channels = 0, bits = 0;
    for (size_t at = 12; at + 8 <= b.size();) {
        const size_t size = le(b, at + 4, 4);
        if (b.compare(at, 4, "fmt ") == 0 && size >= 16 && at + 24 <= b.size()) {
            channels = static_cast<int32_t>(le(b, at + 10, 2));
            bits = static_cast<int32_t>(le(b, at + 22, 2));
        } else if (b.compare(at, 4, "data") == 0) {
            if (bits != 16 || (channels != 1 && channels != 2)) {
                problem = "not 16-bit mono or stereo";
                return false;
            }
            Material& to = channels == 2 ? stereo : mono;
            const size_t values = std::min<size_t>(size, b.size() - at - 8) / 2;
            for (size_t f = 0; (f + 1) * samplesPerFrame <= values; ++f) {
                Frame frame(samplesPerFrame);
                std::memcpy(frame.data(), b.data() + at + 8 + f * samplesPerFrame * 2,
                            samplesPerFrame * 2);
                to.frames.push_back(std::move(frame));
            }
            return true;
        }
        at += 8 + size + (size & 1);
    }
    problem = "no data chunk";
    return false;
}

// Two sines per channel and a little noise.
void syntheticMaterial(Material& m, int32_t frames) {
    uint32_t x = 2654435761u;
    for (int32_t f = 0; f < frames; ++f) {
        Frame frame(samplesPerFrame);
        for (size_t i = 0; i < frame.size(); ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            const size_t channel = i % static_cast<size_t>(m.channels);
            const double t =
                static_cast<double>(f * samplesPerFrame + static_cast<int32_t>(i)) / m.channels;
            const double v = 9000.0 * std::sin(t * 0.031 + static_cast<double>(channel)) +
                             4000.0 * std::sin(t * 0.0077 * static_cast<double>(channel + 1));
            frame[i] = static_cast<int16_t>(std::lround(v) + static_cast<int32_t>(x % 401) - 200);
        }
        m.frames.push_back(std::move(frame));
    }
}

// The stages of format version 3, which every file written today uses.
const StageRecipe& version3() {
    static const StageRecipe recipe = findFormatVersion(3)->stageRecipe();
    return recipe;
}

BlockTransform& stage(const std::vector<Transform*>& list, size_t k) {
    return dynamic_cast<BlockTransform&>(*list[k]);
}

// states[k][f]: what stage k is given in frame f (k = stageCount: the residuals).
std::vector<std::vector<Frame>> stageInputs(const Material& m) {
    std::vector<std::vector<Frame>> states(stageCount + 1, std::vector<Frame>(m.frames.size()));
    TransformStages stages;
    std::vector<Transform*> list;
    for (size_t f = 0; f < m.frames.size(); ++f) {
        list = stages.getTransformStages(m.channels, f % framesPerSegment == 0, version3());
        Frame frame = m.frames[f];
        for (size_t k = 0; k < stageCount; ++k) {
            states[k][f] = frame;
            stage(list, k).transformFast(frame);
        }
        states[stageCount][f] = std::move(frame);
    }
    return states;
}

// Nanoseconds per channel sample of stage k over all frames, forward or
// inverse, from fresh stages at every segment; the fastest of the rounds.
double timeStage(const Material& m, const std::vector<std::vector<Frame>>& states, size_t k,
                 bool inverse, int32_t rounds) {
    const std::vector<Frame>& in = states[inverse ? k + 1 : k];
    const std::vector<Frame>& expected = states[inverse ? k : k + 1];
    double best = 1e300;
    for (int32_t round = 0; round < rounds; ++round) {
        std::vector<Frame> work = in;
        TransformStages stages;
        Clock::duration spent{};
        for (size_t f = 0; f < work.size(); ++f) {
            const std::vector<Transform*> list =
                stages.getTransformStages(m.channels, f % framesPerSegment == 0, version3());
            const Clock::time_point start = Clock::now();
            if (inverse)
                stage(list, k).inverseTransformFast(work[f]);
            else
                stage(list, k).transformFast(work[f]);
            spent += Clock::now() - start;
        }
        if (work != expected) {
            std::fprintf(stderr, "stage %zu %s gives other values than the cascade\n", k,
                         inverse ? "inverse" : "forward");
            std::exit(1);
        }
        best = std::min(best, std::chrono::duration<double, std::nano>(spent).count());
    }
    return best / (static_cast<double>(in.size()) * samplesPerFrame);
}

// The residual coder over the residuals, a segment at a time: encoding and
// decoding, nanoseconds per channel sample each.
void timeCoder(const Material& m, const std::vector<Frame>& residuals, int32_t rounds,
               double& encodeNs, double& decodeNs) {
    encodeNs = decodeNs = 1e300;
    for (int32_t round = 0; round < rounds; ++round) {
        Clock::duration encodeTime{}, decodeTime{};
        for (size_t first = 0; first < residuals.size(); first += framesPerSegment) {
            const size_t end = std::min(residuals.size(), first + framesPerSegment);
            MemorySink sink;
            Clock::time_point start = Clock::now();
            {
                BitstreamFast bits(static_cast<ByteSink&>(sink));
                EntropyCoderV3 coder(m.channels, bits);
                for (size_t f = first; f < end; ++f) coder.encodeBlock(residuals[f]);
                coder.finishEncoding();
                bits.flush();
            }
            encodeTime += Clock::now() - start;
            MemorySource source(sink.bytes().data(), sink.size());
            Frame out;
            start = Clock::now();
            BitstreamFast bits(static_cast<ByteSource&>(source));
            EntropyCoderV3 coder(m.channels, bits);
            coder.startDecoding();
            for (size_t f = first; f < end; ++f) {
                coder.decodeBlock(out, samplesPerFrame);
                if (out != residuals[f]) {
                    std::fprintf(stderr, "the coder decodes other values than it coded\n");
                    std::exit(1);
                }
            }
            decodeTime += Clock::now() - start;
        }
        const double values = static_cast<double>(residuals.size()) * samplesPerFrame;
        encodeNs = std::min(encodeNs,
                            std::chrono::duration<double, std::nano>(encodeTime).count() / values);
        decodeNs = std::min(decodeNs,
                            std::chrono::duration<double, std::nano>(decodeTime).count() / values);
    }
}

void printTable(const Material& m, int32_t rounds, bool coderOnly) {
    if (m.frames.empty()) return;
    const char* const* names = m.channels == 2 ? stereoNames : monoNames;
    const std::vector<std::vector<Frame>> states = stageInputs(m);
    std::vector<KernelForm> forms;
    for (KernelForm form :
         {KernelForm::scalar, KernelForm::sse2, KernelForm::sse41, KernelForm::avx2})
        if (kernelFormSupported(form)) forms.push_back(form);

    std::printf("\n%s, %zu frames (%.1f s at 44.1 kHz), ns per channel sample, forward / inverse\n",
                m.channels == 2 ? "stereo" : "mono", m.frames.size(),
                static_cast<double>(m.frames.size()) * samplesPerFrame / m.channels / 44100.0);
    if (coderOnly) forms.clear();
    std::printf("%-26s", "stage");
    for (KernelForm form : forms) std::printf(" | %-15s", kernelFormName(form));
    std::printf("\n");
    std::vector<double> forward(forms.size(), 0.0), inverse(forms.size(), 0.0);
    for (size_t k = 0; k < stageCount && !coderOnly; ++k) {
        std::printf("%-26s", names[k]);
        for (size_t i = 0; i < forms.size(); ++i) {
            setKernelForm(forms[i]);
            const double f = timeStage(m, states, k, false, rounds);
            const double b = timeStage(m, states, k, true, rounds);
            forward[i] += f;
            inverse[i] += b;
            std::printf(" | %6.2f / %6.2f", f, b);
        }
        std::printf("\n");
    }
    setKernelForm(bestKernelForm());
    if (!coderOnly) {
        std::printf("%-26s", "cascade (sum)");
        for (size_t i = 0; i < forms.size(); ++i)
            std::printf(" | %6.2f / %6.2f", forward[i], inverse[i]);
        std::printf("\n");
    }
    double encodeNs = 0, decodeNs = 0;
    timeCoder(m, states[stageCount], rounds, encodeNs, decodeNs);
    std::printf("%-26s | %6.2f / %6.2f (encode / decode, any form)\n", "residual coder", encodeNs,
                decodeNs);
}

}  // namespace
}  // namespace vo

int main(int argc, char** argv) {
    using namespace vo;
    int32_t rounds = 3;
    Material stereo{2, {}}, mono{1, {}};
    bool anyFile = false;
    bool coderOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("-rounds=", 0) == 0) {
            rounds = std::max(1, std::atoi(arg.c_str() + 8));
            continue;
        }
        if (arg == "-coder") {
            coderOnly = true;
            continue;
        }
        anyFile = true;
        std::string problem;
        if (!readWav(arg, stereo, mono, problem))
            std::fprintf(stderr, "skipped %s: %s\n", arg.c_str(), problem.c_str());
    }
    if (!anyFile) {
        syntheticMaterial(stereo, 24);
        syntheticMaterial(mono, 24);
    }
    if (stereo.frames.empty() && mono.frames.empty()) {
        std::fprintf(stderr, "no whole frame of 16-bit mono or stereo audio to time\n");
        return 1;
    }
    std::printf("best kernel form here: %s; fastest of %d rounds\n",
                kernelFormName(bestKernelForm()), rounds);
    printTable(stereo, rounds, coderOnly);
    printTable(mono, rounds, coderOnly);
    return 0;
}
