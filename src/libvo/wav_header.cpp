// Splitting caller-supplied WAV header bytes. The rules are those the WAV
// reader applies to a file: only three characters of "fmt " are compared, a
// "fmt " body longer than 16 bytes and every chunk before "data" (with its
// pad byte) belong to formatChunks, and sizes are signed 32-bit fields.
#include "libvo/wav_header.h"

#include <thread>

#include "io/wav_file.h"
#include "vo/error.h"

namespace vo::api {

namespace {

class HeaderBytes {
  public:
    HeaderBytes(const void* bytes, size_t size, const std::string& name)
        : data_(static_cast<const char*>(bytes)), size_(size), name_(name) {}

    size_t left() const { return size_ - at_; }
    size_t position() const { return at_; }

    std::string take(size_t n, const std::string& reasonIfShort) {
        if (n > left()) invalid(reasonIfShort);
        std::string out(data_ + at_, n);
        at_ += n;
        return out;
    }

    [[noreturn]] void invalid(const std::string& reason) const {
        if (reason.empty()) throw Error("Error: invalid .wav header for file - " + name_);
        throw Error("Error: invalid .wav header for file - " + name_ + " (" + reason + ")");
    }

  private:
    const char* data_;
    size_t size_;
    const std::string& name_;
    size_t at_ = 0;
};

int32_t le32(const std::string& bytes, size_t offset) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[offset + size_t(i)]);
    return static_cast<int32_t>(v);
}

}  // namespace

WavHeader parseWavHeader(const void* bytes, size_t size, const std::string& name) {
    HeaderBytes in(bytes, size, name);
    WavHeader header;
    const std::string ends = "the file ends before its \"data\" chunk";
    if (in.left() < 36) in.invalid("");
    header.riffHeader = in.take(12, "");
    header.formatChunks = in.take(24, "");
    if (header.riffHeader.compare(0, 4, "RIFF") != 0 ||
        header.riffHeader.compare(8, 4, "WAVE") != 0 ||
        header.formatChunks.compare(0, 3, "fmt") != 0)
        in.invalid("");
    const int32_t formatSize = le32(header.formatChunks, 4);
    if (formatSize < 16) in.invalid("its \"fmt \" chunk is too short");
    const int64_t formatRest = int64_t{formatSize} - 16 + (formatSize & 1);
    if (formatRest > 0) {
        if (static_cast<uint64_t>(formatRest) > in.left())
            in.invalid("chunk \"fmt \" runs past the end of the file");
        header.formatChunks += in.take(static_cast<size_t>(formatRest), "");
    }
    for (;;) {
        const std::string id = in.take(4, ends);
        const std::string sizeField = in.take(4, ends);
        const int32_t chunkSize = le32(sizeField, 0);
        if (id == "data") {
            if (chunkSize < 0) in.invalid("its \"data\" chunk size is negative");
            if (in.left() != 0)
                throw Error("Error - the WAV header given for " + name +
                            " goes on past its \"data\" chunk header.");
            header.totalSamples = chunkSize / 2;
            break;
        }
        if (chunkSize < 0) in.invalid("chunk \"" + id + "\" has a negative size");
        const int64_t body = int64_t{chunkSize} + (chunkSize & 1);
        if (static_cast<uint64_t>(body) > in.left())
            in.invalid("chunk \"" + id + "\" runs past the end of the file");
        header.formatChunks += id + sizeField + in.take(static_cast<size_t>(body), "");
    }

    if (bitsPerSample(header.formatChunks) != 16)
        throw Error("Error - Vo currently only supports 16-bit files!");
    const int32_t channels = channelCount(header.formatChunks);
    if (header.totalSamples % 2 != 0 && channels == 2) {
        header.warning = "Warning: wav file is stereo but has odd number of samples!";
    } else if (channels > 2) {
        header.warning =
            "Warning: wav file contains more than 2 channels - only mono or stereo currently "
            "supported!";
    }
    return header;
}

int32_t hardwareThreads() {
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? static_cast<int32_t>(n) : 1;
}

}  // namespace vo::api
