// The byte stream through which compressed files are read and written and WAV
// output is written: a named file, or standard input/output when the name is
// empty. Integers are little-endian. Reading tolerates four reads that reach
// the end of the file (the bit reader reads ahead); the fifth throws.
//
// Named outputs are written under a short temporary name of their own
// (".vo-" and six characters) in the same directory, synced to the disk and
// renamed over the final name by commit(); a stream destroyed without commit()
// removes its temporary file, and so does an interrupt (the file layer keeps a
// table of them), so a failed run never leaves a half-written file under the
// final name and never loses an existing one, not even in a crash.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "io/byte_io.h"
#include "io/input_source.h"
#include "io/native_file.h"

namespace vo {

// The attributes a named output takes over from its input (-preserve). The
// stream creates its temporary file with their permission bits (and read and
// write for its owner, so it can be read back) and gives it all of them on
// the open file before commit() renames it: no copy with wider rights than
// the input's ever exists, under any name, not even after a crash.
// commit() sets applied, or problem to the reason they could not be given
// (the file is placed all the same).
struct KeptAttributes {
    native::FileAttributes from;
    bool applied = false;
    std::string problem;
};

class FileStream final : public OutputSink, public ByteSource {
  public:
    FileStream() = default;
    // Same as open(name, isInput, overwrite, attributes, staleBefore).
    FileStream(const std::string& name, bool isInput, bool overwrite = false,
               KeptAttributes* attributes = nullptr, int64_t staleBefore = -1);
    ~FileStream() override;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    // Throws Error: "File <name> not found." for a missing input, "File <name>
    // already exists, skipping (-overwrite forces overwrite)." for an existing
    // output without overwrite (both with the name without its directory), or
    // a message naming the file and the reason when an output cannot be
    // created. overwrite and attributes (not owned; it must outlive the
    // stream) mean nothing for an input, nor does staleBefore: a time in
    // seconds since 1970 (the start of the caller's run; -1: the time of this
    // open), before which an unlocked temporary file of the same output was
    // left by a writer that ended without cleaning up, and is removed.
    void open(const std::string& name, bool isInput, bool overwrite = false,
              KeptAttributes* attributes = nullptr, int64_t staleBefore = -1);
    // A console stream over handle in place of standard input or output, with
    // the console's history and step-back (tests feed it a file). The handle
    // is not closed by the stream.
    void openConsole(std::FILE* handle, bool isInput);
    // An input stream over a caller's source, which is not owned and must
    // outlive the stream. name is what messages show. A source that cannot
    // seek is read like standard input (isConsole() is then true).
    void openSource(InputSource& source, const std::string& name);

    // Fills buffer with the next n bytes; bytes past the end are left as they
    // were. Throws "Error - unexpected end of file." on the fifth read that
    // finds the end, and Error naming the file when the device fails.
    void read(void* buffer, size_t n) override;
    int32_t readInt32();
    uint8_t readByte();
    // Up to n bytes, fewer only at the end (0 there); reaching the end is not
    // counted against the reads past it. For copying the rest of a stream.
    // Throws Error naming the file when the device fails.
    size_t readUpTo(void* buffer, size_t n);
    // One byte with the C library's single-character read; false at the end.
    // Throws Error naming the file when the device fails.
    bool getByte(uint8_t& byte);

    // Throws Error naming the file when the bytes cannot be written.
    void write(const void* buffer, size_t n) override;
    void writeInt32(int32_t value);
    void writeByte(uint8_t value);

    int64_t tell() override;             // negative on failure
    void seek(int64_t offset) override;  // absolute
    void seekFromEnd(int64_t back);      // offset counted back from the end
    bool atEnd() const;
    // Console input: the offset (as tell counts it) where the input was
    // found to end; -1 while no read has come up short.
    int64_t consoleEnd() const { return consoleEnd_; }
    // Forgets that the end was reached (the reads past it counted so far, and
    // the end-of-file state), as reopening a file would.
    void resetEnd();
    void flush();  // throws Error when buffered bytes cannot be written
    void close();  // throws Error when a write fails on close

    // Input: the current read position becomes offset 0 for tell, seek and
    // consoleSeek (the bytes before it, a tag in front of a compressed file,
    // are out of the stream's view). seekFromEnd is not affected.
    void startHere();

    // Console input only: moves the logical read position to target, stepping
    // back over bytes still in the history or reading forward and discarding.
    void consoleSeek(int64_t target);

    // Named output: writes the file's data to the disk, closes the stream,
    // renames the temporary file to the final name and syncs the folder. Without overwriting, a
    // file that took the final name after open() is kept: the temporary file is removed and the
    // same "already exists" Error as at open() is thrown. Console output: flushes. Throws Error on
    // failure.
    void commit();

    // Named output: the file actually being written, a temporary name until
    // commit(). Empty for other streams.
    const std::string& pendingName() const { return tempName_; }
    bool isOpen() const { return handle_ != nullptr || source_ != nullptr; }
    bool isConsole() const { return isConsole_; }
    bool isInput() const { return isInput_; }
    const std::string& name() const { return name_; }

  private:
    size_t readRaw(void* buffer, size_t n);
    bool endReached() const;
    void countEndOfFile();
    void releaseHandle() noexcept;
    [[noreturn]] void throwWriteError(const char* what) const;
    [[noreturn]] void throwReadError() const;

    std::FILE* handle_ = nullptr;
    InputSource* source_ = nullptr;  // not owned; replaces handle_ when set
    bool sourceEnd_ = false;         // a read from source_ came up short
    std::string name_;
    std::string tempName_;                  // named output: the file actually being written
    int tempSlot_ = -1;                     // its entry in the table an interrupt clears
    bool overwrite_ = false;                // named output: commit() may replace an existing file
    KeptAttributes* attributes_ = nullptr;  // named output: what commit() gives the file
    bool isInput_ = false;
    bool isConsole_ = false;
    int64_t origin_ = 0;    // input with seeking: the file offset that tell shows as 0
    int64_t position_ = 0;  // console input: bytes taken from the handle
    int32_t eofReads_ = 0;
    int64_t unread_ = 0;  // console input: bytes the next reads deliver again
    // Console input: the offset where standard input really ended, once a read
    // came up short (-1 before). Bytes past it in the history were never read.
    int64_t consoleEnd_ = -1;
    std::vector<uint8_t> history_;
};

}  // namespace vo
