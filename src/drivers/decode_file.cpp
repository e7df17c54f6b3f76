// The decoder driver: a compressed file (or standard input) in, the WAV file
// it came from out, with the stored CRC checked against the decoded samples.
// The frames are decoded by decodeFrames (on as many threads as the options
// give) and written here, in order, with the progress line.
#include <cstdio>
#include <memory>
#include <ostream>

#include "codec/compressed_file.h"
#include "codec/damage_report.h"
#include "codec/decoder.h"
#include "codec/format_version.h"
#include "codec/vo_format.h"
#include "common/error.h"
#include "common/file_name.h"
#include "diagnostics/diagnostics.h"
#include "drivers/driver_parts.h"
#include "drivers/drivers.h"
#include "drivers/progress.h"
#include "io/wav_file.h"

namespace vo {

bool decodeFile(const std::string& inputName, const std::string& outputName, const RunOptions& run,
                const RunSinks& sinks) {
    return decodeOpened(
        [&](Diagnostics* diagnostics) {
            return std::make_unique<CompressedFile>(inputName, diagnostics, run.salvage);
        },
        inputName, outputName, run, sinks);
}

bool decodeOpened(const std::function<std::unique_ptr<CompressedFile>(Diagnostics*)>& open,
                  const std::string& inputName, const std::string& outputName,
                  const RunOptions& run, const RunSinks& sinks) {
    const int32_t startMs = clockMs();
    std::unique_ptr<Diagnostics> ownDiagnostics;
    Diagnostics* diagnostics = nullptr;
    if (run.debug) {
        if (!sinks.diagnostics) ownDiagnostics = std::make_unique<Diagnostics>(&sinks.out);
        diagnostics = sinks.diagnostics ? sinks.diagnostics : ownDiagnostics.get();
        diagnostics->startTimer("everything");
    }

    const std::unique_ptr<CompressedFile> opened = open(diagnostics);
    CompressedFile& file = *opened;
    const std::string shown = inputName.empty() ? std::string("standard input") : inputName;
    const bool withHeader = run.header;
    // With -console the WAV stream goes to standard output whatever name
    // was given.
    WavWriter writer(run.console ? std::string() : outputName, run.overwrite,
                     run.console ? nullptr : run.attributes, run.startTime);
    if (withHeader)
        writer.writeHeader(file.riffHeader, file.formatChunks, file.totalSamples, run.fixSizes);

    const std::string label = "Decoding " + baseName(inputName);
    uint32_t crc = 0xFFFFFFFF;
    FrameHandlers handlers;
    handlers.beforeFrame = [&](int32_t k) {
        showProgress(k, file.frameCount, label, run, sinks.out);
    };
    int32_t delivered = 0;  // frames handed over, in order
    std::vector<uint8_t> bytes;
    const auto writeBytes = [&](int32_t k, const auto& frame) {
        file.sampleBytes(frame, bytes);
        writer.sink().write(bytes.data(), bytes.size());
        writer.sink().flush();
        updateCrc(crc, bytes.data(), bytes.size());
        delivered = k + 1;
    };
    handlers.frame = [&](int32_t k, const std::vector<int16_t>& frame) {
        if (file.sampleWidth > 2) {
            writeBytes(k, frame);
            return;
        }
        writer.writeSamples(frame, file.sampleWidth);
        updateCrc(crc, frame, file.sampleWidth);
        delivered = k + 1;
    };
    handlers.wideFrame = [&](int32_t k, const std::vector<int32_t>& frame) {
        writeBytes(k, frame);
    };
    // -salvage: each damaged stretch is told as it is met, the progress line
    // then goes on below it.
    bool replaced = false;
    if (run.salvage) {
        handlers.damaged = [&](const Damage& damage) {
            replaced = true;
            sinks.out.flush();
            sinks.err << "\n" << damageWarning(file, damage, shown);
            sinks.err.flush();
        };
    }
    try {
        decodeFrames(file, codingThreads(run), handlers);
    } catch (const Error& e) {
        if (e.kind() != ErrorKind::corrupt || run.salvage) throw;
        throw Error(ErrorKind::corrupt, decodingFailure(file, delivered, e.what(), shown));
    }
    showProgress(file.frameCount, file.frameCount, label, run, sinks.out);
    // A file cut short inside its trailer fails once its samples have been
    // found sound; the output is not committed, so no part of it is kept.
    int64_t trailerMissing = 0;
    if (file.format().hasTrailerOffset && withHeader) {
        file.copyTrailer(writer.sink());
        writer.sink().flush();
        if (!file.trailerLost()) trailerMissing = file.trailerMissingBytes(file.trailerSize());
        if (trailerMissing > 0 && !run.salvage)
            throw Error(ErrorKind::corrupt, trailerCutMessage(shown, trailerMissing));
    }
    if (replaced) noteShortfall(sinks, "damaged segments were replaced by silence");
    if (trailerMissing > 0) {
        replaced = true;
        noteShortfall(sinks, "it is cut short");
        sinks.err << "\nWarning: " << shown << " is cut short (" << trailerMissing
                  << " bytes missing); the bytes after the samples are written as far as they "
                     "go.\n";
        sinks.err.flush();
    }
    if (run.salvage && file.trailerLost()) {
        replaced = true;
        noteShortfall(sinks, "the bytes after its samples are lost");
        sinks.err << "\nWarning: " << shown
                  << ": the trailer offset is damaged; the bytes after the samples are lost.\n";
        sinks.err.flush();
    }
    writer.commit();

    if (diagnostics) diagnostics->stopTimer("everything");
    const double seconds = static_cast<double>(clockMs() - startMs) / 1000.0;
    if (!run.console) {
        char time[32];
        std::snprintf(time, sizeof time, "%.1f", seconds);
        sinks.out << "\rFinished " << baseName(inputName) << " - time taken: " << time
                  << "s        \n";
        sinks.out.flush();
    }
    // A tag in front was never part of the WAV file, so it is not restored.
    if (file.id3v2Bytes > 0) noteShortfall(sinks, "its ID3v2 tag is not restored");
    const bool crcMatches = crc == file.storedCrc;
    if (!crcMatches) {
        noteShortfall(sinks, "the CRC check failed");
        // The fixed text, then the file, which a batch needs to know.
        sinks.err << "Warning: CRC check failed! ("
                  << (inputName.empty() ? std::string("standard input") : inputName) << ")\n\n";
        sinks.err.flush();
    }
    if (diagnostics) sinks.err << diagnostics->writeReport("debugdec.txt");
    return crcMatches && !replaced;
}

}  // namespace vo
