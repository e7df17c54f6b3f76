// WAV reading and writing, and the sample CRC. The reader interprets only what
// the codec needs (the chunk walk up to "data" and the sample bytes); every
// other header byte is carried verbatim so decompression rebuilds the file.
#include "io/wav_file.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <limits>
#include <ostream>

#include "common/byte_order.h"
#include "common/error.h"
#include "io/native_file.h"
#include "io/wav_format.h"

namespace vo {

namespace {

// The riffHeader and the "fmt " chunk header with a 16-byte body.
constexpr size_t kRiffHeaderSize = 12;
constexpr size_t kFormatHeadSize = 24;
constexpr int32_t kFormatBodyRead = 16;
// Pieces in which a chunk body of unknown bound is read, so a size field
// larger than the input never allocates more than the input holds.
constexpr size_t kReadPiece = 10000;

constexpr std::array<uint32_t, 256> makeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<uint32_t, 256> crcTable = makeCrcTable();

// The same register eight bytes at a time: table k gives the effect of a
// byte followed by k zero bytes, so eight lookups replace eight steps. Gives
// exactly the values of the byte loop; it keeps the thread that writes the
// output of a many-threaded run from falling behind its workers.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CrcTables makeCrcTables() {
    CrcTables tables{};
    tables[0] = makeCrcTable();
    for (size_t k = 1; k < 8; ++k)
        for (size_t i = 0; i < 256; ++i) {
            const uint32_t previous = tables[k - 1][i];
            tables[k][i] = (previous >> 8) ^ tables[0][previous & 0xFF];
        }
    return tables;
}

constexpr CrcTables crcTables = makeCrcTables();

// lo: the next four bytes (first byte lowest), hi: the four after them.
inline uint32_t crcStep8(uint32_t r, uint32_t lo, uint32_t hi) {
    const auto& t = crcTables;
    lo ^= r;
    return t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
           t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
}

// A 16- or 32-bit field of bytes at offset.
uint32_t readLe(const std::string& bytes, size_t offset, int width) {
    return width == 2 ? loadLe16(bytes.data() + offset) : loadLe32(bytes.data() + offset);
}

// A little-endian value of 1 to 4 bytes.
uint32_t loadLe32Width(const uint8_t* p, size_t width) {
    uint32_t v = 0;
    for (size_t b = width; b-- > 0;) v = v << 8 | p[b];
    return v;
}

int32_t field(const std::string& formatChunks, size_t offset, int width) {
    if (formatChunks.size() < offset + static_cast<size_t>(width)) return 0;
    return static_cast<int32_t>(readLe(formatChunks, offset, width));
}

}  // namespace

int32_t channelCount(const std::string& formatChunks) { return field(formatChunks, 10, 2); }
int32_t sampleRate(const std::string& formatChunks) { return field(formatChunks, 12, 4); }
int32_t bitsPerSample(const std::string& formatChunks) { return field(formatChunks, 22, 2); }

// Format-critical: the register is neither preset nor inverted here; the
// stored value is the complement of the usual CRC-32.
void updateCrc(uint32_t& crc, const uint8_t* bytes, size_t count) {
    uint32_t r = crc;
    size_t i = 0;
    for (; i + 8 <= count; i += 8) r = crcStep8(r, loadLe32(bytes + i), loadLe32(bytes + i + 4));
    for (; i < count; ++i) r = crcTable[(r ^ bytes[i]) & 0xFF] ^ (r >> 8);
    crc = r;
}

void updateSampleCrc(uint32_t& crc, const int16_t* samples, size_t count) {
    uint32_t r = crc;
    size_t i = 0;
    const auto u = [samples](size_t at) { return uint32_t{static_cast<uint16_t>(samples[at])}; };
    for (; i + 4 <= count; i += 4)
        r = crcStep8(r, u(i) | u(i + 1) << 16, u(i + 2) | u(i + 3) << 16);
    for (; i < count; ++i) {
        const uint16_t v = static_cast<uint16_t>(samples[i]);
        r = crcTable[(r ^ (v & 0xFF)) & 0xFF] ^ (r >> 8);
        r = crcTable[(r ^ (v >> 8)) & 0xFF] ^ (r >> 8);
    }
    crc = r;
}

