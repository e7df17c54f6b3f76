// Fuzz target: reads a WAV file made of arbitrary bytes and, when the reader
// accepts it, compresses and restores it and checks that the result is the
// input again, byte for byte: also with an odd data size, a streamed WAV's
// placeholder size, or a file cut short. The samples of every layout the
// reader describes (8 to 24 valid bits in 1 to 4 bytes) are read and written
// back, which gives the input again. Inputs may raise Error, nothing else.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/error.h"
#include "drivers/drivers.h"
#include "io/wav_file.h"
#include "scratch_files.h"

namespace {

std::string scratchName(const char* suffix) { return ::scratchName("vo-fuzz-", suffix); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string wav = scratchName("-in.wav");
    static const std::string compressed = scratchName(".vo");
    static const std::string restored = scratchName("-out.wav");
    const RemovedAfterInput scratch({wav, compressed, restored});
    static std::ostringstream sink;
    sink.str("");
    // One thread: a fuzzer explores the coder, not the thread hand-over.
    vo::RunOptions options;
    options.overwrite = true;
    options.threads = 1;
    const vo::RunSinks sinks{sink, sink};

    if (!writeAll(wav, data, size)) return 0;
    try {
        vo::WavReader reader(wav, &sink);
        vo::Frame frame;
        uint32_t crc = 0xFFFFFFFF;
        for (int64_t left = reader.dataSize() / 2; left > 0; left -= 73728)
            reader.readSamples(frame, crc, static_cast<int32_t>(left < 73728 ? left : 73728));
        reader.readRest();
    } catch (const vo::Error&) {
        return 0;
    }
    const std::string expected(reinterpret_cast<const char*>(data), size);
    // Samples of any layout the reader describes, written back into their
    // containers between the same header and trailer, give the input again.
    try {
        vo::WavReader reader(wav, nullptr);
        const vo::PcmLayout layout = reader.layout();
        vo::WavWriter writer(restored, true);
        writer.writeRaw(expected.substr(0, static_cast<size_t>(reader.headerSize())));
        std::vector<int32_t> samples;
        uint32_t crc = 0xFFFFFFFF;
        for (int64_t left = reader.dataSize() / layout.containerBytes; left > 0; left -= 73728) {
            reader.readSamples(samples, layout, crc,
                               static_cast<int32_t>(left < 73728 ? left : 73728));
            writer.writeSamples(samples, layout);
        }
        writer.writeRaw(reader.readRest());
        writer.commit();
        if (readAll(restored) != expected) std::abort();
    } catch (const vo::Error&) {
    }
    if (compressAndRestore(wav, compressed, restored, options, sinks)) {
        if (readAll(restored) != expected) std::abort();
    }
    return 0;
}
