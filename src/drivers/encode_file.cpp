// The encoder driver: a PCM WAV file of 8 to 24 bits in, a compressed file out. The WAV
// file is read frame by frame and handed to the Encoder, which does the coding;
// this file adds the checks of the input, the progress line with the running
// ratio, and the summary.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <ostream>

#include "codec/channel_streams.h"
#include "codec/encoder.h"
#include "codec/encoding_checks.h"
#include "codec/id3v2_tag.h"
#include "codec/vo_format.h"
#include "common/byte_order.h"
#include "common/error.h"
#include "common/file_name.h"
#include "diagnostics/diagnostics.h"
#include "drivers/driver_parts.h"
#include "drivers/drivers.h"
#include "drivers/progress.h"
#include "io/native_file.h"
#include "io/spool_file.h"
#include "io/wav_file.h"
#include "io/wav_format.h"

namespace vo {

namespace {

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// An input that is not a regular file (a pipe, a device) cannot tell its
// length and may hold a streamed WAV file: it is spooled to disk first.
bool needsSpooling(const std::string& name) { return native::isStream(name); }

std::string shownName(const std::string& name) {
    return name.empty() ? std::string("standard input") : name;
}

}  // namespace

void encodeFile(const std::string& inputName, const std::string& outputName, const RunOptions& run,
                const RunSinks& sinks) {
    // With -console standard output carries the compressed stream: the
    // notes on chunks go nowhere.
    std::ostream* notes = run.console || !run.notes ? nullptr : &sinks.out;
    if (needsSpooling(inputName)) {
        std::FILE* in = native::openForReading(inputName);
        if (!in) throw Error(ErrorKind::notFound, "Error: cannot open wav file - " + inputName);
        SpoolFile spool;
        try {
            spool.fill(in, "", inputName);
        } catch (...) {
            std::fclose(in);
            throw;
        }
        std::fclose(in);
        WavReader reader(spool.takeReader(), inputName, notes);
        encodeReader(reader, outputName, run, sinks, &spool.secondReader());
        return;
    }
    // The reader takes a tag in front for the start of a compressed file.
    if (fileKindOf(inputName) == FileKind::wavBehindId3v2)
        throw Error(ErrorKind::format, wavBehindId3v2Message(inputName));
    WavReader reader(inputName, notes);
    encodeReader(reader, outputName, run, sinks, nullptr);
}

void encodeReader(WavReader& reader, const std::string& outputName, const RunOptions& run,
                  const RunSinks& sinks, std::istream* wavAgain) {
    const std::string& inputName = reader.fileName();
    const int32_t startMs = clockMs();
    std::unique_ptr<Diagnostics> ownDiagnostics;
    Diagnostics* diagnostics = nullptr;
    if (run.debug) {
        if (!sinks.diagnostics) ownDiagnostics = std::make_unique<Diagnostics>(&sinks.out);
        diagnostics = sinks.diagnostics ? sinks.diagnostics : ownDiagnostics.get();
        diagnostics->startTimer("everything");
    }

    std::string warning = checkEncodable(reader, true);
    // 8-bit samples go in as 16-bit values (u - 128) * 256, and samples of
    // 3- and 4-byte containers as they are, in a version that holds them:
    // version 4 unless another such version is asked for.
    const PcmLayout layout = reader.layout();
    const bool eightBit = layout.containerBytes == 1;
    const bool wide = layout.containerBytes > 2;
    const int32_t width = layout.containerBytes;
    const int64_t n = reader.dataSize() / width;
    int32_t version = chosenFormatVersion(run.version, reader.formatChunks(), n);
    const auto holds = [&](const FormatVersion& f) {
        return eightBit ? f.eightBitSamples : !wide || f.wideSamples;
    };
    if ((eightBit || wide) && (run.version == 0 || !holds(writableFormatVersion(version)))) {
        version = 4;
        std::ostream& noteTo = run.console ? sinks.err : sinks.out;
        // With a version asked for, the note says that it was not followed.
        noteTo << "Note: " << shownName(inputName) << " has " << (eightBit ? 8 : layout.validBits)
               << "-bit samples"
               << (layout.containerBytes * 8 != layout.validBits && !eightBit
                       ? " in " + std::to_string(8 * layout.containerBytes) + "-bit containers"
                       : std::string())
               << ", which format version "
               << (run.version == 0 ? defaultFormatVersion : run.version)
               << " cannot hold; it is written as format version " << version
               << (run.version == 0
                       ? std::string()
                       : ", not the version " + std::to_string(run.version) + " asked for")
               << ".\n";
        noteTo.flush();
    } else if (run.version == 0 && version != defaultFormatVersion) {
        // Not a warning: nothing is lost, the file only needs a reader of
        // that version.
        std::ostream& to = run.console ? sinks.err : sinks.out;
        const int32_t channels = channelCount(reader.formatChunks());
        to << "Note: " << shownName(inputName)
           << (channels > maxSplitChannels
                   ? " has " + std::to_string(channels) + " channels: written as format version " +
                         std::to_string(version) + ", which codes up to " +
                         std::to_string(maxSplitChannels) +
                         " in pairs and more as one interleaved stream"
               : channels > 2
                   ? " has " + std::to_string(channels) + " channels: written as format version " +
                         std::to_string(version) + ", which codes them in pairs"
                   : " has more than 2 GiB of samples: written as format version " +
                         std::to_string(version) + ", which counts them in 64 bits")
           << ".\n";
        to.flush();
    }
    const FormatVersion& written = writableFormatVersion(version);
    if (warning.empty()) warning = channelWarning(written, reader.formatChunks(), n);
    if (!warning.empty()) {
        // The fixed text, then the file, which a batch needs to know.
        sinks.err << warning << " (" << shownName(inputName) << ")\n";
        sinks.err.flush();
        std::string reason = warning.substr(warning.find(' ') + 1);
        if (!reason.empty() && reason.back() == '!') reason.pop_back();
        noteShortfall(sinks, reason);
    }
    const std::string cut = cutWarning(reader);
    if (!cut.empty()) {
        // Names its file already. What was cut is stored as it is, but the
        // input is no whole recording.
        sinks.err << cut << '\n';
        sinks.err.flush();
        noteShortfall(sinks, "the WAV file is cut short");
    }

    // Standard output cannot seek back to the header: the file is made in a
    // spool file and copied out once it is complete.
    const bool toConsole = outputName.empty();
    if (toConsole && run.verify)
        throw Error(ErrorKind::usage,
                    "Error - standard output: -verify reads the new file back and needs a "
                    "named output.",
                    false);
    std::unique_ptr<SpoolFile> spool;
    FileStream out;
    if (toConsole) {
        spool = std::make_unique<SpoolFile>();
        out.openConsole(spool->handle(), false);
    } else {
        out.open(outputName, false, run.overwrite, run.attributes, run.startTime);
    }
    const int32_t frameLength = encodedLayout(written, reader.formatChunks(), n).frameLength();
    const int32_t frames = frameCountFor(n, frameLength);
    const std::string label = "Encoding " + baseName(inputName);
    EncoderOptions options;
    options.seekable = run.seekable;
    options.version = version;
    options.threads = codingThreads(run);
    options.outputName = toConsole ? std::string("standard output") : outputName;
    options.diagnostics = diagnostics;
    options.onFrame = [&](int32_t f, int64_t pos) {
        if (!run.console && run.progress && f > 0) {
            // Compressed bytes so far against the PCM bytes coded so far.
            const int64_t done = int64_t{frameLength} * f * width;
            sinks.out << format(" (%.1f%%) ",
                                static_cast<double>(pos) * 100.0 / static_cast<double>(done));
        }
        showProgress(f, frames, label, run, sinks.out);
    };
    Encoder encoder(out, reader.riffHeader(), reader.formatChunks(), n, std::move(options));

    Frame frame;
    std::vector<int32_t> narrow;
    uint32_t readCrc = 0xFFFFFFFF;  // the encoder runs its own
    for (int64_t done = 0; done < n; done += frameLength) {
        const auto count = static_cast<int32_t>(std::min<int64_t>(n - done, frameLength));
        {
            ScopedTimer timer(diagnostics, "Loading data from wav");
            if (wide) {
                reader.readSamples(narrow, layout, readCrc, count);
            } else if (eightBit) {
                reader.readSamples(narrow, layout, readCrc, count);
                frame.resize(narrow.size());
                for (size_t i = 0; i < narrow.size(); ++i)
                    frame[i] = static_cast<int16_t>(narrow[i] * 256);
            } else {
                reader.readSamples(frame, count);
            }
        }
        if (wide) {
            encoder.write(narrow.data(), narrow.size());
        } else {
            encoder.write(frame.data(), frame.size());
        }
    }
    // finish writes the frames still with the workers, so the full bar comes
    // after it.
    const int64_t size = encoder.finish([&](ByteSink& sink) { reader.copyRest(sink); });
    showProgress(frames, frames, label, run, sinks.out);
    if (toConsole) {
        out.flush();
        spool->copyTo(stdout, "standard output");
    } else {
        if (run.verify) {
            // The new file is read back while it still has its temporary
            // name: a mismatch throws, and the stream then removes it.
            out.flush();
            if (wavAgain) {
                verifyEncoding(out.pendingName(), outputName, *wavAgain, inputName, run,
                               diagnostics);
            } else {
                verifyEncoding(out.pendingName(), outputName, inputName, run, diagnostics);
            }
        }
        out.commit();
    }

    if (diagnostics) diagnostics->stopTimer("everything");
    const double seconds = static_cast<double>(clockMs() - startMs) / 1000.0;
    if (!run.console) {
        // With no samples there is nothing to compare against; show 0.0%.
        // Against the sample bytes (a 16-bit file's by its samples, as ever).
        const double samples = static_cast<double>(n) * (width > 2 ? width : 1);
        const double ratio =
            n > 0 ? static_cast<double>(width == 2 ? size / 2 : size) / samples * 100.0 : 0.0;
        sinks.out << "\rFinished " << baseName(inputName) << " - size: " << size
                  << " ratio: " << format("%.1f", ratio)
                  << "% time taken: " << format("%.1f", seconds) << "s\n";
        sinks.out.flush();
    }
    if (diagnostics) sinks.err << diagnostics->writeReport("debugenc.txt");
}

}  // namespace vo