void updateCrc(uint32_t& crc, const Frame& samples) {
    updateSampleCrc(crc, samples.data(), samples.size());
}

void storeSampleBytes(uint8_t* bytes, const int16_t* samples, size_t count, int32_t width) {
    if (width == 2) {
        storeSamplesLe(bytes, samples, count);
        return;
    }
    assert(width == 1);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>((static_cast<uint16_t>(samples[i]) >> 8) ^ 0x80);
}

void updateCrc(uint32_t& crc, const Frame& samples, int32_t width) {
    if (width == 2) {
        updateCrc(crc, samples);
        return;
    }
    std::vector<uint8_t> bytes(samples.size());
    storeSampleBytes(bytes.data(), samples.data(), samples.size(), width);
    updateCrc(crc, bytes.data(), bytes.size());
}

WavReader::WavReader(const std::string& fileName, std::ostream* notes)
    : fileName_(fileName), input_(file_), notes_(notes) {
    refuseDirectory(fileName);
    errno = 0;
    native::openInput(file_, fileName);
    if (!input_) {
        // The fixed text, then the system's reason.
        const int code = errno;
        throw Error(ErrorKind::notFound, "Error: cannot open wav file - " + fileName + " (" +
                                             native::reasonFor(code, "cannot be opened") + ")");
    }
    readHeader();
}

WavReader::WavReader(std::ifstream&& file, const std::string& name, std::ostream* notes)
    : fileName_(name), file_(std::move(file)), input_(file_), notes_(notes) {
    if (!input_) throw Error(ErrorKind::notFound, "Error: cannot open wav file - " + name);
    readHeader();
}

WavReader::WavReader(const std::string& headerBytes, const std::string& name, std::ostream* notes,
                     int64_t streamedSize)
    : fileName_(name),
      memory_(headerBytes, std::ios::in | std::ios::binary),
      input_(memory_),
      notes_(notes),
      fromMemory_(true),
      streamedSize_(streamedSize) {
    readHeader();
}

WavReader::WavReader(std::istream& input, const std::string& name, std::ostream* notes)
    : fileName_(name), input_(input), notes_(notes) {
    readHeader();
}

std::string WavReader::bytesAt(int64_t offset, int64_t count) {
    std::string bytes(static_cast<size_t>(std::max<int64_t>(count, 0)), '\0');
    input_.clear();
    input_.seekg(static_cast<std::streamoff>(offset));
    input_.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(std::max<std::streamsize>(input_.gcount(), 0)));
    input_.clear();
    return bytes;
}

void WavReader::refuseDirectory(const std::string& name) {
    if (native::isFolder(name))
        throw Error(ErrorKind::notFound, "Error - " + name + " is a directory, not a WAV file.");
}

void WavReader::refuse(const std::string& reason) const {
    throw Error(ErrorKind::unsupported, "Error - file " + fileName_ + " " + reason +
                                            "; Vo currently only supports 16-bit PCM WAV files!");
}

