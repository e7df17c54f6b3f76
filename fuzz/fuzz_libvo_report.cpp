// Fuzz target: libvo's file report over arbitrary bytes, read as a compressed
// file and as a WAV file through seekable callbacks. A report that is made
// must hold together: JSON of one object, console text without a control
// character from the file, and a WAV split whose offsets add up and whose
// header bytes are the input's own. A refused input needs a message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vo/vo.h"

namespace {

struct Memory {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

int64_t readMemory(void* user, void* buffer, size_t size) {
    auto* m = static_cast<Memory*>(user);
    const size_t n = size < m->size - m->at ? size : m->size - m->at;
    if (n) std::memcpy(buffer, m->data + m->at, n);
    m->at += n;
    return static_cast<int64_t>(n);
}

int seekMemory(void* user, int64_t offset, int whence) {
    auto* m = static_cast<Memory*>(user);
    const int64_t to = whence == VO_SEEK_END ? static_cast<int64_t>(m->size) + offset : offset;
    if (to < 0 || to > static_cast<int64_t>(m->size)) return -1;
    m->at = static_cast<size_t>(to);
    return 0;
}

int64_t tellMemory(void* user) { return static_cast<int64_t>(static_cast<Memory*>(user)->at); }

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const vo_read_callbacks callbacks = {readMemory, seekMemory, tellMemory};
    for (const int kind : {VO_REPORT_COMPRESSED, VO_REPORT_WAV}) {
        Memory m{data, size};
        vo_report* report = vo_report_create();
        if (!report) return 0;
        if (vo_report_open_callbacks(report, &callbacks, &m, "in", kind) != VO_OK) {
            check(*vo_report_error(report) != '\0');
            check(*vo_report_json(report) == '\0');
            vo_report_destroy(report);
            continue;
        }
        const std::string json = vo_report_json(report);
        check(json.size() >= 3 && json.front() == '{' &&
              json.compare(json.size() - 2, 2, "}\n") == 0);
        check(json.find('\n') == json.size() - 1);
        for (const char c : std::string(vo_report_text(report)))
            check(c == '\n' || (static_cast<uint8_t>(c) >= 0x20 && c != 0x7F));
        vo_wav_split w{};
        const vo_status split = vo_report_wav_split(report, &w);
        check((split == VO_OK) == (kind == VO_REPORT_WAV));
        if (split == VO_OK) {
            check(w.file_size == static_cast<int64_t>(size));
            check(w.header_size >= 12 + 8 && w.header_size <= w.file_size);
            check(w.data_offset == w.header_size && w.format_offset == 12);
            // A file cut inside its header is all header bytes, with no data
            // chunk header among them.
            check(w.format_size == w.header_size - 20 ||
                  (w.format_size == w.header_size - 12 && w.header_size == w.file_size &&
                   w.total_samples == 0));
            check(w.total_samples == w.data_size / 2);
            check(w.trailer_offset == w.data_offset + 2 * w.total_samples);
            check(w.trailer_size == w.file_size - w.trailer_offset);
            const uint8_t* header = nullptr;
            size_t headerSize = 0;
            check(vo_report_wav_header(report, &header, &headerSize) == VO_OK);
            check(static_cast<int64_t>(headerSize) == w.header_size);
            check(std::memcmp(header, data, headerSize) == 0);
        }
        vo_report_destroy(report);
    }
    return 0;
}
