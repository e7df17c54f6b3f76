// Status codes, their names, the version text and the WAV header helper.
#include "libvo/api_support.h"

#include <cstring>

#include "common/byte_order.h"
#include "common/utf16.h"

namespace vo::api {

bool wideNameToUtf8(const wchar_t* name, std::string& out) {
    std::u16string units;
    for (; *name; ++name) {
        const auto c = static_cast<uint32_t>(*name);
        if (sizeof(wchar_t) == 2 || c < 0x10000) {
            units += static_cast<char16_t>(c);
        } else if (c <= 0x10FFFF) {
            units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            return false;
        }
    }
    out = utf16ToUtf8(units);
    return true;
}

// The guarded template calls this for a caught Error and stores the result as the handle's broken
// status, so the mapping also decides what later guarded calls on that handle return.
vo_status statusFor(const Error& error, vo_status fallback) {
    switch (error.kind()) {
        case ErrorKind::notFound:
            return VO_ERR_NOT_FOUND;
        case ErrorKind::exists:
            return VO_ERR_EXISTS;
        case ErrorKind::io:
            return VO_ERR_IO;
        case ErrorKind::format:
            return VO_ERR_FORMAT;
        case ErrorKind::version:
            return VO_ERR_VERSION;
        case ErrorKind::corrupt:
            return VO_ERR_CORRUPT;
        case ErrorKind::unsupported:
            return VO_ERR_UNSUPPORTED;
        case ErrorKind::usage:
            return VO_ERR_ARGUMENT;
        case ErrorKind::internal:
            return VO_ERR_INTERNAL;
        // Breaks out to the fallback: the decoder calls pass VO_ERR_CORRUPT, so a general error
        // while decoding is reported as corrupt data.
        case ErrorKind::general:
            break;
    }
    // A kind without a case above also ends here, since the switch has no default.
    return fallback;
}

}  // namespace vo::api

extern "C" {

// Takes a plain int, so a number outside the known codes is accepted and gets the default text.
// The results are string literals: they stay valid and the caller must not free them.
const char* vo_status_name(int status) {
    switch (status) {
        case VO_OK:
            return "ok";
        case VO_ERR_ARGUMENT:
            return "invalid argument";
        case VO_ERR_STATE:
            return "call out of order";
        case VO_ERR_NOT_FOUND:
            return "file not found";
        case VO_ERR_EXISTS:
            return "file exists";
        case VO_ERR_IO:
            return "input/output error";
        case VO_ERR_FORMAT:
            return "not in the expected format";
        case VO_ERR_VERSION:
            return "another format version";
        case VO_ERR_CORRUPT:
            return "corrupt data";
        case VO_ERR_UNSUPPORTED:
            return "unsupported input";
        case VO_ERR_NOT_SEEKABLE:
            return "stream cannot seek";
        case VO_ERR_CRC:
            return "CRC mismatch";
        case VO_ERR_MEMORY:
            return "out of memory";
        case VO_ERR_INTERNAL:
            return "internal error";
        default:
            return "unknown status";
    }
}

const char* vo_version(void) { return "0.3c"; }

vo_status vo_make_wav_header(int channels, int sample_rate, int64_t total_samples,
                             uint8_t out[44]) {
    // The data size is a signed 32-bit field for the encoder.
    if (!out || channels < 1 || channels > 65535 || sample_rate < 1 || total_samples < 0 ||
        total_samples > 1073741823)
        return VO_ERR_ARGUMENT;
    const uint64_t byteRate = uint64_t(sample_rate) * uint64_t(channels) * 2;
    if (byteRate > 0xFFFFFFFFu) return VO_ERR_ARGUMENT;
    const uint32_t dataSize = vo::wavDataSize(total_samples);
    const auto put32 = [&](int at, uint32_t v) { vo::storeLe32(out + at, v); };
    const auto put16 = [&](int at, uint32_t v) {
        vo::storeLe16(out + at, static_cast<uint16_t>(v));
    };
    std::memcpy(out, "RIFF", 4);
    put32(4, 36 + dataSize);
    std::memcpy(out + 8, "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);  // PCM
    put16(22, static_cast<uint32_t>(channels));
    put32(24, static_cast<uint32_t>(sample_rate));
    put32(28, static_cast<uint32_t>(byteRate));
    put16(32, static_cast<uint32_t>(channels) * 2);
    put16(34, 16);
    std::memcpy(out + 36, "data", 4);
    put32(40, dataSize);
    return VO_OK;
}

}  // extern "C"
