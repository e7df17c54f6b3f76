// WAV reading and writing. The codec keeps every header byte verbatim: the
// first 12 bytes (riffHeader) and everything from "fmt " up to the "data"
// chunk header (formatChunks), so decompression gives the file back exactly.
#pragma once

#include <cstdint>
#include <fstream>
#include <iosfwd>
#include <sstream>
#include <string>
#include <vector>

#include "common/frame.h"
#include "io/file_stream.h"
#include "io/wav_format.h"

namespace vo {

// Values read from a formatChunks string (offsets from the "f" of "fmt ");
// a string too short for the field reads as 0.
int32_t channelCount(const std::string& formatChunks);   // offset 10, 16 bits
int32_t sampleRate(const std::string& formatChunks);     // offset 12, 32 bits
int32_t bitsPerSample(const std::string& formatChunks);  // offset 22, 16 bits

// One CRC-32 step (reflected polynomial 0xEDB88320) per byte; the register is
// started at 0xFFFFFFFF by the caller and never inverted.
void updateCrc(uint32_t& crc, const uint8_t* bytes, size_t count);
// The samples as 2 little-endian bytes each, in order.
void updateSampleCrc(uint32_t& crc, const int16_t* samples, size_t count);
void updateCrc(uint32_t& crc, const Frame& samples);
// Coded 16-bit samples as the bytes of a WAV file of width bytes a sample:
// width 2, low byte first; width 1 (8-bit samples, coded as (u - 128) * 256),
// the top byte plus 128.
void storeSampleBytes(uint8_t* bytes, const int16_t* samples, size_t count, int32_t width);
// Samples as WavReader gives them for layout, back in their containers
// (count * layout.containerBytes bytes).
void storeLayoutSamples(uint8_t* bytes, const int32_t* samples, size_t count,
                        const PcmLayout& layout);
// The CRC of those bytes.
void updateCrc(uint32_t& crc, const Frame& samples, int32_t width);

class WavReader {
  public:
    // Opens the file and reads the header. Walks the chunks by their size
    // fields (an odd-sized chunk is followed by a pad byte, kept in
    // formatChunks) up to the "data" chunk header. A data chunk of odd
    // size, or one cut short, keeps that header in formatChunks as well
    // (see cut()). Throws Error naming the
    // file when it is a directory or cannot be opened, is an RF64 or a
    // compressed file, is not RIFF/WAVE with a "fmt " chunk, has a chunk
    // before its samples whose size is negative or runs past the end of the
    // file, more than
    // maxHeaderBytes of chunks before its samples, more samples than a
    // compressed file holds, or ends before its "data" chunk. Notes on the
    // header's chunks go to notes (nullptr: nowhere).
    WavReader(const std::string& fileName, std::ostream* notes);
    // The same over a file already open (a spooled copy of standard input);
    // name stands for the file in messages.
    WavReader(std::ifstream&& file, const std::string& name, std::ostream* notes);
    // The same header rules over bytes in memory: headerBytes holds a WAV
    // file's bytes up to its first sample, name stands for the file name in
    // messages, and the notes on chunks go to notes (nullptr: nowhere). The
    // samples do not come through such a reader. streamedSize, when not -1,
    // is the data bytes of a streamed file that the header came from: a
    // placeholder size field then stands for that many.
    WavReader(const std::string& headerBytes, const std::string& name, std::ostream* notes,
              int64_t streamedSize = -1);
    // The same rules over a caller's stream, which must outlive the reader
    // (a byte source of the C interface); name stands for the file.
    WavReader(std::istream& input, const std::string& name, std::ostream* notes);

    // Where the samples begin: the bytes the header took.
    int64_t headerSize() const { return headerSize_; }
    // The size of the whole file; -1 for an input that cannot tell (a pipe).
    int64_t fileSize() const { return fileSize_; }
    // Up to count bytes from offset on (fewer at the end of the file), for a
    // look at what follows the samples; leaves the read position elsewhere.
    std::string bytesAt(int64_t offset, int64_t count);

    // Reads the next n samples into frame (resized to n), running their bytes
    // through crc. Throws "Error - unexpected end of file reading wav." when
    // the data ends before n samples.
    void readSamples(Frame& frame, uint32_t& crc, int32_t n);
    // The same without the CRC, for a caller that runs the samples through
    // it elsewhere.
    void readSamples(Frame& frame, int32_t n);