void WavReader::readHeader() {
    // The file's size bounds every chunk; a pipe cannot tell, and then chunk
    // bodies are read piecewise instead.
    if (input_.seekg(0, std::ios::end)) {
        const std::streamoff end = input_.tellg();
        if (end >= 0 && input_.seekg(0, std::ios::beg)) fileSize_ = static_cast<int64_t>(end);
    }
    if (fileSize_ < 0) {
        input_.clear();
        input_.seekg(0, std::ios::beg);
        input_.clear();
    }

    riffHeader_ = readHeaderBytes(kRiffHeaderSize);
    // Files that are not RIFF WAV files but are often taken for them.
    if (riffHeader_.compare(0, 4, "RF64") == 0 || riffHeader_.compare(0, 4, "BW64") == 0)
        refuse("is an " + riffHeader_.substr(0, 4) +
               " file (a WAV file for sample data over 4 GiB)");
    if (riffHeader_.compare(0, 3, "VO0") == 0 || riffHeader_.compare(0, 3, "ID3") == 0)
        throw Error(ErrorKind::format,
                    "Error - file " + fileName_ +
                        " is a compressed file, not a WAV file: give it a .vo name to restore it.");
    formatChunks_ = readHeaderBytes(kFormatHeadSize);
    // Only three characters of "fmt " are compared.
    if (riffHeader_.compare(0, 4, "RIFF") != 0 || riffHeader_.compare(8, 4, "WAVE") != 0 ||
        formatChunks_.compare(0, 3, "fmt") != 0)
        throw Error(ErrorKind::format, "Error: invalid .wav header for file - " + fileName_);

    // A "fmt " body other than 16 bytes (18, or 40 for the extensible form):
    // the rest of it, and its pad byte, belong to formatChunks too.
    const int32_t formatSize = static_cast<int32_t>(readLe(formatChunks_, 4, 4));
    if (formatSize < kFormatBodyRead) invalidHeader("its \"fmt \" chunk is too short");
    const int64_t formatRest = int64_t{formatSize} - kFormatBodyRead + (formatSize & 1);
    if (formatRest > 0) formatChunks_ += readChunkBody("fmt ", formatRest);

    for (;;) {
        const std::string id = readHeaderBytes(4);
        if (!input_ && takeCutHeader()) return;
        if (!input_) invalidHeader("the file ends before its \"data\" chunk");
        const std::string sizeField = readHeaderBytes(4);
        if (!input_ && takeCutHeader()) return;
        if (!input_) invalidHeader("the file ends before its \"data\" chunk");
        const uint32_t field = readLe(sizeField, 0, 4);
        const int32_t size = static_cast<int32_t>(field);
        if (id == "data") {
            const std::streamoff here = input_.tellg();
            headerSize_ = here >= 0 ? static_cast<int64_t>(here) : -1;
            if (isStreamed(field)) {
                // The samples are what is there; the header keeps the field
                // as it was, so that restoring gives it back.
                formatChunks_ += id;
                formatChunks_ += sizeField;
                streamed_ = true;
                const int64_t there = streamedSize_ >= 0 ? streamedSize_ : fileSize_ - headerSize_;
                dataSize_ = there;
                return;
            }
            dataSize_ = field;
            // A file cut short (a recording that stopped before its header
            // was finished) gives the samples it holds; the header keeps the
            // size it claims, so that restoring gives the cut file back. Of
            // a pipe the length is not known: readSamples finds the end.
            const int64_t there = fileSize_ - headerSize_;
            if (!fromMemory_ && fileSize_ >= 0 && headerSize_ >= 0 && there < int64_t{field}) {
                missingBytes_ = int64_t{field} - there;
                dataSize_ = there;
            }
            // The bytes after the last whole sample (an odd byte of 16-bit
            // samples) begin the trailer, and only a kept data chunk header
            // gives its size field back.
            // A file whose samples are whole but whose RIFF size claims more
            // was cut short after them (in a chunk that follows, say): the
            // kept data chunk header, whose size then counts just the
            // samples, tells so, and restoring gives the cut file back. With
            // a part sample at the end the header is kept anyway, and nothing
            // would tell such a file from a compressed file cut short.
            const bool partSample = field % static_cast<uint32_t>(sampleBytes(formatChunks_)) != 0;
            const uint32_t riffSize = readLe(riffHeader_, 4, 4);
            if (!fromMemory_ && fileSize_ >= 0 && missingBytes_ == 0 &&
                !isStreamedSizeField(riffSize) && int64_t{riffSize} + 8 > fileSize_) {
                tailMissing_ = int64_t{riffSize} + 8 - fileSize_;
                if (partSample)
                    throw Error(ErrorKind::unsupported,
                                "Error - file " + fileName_ + " is cut short after its samples (" +
                                    std::to_string(tailMissing_) +
                                    " bytes of what its RIFF size claims are missing) and has an "
                                    "odd data size: vo cannot store it so that restoring gives "
                                    "the cut file back.");
            }
            if (missingBytes_ > 0 || tailMissing_ > 0 || partSample) {
                formatChunks_ += id;
                formatChunks_ += sizeField;
            }
            return;
        }
        if (std::ostream* out = notes_)
            *out << "Encountered non-data block: " << id << ", size: " << size << '\n';
        if (size < 0) invalidHeader("chunk \"" + id + "\" has a negative size");
        const std::streamoff here = input_.tellg();
        if (fileSize_ >= 0 && here >= 0 &&
            int64_t{size} + (size & 1) > fileSize_ - static_cast<int64_t>(here) && takeCutHeader())
            return;
        formatChunks_ += id;
        formatChunks_ += sizeField;
        formatChunks_ += readChunkBody(id, int64_t{size} + (size & 1));
    }
}

