// The encoder handle of the C interface: the caller's WAV header bytes are
// checked and split as the WAV reader splits a file's header, then the codec's
// Encoder writes through a FileStream (named output, put in place on finish)
// or through the caller's write/seek callbacks.
#include <ctime>
#include <limits>
#include <memory>
#include <string>

#include "codec/encoder.h"
#include "codec/encoding_checks.h"
#include "codec/format_version.h"
#include "codec/vo_format.h"
#include "common/error.h"
#include "common/processors.h"
#include "io/byte_io.h"
#include "io/file_stream.h"
#include "io/wav_file.h"
#include "libvo/api_support.h"
#include "libvo/wav_header.h"
#include "vo/vo.h"

namespace vo::api {

namespace {

// Turns the caller's two callbacks into the sink the encoder writes through. The position is
// counted here, since nothing but write and seek is called on the caller's side. A nonzero
// callback result becomes an io Error that names the output, and position_ then keeps its last
// good value.
class CallbackSink final : public OutputSink {
  public:
    CallbackSink(const vo_write_callbacks& callbacks, void* user, std::string name)
        : callbacks_(callbacks), user_(user), name_(std::move(name)) {}

    void write(const void* buffer, size_t n) override {
        // An empty write never reaches the callback, so the callback always sees at least one
        // byte.
        if (n == 0) return;
        if (callbacks_.write(user_, buffer, n) != 0) fail("write");
        // Moves on only after the callback reported success: 44 bytes written at position 0 make
        // tell() return 44.
        position_ += static_cast<int64_t>(n);
    }
    int64_t tell() override { return position_; }
    void seek(int64_t offset) override {
        // The offset is absolute, counted from the first byte written through this sink.
        if (callbacks_.seek(user_, offset) != 0) fail("seek in");
        position_ = offset;
    }

  private:
    [[noreturn]] void fail(const char* what) const {
        // The first letter of the action picks the callback named in the message: "write" blames
        // the write callback, "seek in" the seek callback. A new action word has to keep to that.
        throw Error(ErrorKind::io, std::string("Error - cannot ") + what + " " + name_ + ": the " +
                                       (what[0] == 'w' ? "write" : "seek") + " callback failed.");
    }

    // Held by value, so the caller's struct may go once the output is open. What user_ points to
    // must last as long as the encoder can still write or seek.
    vo_write_callbacks callbacks_;
    void* user_;
    std::string name_;
    int64_t position_ = 0;
};

}  // namespace

}  // namespace vo::api

using vo::api::guarded;

// One handle makes one output: settings first, then one of the open calls, then samples, then
// finish. The settings are plain fields until start() hands them to the codec.
struct vo_encoder {
    vo::api::HandleState state;
    bool seekable = true;
    int version = 0;  // vo chooses
    int threads = 0;
    bool overwrite = false;
    int64_t streamedSize = -1;  // the data bytes of a streamed WAV file, -1: none

    // Declared before the encoder, which writes through one of them.
    std::unique_ptr<vo::FileStream> file;
    std::unique_ptr<vo::api::CallbackSink> sink;
    // Members are destroyed in reverse order, so the encoder goes before the stream or sink it
    // refers to. It is non-null just between a successful start() and finish, which is how write
    // and finish know that an output is open.
    std::unique_ptr<vo::Encoder> encoder;
    int64_t total = 0;
    // Counted in int16_t values, like total. It stays between 0 and total: write refuses to pass
    // total, and finish refuses to stop short of it.
    int64_t written = 0;
    bool finished = false;
    int64_t outputSize = 0;
    std::string warning;

    // Finishing resets the encoder, so the pointer alone would make a finished handle look new and
    // let it be opened again.
    bool started() const { return encoder != nullptr || finished; }

