// The decoder driver: a compressed file (or standard input) in, the WAV file
// it came from out, with the stored CRC checked against the decoded samples.
// The frames are decoded by decodeFrames (on as many threads as the settings
// give) and written here, in order, with the progress line.
#include <cstdio>
#include <ostream>

#include "codec/damage_report.h"
#include "diagnostics/diagnostics.h"
#include "io/wav_file.h"
#include "vo/compressed_file.h"
#include "vo/decoder.h"
#include "vo/drivers.h"
#include "vo/settings.h"

namespace vo {

bool decodeFile(std::string inputName, std::string outputName, bool salvage) {
    const int32_t startMs = clockMs();
    startTimer("everything");

    CompressedFile file(inputName, salvage);
    const std::string shown = inputName.empty() ? std::string("standard input") : inputName;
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
    // -salvage: each damaged stretch is told as it is met, the progress line
    // then goes on below it.
    bool replaced = false;
    if (salvage) {
        handlers.damaged = [&](const Damage& damage) {
            replaced = true;
            consoleOut().flush();
            consoleErr() << "\n" << damageWarning(file, damage, shown);
            consoleErr().flush();
        };
    }
    decodeFrames(file, codingThreads(), handlers);
    showProgress(file.frameCount, file.frameCount, label);
    if (file.version != 2 && withHeader) writer.writeRaw(file.readTrailer());
    if (salvage && file.trailerLost()) {
        replaced = true;
        consoleErr() << "\nWarning: " << shown
                     << ": the trailer offset is damaged; the bytes after the samples are lost.\n";
        consoleErr().flush();
    }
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
        consoleErr() << "Warning: CRC check failed!\n\n";
        consoleErr().flush();
    }
    if (settings().debugMode) writeDebugReport("debugdec.txt");
    return crcMatches && !replaced;
}

}  // namespace vo