// The file ends inside a chunk before its samples, and its RIFF size says
// there was more: a recording cut short while its header was being written.
// Every byte after the RIFF header is kept as header bytes, with no samples,
// so that restoring gives the cut file back.
bool WavReader::takeCutHeader() {
    if (fromMemory_ || fileSize_ < 0) return false;
    const int64_t claimed = int64_t{readLe(riffHeader_, 4, 4)} + 8;
    const int64_t rest = fileSize_ - static_cast<int64_t>(kRiffHeaderSize);
    if (claimed <= fileSize_ || rest > maxHeaderBytes) return false;
    const std::ios::iostate state = input_.rdstate();
    input_.clear();
    const std::streamoff here = input_.tellg();
    input_.seekg(static_cast<std::streamoff>(kRiffHeaderSize));
    std::string bytes(static_cast<size_t>(rest), '\0');
    input_.read(&bytes[0], static_cast<std::streamsize>(rest));
    // Cut exactly where a chunk ends, the kept bytes would read back as a
    // whole header with an empty data chunk: such a file stays refused.
    if (!input_ || !endsInsideAChunk(bytes)) {
        input_.clear();
        input_.seekg(here);
        input_.setstate(state);
        return false;
    }
    formatChunks_ = std::move(bytes);
    headerSize_ = fileSize_;
    dataSize_ = 0;
    missingBytes_ = claimed - fileSize_;
    headerCut_ = true;
    return true;
}

bool WavReader::isStreamed(uint32_t field) {
    if (!isStreamedSizeField(field)) return false;
    // The caller of a header from memory knows what the file held.
    if (fromMemory_ && streamedSize_ >= 0) return true;
    // A streamed size needs the file's end; a header handed over alone
    // (the library's encoder) has none.
    if (fromMemory_ || fileSize_ < 0 || headerSize_ < 0) {
        if (field == 0xFFFFFFFFu) invalidHeader("its \"data\" chunk has no size (a streamed WAV)");
        return false;
    }
    const int64_t there = fileSize_ - headerSize_;
    if (field == 0x7FFFF000u) return there < int64_t{field};
    if (field == 0) return there > 0 && !chunksToEnd();
    return true;
}

// A "data" chunk of size 0 followed by nothing but whole chunks up to the end
// of the file is an empty data chunk of a regular file, not a streamed one.
bool WavReader::chunksToEnd() {
    const std::streamoff start = input_.tellg();
    int64_t at = headerSize_;
    bool whole = true;
    while (at < fileSize_) {
        char head[8];
        input_.seekg(static_cast<std::streamoff>(at));
        if (!input_.read(head, 8)) {
            whole = false;
            break;
        }
        for (int i = 0; i < 4; ++i)
            if (head[i] < 0x20 || head[i] > 0x7E) whole = false;
        if (!whole) break;
        const uint32_t size = readLe(std::string(head, 8), 4, 4);
        at += 8 + int64_t{size} + (size & 1);
    }
    // A missing pad byte at the very end is common enough.
    whole = whole && (at == fileSize_ || at == fileSize_ + 1);
    input_.clear();
    input_.seekg(start);
    return whole;
}

void WavReader::invalidHeader(const std::string& reason) const {
    throw Error(ErrorKind::format,
                "Error: invalid .wav header for file - " + fileName_ + " (" + reason + ")");
}

// Header items: a short read is reported and the missing bytes read as zero;
// the caller's checks then decide.
std::string WavReader::readHeaderBytes(size_t count) {
    std::string bytes(count, '\0');
    if (input_) input_.read(&bytes[0], static_cast<std::streamsize>(count));
    if (!input_) {
        if (std::ostream* out = notes_) *out << "\nError: wav file input stream has gone bad!!!\n";
    }
    return bytes;
}

