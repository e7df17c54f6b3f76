// The encoder driver: a 16-bit PCM WAV file in, a compressed file out. The WAV
// file is read frame by frame and handed to the Encoder, which does the coding;
// this file adds the checks of the input, the progress line with the running
// ratio, and the summary.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <ostream>

#include "codec/driver_parts.h"
#include "codec/encoding_checks.h"
#include "codec/vo_format.h"
#include "diagnostics/diagnostics.h"
#include "io/spool_file.h"
#include "io/wav_file.h"
#include "io/wav_format.h"
#include "vo/drivers.h"
#include "vo/encoder.h"
#include "vo/error.h"
#include "vo/settings.h"

namespace vo {

namespace {

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

}  // namespace

std::string checkEncodable(const WavReader& reader) {
    const int32_t channels = channelCount(reader.formatChunks());
    // The decoder applies the same rule to the stored header, so whatever
    // this lets through can be read back.
    const std::string problem = pcmFormatProblem(reader.formatChunks());
    if (!problem.empty())
        throw Error("Error - file " + reader.fileName() + " " + problem +
                    "; Vo currently only supports 16-bit PCM WAV files!");
    // The sample count is a signed 32-bit field: a data chunk whose size
    // field does not fit it cannot be stored.
    if (reader.dataSize() < 0)
        throw Error("Error - file " + reader.fileName() +
                    " has more than 2147483647 bytes of samples, too many for a .vo file.");
    const int32_t n = reader.dataSize() / 2;
    if (n % 2 != 0 && channels == 2)
        return "Warning: wav file is stereo but has odd number of samples!";
    if (channels > 2)
        return "Warning: wav file contains more than 2 channels - only mono or stereo currently "
               "supported!";
    return "";
}

namespace {

// An input that is not a regular file (a pipe, a device) cannot tell its
// length and may hold a streamed WAV file: it is spooled to disk first.
bool needsSpooling(const std::string& name) {
    struct stat st;
    return ::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

}  // namespace

void encodeFile(std::string inputName, std::string outputName, bool seekable) {
    if (needsSpooling(inputName)) {
        std::FILE* in = std::fopen(inputName.c_str(), "rb");
        if (!in) throw Error("Error: cannot open wav file - " + inputName);
        SpoolFile spool;
        try {
            spool.fill(in, "", inputName);
        } catch (...) {
            std::fclose(in);
            throw;
        }
        std::fclose(in);
        WavReader reader(spool.takeReader(), inputName);
        encodeReader(reader, outputName, seekable, &spool.secondReader());
        return;
    }
    WavReader reader(inputName);
    encodeReader(reader, outputName, seekable);
}

void encodeReader(WavReader& reader, const std::string& outputName, bool seekable,
                  std::istream* wavAgain) {
    const std::string& inputName = reader.fileName();
    const int32_t startMs = clockMs();
    startTimer("everything");

    const std::string warning = checkEncodable(reader);
    const int32_t n = reader.dataSize() / 2;
    if (!warning.empty()) {
        consoleErr() << warning << '\n';
        consoleErr().flush();
    }

    // Standard output cannot seek back to the header: the file is made in a
    // spool file and copied out once it is complete.
    const bool toConsole = outputName.empty();
    if (toConsole && settings().verifyOutput)
        throw Error(
            "Error - -verify reads the new file back and needs a named output, not "
            "standard output.");
    std::unique_ptr<SpoolFile> spool;
    FileStream out;
    if (toConsole) {
        spool = std::make_unique<SpoolFile>();
        out.openConsole(spool->handle(), false);
    } else {
        out.open(outputName, false);
    }
    const std::string shownOutput = toConsole ? std::string("standard output") : outputName;
    const int32_t frames = frameCountFor(n);
    const std::string label = "Encoding " + baseName(inputName);
    EncoderOptions options;
    options.seekable = seekable;
    options.threads = codingThreads();
    options.outputName = shownOutput;
    options.onFrame = [&](int32_t f, int64_t pos) {
        if (!settings().consoleMode && f > 0) {
            // Compressed bytes so far against the PCM bytes coded so far.
            const int64_t done = int64_t{samplesPerFrame} * f;
            consoleOut() << format(" (%.1f%%) ",
                                   static_cast<double>(pos) * 50.0 / static_cast<double>(done));
        }
        showProgress(f, frames, label);
    };
    Encoder encoder(out, reader.riffHeader(), reader.formatChunks(), n, std::move(options));

    Frame frame;
    for (int64_t done = 0; done < n; done += samplesPerFrame) {
        {
            ScopedTimer timer("Loading data from wav");
            reader.readSamples(frame,
                               static_cast<int32_t>(std::min<int64_t>(n - done, samplesPerFrame)));
        }
        encoder.write(frame.data(), frame.size());
    }
    // finish writes the frames still with the workers, so the full bar comes
    // after it.
    const int64_t size = encoder.finish([&](ByteSink& sink) { reader.copyRest(sink); });
    showProgress(frames, frames, label);
    if (toConsole) {
        out.flush();
        spool->copyTo(stdout, "standard output");
    } else {
        if (settings().verifyOutput) {
            // The new file is read back while it still has its temporary
            // name: a mismatch throws, and the stream then removes it.
            out.flush();
            if (wavAgain) {
                verifyEncoding(out.pendingName(), outputName, *wavAgain, inputName);
            } else {
                verifyEncoding(out.pendingName(), outputName, inputName);
            }
        }
        out.commit();
    }

    stopTimer("everything");
    const double seconds = static_cast<double>(clockMs() - startMs) / 1000.0;
    if (!settings().consoleMode) {
        // With no samples there is nothing to compare against; show 0.0%.
        const double ratio =
            n > 0 ? static_cast<double>(size / 2) / static_cast<double>(n) * 100.0 : 0.0;
        consoleOut() << "\rFinished " << baseName(inputName) << " - size: " << size
                     << " ratio: " << format("%.1f", ratio)
                     << "% time taken: " << format("%.1f", seconds) << "s\n";
        consoleOut().flush();
    }
    if (settings().debugMode) writeDebugReport("debugenc.txt");
}

}  // namespace vo
