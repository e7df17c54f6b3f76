/* The bridge between libvo and the page's JavaScript: byte sources and
 * sinks that call back into the worker that owns the handle, and plain
 * accessors for the stream information, so that JavaScript needs to know no
 * structure layout. Everything else is called straight through vo.h. */
#include <emscripten.h>
#include <stdlib.h>

#include "vo/vo.h"

/* A source or sink is a number that the worker maps to its object in
 * Module.voIo. Offsets cross as doubles: exact up to 2^53 bytes. */
EM_JS(int, vo_web_js_read, (int id, void* buffer, size_t size),
      { return Module.voIo[id].read(buffer, size); });
EM_JS(int, vo_web_js_seek, (int id, double offset, int whence),
      { return Module.voIo[id].seek(offset, whence); });
EM_JS(double, vo_web_js_tell, (int id), { return Module.voIo[id].tell(); });
EM_JS(int, vo_web_js_write, (int id, const void* data, size_t size),
      { return Module.voIo[id].write(data, size); });
EM_JS(int, vo_web_js_write_seek, (int id, double offset), { return Module.voIo[id].seek(offset); });

static int64_t source_read(void* user, void* buffer, size_t size) {
    return vo_web_js_read((int)(intptr_t)user, buffer, size);
}
static int source_seek(void* user, int64_t offset, int whence) {
    return vo_web_js_seek((int)(intptr_t)user, (double)offset, whence);
}
static int64_t source_tell(void* user) { return (int64_t)vo_web_js_tell((int)(intptr_t)user); }
static int sink_write(void* user, const void* data, size_t size) {
    return vo_web_js_write((int)(intptr_t)user, data, size);
}
static int sink_seek(void* user, int64_t offset) {
    return vo_web_js_write_seek((int)(intptr_t)user, (double)offset);
}

/* Opens source id on a new decoder. Returns the decoder also when the open
 * failed, so that its message can be read; NULL only when out of memory. */
EMSCRIPTEN_KEEPALIVE vo_decoder* vo_web_open(int id, const char* name, int* status) {
    static const vo_read_callbacks callbacks = {source_read, source_seek, source_tell};
    vo_decoder* decoder = vo_decoder_create();
    *status = decoder ? vo_decoder_open_callbacks(decoder, &callbacks, (void*)(intptr_t)id, name)
                      : VO_ERR_MEMORY;
    return decoder;
}

/* One number of the stream information: 0 channels, 1 rate, 2 bits, 3 total
 * samples, 4 version, 5 seek table, 6 seekable, 7 stored CRC, 8 has tag,
 * 9 genre. */
EMSCRIPTEN_KEEPALIVE double vo_web_info_number(const vo_decoder* decoder, int field) {
    vo_stream_info info;
    if (vo_decoder_info(decoder, &info) != VO_OK) return -1;
    switch (field) {
        case 0:
            return info.channels;
        case 1:
            return info.sample_rate;
        case 2:
            return info.bits_per_sample;
        case 3:
            return (double)info.total_samples;
        case 4:
            return info.version;
        case 5:
            return info.has_seek_table;
        case 6:
            return info.seekable;
        case 7:
            return info.stored_crc;
        case 8:
            return info.tag.has_tag;
        case 9:
            return info.tag.genre;
        default:
            return -1;
    }
}

/* Opens sink id on a new encoder that codes on this thread. Returns the
 * encoder also when the open failed, NULL only when out of memory. */
EMSCRIPTEN_KEEPALIVE vo_encoder* vo_web_encode(int id, const void* header, size_t header_size,
                                               int seekable, const char* name, int* status) {
    static const vo_write_callbacks callbacks = {sink_write, sink_seek};
    vo_encoder* encoder = vo_encoder_create();
    if (!encoder) {
        *status = VO_ERR_MEMORY;
        return NULL;
    }
    vo_encoder_set_threads(encoder, 1);
    vo_encoder_set_seekable(encoder, seekable);
    *status = vo_encoder_open_callbacks(encoder, &callbacks, (void*)(intptr_t)id, header,
                                        header_size, name);
    return encoder;
}
