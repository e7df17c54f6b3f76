// The decoder driver: a compressed file (or standard input) in, the WAV file
// it came from out, with the stored CRC checked against the decoded samples.
// The frames are decoded by decodeFrames (on as many threads as the settings
// give) and written here, in order, with the progress line.
#include <cstdio>
#include <ostream>

#include "diagnostics/diagnostics.h"
#include "io/wav_file.h"
#include "vo/compressed_file.h"
#include "vo/decoder.h"
#include "vo/drivers.h"
#include "vo/settings.h"

namespace vo {

bool decodeFile(std::string inputName, std::string outputName) {
    const int32_t startMs = clockMs();
    startTimer("everything");

    CompressedFile file(inputName);
    // With -console the WAV stream goes to standard output whatever name
    // was given.
    WavWriter writer(settings().consoleMode ? std::string() : outputName);
    const bool withHeader = settings().writeWavHeader;
    if (withHeader) writer.writeHeader(file.riffHeader, file.formatChunks, file.totalSamples);

    const std::string label = "Decoding " + baseName(inputName);
    uint32_t crc = 0xFFFFFFFF;
    FrameHandlers handlers;
    handlers.beforeFrame = [&](int32_t k) { showProgress(k, file.frameCount, label); };
    handlers.frame = [&](int32_t, const std::vector<int16_t>& frame) {
        writer.writeSamples(frame);
        updateCrc(crc, frame);
    };
    decodeFrames(file, codingThreads(), handlers);
    showProgress(file.frameCount, file.frameCount, label);
    if (file.version != 2 && withHeader) writer.writeRaw(file.readTrailer());
    writer.commit();

    stopTimer("everything");
    const double seconds = static_cast<double>(clockMs() - startMs) / 1000.0;
    if (!settings().consoleMode) {
        char time[32];
        std::snprintf(time, sizeof time, "%.1f", seconds);
        consoleOut() << "\rFinished " << baseName(inputName) << " - time taken: " << time
                     << "s        \n";
        consoleOut().flush();
    }
    const bool crcMatches = crc == file.storedCrc;
    if (!crcMatches) {
        // The fixed text, then the file, which a batch needs to know.
        consoleErr() << "Warning: CRC check failed! ("
                     << (inputName.empty() ? std::string("standard input") : inputName) << ")\n\n";
        consoleErr().flush();
    }
    if (settings().debugMode) writeDebugReport("debugdec.txt");
    return crcMatches;
}

}  // namespace vo
