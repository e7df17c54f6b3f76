// Fuzz target: opens a compressed file made of arbitrary bytes and decodes it
// (header, tag, frames, trailer, the CRC check) on one thread, through the
// same decoder driver that vo runs when the file has few frames. Inputs may
// raise Error, nothing else: no crash, no sanitizer report, no hang.
//
// CompressedFile reads named files, so each input is written to a file in
// /dev/shm (or TMPDIR when there is no /dev/shm).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "codec/compressed_file.h"
#include "common/error.h"
#include "drivers/drivers.h"
#include "scratch_files.h"

namespace {

std::string scratchName(const char* suffix) { return ::scratchName("vo-fuzz-", suffix); }

// Whole files are decoded up to this many frames; beyond it the first frame
// and the first frame of the last segment are decoded, so the seek table is
// still followed, and then the trailer is read. A frame is 73728 samples
// through nine predictor stages, and a few bytes may claim thousands of
// silent frames: at most two frames an input keeps each run quick.
constexpr int32_t maxWholeFrames = 2;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string input = scratchName(".vo");
    static const std::string output = scratchName(".wav");
    const RemovedAfterInput scratch({input, output});
    static std::ostringstream sink;
    sink.str("");
    // One thread: a fuzzer explores the decoder, not the thread hand-over.
    vo::RunOptions options;
    options.overwrite = true;
    options.threads = 1;

    if (!writeAll(input, data, size)) return 0;
    try {
        int32_t frames = 0;
        {
            vo::CompressedFile file(input);
            frames = file.frameCount;
            if (frames > maxWholeFrames) {
                std::vector<int16_t> samples;
                file.decodeFrame(samples, 0);
                const int32_t lastStart = file.seekable ? (frames - 1) / 16 * 16 : 0;
                if (lastStart > 0) file.decodeFrame(samples, lastStart);
                file.decodeFrame(samples, frames);  // past the end: touches nothing
                file.readTrailer();
            }
        }
        if (frames <= maxWholeFrames)
            vo::decodeFile(input, output, options, vo::RunSinks{sink, sink});
    } catch (const vo::Error&) {
    }
    return 0;
}
