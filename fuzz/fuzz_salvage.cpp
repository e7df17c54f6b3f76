// Fuzz target: the salvaging decoder over arbitrary bytes. The file is opened
// as vo -salvage opens it (a seek table or trailer offset that does not fit
// only makes segments unusable) and decoded past every damaged segment, on
// one thread and on two; both must report the same damage and hand over the
// same samples, as many as the header claims. Inputs may raise Error,
// nothing else: no crash, no sanitizer report, no hang, and no memory beyond
// a few frames.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/compressed_file.h"
#include "codec/decoder.h"
#include "common/error.h"
#include "io/wav_file.h"
#include "scratch_files.h"

namespace {

std::string scratchName() { return ::scratchName("vo-fuzz-salvage-", ".vo"); }

// Files that claim more frames are not decoded: a frame is 73728 samples
// through nine predictor stages (a segment of 16 takes seconds under the
// sanitizers). Their segments' bounds are still followed: each usable
// segment is read, up to this many.
constexpr int32_t maxFrames = 4;
constexpr int32_t maxSegmentsRead = 64;

struct Outcome {
    std::string error;  // what ended the decoding, "" for none
    std::vector<vo::Damage> damage;
    uint32_t crc = 0xFFFFFFFF;
    int64_t samples = 0;
    std::string trailer;
    bool trailerLost = false;
};

Outcome salvage(const std::string& name, int32_t threads) {
    Outcome outcome;
    try {
        vo::CompressedFile file(name, nullptr, true);
        if (file.frameCount > maxFrames) {
            for (int32_t j = 0; j < std::min(file.segmentCount(), maxSegmentsRead); ++j) {
                try {
                    if (file.segmentUsable(j)) outcome.samples += file.readSegment(j).size();
                } catch (const vo::Error&) {
                    outcome.damage.push_back(vo::Damage{j, 0, 0, false});
                }
            }
            outcome.trailer = file.readTrailer();
            outcome.trailerLost = file.trailerLost();
            return outcome;
        }
        vo::FrameHandlers handlers;
        handlers.frame = [&](int32_t, const std::vector<int16_t>& samples) {
            vo::updateCrc(outcome.crc, samples);
            outcome.samples += static_cast<int64_t>(samples.size());
        };
        handlers.damaged = [&](const vo::Damage& d) { outcome.damage.push_back(d); };
        vo::decodeFrames(file, threads, handlers);
        if (outcome.samples != file.totalSamples) std::abort();
        outcome.trailer = file.readTrailer();
        outcome.trailerLost = file.trailerLost();
    } catch (const vo::Error& e) {
        outcome.error = e.what();
    }
    return outcome;
}

bool same(const Outcome& a, const Outcome& b) {
    if (a.error != b.error || a.crc != b.crc || a.samples != b.samples || a.trailer != b.trailer ||
        a.trailerLost != b.trailerLost || a.damage.size() != b.damage.size())
        return false;
    for (size_t i = 0; i < a.damage.size(); ++i) {
        const vo::Damage& x = a.damage[i];
        const vo::Damage& y = b.damage[i];
        if (x.segment != y.segment || x.firstFrame != y.firstFrame || x.endFrame != y.endFrame ||
            x.restLost != y.restLost)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string input = scratchName();
    const RemovedAfterInput scratch({input});
    if (!writeAll(input, data, size)) return 0;
    const Outcome one = salvage(input, 1);
    const Outcome two = salvage(input, 2);
    // The salvaged result must not depend on the thread count.
    if (!same(one, two)) std::abort();
    return 0;
}