    // The common end of both open calls. The output must outlive the encoder, so the callers store
    // it in the handle before they come here. The encoder is built before total and warning are
    // set; if its constructor throws, the pointer stays null and both keep their old values.
    vo_status start(vo::OutputSink& out, const vo::api::WavHeader& header,
                    const std::string& outputName) {
        vo::EncoderOptions options;
        options.seekable = seekable;
        options.version = version;
        // A count of 4 is used as it is; 0 is replaced by what usableProcessors() returns.
        options.threads = threads > 0 ? threads : vo::usableProcessors();
        options.outputName = outputName;
        encoder = std::make_unique<vo::Encoder>(out, header.riffHeader, header.formatChunks,
                                                header.totalSamples, std::move(options));
        total = header.totalSamples;
        warning = header.warning;
        // The header's own warning takes precedence, and the channel warning is worked out only
        // when there is none. It depends on the format version, so the version setting is first
        // resolved against this header.
        if (warning.empty())
            warning = vo::channelWarning(vo::writableFormatVersion(vo::chosenFormatVersion(
                                             version, header.formatChunks, header.totalSamples)),
                                         header.formatChunks, header.totalSamples);
        return VO_OK;
    }
};

namespace {

// The gate before every setting and open call. A broken handle keeps answering with the status
// that broke it. An opened one is refused, because start() has already copied the settings and a
// later change would have no effect. Callers test the result as a condition, which relies on VO_OK
// being zero.
vo_status checkOpenable(vo_encoder* e) {
    if (e->state.broken != VO_OK) return e->state.broken;
    if (e->started())
        return e->state.fail(VO_ERR_STATE, "Error - the encoder has already opened an output.");
    return VO_OK;
}

// Called when the encoder pointer is null, which is so both before an open and after finish; the
// finished flag picks the message. A broken handle's own status comes before either.
vo_status notOpen(vo_encoder* e) {
    if (e->state.broken != VO_OK) return e->state.broken;
    return e->state.fail(VO_ERR_STATE, e->finished ? "Error - the encoder has finished its output."
                                                   : "Error - the encoder has no output open.");
}

}  // namespace

