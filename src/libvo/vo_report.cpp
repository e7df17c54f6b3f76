// The report handle of the C interface: the -info report of a compressed or
// WAV file, named or read through the caller's callbacks, as text and JSON,
// and for a WAV file the layout of its header that the bindings split it by.
#include <cstring>
#include <exception>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>

#include "codec/compressed_file.h"
#include "codec/file_report.h"
#include "common/byte_order.h"
#include "io/wav_file.h"
#include "libvo/api_support.h"
#include "vo/vo.h"

namespace vo::api {

namespace {

// A caller's byte source as the stream the WAV reader reads. A failed read
// ends the stream and is kept, so that the report fails with the source's
// own message instead of a header the stream seemed to cut short.
class SourceBuffer : public std::streambuf {
  public:
    // The source is borrowed and must outlive the buffer. No get area is set yet, so the first
    // read goes to underflow().
    explicit SourceBuffer(InputSource& source) : source_(source) {}

    void rethrowFailure() const {
        if (failure_) std::rethrow_exception(failure_);
    }

  protected:
    // Runs when the buffered bytes are used up, and refills from the start of the buffer. After a
    // failure the source is not read again. If the read throws, got stays 0, which leaves an empty
    // buffer and ends the stream.
    int_type underflow() override {
        if (failure_) return traits_type::eof();
        size_t got = 0;
        try {
            got = source_.read(buffer_, sizeof buffer_);
        } catch (...) {
            failure_ = std::current_exception();
        }
        setg(buffer_, buffer_, buffer_ + got);
        end_ += static_cast<int64_t>(got);
        // to_int_type() keeps a byte of 0xFF apart from the end-of-file value.
        return got ? traits_type::to_int_type(buffer_[0]) : traits_type::eof();
    }

    pos_type seekoff(off_type offset, std::ios_base::seekdir dir,
                     std::ios_base::openmode) override {
        // The source is ahead of the reader by the unread bytes: with end_ at 16384 and 16340
        // bytes unread, the reader stands at 44.
        const int64_t here = end_ - (egptr() - gptr());
        if (dir == std::ios_base::cur) {
            // This is how a stream asks for its position; it must not throw away the buffer or
            // move the source.
            if (offset == 0) return pos_type(here);
            // Made absolute, because the source stands at end_ and not where the reader is. From
            // 44, a step of 8 becomes a seek to 52; passed on as a relative seek it would start
            // from 16384.
            offset += here;
            dir = std::ios_base::beg;
        }
        try {
            // A place before the start or past the end is refused without asking the source.
            const bool ok = dir == std::ios_base::beg
                                ? offset >= 0 && source_.seek(offset, InputSource::Whence::start)
                                : offset <= 0 && source_.seek(offset, InputSource::Whence::end);
            // The buffered bytes belong to the old position, so they are dropped and the next read
            // refills.
            setg(buffer_, buffer_, buffer_);
            // Asked of the source, since a seek from the end does not tell where it landed.
            const int64_t at = ok ? source_.tell() : -1;
            if (at < 0) return pos_type(off_type(-1));
            end_ = at;
            return pos_type(at);
        } catch (...) {
            // The first failure is kept, as later ones may just follow from it.
            if (!failure_) failure_ = std::current_exception();
            return pos_type(off_type(-1));
        }
    }

    pos_type seekpos(pos_type at, std::ios_base::openmode which) override {
        return seekoff(off_type(at), std::ios_base::beg, which);
    }

  private:
    InputSource& source_;
    char buffer_[1 << 14];
    int64_t end_ = 0;  // the source's position: the end of what is buffered
    std::exception_ptr failure_;
};

}  // namespace

}  // namespace vo::api

using vo::api::guarded;

// Takes in one file and keeps copies of all it reports, so the file or callbacks are not needed
// after the open call. The pointers given out lead into these strings and last no longer than the
// handle.
struct vo_report {
    vo::api::HandleState state;
    bool done = false;
    bool wav = false;
    std::string json;
    std::string text;
    std::string wavHeader;
    vo_wav_split split{};

    vo_status took(const vo::FileReport& report) {
        json = report.json();
        text = report.text();
        done = true;
        return VO_OK;
    }

    // Fills the split from the reader's view of the file. It throws before wav is set if the
    // header cannot be read, so a partial split is never given out.
    vo_status tookWav(vo::WavReader& reader) {
        const vo::FileReport report = vo::wavFileReport(reader);
        const int64_t header = reader.headerSize();
        wavHeader = reader.bytesAt(0, header);
        // A short read must stop here: the data size field is taken from the last four of these
        // bytes below.
        if (static_cast<int64_t>(wavHeader.size()) != header)
            throw vo::Error(vo::ErrorKind::io, "Error - cannot read " + reader.fileName() + ".");
        split.file_size = reader.fileSize();
        split.header_size = header;
        // The chunks begin after the RIFF tag, the size field and the WAVE tag, of four bytes
        // each.
        split.format_offset = 12;
        // A file cut short inside its header has no data chunk header.
        split.format_size = header - 12 - (reader.headerCut() ? 0 : 8);
        split.data_offset = header;
        split.data_size = reader.dataSize();
        // The size as the file declares it, kept beside data_size, which is what the reader made
        // of it.
        split.data_size_field =
            reader.headerCut() ? 0 : vo::loadLe32(wavHeader.data() + header - 4);
        split.streamed = reader.streamed() ? 1 : 0;
        // Two bytes to a sample, rounded down. With a 44-byte header and 1001 data bytes there are
        // 500 samples, and the trailer starts at 1044, so the odd byte falls to the trailer. A
        // file of 1100 bytes then has a trailer of 56.
        split.total_samples = reader.dataSize() / 2;
        split.trailer_offset = header + 2 * split.total_samples;
        split.trailer_size = split.file_size - split.trailer_offset;
        wav = true;
        return took(report);
    }

