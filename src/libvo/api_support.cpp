// Status codes, their names, the version text and the WAV header helper.
#include "libvo/api_support.h"

#include <cstring>

namespace vo::api {

namespace {

bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace

vo_status statusForMessage(const std::string& message, vo_status fallback) {
    if (startsWith(message, "File ") && has(message, " not found.")) return VO_ERR_NOT_FOUND;
    if (startsWith(message, "Error - ") && has(message, " is a directory, not "))
        return VO_ERR_NOT_FOUND;
    if (has(message, " is a WAV file, not a compressed file")) return VO_ERR_FORMAT;
    if (startsWith(message, "File ") && has(message, " already exists")) return VO_ERR_EXISTS;
    if (startsWith(message, "Error - cannot ")) return VO_ERR_IO;
    if (has(message, "does not appear to be in .vo format")) return VO_ERR_FORMAT;
    if (has(message, "compressed by a different version")) return VO_ERR_VERSION;
    if (startsWith(message, "Error: invalid .wav header") ||
        startsWith(message, "Error: cannot open wav file"))
        return VO_ERR_FORMAT;
    if (has(message, "only supports 16-bit") || has(message, "too large for a .vo file") ||
        has(message, "too many for a .vo file"))
        return VO_ERR_UNSUPPORTED;
    if (has(message, "corrupt input file") || has(message, " is damaged: ") ||
        startsWith(message, "Error - unexpected end of file"))
        return VO_ERR_CORRUPT;
    if (has(message, "out of memory")) return VO_ERR_MEMORY;
    if (startsWith(message, "Error - the WAV header given")) return VO_ERR_ARGUMENT;
    return fallback;
}

}  // namespace vo::api

extern "C" {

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
    const uint32_t dataSize = static_cast<uint32_t>(total_samples) * 2;
    const auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    const auto put16 = [&](int at, uint32_t v) {
        out[at] = static_cast<uint8_t>(v);
        out[at + 1] = static_cast<uint8_t>(v >> 8);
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
