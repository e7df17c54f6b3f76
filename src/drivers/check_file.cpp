// Checks that write nothing: decoding a compressed file only to compare its
// samples with the stored CRC, and decoding a freshly written file to compare
// it, byte for byte, with the WAV file it was made from.
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "codec/compressed_file.h"
#include "codec/damage_report.h"
#include "codec/decoder.h"
#include "common/byte_order.h"
#include "common/error.h"
#include "drivers/drivers.h"
#include "io/native_file.h"
#include "io/wav_file.h"
#include "io/wav_format.h"

namespace vo {

namespace {

// Handlers that run the decoded samples' bytes, as the WAV file holds
// them, through crc.
void setCrcHandlers(const CompressedFile& file, FrameHandlers& handlers, uint32_t& crc) {
    handlers.frame = [&file, &crc](int32_t, const std::vector<int16_t>& frame) {
        if (file.sampleWidth <= 2) {
            updateCrc(crc, frame, file.sampleWidth);
            return;
        }
        std::vector<uint8_t> bytes;
        file.sampleBytes(frame, bytes);
        updateCrc(crc, bytes.data(), bytes.size());
    };
    handlers.wideFrame = [&file, &crc](int32_t, const std::vector<int32_t>& frame) {
        std::vector<uint8_t> bytes;
        file.sampleBytes(frame, bytes);
        updateCrc(crc, bytes.data(), bytes.size());
    };
}

// Decodes the whole file past damage; the damaged stretches, as -test names
// them, are collected in damaged.
bool checkPastDamage(CompressedFile& file, int32_t threads, std::string& damaged) {
    uint32_t crc = 0xFFFFFFFF;
    FrameHandlers handlers;
    setCrcHandlers(file, handlers, crc);
    handlers.damaged = [&](const Damage& damage) {
        damaged += (damaged.empty() ? "" : ", ") + damageSpan(file, damage, false);
        if (damage.restLost) damaged += " to the end";
    };
    decodeFrames(file, threads, handlers);
    return crc == file.storedCrc;
}

// The bytes after the samples of a file read from standard input are read
// only for their size.
class DiscardingSink final : public ByteSink {
  public:
    void write(const void*, size_t) override {}
};

// Once the samples are sound: a file cut short inside its trailer is
// damaged; a file made from a WAV file that was cut short checks as sound,
// and says so.
void checkTrailer(CompressedFile& file, const std::string& shown, const RunSinks& sinks) {
    if (!file.format().hasTrailerOffset) return;
    if (file.trailerSize() < 0) {
        DiscardingSink discarded;
        file.copyTrailer(discarded);
    }
    const int64_t trailer = file.trailerSize();
    const int64_t missing = file.trailerMissingBytes(trailer);
    if (missing > 0) throw Error(ErrorKind::corrupt, trailerCutMessage(shown, missing));
    const SourceSizes sizes = file.sourceSizes(trailer);
    if (sizes.missingBytes <= 0) return;
    sinks.err << "Warning: " << shown << " was made from a WAV file cut short"
              << (sizes.headerCut ? " inside its header"
                  : sizes.tailCut ? " after its samples"
                                  : "")
              << ": " << sizes.missingBytes
              << (sizes.headerCut || sizes.tailCut ? " bytes of what its RIFF size claims"
                                                   : " bytes of its data chunk")
              << " are missing, and restoring gives the cut file back.\n";
    sinks.err.flush();
}

}  // namespace

bool checkFile(const std::string& inputName, const RunOptions& options, const RunSinks& sinks) {
    Diagnostics* diagnostics = options.debug ? sinks.diagnostics : nullptr;
    const int32_t threads = codingThreads(options);
    const std::string shown = inputName.empty() ? std::string("standard input") : inputName;
    std::string damaged;
    bool crcMatches = false;
    if (inputName.empty()) {
        // Standard input is read once: past damage from the start.
        CompressedFile file(inputName, diagnostics);
        crcMatches = checkPastDamage(file, threads, damaged);
        // Input that ends before the trailer offset is cut short, as a file
        // says at open, whatever damage the decoding met before the end.
        if (file.cutShortBy() > 0)
            throw Error(ErrorKind::corrupt, "Error - file " + shown + " is damaged: " +
                                                CompressedFile::cutShortReason(file.cutShortBy()) +
                                                ".");
        if (crcMatches && damaged.empty()) checkTrailer(file, shown, sinks);
    } else {
        // A file decodes as vo restores it; only when that meets damage is
        // it decoded again past the damage, so that every damaged segment is
        // named and not only the first.
        try {
            CompressedFile file(inputName, diagnostics);
            uint32_t crc = 0xFFFFFFFF;
            FrameHandlers handlers;
            setCrcHandlers(file, handlers, crc);
            decodeFrames(file, threads, handlers);
            if (crc != file.storedCrc) return false;
            checkTrailer(file, shown, sinks);
            return true;
        } catch (const Error& e) {
            if (e.kind() != ErrorKind::corrupt) throw;
            CompressedFile again(inputName, diagnostics);
            crcMatches = checkPastDamage(again, threads, damaged);
            if (damaged.empty()) throw;
        }
    }
    if (!damaged.empty())
        throw Error(ErrorKind::corrupt,
                    "Error - file " + shown + " is damaged in " + damaged + ".");
    return crcMatches;
}

namespace {

// The WAV file read back in pieces, compared with what the decoder rebuilds.
class WavComparison final : public ByteSink {
  public:
    WavComparison(const std::string& wavName, const std::string& compressedName)
        : wavName_(wavName), compressedName_(compressedName) {
        native::openInput(file_, wavName);
        if (!file_) throw Error(ErrorKind::notFound, "Error: cannot open wav file - " + wavName);
    }
    // The WAV file from a stream already open (a spooled copy of standard
    // input), read from its start.
    WavComparison(std::istream& wav, const std::string& wavName, const std::string& compressedName)
        : wavName_(wavName), compressedName_(compressedName), input_(wav) {
        input_.clear();
        input_.seekg(0);
    }