    // Also the answer of a handle that an earlier failure has broken.
    vo_status refuseSecond() {
        return state.fail(VO_ERR_STATE, "Error - the report has already read a file.");
    }
};

extern "C" {

vo_report* vo_report_create(void) { return new (std::nothrow) vo_report(); }

void vo_report_destroy(vo_report* report) { delete report; }

vo_status vo_report_open_file(vo_report* report, const char* file_name, int kind) {
    if (!report) return VO_ERR_ARGUMENT;
    if (report->done || report->state.broken != VO_OK) return report->refuseSecond();
    if (!file_name || !*file_name)
        return report->state.fail(VO_ERR_ARGUMENT, "Error - no file name given.");
    if (kind != VO_REPORT_COMPRESSED && kind != VO_REPORT_WAV)
        return report->state.fail(VO_ERR_ARGUMENT, "Error - unknown kind of report.");
    // The kind decides both the reader and the error status passed to guarded(). The readers are
    // local, so they are gone when the call returns.
    return guarded(report->state, kind == VO_REPORT_WAV ? VO_ERR_FORMAT : VO_ERR_CORRUPT, [&] {
        if (kind == VO_REPORT_WAV) {
            vo::WavReader reader(file_name, nullptr);
            return report->tookWav(reader);
        }
        vo::CompressedFile file(file_name);
        return report->took(vo::compressedFileReport(file));
    });
}

vo_status vo_report_open_file_w(vo_report* report, const wchar_t* file_name, int kind) {
    if (!report) return VO_ERR_ARGUMENT;
    std::string name;
    if (file_name && !vo::api::wideNameToUtf8(file_name, name))
        return report->state.fail(VO_ERR_ARGUMENT, "Error - the file name is not Unicode text.");
    return vo_report_open_file(report, file_name ? name.c_str() : nullptr, kind);
}

vo_status vo_report_open_callbacks(vo_report* report, const vo_read_callbacks* callbacks,
                                   void* user, const char* display_name, int kind) {
    if (!report) return VO_ERR_ARGUMENT;
    if (report->done || report->state.broken != VO_OK) return report->refuseSecond();
    if (!callbacks || !callbacks->read)
        return report->state.fail(VO_ERR_ARGUMENT, "Error - no read callback given.");
    if (kind != VO_REPORT_COMPRESSED && kind != VO_REPORT_WAV)
        return report->state.fail(VO_ERR_ARGUMENT, "Error - unknown kind of report.");
    // Settled before the seek check, whose message names the source.
    const std::string name = display_name && *display_name ? display_name : "stream";
    if (!callbacks->seek || !callbacks->tell)
        return report->state.fail(
            VO_ERR_NOT_SEEKABLE,
            "Error - " + name + " cannot seek: a report needs the end of the file.");
    return guarded(report->state, kind == VO_REPORT_WAV ? VO_ERR_FORMAT : VO_ERR_CORRUPT, [&] {
        vo::api::CallbackSource source(*callbacks, user, name);
        if (kind == VO_REPORT_WAV) {
            // Source, buffer and stream each refer to the one before, so this order also takes
            // them down correctly.
            vo::api::SourceBuffer buffer(source);
            std::istream input(&buffer);
            try {
                vo::WavReader reader(input, name, nullptr);
                const vo_status s = report->tookWav(reader);
                // Needed after success too: the buffer turns a failed read into an end of file,
                // which the reader may accept as a shorter file.
                buffer.rethrowFailure();
                return s;
            } catch (const vo::Error&) {
                // The source's own failure is the cause of whatever followed.
                buffer.rethrowFailure();
                throw;
            }
        }
        // A compressed file is read from the source directly, with no stream between to hide its
        // exceptions.
        vo::CompressedFile file(source, name);
        return report->took(vo::compressedFileReport(file));
    });
}

// Empty until a file has been read, and never null.
const char* vo_report_json(const vo_report* report) { return report ? report->json.c_str() : ""; }

const char* vo_report_text(const vo_report* report) { return report ? report->text.c_str() : ""; }

vo_status vo_report_wav_split(const vo_report* report, vo_wav_split* split) {
    if (!report || !split) return VO_ERR_ARGUMENT;
    if (!report->wav) return VO_ERR_STATE;
    *split = report->split;
    return VO_OK;
}

// Hands out the handle's own bytes without a copy. They may contain zeros, so the size is needed
// to read them.
vo_status vo_report_wav_header(const vo_report* report, const uint8_t** data, size_t* size) {
    if (!report || !data || !size) return VO_ERR_ARGUMENT;
    if (!report->wav) return VO_ERR_STATE;
    *data = reinterpret_cast<const uint8_t*>(report->wavHeader.data());
    *size = report->wavHeader.size();
    return VO_OK;
}

const char* vo_report_error(const vo_report* report) {
    return report ? report->state.message.c_str() : "Error - out of memory.";
}

}  // extern "C"