std::string WavReader::readChunkBody(const std::string& id, int64_t count) {
    const auto tooLong = [&] {
        invalidHeader("chunk \"" + id + "\" runs past the end of the file");
    };
    // Header chunks are held in memory and stored whole.
    if (int64_t{static_cast<int64_t>(formatChunks_.size())} + count > maxHeaderBytes) {
        if (fileSize_ >= 0) {
            const std::streamoff here = input_.tellg();
            if (here < 0 || count > fileSize_ - static_cast<int64_t>(here)) tooLong();
        }
        throw Error(ErrorKind::unsupported, "Error - file " + fileName_ + " has more than " +
                                                std::to_string(maxHeaderBytes) +
                                                " bytes of chunks before its samples (chunk \"" +
                                                id + "\"), more than vo keeps.");
    }
    std::string body;
    if (fileSize_ >= 0) {
        const std::streamoff here = input_.tellg();
        if (here < 0 || count > fileSize_ - static_cast<int64_t>(here)) tooLong();
        body.resize(static_cast<size_t>(count));
        if (count > 0) input_.read(&body[0], static_cast<std::streamsize>(count));
        if (!input_) tooLong();  // the file shrank under us
        return body;
    }
    int64_t left = count;
    while (left > 0) {
        const size_t piece =
            left < static_cast<int64_t>(kReadPiece) ? static_cast<size_t>(left) : kReadPiece;
        const size_t old = body.size();
        body.resize(old + piece);
        input_.read(&body[old], static_cast<std::streamsize>(piece));
        if (!input_) tooLong();
        left -= static_cast<int64_t>(piece);
    }
    return body;
}

void WavReader::readSamples(Frame& frame, uint32_t& crc, int32_t n) {
    readSamples(frame, n);
    updateCrc(crc, buffer_.data(), buffer_.size());
}

void WavReader::readSamples(Frame& frame, int32_t n) {
    assert(n >= 0);
    if (input_.eof())
        throw Error(ErrorKind::corrupt, "Error - unexpected end of file reading wav.", false);
    const size_t count = static_cast<size_t>(n);
    frame.resize(count);
    buffer_.resize(count * 2);
    if (count == 0) return;
    input_.read(reinterpret_cast<char*>(buffer_.data()),
                static_cast<std::streamsize>(buffer_.size()));
    // A cut-short data section is an error, not a frame of stale samples.
    if (static_cast<size_t>(input_.gcount()) != buffer_.size())
        throw Error(ErrorKind::corrupt, "Error - unexpected end of file reading wav.", false);
    loadSamplesLe(frame.data(), buffer_.data(), count);
}

PcmLayout WavReader::layout() const {
    PcmLayout layout;
    const std::string problem = pcmLayoutProblem(formatChunks_, layout);
    if (!problem.empty()) refuse(problem);
    return layout;
}