    // The next bytes of the WAV file must be these; what says which part of
    // the file they are, for the message.
    void expect(const char* bytes, size_t n, const char* what) {
        buffer_.resize(n);
        input_.read(buffer_.data(), static_cast<std::streamsize>(n));
        if (static_cast<size_t>(input_.gcount()) != n ||
            !std::equal(bytes, bytes + n, buffer_.data()))
            mismatch(what);
        offset_ += static_cast<int64_t>(n);
    }

    void expectSamples(const std::vector<int16_t>& samples, int32_t width) {
        std::vector<uint8_t> bytes(samples.size() * static_cast<size_t>(width));
        storeSampleBytes(bytes.data(), samples.data(), samples.size(), width);
        expect(reinterpret_cast<const char*>(bytes.data()), bytes.size(), "samples");
    }

    // The bytes after the samples, in pieces.
    void write(const void* buffer, size_t n) override {
        expect(static_cast<const char*>(buffer), n, "bytes after the samples");
    }

    void expectEnd() {
        char extra;
        if (input_.read(&extra, 1) && input_.gcount() == 1) mismatch("end of the file");
    }

    [[noreturn]] void wrongCrc() const {
        throw Error(ErrorKind::general, "Error - verification failed: " + compressedName_ +
                                            " has a wrong CRC; no output written.");
    }

  private:
    [[noreturn]] void mismatch(const char* what) const {
        throw Error(ErrorKind::general, "Error - verification failed: " + compressedName_ +
                                            " does not decode to " + wavName_ + " (the " + what +
                                            " differ near byte " + std::to_string(offset_) +
                                            "); no output written.");
    }

    std::string wavName_;
    std::string compressedName_;
    std::ifstream file_;
    std::istream& input_ = file_;
    std::vector<char> buffer_;
    int64_t offset_ = 0;
};

}  // namespace

namespace {

void compareDecoding(const std::string& compressedPath, WavComparison& wav,
                     const RunOptions& options, Diagnostics* diagnostics) {
    CompressedFile file(compressedPath, diagnostics);
    const std::string header =
        restoredWavHeader(file.riffHeader, file.formatChunks, file.totalSamples, false);
    wav.expect(header.data(), header.size(), "WAV header");
    uint32_t crc = 0xFFFFFFFF;
    FrameHandlers handlers;
    std::vector<uint8_t> bytes;
    const auto expectBytes = [&](const auto& frame) {
        file.sampleBytes(frame, bytes);
        updateCrc(crc, bytes.data(), bytes.size());
        wav.expect(reinterpret_cast<const char*>(bytes.data()), bytes.size(), "samples");
    };
    handlers.frame = [&](int32_t, const std::vector<int16_t>& frame) {
        if (file.sampleWidth > 2) {
            expectBytes(frame);
            return;
        }
        updateCrc(crc, frame, file.sampleWidth);
        wav.expectSamples(frame, file.sampleWidth);
    };
    handlers.wideFrame = [&](int32_t, const std::vector<int32_t>& frame) { expectBytes(frame); };
    decodeFrames(file, codingThreads(options), handlers);
    if (crc != file.storedCrc) wav.wrongCrc();
    file.copyTrailer(wav);
    wav.expectEnd();
}

}  // namespace

void verifyEncoding(const std::string& compressedPath, const std::string& compressedName,
                    const std::string& wavName, const RunOptions& options,
                    Diagnostics* diagnostics) {
    WavComparison wav(wavName, compressedName);
    compareDecoding(compressedPath, wav, options, diagnostics);
}

void verifyEncoding(const std::string& compressedPath, const std::string& compressedName,
                    std::istream& wavBytes, const std::string& wavName, const RunOptions& options,
                    Diagnostics* diagnostics) {
    WavComparison wav(wavBytes, wavName, compressedName);
    compareDecoding(compressedPath, wav, options, diagnostics);
}

}  // namespace vo