    // How the samples lie in the data chunk. Throws Error naming the file
    // and the reason (the fixed refusal of files vo cannot store) when the
    // header describes no integer PCM of 8 to 24 valid bits.
    PcmLayout layout() const;
    // Reads the next n samples (all channels counted) of layout into
    // samples (resized to n), running their bytes through crc. Each is the
    // signed value of its validBits bits: a 1-byte sample less 128, a wider
    // one sign-extended from its container, the padding bits shifted out.
    // Throws Error naming the file when a padding bit is set (the header then
    // claims fewer bits than the samples use) and, as readSamples of a Frame,
    // at the end of the data.
    void readSamples(std::vector<int32_t>& samples, const PcmLayout& layout, uint32_t& crc,
                     int32_t n);
    // Every byte from the current position to the end of the file.
    std::string readRest();
    // The same written to out through a fixed buffer; returns the count.
    int64_t copyRest(ByteSink& out);
    // The data chunk's size field held a placeholder (0xFFFFFFFF, 0 or
    // 0x7FFFF000 of a WAV written to a pipe): the samples run to the end of
    // the file, dataSize says how many bytes there are, and formatChunks
    // ends with the data chunk header as it was.
    bool streamed() const { return streamed_; }
    // The file ends before its data chunk does: dataSize is what is there,
    // and formatChunks ends with the data chunk header as it was. The
    // bytes of data that the header claims beyond the end of the file.
    bool cut() const { return missingBytes_ > 0; }
    int64_t missingBytes() const { return missingBytes_; }
    // Cut short inside a chunk before the samples (after a whole "fmt "
    // chunk), where the RIFF size claims more: formatChunks holds every byte
    // after the RIFF header, there are no samples, and missingBytes counts
    // from the RIFF size.
    bool headerCut() const { return headerCut_; }
    // The samples are whole, but the RIFF size claims this many bytes more
    // than the file holds: it was cut short after them (formatChunks then
    // ends with the data chunk header as it was); 0 otherwise.
    int64_t tailMissingBytes() const { return tailMissing_; }

    const std::string& riffHeader() const { return riffHeader_; }
    const std::string& formatChunks() const { return formatChunks_; }
    int64_t dataSize() const { return dataSize_; }
    const std::string& fileName() const { return fileName_; }

  private:
    void readHeader();
    bool isStreamed(uint32_t field);
    bool chunksToEnd();
    bool takeCutHeader();
    [[noreturn]] void refuse(const std::string& reason) const;
    static void refuseDirectory(const std::string& name);
    std::string readHeaderBytes(size_t count);
    std::string readChunkBody(const std::string& id, int64_t count);
    [[noreturn]] void invalidHeader(const std::string& reason) const;

    std::string fileName_;
    std::ifstream file_;
    std::istringstream memory_;
    std::istream& input_;  // file_ or memory_
    std::ostream* notes_ = nullptr;
    bool fromMemory_ = false;
    int64_t streamedSize_ = -1;  // a header from memory: its streamed data bytes, or -1
    int64_t fileSize_ = -1;      // -1 when the input cannot tell (not a regular file)
    int64_t headerSize_ = 0;
    std::string riffHeader_;
    std::string formatChunks_;
    int64_t dataSize_ = 0;
    bool streamed_ = false;
    int64_t missingBytes_ = 0;
    bool headerCut_ = false;
    int64_t tailMissing_ = 0;
    std::vector<uint8_t> buffer_;  // sample bytes of the latest read
    int64_t samplesRead_ = 0;      // wide samples so far, for messages
};

class WavWriter {
  public:
    // An empty name writes to standard output. Throws Error (an existing file
    // without overwrite, an output that cannot be created).
    // attributes, staleBefore: as for FileStream::open.
    WavWriter(const std::string& name, bool overwrite, KeptAttributes* attributes = nullptr,
              int64_t staleBefore = -1);

    void writeHeader(const std::string& riffHeader, const std::string& formatChunks,
                     int64_t totalSamples);
    // With fixSizes, a streamed or cut source gets sizes that match the
    // samples (restoredWavHeader).
    void writeHeader(const std::string& riffHeader, const std::string& formatChunks,
                     int64_t totalSamples, bool fixSizes);
    void writeSamples(const Frame& samples);
    // Coded samples as a WAV file of width bytes a sample holds them
    // (storeSampleBytes).
    void writeSamples(const Frame& samples, int32_t width);
    // Samples as WavReader gives them for layout, back in their containers.
    void writeSamples(const std::vector<int32_t>& samples, const PcmLayout& layout);
    void writeRaw(const std::string& bytes);
    // Completes the output (renames the temporary file). Throws Error.
    void commit() { out_.commit(); }
    // The output itself, for bytes copied in pieces.
    FileStream& sink() { return out_; }

  private:
    FileStream out_;
};

}  // namespace vo