void WavReader::readSamples(std::vector<int32_t>& samples, const PcmLayout& layout, uint32_t& crc,
                            int32_t n) {
    assert(n >= 0 && layout.containerBytes >= 1 && layout.containerBytes <= 4);
    if (input_.eof())
        throw Error(ErrorKind::corrupt, "Error - unexpected end of file reading wav.", false);
    const size_t count = static_cast<size_t>(n);
    const size_t width = static_cast<size_t>(layout.containerBytes);
    samples.resize(count);
    buffer_.resize(count * width);
    if (count == 0) return;
    input_.read(reinterpret_cast<char*>(buffer_.data()),
                static_cast<std::streamsize>(buffer_.size()));
    if (static_cast<size_t>(input_.gcount()) != buffer_.size())
        throw Error(ErrorKind::corrupt, "Error - unexpected end of file reading wav.", false);
    updateCrc(crc, buffer_.data(), buffer_.size());
    const uint8_t* p = buffer_.data();
    const int padding = layout.paddingBits();
    // The container's bits at the top of a 32-bit word, then an arithmetic
    // shift down to the signal.
    const int down = 32 - layout.containerBits() + padding;
    const uint32_t paddingMask = (uint32_t{1} << padding) - 1;
    uint32_t stray = 0;
    size_t i = 0;
    if (width == 1) {
        for (; i < count; ++i) samples[i] = int32_t{p[i]} - 128;
    } else {
        for (; i < count; ++i, p += width) {
            const uint32_t v = loadLe32Width(p, width);
            stray |= v & paddingMask;
            samples[i] = static_cast<int32_t>(v << (32 - layout.containerBits())) >> down;
        }
    }
    if (stray != 0) {
        size_t at = 0;
        for (p = buffer_.data(); (loadLe32Width(p, width) & paddingMask) == 0; p += width) ++at;
        throw Error(ErrorKind::unsupported,
                    "Error - file " + fileName_ + " has bits set below its " +
                        std::to_string(layout.validBits) + " valid bits (sample " +
                        std::to_string(samplesRead_ + static_cast<int64_t>(at)) +
                        "); its header claims fewer bits than its samples use.");
    }
    samplesRead_ += n;
}

std::string WavReader::readRest() {
    std::string rest;
    char piece[4096];
    while (input_) {
        input_.read(piece, sizeof piece);
        rest.append(piece, static_cast<size_t>(input_.gcount()));
    }
    return rest;
}

int64_t WavReader::copyRest(ByteSink& out) {
    // A fixed buffer: the bytes after the samples may be any size.
    std::vector<char> piece(1 << 16);
    int64_t copied = 0;
    while (input_) {
        input_.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        const size_t got = static_cast<size_t>(input_.gcount());
        out.write(piece.data(), got);
        copied += static_cast<int64_t>(got);
    }
    if (input_.bad()) throw Error(ErrorKind::io, "Error - cannot read " + fileName_ + ".");
    return copied;
}

WavWriter::WavWriter(const std::string& name, bool overwrite, KeptAttributes* attributes,
                     int64_t staleBefore)
    : out_(name, false, overwrite, attributes, staleBefore) {}

void WavWriter::writeHeader(const std::string& riffHeader, const std::string& formatChunks,
                            int64_t totalSamples) {
    writeHeader(riffHeader, formatChunks, totalSamples, false);
}

void WavWriter::writeHeader(const std::string& riffHeader, const std::string& formatChunks,
                            int64_t totalSamples, bool fixSizes) {
    writeRaw(restoredWavHeader(riffHeader, formatChunks, totalSamples, fixSizes));
}

void WavWriter::writeSamples(const Frame& samples) { writeSamples(samples, 2); }

void WavWriter::writeSamples(const Frame& samples, int32_t width) {
    std::vector<uint8_t> bytes(samples.size() * static_cast<size_t>(width));
    storeSampleBytes(bytes.data(), samples.data(), samples.size(), width);
    out_.write(bytes.data(), bytes.size());
    out_.flush();
}

void storeLayoutSamples(uint8_t* bytes, const int32_t* samples, size_t count,
                        const PcmLayout& layout) {
    const size_t width = static_cast<size_t>(layout.containerBytes);
    uint8_t* p = bytes;
    const int padding = layout.paddingBits();
    for (size_t i = 0; i < count; ++i) {
        const int32_t s = samples[i];
        if (width == 1) {
            *p++ = static_cast<uint8_t>(s + 128);
            continue;
        }
        const uint32_t v = static_cast<uint32_t>(s) << padding;
        for (size_t b = 0; b < width; ++b) *p++ = static_cast<uint8_t>(v >> (8 * b));
    }
}

void WavWriter::writeSamples(const std::vector<int32_t>& samples, const PcmLayout& layout) {
    std::vector<uint8_t> bytes(samples.size() * static_cast<size_t>(layout.containerBytes));
    storeLayoutSamples(bytes.data(), samples.data(), samples.size(), layout);
    out_.write(bytes.data(), bytes.size());
    out_.flush();
}

void WavWriter::writeRaw(const std::string& bytes) {
    out_.write(bytes.data(), bytes.size());
    out_.flush();
}

}  // namespace vo
