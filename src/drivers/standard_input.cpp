// "-" as an input name: the first bytes of standard input say which way it
// goes. A WAV stream is spooled to disk (the compressed file's header needs
// the sample count ahead of the coded data); a compressed stream is decoded
// as it comes, the bytes already looked at handed back first.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "codec/compressed_file.h"
#include "common/error.h"
#include "drivers/driver_parts.h"
#include "drivers/drivers.h"
#include "io/input_source.h"
#include "io/native_file.h"
#include "io/spool_file.h"
#include "io/wav_file.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#define VO_ISATTY _isatty
#define VO_FILENO _fileno
#else
#include <unistd.h>
#define VO_ISATTY isatty
#define VO_FILENO fileno
#endif

namespace vo {

namespace {

constexpr const char* shownName = "standard input";

// Standard input with the bytes already taken from it put back in front.
class PrefixedInput final : public InputSource {
  public:
    PrefixedInput(std::FILE* in, std::string prefix) : in_(in), prefix_(std::move(prefix)) {}

    size_t read(void* buffer, size_t n) override {
        auto* out = static_cast<char*>(buffer);
        size_t done = 0;
        if (used_ < prefix_.size()) {
            done = std::min(n, prefix_.size() - used_);
            std::memcpy(out, prefix_.data() + used_, done);
            used_ += done;
        }
        if (done == n) return done;
        errno = 0;
        const size_t got = std::fread(out + done, 1, n - done, in_);
        if (std::ferror(in_)) {
            const int code = errno;
            throw Error(ErrorKind::io, std::string("Error - standard input: cannot read it: ") +
                                           native::reasonFor(code));
        }
        return done + got;
    }
    bool canSeek() const override { return false; }
    bool seek(int64_t, Whence) override { return false; }
    int64_t tell() override { return -1; }

  private:
    std::FILE* in_;
    std::string prefix_;
    size_t used_ = 0;
};

bool startsWith(const std::string& bytes, const char* magic) {
    return bytes.compare(0, std::strlen(magic), magic) == 0;
}

}  // namespace

bool convertStandardInput(const std::string& outputName, OutputKind kind, const RunOptions& run,
                          const RunSinks& sinks) {
    // Nobody types a WAV file: a terminal on standard input is a mistake.
    if (VO_ISATTY(VO_FILENO(stdin)))
        throw Error(
            ErrorKind::usage,
            "Error - standard input: it is a terminal; pipe a WAV or compressed file into vo.");
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    char head[4];
    const size_t got = std::fread(head, 1, sizeof head, stdin);
    if (std::ferror(stdin)) {
        const int code = errno;
        throw Error(ErrorKind::io, std::string("Error - standard input: cannot read it: ") +
                                       native::reasonFor(code));
    }
    const std::string prefix(head, got);
    if (prefix.empty()) throw Error(ErrorKind::format, "Error - standard input: it is empty.");
    const bool wav =
        startsWith(prefix, "RIFF") || startsWith(prefix, "RF64") || startsWith(prefix, "BW64");
    if (wav) {
        if (kind == OutputKind::wav)
            throw Error(
                ErrorKind::usage,
                "Error - standard input: it holds a WAV file; name a .vo file as its output.");
        SpoolFile spool;
        spool.fill(stdin, prefix, shownName);
        // With -console standard output carries the compressed stream.
        WavReader reader(spool.takeReader(), shownName, run.console ? nullptr : &sinks.out);
        encodeReader(reader, outputName, run, sinks, &spool.secondReader());
        return true;
    }
    if (startsWith(prefix, "VO") || startsWith(prefix, "ID3")) {
        if (kind == OutputKind::compressed)
            throw Error(ErrorKind::usage,
                        "Error - standard input: it holds a compressed file; name a .wav file as "
                        "its output.");
        PrefixedInput input(stdin, prefix);
        return decodeOpened(
            [&](Diagnostics* diagnostics) {
                return std::make_unique<CompressedFile>(input, shownName, diagnostics, run.salvage);
            },
            shownName, outputName, run, sinks);
    }
    throw Error(ErrorKind::format,
                "Error - standard input: neither a WAV file nor a compressed file.");
}

}  // namespace vo
