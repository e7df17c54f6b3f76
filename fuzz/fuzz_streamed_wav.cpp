// Fuzz target: WAV files whose "data" size field holds a placeholder, as
// programs writing to a pipe leave it (0xFFFFFFFF, 0 or 0x7FFFF000, picked
// by the first byte). The rest of the input follows the "data" chunk header:
// samples, and chunks or stray bytes after them. When the reader takes the
// file, compressing and
// restoring it must give it back byte for byte, size fields included.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "common/error.h"
#include "drivers/drivers.h"
#include "scratch_files.h"

namespace {

std::string scratchName(const char* suffix) { return ::scratchName("vo-fuzz-streamed-", suffix); }

std::string le32(uint32_t v) {
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i) b[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1 << 20)) return 0;
    static const std::string wavName = scratchName("-in.wav");
    static const std::string compressed = scratchName(".vo");
    static const std::string restored = scratchName("-out.wav");
    const RemovedAfterInput scratch({wavName, compressed, restored});
    static std::ostringstream sink;
    sink.str("");
    vo::RunOptions options;
    options.overwrite = true;
    options.threads = 1;
    const vo::RunSinks sinks{sink, sink};

    static const uint32_t fields[] = {0xFFFFFFFFu, 0u, 0x7FFFF000u};
    const uint32_t field = fields[data[0] % 3];
    // A plain 16-bit stereo format chunk, then the input after the header.
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string header =
        "WAVEfmt " + le32(16) +
        std::string("\x01\x00\x02\x00\x44\xAC\x00\x00\x10\xB1\x02\x00\x04\x00\x10\x00", 16);
    const std::string wav = "RIFF" + le32(field) + header + "data" + le32(field) + rest;
    if (!writeAll(wavName, wav.data(), wav.size())) return 0;
    if (compressAndRestore(wavName, compressed, restored, options, sinks) &&
        readAll(restored) != wav)
        std::abort();
    return 0;
}