extern "C" {

vo_encoder* vo_encoder_create(void) {
    // An exception must not cross the C interface, so a failed creation gives null.
    // vo_encoder_error() answers a null handle with the out of memory message.
    try {
        return new vo_encoder();
    } catch (...) {
        return nullptr;
    }
}

void vo_encoder_destroy(vo_encoder* encoder) {
    if (!encoder) return;
    // Stops the worker threads first; the unfinished temporary file goes
    // with the stream.
    try {
        encoder->encoder.reset();
    } catch (...) {
    }
    delete encoder;
}

vo_status vo_encoder_set_seekable(vo_encoder* encoder, int seekable) {
    if (!encoder) return VO_ERR_ARGUMENT;
    if (const vo_status s = checkOpenable(encoder)) return s;
    encoder->seekable = seekable != 0;
    return VO_OK;
}

// The check is the call itself: writableFormatVersion() throws for a version it refuses, and its
// result is dropped. The number is stored as given and resolved in start(), when the header is
// known.
vo_status vo_encoder_set_version(vo_encoder* encoder, int version) {
    if (!encoder) return VO_ERR_ARGUMENT;
    if (const vo_status s = checkOpenable(encoder)) return s;
    try {
        vo::writableFormatVersion(version);
    } catch (const vo::Error& e) {
        return encoder->state.fail(VO_ERR_ARGUMENT, e.what());
    }
    encoder->version = version;
    return VO_OK;
}

vo_status vo_encoder_set_threads(vo_encoder* encoder, int threads) {
    if (!encoder) return VO_ERR_ARGUMENT;
    if (const vo_status s = checkOpenable(encoder)) return s;
    // 0 is in range and leaves the count to start().
    if (threads < 0 || threads > 256)
        return encoder->state.fail(
            VO_ERR_ARGUMENT,
            "Error - the thread count must be 0 to 256, not " + std::to_string(threads) + ".");
    encoder->threads = threads;
    return VO_OK;
}

vo_status vo_encoder_set_overwrite(vo_encoder* encoder, int overwrite) {
    if (!encoder) return VO_ERR_ARGUMENT;
    if (const vo_status s = checkOpenable(encoder)) return s;
    encoder->overwrite = overwrite != 0;
    return VO_OK;
}

vo_status vo_encoder_set_streamed_size(vo_encoder* encoder, int64_t data_size) {
    if (!encoder) return VO_ERR_ARGUMENT;
    if (const vo_status s = checkOpenable(encoder)) return s;
    // -1 takes back an earlier size, while 0 is a real size of no data bytes. The upper limit is
    // the largest int32_t.
    if (data_size < -1 || data_size > std::numeric_limits<int32_t>::max())
        return encoder->state.fail(VO_ERR_ARGUMENT,
                                   "Error - a streamed data size must be -1 to 2147483647, not " +
                                       std::to_string(data_size) + ".");
    encoder->streamedSize = data_size;
    return VO_OK;
}

// The wide version ends here too. The arguments are checked outside guarded(); the steps that can
// throw run inside it, so that a failure comes back as a status.
vo_status vo_encoder_open_file(vo_encoder* encoder, const char* file_name, const void* wav_header,
                               size_t header_size) {
    if (!encoder) return VO_ERR_ARGUMENT;
    if (const vo_status s = checkOpenable(encoder)) return s;
    if (!file_name || !*file_name)
        return encoder->state.fail(VO_ERR_ARGUMENT, "Error - no file name given.");
    // A null header of size 0 passes on to parseWavHeader(), which has to judge an empty header
    // anyway.
    if (!wav_header && header_size > 0)
        return encoder->state.fail(VO_ERR_ARGUMENT, "Error - no WAV header given.");
    return guarded(encoder->state, VO_ERR_IO, [&] {
        // Parsed before the stream is opened, so a header that is refused leaves the named output
        // untouched.
        const vo::api::WavHeader header =
            vo::api::parseWavHeader(wav_header, header_size, file_name, encoder->streamedSize);
        encoder->file = std::make_unique<vo::FileStream>();
        // A stream of its own: temporaries older than this open are stale.
        encoder->file->open(file_name, false, encoder->overwrite, nullptr,
                            static_cast<int64_t>(std::time(nullptr)));
        return encoder->start(*encoder->file, header, file_name);
    });
}

vo_status vo_encoder_open_file_w(vo_encoder* encoder, const wchar_t* file_name,
                                 const void* wav_header, size_t header_size) {
    if (!encoder) return VO_ERR_ARGUMENT;
    std::string name;
    // A null name is passed on as null, so that the call below reports it with its own message.
    if (file_name && !vo::api::wideNameToUtf8(file_name, name))
        return encoder->state.fail(VO_ERR_ARGUMENT, "Error - the file name is not Unicode text.");
    return vo_encoder_open_file(encoder, file_name ? name.c_str() : nullptr, wav_header,
                                header_size);
}

vo_status vo_encoder_open_callbacks(vo_encoder* encoder, const vo_write_callbacks* callbacks,
                                    void* user, const void* wav_header, size_t header_size,
                                    const char* display_name) {
    if (!encoder) return VO_ERR_ARGUMENT;
    if (const vo_status s = checkOpenable(encoder)) return s;
    // Both are required whatever the seekable setting says, so the sink can call either without a
    // test.
    if (!callbacks || !callbacks->write || !callbacks->seek)
        return encoder->state.fail(VO_ERR_ARGUMENT,
                                   "Error - the write and seek callbacks are "
                                   "both needed.");
    if (!wav_header && header_size > 0)
        return encoder->state.fail(VO_ERR_ARGUMENT, "Error - no WAV header given.");
    return guarded(encoder->state, VO_ERR_IO, [&] {
        // A null or empty display name becomes "stream". The copy lets the caller's text go after
        // this call.
        const std::string name = display_name && *display_name ? display_name : "stream";
        const vo::api::WavHeader header =
            vo::api::parseWavHeader(wav_header, header_size, name, encoder->streamedSize);
        // Kept in the handle, since the encoder goes on writing through it after this call
        // returns.
        encoder->sink = std::make_unique<vo::api::CallbackSink>(*callbacks, user, name);
        return encoder->start(*encoder->sink, header, name);
    });
}

vo_status vo_encoder_total_samples(const vo_encoder* encoder, int64_t* total_samples) {
    if (!encoder || !total_samples) return VO_ERR_ARGUMENT;
    // Known from the open on, and still after finish. The handle is const here, so a call too
    // early gives a status without a message.
    if (!encoder->started()) return VO_ERR_STATE;
    *total_samples = encoder->total;
    return VO_OK;
}

// The text belongs to the handle, so the pointer must not be used after the handle is destroyed.
// It is empty before an open and when there is nothing to warn about.
const char* vo_encoder_warning(const vo_encoder* encoder) {
    return encoder ? encoder->warning.c_str() : "";
}

vo_status vo_encoder_write(vo_encoder* encoder, const int16_t* samples, size_t count) {
    if (!encoder) return VO_ERR_ARGUMENT;
    if (!encoder->encoder) return notOpen(encoder);
    if (encoder->state.broken != VO_OK) return encoder->state.broken;
    if (!samples && count > 0)
        return encoder->state.fail(VO_ERR_ARGUMENT, "Error - no samples given.");
    // Compared with what is left rather than by adding count, which could overflow. The difference
    // is never negative, so the cast keeps its value. With a total of 1000 and 900 written, 100
    // more are taken and 101 are refused whole.
    if (count > static_cast<uint64_t>(encoder->total - encoder->written))
        return encoder->state.fail(VO_ERR_ARGUMENT,
                                   "Error - more samples given than the WAV header declares (" +
                                       std::to_string(encoder->total) + ").");
    return guarded(encoder->state, VO_ERR_IO, [&] {
        encoder->encoder->write(samples, count);
        // Samples count only once the encoder has taken them without throwing.
        encoder->written += static_cast<int64_t>(count);
        return VO_OK;
    });
}

vo_status vo_encoder_finish(vo_encoder* encoder, const void* trailer, size_t trailer_size) {
    if (!encoder) return VO_ERR_ARGUMENT;
    if (!encoder->encoder) return notOpen(encoder);
    if (encoder->state.broken != VO_OK) return encoder->state.broken;
    if (!trailer && trailer_size > 0)
        return encoder->state.fail(VO_ERR_ARGUMENT, "Error - no trailer given.");
    // Too many samples were already refused by write, so from here on written equals total.
    if (encoder->written < encoder->total)
        return encoder->state.fail(VO_ERR_STATE,
                                   "Error - " + std::to_string(encoder->written) + " of the " +
                                       std::to_string(encoder->total) +
                                       " samples the WAV header declares were given.");
    return guarded(encoder->state, VO_ERR_IO, [&] {
        // The trailer is copied by length, so zero bytes in it are kept. A string is not built
        // from the pointer when the size is 0, as the pointer may then be null.
        const std::string bytes = trailer_size > 0
                                      ? std::string(static_cast<const char*>(trailer), trailer_size)
                                      : std::string();
        encoder->outputSize = encoder->encoder->finish(bytes);
        // The encoder is let go before the commit, so nothing can still write to the file while it
        // is put in place. Callback output has no file and needs no commit.
        encoder->encoder.reset();
        if (encoder->file) encoder->file->commit();
        // Set last: if the commit throws, vo_encoder_output_size() goes on refusing to report a
        // size.
        encoder->finished = true;
        return VO_OK;
    });
}

vo_status vo_encoder_output_size(const vo_encoder* encoder, int64_t* size) {
    if (!encoder || !size) return VO_ERR_ARGUMENT;
    if (!encoder->finished) return VO_ERR_STATE;
    *size = encoder->outputSize;
    return VO_OK;
}

const char* vo_encoder_error(const vo_encoder* encoder) {
    if (!encoder) return "Error - out of memory.";
    return encoder->state.message.c_str();
}

}  // extern "C"
