/* The bridge between libvo and the page's JavaScript: byte sources and
 * sinks that call back into the worker that owns the handle, and the file
 * report, whose JSON carries every fact of a file by name, so that
 * JavaScript needs to know no structure layout. Everything else is called straight through vo.h. */
#include <emscripten.h>
#include <stdio.h>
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

/* Reads source id into a new report of kind (VO_REPORT_COMPRESSED or
 * VO_REPORT_WAV): the worker takes every fact of a file from its JSON, so
 * no structure crosses and no field is passed by position. Returns the
 * report also when the read failed, so that its message can be read; NULL
 * only when out of memory. */
EMSCRIPTEN_KEEPALIVE vo_report* vo_web_report(int id, const char* name, int kind, int* status) {
    static const vo_read_callbacks callbacks = {source_read, source_seek, source_tell};
    vo_report* report = vo_report_create();
    *status = report ? vo_report_open_callbacks(report, &callbacks, (void*)(intptr_t)id, name, kind)
                     : VO_ERR_MEMORY;
    return report;
}

/* The WAV split of a VO_REPORT_WAV report as a JSON object with the field
 * names of vo_wav_split, or NULL for another report. Valid until the next
 * call. */
EMSCRIPTEN_KEEPALIVE const char* vo_web_wav_split_json(const vo_report* report) {
    static char text[512];
    vo_wav_split w;
    if (vo_report_wav_split(report, &w) != VO_OK) return NULL;
    snprintf(text, sizeof text,
             "{\"file_size\": %lld, \"header_size\": %lld, \"format_offset\": %lld, "
             "\"format_size\": %lld, \"data_offset\": %lld, \"data_size\": %lld, "
             "\"data_size_field\": %u, \"streamed\": %s, \"total_samples\": %lld, "
             "\"trailer_offset\": %lld, \"trailer_size\": %lld}",
             (long long)w.file_size, (long long)w.header_size, (long long)w.format_offset,
             (long long)w.format_size, (long long)w.data_offset, (long long)w.data_size,
             (unsigned)w.data_size_field, w.streamed ? "true" : "false", (long long)w.total_samples,
             (long long)w.trailer_offset, (long long)w.trailer_size);
    return text;
}

/* Opens sink id on a new encoder that codes on this thread. Returns the
 * encoder also when the open failed, NULL only when out of memory. */
EMSCRIPTEN_KEEPALIVE vo_encoder* vo_web_encode(int id, const void* header, size_t header_size,
                                               int seekable, int version, const char* name,
                                               int* status) {
    static const vo_write_callbacks callbacks = {sink_write, sink_seek};
    vo_encoder* encoder = vo_encoder_create();
    if (!encoder) {
        *status = VO_ERR_MEMORY;
        return NULL;
    }
    vo_encoder_set_threads(encoder, 1);
    vo_encoder_set_seekable(encoder, seekable);
    *status = vo_encoder_set_version(encoder, version);
    if (*status != VO_OK) return encoder;
    *status = vo_encoder_open_callbacks(encoder, &callbacks, (void*)(intptr_t)id, header,
                                        header_size, name);
    return encoder;
}
