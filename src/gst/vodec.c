/* vodec: decodes a compressed (.vo) stream pulled from upstream into
 * audio/x-raw buffers of the stream's own sample type: U8 for 8-bit samples
 * (as the WAV file holds them), S16LE, S24LE for samples in 3 bytes (20 valid
 * bits sit at the top of the 24, as in the file), and S24_32LE for samples in
 * 4 bytes (the 24 bits at the top of the file's 32 given in the low 24,
 * sign-extended). The channel positions come from the channel mask of an
 * extensible WAV header, in the file's channel order.
 *
 * The element runs its own task on the sink pad, as a demuxer does: the task
 * opens a libvo decoder whose read callbacks pull bytes from upstream, then
 * reads blocks of samples and pushes them downstream. A seek stops the task
 * (by flushing downstream, or by pausing it), sets up the new segment and a
 * pending sample position, and starts the task again; the task hands the
 * position to vo_decoder_seek, which restarts at the segment of the seek
 * table at or before it and drops the samples in between, so the first
 * buffer after a seek starts exactly at the asked sample.
 *
 * A source that cannot be read at random offsets (a pipe, a network
 * stream) pushes its bytes instead: the chain function queues them, a
 * bounded amount at a time, and the task, now on the source pad, reads them
 * from the queue in order. Such a stream cannot seek, and its tag, at the
 * end, is not read.
 *
 * Damaged coded data in a file with a seek table does not end the stream
 * (unless the property "salvage" is off): the element posts a warning that
 * names the segment and why it is damaged, sends silence of the damaged
 * segment's length in its place, and goes on with the next segment, so the
 * audio keeps its length and timing. A file whose header or seek table is unusable still fails.
 *
 * Every sample counted by libvo includes all channels; GStreamer counts
 * sample frames (one sample of every channel). A stereo file may end with
 * half a frame; its missing sample is sent as silence. */
#include "vodec.h"

#include <glib/gstdio.h>
#include <gst/audio/audio.h>
#include <string.h>
#include <sys/stat.h>

#include "byte_queue.h"
#include "id3_tags.h"
#include "vo/vo.h"

GST_DEBUG_CATEGORY_STATIC(vo_dec_debug);
#define GST_CAT_DEFAULT vo_dec_debug

/* Sample frames per output buffer: about 0.1 s at 44.1 kHz. */
#define VO_DEC_BLOCK_FRAMES 4096
/* Bytes pulled from upstream at most per read callback. */
#define VO_DEC_MAX_PULL (1u << 20)
/* Bytes queued from a pushing upstream before its chain calls wait. */
#define VO_DEC_MAX_QUEUED (1u << 20)
/* Milliseconds the task waits at most for a plugging parent to let go of
 * the element's state (see vo_dec_wait_until_plugged). */
#define VO_DEC_PLUG_WAIT_MS 5000

struct _VoDec {
    GstElement parent;
    GstPad* sinkpad;
    GstPad* srcpad;

    /* Used by the task, and by the seek handler while it holds the sink
     * pad's stream lock (the task is stopped then). */
    vo_decoder* decoder;
    guint64 offset;           /* read position of the decoder's byte source */
    gint64 upstream_size;     /* in bytes, -1 when upstream does not know */
    gint64 total_samples;     /* all channels counted */
    GstSegment segment;       /* in GST_FORMAT_TIME */
    gint64 pending_seek;      /* sample frame to move to before the next read, -1 for none */
    gboolean send_segment;    /* a segment event is due (start or after a seek) */
    gboolean discont;         /* the next buffer starts after a jump */
    guint32 seek_seqnum;      /* of the seek that caused the due segment, 0 for none */
    GstTagList* tags;         /* due to be sent, NULL when sent */
    GstTagList* sent_tags;    /* the file's own tags once sent, NULL for none */
    GstCaps* caps;            /* of the opened stream, due to be sent, NULL when sent */
    gboolean push_mode;       /* upstream pushes; the task runs on the source pad */
    gboolean plugged;         /* the task has waited for a plugging parent */
    gboolean opening_in_task; /* the task opens the stream; its errors wait */
    /* The error of a stream that failed at open in the task, kept to be
     * posted again (see vo_dec_repeat_open_error); NULL for none. */
    GError* open_error;
    gchar* open_error_debug;
    gint open_error_line;

    VoByteQueue queue; /* the bytes of a pushing upstream */

    /* The output's sample type, and the byte of its silence. */
    GstAudioFormat format;
    guint8 silence_byte;

    /* Damage: the samples of a skipped segment still to be sent as
     * silence, and whether any were (the CRC then cannot match). */
    gint64 silence_left;
    gboolean skipped_damage;
    gboolean salvage; /* the property; read under the object lock */

    /* Read by queries from any thread: under the object lock. */
    gboolean opened;
    gint channels;
    gint rate;
    gint sample_bytes; /* per sample in the output buffers */
    guint64 total_frames;
    guint64 position; /* next sample frame to be pushed */
    /* The tags of upstream's tag events: in decodebin an ID3v2 tag in
     * front of the file is taken off by id3demux, which sends its fields
     * (ReplayGain too) as stream tags. Sent with the file's own global tags
     * (which win), again when more come. */
    GstTagList* upstream_tags;
    gboolean upstream_tags_due;
};

G_DEFINE_TYPE(VoDec, vo_dec, GST_TYPE_ELEMENT)

enum { PROP_0, PROP_SALVAGE };

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("application/x-vo"));

static GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("audio/x-raw, "
                                            "format = (string) { U8, S16LE, S24LE, S24_32LE }, "
                                            "layout = (string) interleaved, "
                                            "rate = (int) [ 1, MAX ], "
                                            "channels = (int) [ 1, 64 ]"));

/* ------------------------------------------------------------------------ */
/* Errors                                                                    */

/* Milliseconds that the error of a stream that fails at open in the task
 * waits once no top-level state change is in progress (see
 * vo_dec_wait_for_top_state). */
#define VO_DEC_SETTLE_MS 20

/* A stream that fails at open in the task posts its error while the
 * application may still be inside the call that started the pipeline: an
 * application that only then starts to wait for messages (gst-launch-1.0
 * tells its main loop to quit from the posting thread, which is lost when
 * the loop has not started yet) would then wait forever. So the error waits
 * until no state change of the top-level element is in progress, and a
 * moment more for its caller to go on, bounded in time. (An open in the
 * state change itself fails that state change and does not wait.) */
static void vo_dec_wait_for_top_state(VoDec* self) {
    GstObject* top = gst_object_ref(GST_OBJECT(self));
    for (GstObject* parent; (parent = gst_object_get_parent(top)) != NULL;) {
        gst_object_unref(top);
        top = parent;
    }
    guint waited = 0;
    gboolean locked;
    while (!(locked = GST_STATE_TRYLOCK(GST_ELEMENT(top))) && waited < VO_DEC_PLUG_WAIT_MS &&
           !GST_PAD_IS_FLUSHING(self->sinkpad)) {
        g_usleep(1000);
        ++waited;
    }
    if (locked) GST_STATE_UNLOCK(GST_ELEMENT(top));
    gst_object_unref(top);
    if (waited > 0) GST_DEBUG_OBJECT(self, "waited %u ms for the top-level state change", waited);
    g_usleep(VO_DEC_SETTLE_MS * 1000);
}

/* Posts an error message; takes text and debug. */
static void vo_dec_post_error(VoDec* self, GQuark domain, gint code, gchar* text, gchar* debug,
                              gint line) {
    if (self->opening_in_task) {
        vo_dec_wait_for_top_state(self);
        g_clear_error(&self->open_error);
        g_free(self->open_error_debug);
        self->open_error = g_error_new_literal(domain, code, text != NULL ? text : "");
        self->open_error_debug = g_strdup(debug);
        self->open_error_line = line;
    }
    gst_element_message_full(GST_ELEMENT(self), GST_MESSAGE_ERROR, domain, code, text, debug,
                             __FILE__, GST_FUNCTION, line);
}

/* Milliseconds after the error of a stream that failed at open in the task
 * at which it is posted again while the pipeline still stands. */
static const guint vo_dec_repost_ms[] = {500, 2000, 5000};

/* The waits before an error is posted narrow the window in which an
 * application can miss it, but cannot close it on a loaded machine:
 * gst-launch-1.0 still waited forever about once in some thousand runs. An
 * application that has seen the error takes the pipeline down, which sets
 * the task's pad flushing; until then the same error is posted again a few
 * times, each a message the application's bus watch sees once its loop
 * runs. */
static void vo_dec_repeat_open_error(VoDec* self, GstPad* pad) {
    guint waited = 0;
    for (guint i = 0; i < G_N_ELEMENTS(vo_dec_repost_ms) && self->open_error != NULL; ++i) {
        for (; waited < vo_dec_repost_ms[i]; ++waited) {
            if (GST_PAD_IS_FLUSHING(pad) || !gst_pad_is_active(pad)) return;
            g_usleep(1000);
        }
        GST_DEBUG_OBJECT(self, "the pipeline still stands %u ms after the error: posting it again",
                         waited);
        gst_element_message_full(GST_ELEMENT(self), GST_MESSAGE_ERROR, self->open_error->domain,
                                 self->open_error->code, g_strdup(self->open_error->message),
                                 g_strdup(self->open_error_debug), __FILE__, GST_FUNCTION,
                                 self->open_error_line);
    }
}

/* Posts an error message with libvo's text for status. */
static void vo_dec_post_status(VoDec* self, vo_status status, const char* text) {
    /* A read cut off because the pads are going down is no fault of the
     * stream. */
    if (self->push_mode ? vo_byte_queue_is_flushing(&self->queue)
                        : GST_PAD_IS_FLUSHING(self->sinkpad))
        return;
    GQuark domain = GST_STREAM_ERROR;
    gint code = GST_STREAM_ERROR_DECODE;
    switch (status) {
        case VO_ERR_FORMAT:
            code = GST_STREAM_ERROR_WRONG_TYPE;
            break;
        case VO_ERR_VERSION:
        case VO_ERR_UNSUPPORTED:
            /* Not CODEC_NOT_FOUND: playbin takes that for a stream it may
             * leave out and waits for the others, so a file of one stream
             * that no vodec of this build plays would never end. */
            code = GST_STREAM_ERROR_FORMAT;
            break;
        case VO_ERR_CORRUPT:
        case VO_ERR_CRC:
            code = GST_STREAM_ERROR_DECODE;
            break;
        case VO_ERR_IO:
        case VO_ERR_NOT_FOUND:
            domain = GST_RESOURCE_ERROR;
            code = GST_RESOURCE_ERROR_READ;
            break;
        case VO_ERR_MEMORY:
            domain = GST_CORE_ERROR;
            code = GST_CORE_ERROR_FAILED;
            break;
        default:
            code = GST_STREAM_ERROR_FAILED;
            break;
    }
    vo_dec_post_error(self, domain, code, g_strdup(text),
                      g_strdup_printf("libvo status: %s", vo_status_name(status)), __LINE__);
}

static void vo_dec_post_decoder_error(VoDec* self, vo_status status) {
    vo_dec_post_status(self, status, vo_decoder_error(self->decoder));
}

/* ------------------------------------------------------------------------ */
/* The decoder's byte source: pulls from upstream                            */

static int64_t vo_dec_source_read(void* user, void* buffer, size_t size) {
    VoDec* self = user;
    if (size == 0) return 0;
    if (size > VO_DEC_MAX_PULL) size = VO_DEC_MAX_PULL;
    if (self->upstream_size >= 0) {
        if (self->offset >= (guint64)self->upstream_size) return 0;
        if (size > (guint64)self->upstream_size - self->offset)
            size = (size_t)((guint64)self->upstream_size - self->offset);
    }
    GstBuffer* got = NULL;
    const GstFlowReturn flow = gst_pad_pull_range(self->sinkpad, self->offset, (guint)size, &got);
    if (flow == GST_FLOW_EOS) return 0;
    if (flow != GST_FLOW_OK) {
        GST_DEBUG_OBJECT(self, "pull at %" G_GUINT64_FORMAT " failed: %s", self->offset,
                         gst_flow_get_name(flow));
        return -1;
    }
    const gsize copied = gst_buffer_extract(got, 0, buffer, size);
    gst_buffer_unref(got);
    self->offset += copied;
    return (int64_t)copied;
}

static int vo_dec_source_seek(void* user, int64_t offset, int whence) {
    VoDec* self = user;
    if (whence == VO_SEEK_END) {
        if (self->upstream_size < 0) return -1;
        offset += self->upstream_size;
    } else if (whence != VO_SEEK_SET) {
        return -1;
    }
    if (offset < 0) return -1;
    self->offset = (guint64)offset;
    return 0;
}

static int64_t vo_dec_source_tell(void* user) {
    VoDec* self = user;
    return (int64_t)self->offset;
}

/* Push mode: the queued bytes, in order. */
static int64_t vo_dec_queue_read(void* user, void* buffer, size_t size) {
    VoDec* self = user;
    const gint64 got = vo_byte_queue_read(&self->queue, buffer, size);
    if (got > 0) self->offset += (guint64)got;
    return got;
}

static GstFlowReturn vo_dec_chain(GstPad* pad, GstObject* parent, GstBuffer* buffer) {
    (void)pad;
    return vo_byte_queue_push(&VO_DEC(parent)->queue, buffer);
}

/* Push mode: the end of the bytes ends the queue; flushes go downstream;
 * upstream's stream-start, caps and segment are replaced by our own. In
 * either mode upstream's tags are kept to go with our own. */
static gboolean vo_dec_sink_event(GstPad* pad, GstObject* parent, GstEvent* event) {
    VoDec* self = VO_DEC(parent);
    switch (GST_EVENT_TYPE(event)) {
        case GST_EVENT_EOS:
            vo_byte_queue_set_eos(&self->queue);
            gst_event_unref(event);
            return TRUE;
        case GST_EVENT_FLUSH_START:
        case GST_EVENT_FLUSH_STOP:
            return gst_pad_event_default(pad, parent, event);
        case GST_EVENT_TAG: {
            GstTagList* list = NULL;
            gst_event_parse_tag(event, &list);
            GST_OBJECT_LOCK(self);
            GstTagList* merged =
                gst_tag_list_merge(self->upstream_tags, list, GST_TAG_MERGE_REPLACE);
            if (self->upstream_tags != NULL) gst_tag_list_unref(self->upstream_tags);
            self->upstream_tags = merged;
            self->upstream_tags_due = TRUE;
            GST_OBJECT_UNLOCK(self);
            gst_event_unref(event);
            return TRUE;
        }
        default:
            gst_event_unref(event);
            return TRUE;
    }
}

/* ------------------------------------------------------------------------ */
/* Opening                                                                   */

/* The name that libvo's messages show: the file's path when upstream reads
 * a local file, else its URI, else "stream". */
static gchar* vo_dec_stream_name(VoDec* self) {
    gchar* name = NULL;
    GstQuery* query = gst_query_new_uri();
    if (gst_pad_peer_query(self->sinkpad, query)) {
        gchar* uri = NULL;
        gst_query_parse_uri(query, &uri);
        if (uri != NULL) {
            name = g_filename_from_uri(uri, NULL, NULL);
            if (name == NULL) name = g_strdup(uri);
        }
        g_free(uri);
    }
    gst_query_unref(query);
    return name;
}

/* Through decodebin a tag demuxer upstream takes the ID3 tags off the stream
 * and sends their fields as tags of its own, with no word of which tag each
 * came from, so the order of the sources (ID3v2 over LIST/INFO over ID3v1)
 * could not hold. When the stream is a regular file, the file's own tags are
 * read from it by name, as every other reader reads them. NULL when they
 * cannot be: another kind of source, a file that is not the stream, or no
 * tags. */
static GstTagList* vo_dec_file_tags(VoDec* self, const vo_stream_info* stream) {
    gchar* uri = NULL;
    GstQuery* query = gst_query_new_uri();
    if (gst_pad_peer_query(self->sinkpad, query)) gst_query_parse_uri(query, &uri);
    gst_query_unref(query);
    gchar* path = uri != NULL ? g_filename_from_uri(uri, NULL, NULL) : NULL;
    g_free(uri);
    GstTagList* tags = NULL;
    GStatBuf st;
    /* Never a pipe or a device, whose bytes a second reader would take. */
    if (path != NULL && g_stat(path, &st) == 0 && S_ISREG(st.st_mode)) {
        vo_decoder* file = vo_decoder_create();
        vo_stream_info info;
        if (file != NULL && vo_decoder_open_file(file, path) == VO_OK &&
            vo_decoder_info(file, &info) == VO_OK && info.total_samples == stream->total_samples &&
            info.stored_crc == stream->stored_crc && info.channels == stream->channels)
            tags = vo_id3_tag_list(&info.tag, file);
        vo_decoder_destroy(file);
    }
    g_free(path);
    return tags;
}

/* Sends stream-start, once per stream. */
static void vo_dec_push_stream_start(VoDec* self) {
    GstEvent* sent = gst_pad_get_sticky_event(self->srcpad, GST_EVENT_STREAM_START, 0);
    if (sent != NULL) {
        gst_event_unref(sent);
        return;
    }
    gchar* stream_id = gst_pad_create_stream_id(self->srcpad, GST_ELEMENT(self), NULL);
    gst_pad_push_event(self->srcpad, gst_event_new_stream_start(stream_id));
    g_free(stream_id);
}

/* Opens the decoder on the upstream bytes; the stream's events are sent
 * by vo_dec_start_stream. Posts the error and returns FALSE (with no
 * decoder left) when the stream cannot be decoded. */
/* The positions of the channels: those of the mask's bits in order when it
 * names one for every channel; mono and stereo without one as GStreamer
 * takes them; without a mask, the first positions of the mask's order (as
 * WAV readers take them). Up to side right (bit 10) the mask's order is
 * GStreamer's own, so the samples keep their order; a mask naming too few
 * or too many channels, or the top positions after side right (which
 * GStreamer orders otherwise), leaves the channels unpositioned. */
static void vo_dec_channel_positions(guint32 mask, gint channels,
                                     GstAudioChannelPosition* positions) {
    static const GstAudioChannelPosition order[] = {
        GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT,
        GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT,
        GST_AUDIO_CHANNEL_POSITION_FRONT_CENTER,
        GST_AUDIO_CHANNEL_POSITION_LFE1,
        GST_AUDIO_CHANNEL_POSITION_REAR_LEFT,
        GST_AUDIO_CHANNEL_POSITION_REAR_RIGHT,
        GST_AUDIO_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER,
        GST_AUDIO_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER,
        GST_AUDIO_CHANNEL_POSITION_REAR_CENTER,
        GST_AUDIO_CHANNEL_POSITION_SIDE_LEFT,
        GST_AUDIO_CHANNEL_POSITION_SIDE_RIGHT,
    };
    const guint known = G_N_ELEMENTS(order);
    gint i;
    if (channels == 1 && (mask == 0 || mask == 0x4)) {
        positions[0] = GST_AUDIO_CHANNEL_POSITION_MONO;
        return;
    }
    if (mask == 0 && (guint)channels <= known) mask = (1u << channels) - 1;
    gint named = 0;
    for (guint bit = 0; bit < known; ++bit)
        if (mask & (1u << bit)) ++named;
    if (named != channels || (mask >> known) != 0) {
        for (i = 0; i < channels; ++i) positions[i] = GST_AUDIO_CHANNEL_POSITION_NONE;
        return;
    }
    i = 0;
    for (guint bit = 0; bit < known; ++bit)
        if (mask & (1u << bit)) positions[i++] = order[bit];
}

static gboolean vo_dec_open_decoder(VoDec* self) {
    self->decoder = vo_decoder_create();
    if (self->decoder == NULL) {
        vo_dec_post_status(self, VO_ERR_MEMORY, vo_decoder_error(NULL));
        return FALSE;
    }
    if (!gst_pad_peer_query_duration(self->sinkpad, GST_FORMAT_BYTES, &self->upstream_size))
        self->upstream_size = -1;
    self->offset = 0;

    const vo_read_callbacks pull = {vo_dec_source_read, vo_dec_source_seek, vo_dec_source_tell};
    const vo_read_callbacks push = {vo_dec_queue_read, NULL, NULL};
    const vo_read_callbacks callbacks = self->push_mode ? push : pull;
    gchar* name = vo_dec_stream_name(self);
    vo_status status = vo_decoder_open_callbacks(self->decoder, &callbacks, self, name);
    g_free(name);
    if (status != VO_OK) {
        vo_dec_post_decoder_error(self, status);
        return FALSE;
    }
    vo_stream_info info;
    status = vo_decoder_info(self->decoder, &info);
    if (status != VO_OK) {
        vo_dec_post_decoder_error(self, status);
        return FALSE;
    }
    const int bits = vo_decoder_bits_per_sample(self->decoder);
    if (bits % 8 != 0 || bits < 8 || bits > 32 || info.channels < 1 || info.channels > 64 ||
        info.sample_rate < 1 || info.total_samples < 0) {
        gchar* text = g_strdup_printf(
            "The stream holds %d-bit samples in %d channels at %d Hz; only 8- to 32-bit "
            "samples in 1 to 64 channels can be played.",
            bits, info.channels, info.sample_rate);
        vo_dec_post_status(self, VO_ERR_UNSUPPORTED, text);
        g_free(text);
        return FALSE;
    }
    static const GstAudioFormat formats[] = {GST_AUDIO_FORMAT_U8, GST_AUDIO_FORMAT_S16LE,
                                             GST_AUDIO_FORMAT_S24LE, GST_AUDIO_FORMAT_S24_32LE};
    self->format = formats[bits / 8 - 1];
    self->silence_byte = bits == 8 ? 0x80 : 0;

    GstAudioChannelPosition positions[64];
    vo_dec_channel_positions(vo_decoder_channel_mask(self->decoder), info.channels, positions);
    GstAudioInfo audio;
    gst_audio_info_set_format(&audio, self->format, info.sample_rate, info.channels, positions);
    self->caps = gst_audio_info_to_caps(&audio);
    if (self->caps == NULL) {
        vo_dec_post_status(self, VO_ERR_UNSUPPORTED, "The stream's audio format has no caps.");
        return FALSE;
    }

    self->total_samples = info.total_samples;
    GST_OBJECT_LOCK(self);
    self->channels = info.channels;
    self->sample_bytes = bits / 8;
    self->rate = info.sample_rate;
    self->total_frames = (guint64)(info.total_samples + info.channels - 1) / (guint64)info.channels;
    self->opened = TRUE;
    GST_OBJECT_UNLOCK(self);
    self->segment.duration =
        gst_util_uint64_scale(self->total_frames, GST_SECOND, (guint64)info.sample_rate);

    self->tags = vo_dec_file_tags(self, &info);
    if (self->tags == NULL) self->tags = vo_id3_tag_list(&info.tag, self->decoder);
    GST_DEBUG_OBJECT(self, "version %d, %d channels, %d Hz, %" G_GINT64_FORMAT " samples",
                     info.version, info.channels, info.sample_rate, info.total_samples);
    return TRUE;
}

static gboolean vo_dec_open(VoDec* self) {
    if (vo_dec_open_decoder(self)) return TRUE;
    if (self->decoder != NULL) {
        vo_decoder_destroy(self->decoder);
        self->decoder = NULL;
    }
    return FALSE;
}

/* Sends stream-start, the caps and the codec tag of the opened stream, once. */
static void vo_dec_start_stream(VoDec* self) {
    if (self->caps == NULL) return;
    vo_dec_push_stream_start(self);
    gst_pad_push_event(self->srcpad, gst_event_new_caps(self->caps));
    gst_caps_replace(&self->caps, NULL);
    GstTagList* codec = gst_tag_list_new(GST_TAG_AUDIO_CODEC, "vo lossless audio", NULL);
    gst_pad_push_event(self->srcpad, gst_event_new_tag(codec));
}

/* ------------------------------------------------------------------------ */
/* The task                                                                  */

/* The first sample frame at or after a stream time. Times made from a frame
 * (frame * GST_SECOND / rate, rounded down) come back to the same frame. */
static guint64 vo_dec_frame_at(const VoDec* self, GstClockTime time) {
    const guint64 frame = gst_util_uint64_scale_ceil(time, (guint64)self->rate, GST_SECOND);
    return MIN(frame, self->total_frames);
}

static GstClockTime vo_dec_time_of(const VoDec* self, guint64 frame) {
    return gst_util_uint64_scale(frame, GST_SECOND, (guint64)self->rate);
}

/* The end of the stream reached in order: a CRC mismatch is reported as an
 * error, since the audio just played was not what was stored. */
static gboolean vo_dec_check_crc(VoDec* self) {
    const vo_status status = vo_decoder_check_crc(self->decoder);
    if (status == VO_ERR_CRC && self->skipped_damage) {
        /* Certain after damage was replaced by silence, and told already. */
        GST_ELEMENT_WARNING(self, STREAM, DECODE,
                            ("The decoded audio does not match its stored CRC: damaged "
                             "segments were replaced by silence."),
                            ("%s", vo_decoder_error(self->decoder)));
        return TRUE;
    }
    if (status == VO_ERR_CRC) {
        vo_dec_post_error(
            self, GST_STREAM_ERROR, GST_STREAM_ERROR_DECODE,
            g_strdup("The decoded audio does not match its stored CRC: the file is damaged."),
            g_strdup(vo_decoder_error(self->decoder)), __LINE__);
        return FALSE;
    }
    /* VO_ERR_STATE: the stream was entered by a seek, so no CRC applies. */
    return TRUE;
}

static void vo_dec_push_end(VoDec* self) {
    if (self->segment.flags & GST_SEGMENT_FLAG_SEGMENT) {
        const GstClockTime stop = GST_CLOCK_TIME_IS_VALID(self->segment.stop)
                                      ? self->segment.stop
                                      : self->segment.duration;
        GstMessage* message =
            gst_message_new_segment_done(GST_OBJECT(self), GST_FORMAT_TIME, (gint64)stop);
        GstEvent* event = gst_event_new_segment_done(GST_FORMAT_TIME, (gint64)stop);
        if (self->seek_seqnum != 0) {
            gst_message_set_seqnum(message, self->seek_seqnum);
            gst_event_set_seqnum(event, self->seek_seqnum);
        }
        gst_element_post_message(GST_ELEMENT(self), message);
        gst_pad_push_event(self->srcpad, event);
        return;
    }
    GstEvent* eos = gst_event_new_eos();
    if (self->seek_seqnum != 0) gst_event_set_seqnum(eos, self->seek_seqnum);
    gst_pad_push_event(self->srcpad, eos);
}

/* Sends the events due before the next buffer. */
static void vo_dec_send_pending_events(VoDec* self) {
    if (self->send_segment) {
        GstEvent* event = gst_event_new_segment(&self->segment);
        if (self->seek_seqnum != 0) gst_event_set_seqnum(event, self->seek_seqnum);
        gst_pad_push_event(self->srcpad, event);
        self->send_segment = FALSE;
    }
    GstTagList* upstream = NULL;
    GST_OBJECT_LOCK(self);
    if (self->upstream_tags_due && self->upstream_tags != NULL)
        upstream = gst_tag_list_ref(self->upstream_tags);
    self->upstream_tags_due = FALSE;
    GST_OBJECT_UNLOCK(self);
    if (self->tags == NULL && upstream == NULL) return;
    if (self->tags != NULL) {
        if (self->sent_tags != NULL) gst_tag_list_unref(self->sent_tags);
        self->sent_tags = self->tags;
        self->tags = NULL;
    }
    GstTagList* out = gst_tag_list_merge(self->sent_tags, upstream, GST_TAG_MERGE_KEEP);
    if (upstream != NULL) gst_tag_list_unref(upstream);
    if (out == NULL) return;
    gst_tag_list_set_scope(out, GST_TAG_SCOPE_GLOBAL);
    gst_pad_push_event(self->srcpad, gst_event_new_tag(out));
}

/* After the decoder met damaged coded data: with "salvage" on, gives up the
 * damaged segment, posts a warning naming it and its time range, and leaves
 * the skipped samples to be sent as silence. FALSE when the damage ends the
 * stream (salvage off, or nothing to skip). */
static gboolean vo_dec_skip_damage(VoDec* self) {
    GST_OBJECT_LOCK(self);
    const gboolean salvage = self->salvage;
    GST_OBJECT_UNLOCK(self);
    if (!salvage) return FALSE;
    gchar* reason = g_strdup(vo_decoder_error(self->decoder));
    vo_damage damage;
    if (vo_decoder_skip_damage(self->decoder, &damage) != VO_OK) {
        g_free(reason);
        return FALSE;
    }
    const guint64 channels = (guint64)self->channels;
    const double rate = (double)self->rate;
    const double from = (double)((guint64)damage.start / channels) / rate;
    const double to = (double)((guint64)damage.end / channels) / rate;
    const char* cause = vo_decoder_damage_cause(self->decoder);
    gchar* text = damage.rest_lost
                      ? g_strdup_printf("Frame %" G_GINT64_FORMAT
                                        " (%.3f s to %.3f s) is damaged (%s); the rest of the "
                                        "stream is lost and replaced by silence.",
                                        damage.start / 73728, from, to, cause)
                      : g_strdup_printf(
                            "Segment %d (%.3f s to %.3f s) is damaged (%s); replaced "
                            "by silence.",
                            damage.segment, from, to, cause);
    gst_element_message_full(GST_ELEMENT(self), GST_MESSAGE_WARNING, GST_STREAM_ERROR,
                             GST_STREAM_ERROR_DECODE, text, reason, __FILE__, GST_FUNCTION,
                             __LINE__);
    self->silence_left = damage.skipped;
    self->skipped_damage = TRUE;
    return TRUE;
}

/* Reads count frames from position into a new buffer, NULL (error posted)
 * when the decoder fails. */
/* Reads count samples (all channels counted) into data, in the output's
 * sample type. */
static vo_status vo_dec_read_samples(VoDec* self, guint8* data, gsize count, size_t* got) {
    switch (self->format) {
        case GST_AUDIO_FORMAT_S16LE: {
            const vo_status status = vo_decoder_read(self->decoder, (int16_t*)data, count, got);
#if G_BYTE_ORDER == G_BIG_ENDIAN
            int16_t* s = (int16_t*)data;
            for (gsize i = 0; i < *got; ++i) s[i] = (int16_t)GUINT16_SWAP_LE_BE((guint16)s[i]);
#endif
            return status;
        }
        case GST_AUDIO_FORMAT_S24_32LE: {
            /* The file's 32 bits scaled to the whole int32: its top 24 go to
             * the low 24 of the output, sign-extended. */
            int32_t* s = (int32_t*)data;
            const vo_status status = vo_decoder_read_int32(self->decoder, s, count, got);
            for (gsize i = 0; i < *got; ++i) s[i] = GINT32_TO_LE(s[i] >> 8);
            return status;
        }
        default:
            /* U8 and S24LE are the file's own bytes. */
            return vo_decoder_read_bytes(self->decoder, data, count, got);
    }
}

/* Reads count frames from position into a new buffer, NULL (error posted)
 * when the decoder fails. */
static GstBuffer* vo_dec_read_block(VoDec* self, guint64 position, guint64 count) {
    const gsize samples = (gsize)count * (gsize)self->channels;
    const gsize width = (gsize)self->sample_bytes;
    GstBuffer* buffer = gst_buffer_new_allocate(NULL, samples * width, NULL);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    guint8* data = map.data;
    const guint64 first = position * (guint64)self->channels;
    const gsize stored = (gsize)MIN((guint64)samples, (guint64)self->total_samples - first);
    gsize filled = 0;
    while (filled < stored) {
        if (self->silence_left > 0) {
            const gsize n = (gsize)MIN((guint64)self->silence_left, (guint64)(stored - filled));
            memset(data + filled * width, self->silence_byte, n * width);
            filled += n;
            self->silence_left -= (gint64)n;
            continue;
        }
        size_t got = 0;
        const vo_status status =
            vo_dec_read_samples(self, data + filled * width, stored - filled, &got);
        filled += got;
        if (status == VO_ERR_CORRUPT && vo_dec_skip_damage(self)) continue;
        if (status == VO_OK && got == 0) {
            gst_buffer_unmap(buffer, &map);
            gst_buffer_unref(buffer);
            vo_dec_post_status(self, VO_ERR_CORRUPT, "The stream ended before its last sample.");
            return NULL;
        }
        if (status != VO_OK) {
            gst_buffer_unmap(buffer, &map);
            gst_buffer_unref(buffer);
            vo_dec_post_decoder_error(self, status);
            return NULL;
        }
    }
    /* Half a frame at the very end: its missing samples are silence. */
    memset(data + stored * width, self->silence_byte, (samples - stored) * width);
    gst_buffer_unmap(buffer, &map);

    GST_BUFFER_PTS(buffer) = vo_dec_time_of(self, position);
    GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(buffer) = vo_dec_time_of(self, position + count) - GST_BUFFER_PTS(buffer);
    GST_BUFFER_OFFSET(buffer) = position;
    GST_BUFFER_OFFSET_END(buffer) = position + count;
    return buffer;
}

/* Pauses the task; a pushing upstream is then told to stop (its chain
 * calls return EOS, or FLUSHING while the pads go down). */
static void vo_dec_pause(VoDec* self, GstPad* pad, GstFlowReturn flow) {
    gst_pad_pause_task(pad);
    if (self->push_mode)
        vo_byte_queue_close(&self->queue,
                            flow == GST_FLOW_FLUSHING ? GST_FLOW_FLUSHING : GST_FLOW_EOS);
}

/* A parent that plugs the element in (decodebin) locks the element's state
 * while it sets it to PAUSED and links and activates what follows it, and
 * drops its error messages until then. The task may run before that is done:
 * its first buffer would find the source pad not linked, or its error would
 * be lost, and either way the pipeline would wait forever. So the task waits
 * first, a bounded time, until the state is unlocked, or the pads go down. */
static void vo_dec_wait_until_plugged(VoDec* self, GstPad* pad) {
    guint waited = 0;
    while (waited < VO_DEC_PLUG_WAIT_MS && gst_element_is_locked_state(GST_ELEMENT(self)) &&
           gst_pad_is_active(pad) && !GST_PAD_IS_FLUSHING(pad)) {
        g_usleep(1000);
        ++waited;
    }
    if (waited > 0) GST_DEBUG_OBJECT(self, "waited %u ms for the state to be unlocked", waited);
}

static void vo_dec_loop(GstPad* pad) {
    VoDec* self = VO_DEC(GST_PAD_PARENT(pad));
    GstFlowReturn flow = GST_FLOW_OK;

    if (!self->plugged) {
        vo_dec_wait_until_plugged(self, pad);
        self->plugged = TRUE;
        if (GST_PAD_IS_FLUSHING(pad)) { /* the pads went down meanwhile */
            gst_pad_pause_task(pad);
            return;
        }
    }

    if (self->decoder == NULL) {
        self->opening_in_task = TRUE;
        const gboolean opened = vo_dec_open(self);
        self->opening_in_task = FALSE;
        if (!opened) goto failed;
    }
    vo_dec_start_stream(self);
    if (self->pending_seek >= 0) {
        const guint64 frame = (guint64)self->pending_seek;
        const gint64 sample = MIN((gint64)frame * self->channels, self->total_samples);
        self->silence_left = 0;
        const vo_status status = vo_decoder_seek(self->decoder, sample);
        if (status != VO_OK && !(status == VO_ERR_CORRUPT && vo_dec_skip_damage(self))) {
            vo_dec_post_decoder_error(self, status);
            goto failed;
        }
        GST_OBJECT_LOCK(self);
        self->position = frame;
        GST_OBJECT_UNLOCK(self);
        self->pending_seek = -1;
        self->discont = TRUE;
    }
    vo_dec_send_pending_events(self);

    const guint64 position = self->position; /* only this thread writes it */
    guint64 end = self->total_frames;
    if (GST_CLOCK_TIME_IS_VALID(self->segment.stop))
        end = MIN(end, vo_dec_frame_at(self, self->segment.stop));
    if (position >= end) {
        if (position == self->total_frames && !vo_dec_check_crc(self)) goto failed;
        vo_dec_push_end(self);
        vo_dec_pause(self, pad, GST_FLOW_EOS);
        return;
    }

    const guint64 count = MIN(end - position, VO_DEC_BLOCK_FRAMES);
    GstBuffer* buffer = vo_dec_read_block(self, position, count);
    if (buffer == NULL) goto failed;
    if (self->discont) {
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        self->discont = FALSE;
    }
    GST_OBJECT_LOCK(self);
    self->position = position + count;
    GST_OBJECT_UNLOCK(self);
    self->segment.position = GST_BUFFER_PTS(buffer);

    flow = gst_pad_push(self->srcpad, buffer);
    if (flow == GST_FLOW_OK) return;

    GST_DEBUG_OBJECT(self, "pausing: %s", gst_flow_get_name(flow));
    vo_dec_pause(self, pad, flow);
    if (flow == GST_FLOW_EOS) {
        vo_dec_push_end(self);
    } else if (flow == GST_FLOW_NOT_LINKED || flow < GST_FLOW_EOS) {
        GST_ELEMENT_FLOW_ERROR(self, flow);
        gst_pad_push_event(self->srcpad, gst_event_new_eos());
    }
    return;

failed:
    vo_dec_pause(self, pad, GST_FLOW_ERROR);
    if (self->open_error != NULL) vo_dec_repeat_open_error(self, pad);
    /* The error is posted. A stream that failed at open sends nothing at
     * all: an end of stream with no caps before it would let a parent that
     * plugs the element expose the pad and the sink preroll on it, and a
     * pipeline that prerolled after the error can wait forever. The error
     * alone ends the pipeline. Once the stream has started, downstream
     * learns that nothing more comes. */
    if (!gst_pad_has_current_caps(self->srcpad)) return;
    vo_dec_send_pending_events(self);
    gst_pad_push_event(self->srcpad, gst_event_new_eos());
}

/* ------------------------------------------------------------------------ */
/* Seeking                                                                   */

static gboolean vo_dec_seek(VoDec* self, GstEvent* event) {
    gdouble rate;
    GstFormat format;
    GstSeekFlags flags;
    GstSeekType start_type, stop_type;
    gint64 start, stop;
    gst_event_parse_seek(event, &rate, &format, &flags, &start_type, &start, &stop_type, &stop);
    if (rate <= 0.0) {
        GST_DEBUG_OBJECT(self, "reverse playback is not supported");
        return FALSE;
    }

    GST_OBJECT_LOCK(self);
    const gboolean opened = self->opened;
    const gint sample_rate = self->rate;
    GST_OBJECT_UNLOCK(self);
    if (!opened || self->push_mode) return FALSE;
    if (format == GST_FORMAT_DEFAULT) {
        /* Sample frames: the times they give map back to the same frames. */
        if (start_type != GST_SEEK_TYPE_NONE && start >= 0)
            start = (gint64)gst_util_uint64_scale((guint64)start, GST_SECOND, sample_rate);
        if (stop_type != GST_SEEK_TYPE_NONE && stop >= 0)
            stop = (gint64)gst_util_uint64_scale((guint64)stop, GST_SECOND, sample_rate);
    } else if (format != GST_FORMAT_TIME) {
        GST_DEBUG_OBJECT(self, "cannot seek in %s", gst_format_get_name(format));
        return FALSE;
    }

    if (start_type == GST_SEEK_TYPE_SET && stop_type == GST_SEEK_TYPE_SET && stop >= 0 &&
        start > stop) {
        GST_DEBUG_OBJECT(self, "seek start after its stop");
        return FALSE;
    }

    const gboolean flush = (flags & GST_SEEK_FLAG_FLUSH) != 0;
    const guint32 seqnum = gst_event_get_seqnum(event);
    if (flush) {
        GstEvent* flush_start = gst_event_new_flush_start();
        gst_event_set_seqnum(flush_start, seqnum);
        gst_pad_push_event(self->srcpad, flush_start);
    } else {
        gst_pad_pause_task(self->sinkpad);
    }

    GST_PAD_STREAM_LOCK(self->sinkpad);
    GstSegment segment = self->segment;
    /* A new start past the stop of the last seek, with the stop left as it
     * was: play on to the end. */
    if (start_type == GST_SEEK_TYPE_SET && stop_type == GST_SEEK_TYPE_NONE &&
        GST_CLOCK_TIME_IS_VALID(segment.stop) && start >= 0 && (guint64)start > segment.stop) {
        stop_type = GST_SEEK_TYPE_SET;
        stop = -1;
    }
    gboolean update = FALSE;
    const gboolean valid = gst_segment_do_seek(&segment, rate, GST_FORMAT_TIME, flags, start_type,
                                               (guint64)start, stop_type, (guint64)stop, &update);
    if (flush) {
        GstEvent* flush_stop = gst_event_new_flush_stop(TRUE);
        gst_event_set_seqnum(flush_stop, seqnum);
        gst_pad_push_event(self->srcpad, flush_stop);
    }
    if (valid) {
        self->segment = segment;
        self->pending_seek = (gint64)vo_dec_frame_at(self, segment.position);
        self->send_segment = TRUE;
        self->seek_seqnum = seqnum;
        GST_OBJECT_LOCK(self);
        self->position = (guint64)self->pending_seek;
        GST_OBJECT_UNLOCK(self);
        if (flags & GST_SEEK_FLAG_SEGMENT) {
            GstMessage* message = gst_message_new_segment_start(GST_OBJECT(self), GST_FORMAT_TIME,
                                                                (gint64)segment.position);
            gst_message_set_seqnum(message, seqnum);
            gst_element_post_message(GST_ELEMENT(self), message);
        }
        GST_DEBUG_OBJECT(self, "seek to frame %" G_GINT64_FORMAT, self->pending_seek);
    }
    gst_pad_start_task(self->sinkpad, (GstTaskFunction)vo_dec_loop, self->sinkpad, NULL);
    GST_PAD_STREAM_UNLOCK(self->sinkpad);
    return valid;
}

static gboolean vo_dec_src_event(GstPad* pad, GstObject* parent, GstEvent* event) {
    VoDec* self = VO_DEC(parent);
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
        const gboolean done = vo_dec_seek(self, event);
        gst_event_unref(event);
        return done;
    }
    return gst_pad_event_default(pad, parent, event);
}

/* ------------------------------------------------------------------------ */
/* Queries                                                                   */

/* Converts between output bytes, sample frames (of bytes_per_frame bytes) and
 * time. */
static gboolean vo_dec_convert(gint bytes_per_frame, gint rate, GstFormat from, gint64 value,
                               GstFormat to, gint64* result) {
    if (from == to || value == -1) {
        *result = value;
        return TRUE;
    }
    guint64 frames;
    const guint64 frame_bytes = (guint64)bytes_per_frame;
    switch (from) {
        case GST_FORMAT_BYTES:
            frames = (guint64)value / frame_bytes;
            break;
        case GST_FORMAT_DEFAULT:
            frames = (guint64)value;
            break;
        case GST_FORMAT_TIME:
            frames = gst_util_uint64_scale_ceil((guint64)value, (guint64)rate, GST_SECOND);
            break;
        default:
            return FALSE;
    }
    switch (to) {
        case GST_FORMAT_BYTES:
            *result = (gint64)(frames * frame_bytes);
            return TRUE;
        case GST_FORMAT_DEFAULT:
            *result = (gint64)frames;
            return TRUE;
        case GST_FORMAT_TIME:
            *result = (gint64)gst_util_uint64_scale(frames, GST_SECOND, (guint64)rate);
            return TRUE;
        default:
            return FALSE;
    }
}

static gboolean vo_dec_src_query(GstPad* pad, GstObject* parent, GstQuery* query) {
    VoDec* self = VO_DEC(parent);
    GST_OBJECT_LOCK(self);
    const gboolean opened = self->opened;
    const gint channels = self->channels * self->sample_bytes; /* bytes per frame */
    const gint rate = self->rate;
    const guint64 total = self->total_frames;
    const guint64 position = self->position;
    GST_OBJECT_UNLOCK(self);

    switch (GST_QUERY_TYPE(query)) {
        case GST_QUERY_DURATION: {
            GstFormat format;
            gst_query_parse_duration(query, &format, NULL);
            gint64 value;
            if (!opened ||
                !vo_dec_convert(channels, rate, GST_FORMAT_DEFAULT, (gint64)total, format, &value))
                return FALSE;
            gst_query_set_duration(query, format, value);
            return TRUE;
        }
        case GST_QUERY_POSITION: {
            GstFormat format;
            gst_query_parse_position(query, &format, NULL);
            gint64 value;
            if (!opened || !vo_dec_convert(channels, rate, GST_FORMAT_DEFAULT, (gint64)position,
                                           format, &value))
                return FALSE;
            gst_query_set_position(query, format, value);
            return TRUE;
        }
        case GST_QUERY_SEEKING: {
            GstFormat format;
            gst_query_parse_seeking(query, &format, NULL, NULL, NULL);
            gint64 end;
            if (!opened || (format != GST_FORMAT_TIME && format != GST_FORMAT_DEFAULT) ||
                !vo_dec_convert(channels, rate, GST_FORMAT_DEFAULT, (gint64)total, format, &end))
                return FALSE;
            gst_query_set_seeking(query, format, !self->push_mode, 0, end);
            return TRUE;
        }
        case GST_QUERY_CONVERT: {
            GstFormat from, to;
            gint64 value, result;
            gst_query_parse_convert(query, &from, &value, &to, NULL);
            if (!opened || !vo_dec_convert(channels, rate, from, value, to, &result)) return FALSE;
            gst_query_set_convert(query, from, value, to, result);
            return TRUE;
        }
        default:
            return gst_pad_query_default(pad, parent, query);
    }
}

/* ------------------------------------------------------------------------ */
/* Activation and states                                                     */

static gboolean vo_dec_sink_activate(GstPad* pad, GstObject* parent) {
    (void)parent;
    GstQuery* query = gst_query_new_scheduling();
    gboolean pull = FALSE;
    if (gst_pad_peer_query(pad, query))
        pull = gst_query_has_scheduling_mode_with_flags(query, GST_PAD_MODE_PULL,
                                                        GST_SCHEDULING_FLAG_SEEKABLE);
    gst_query_unref(query);
    return gst_pad_activate_mode(pad, pull ? GST_PAD_MODE_PULL : GST_PAD_MODE_PUSH, TRUE);
}

static gboolean vo_dec_sink_activate_mode(GstPad* pad, GstObject* parent, GstPadMode mode,
                                          gboolean active) {
    VoDec* self = VO_DEC(parent);
    if (mode == GST_PAD_MODE_PULL) {
        if (!active) return gst_pad_stop_task(pad);
        /* The stream is opened here, so that one that cannot be opened
         * fails the state change with its error at once: an application
         * need not catch an error that comes while it starts to wait for
         * the pipeline (gst-launch-1.0 misses one now and then). A parent
         * that plugs the element in (its state locked) is told of a
         * failure by the task's error instead, as it takes a failed state
         * change for a missing plug-in. */
        if (!gst_element_is_locked_state(GST_ELEMENT(self)) && !vo_dec_open(self)) return FALSE;
        return gst_pad_start_task(pad, (GstTaskFunction)vo_dec_loop, pad, NULL);
    }
    if (mode != GST_PAD_MODE_PUSH) return FALSE;
    if (active) {
        self->push_mode = TRUE;
        vo_byte_queue_set_flushing(&self->queue, FALSE);
        return gst_pad_start_task(self->srcpad, (GstTaskFunction)vo_dec_loop, self->srcpad, NULL);
    }
    vo_byte_queue_set_flushing(&self->queue, TRUE);
    return gst_pad_stop_task(self->srcpad);
}

/* The source pad goes down before the sink pad: its task must leave a wait
 * on the queue first. */
static gboolean vo_dec_src_activate_mode(GstPad* pad, GstObject* parent, GstPadMode mode,
                                         gboolean active) {
    VoDec* self = VO_DEC(parent);
    (void)mode;
    if (active || !self->push_mode) return TRUE;
    vo_byte_queue_set_flushing(&self->queue, TRUE);
    return gst_pad_stop_task(pad);
}

static void vo_dec_reset(VoDec* self) {
    if (self->decoder != NULL) {
        vo_decoder_destroy(self->decoder);
        self->decoder = NULL;
    }
    if (self->tags != NULL) {
        gst_tag_list_unref(self->tags);
        self->tags = NULL;
    }
    if (self->sent_tags != NULL) {
        gst_tag_list_unref(self->sent_tags);
        self->sent_tags = NULL;
    }
    gst_caps_replace(&self->caps, NULL);
    g_clear_error(&self->open_error);
    g_clear_pointer(&self->open_error_debug, g_free);
    gst_segment_init(&self->segment, GST_FORMAT_TIME);
    self->offset = 0;
    self->upstream_size = -1;
    self->total_samples = 0;
    self->pending_seek = -1;
    self->send_segment = TRUE;
    self->discont = TRUE;
    self->seek_seqnum = 0;
    self->push_mode = FALSE;
    self->silence_left = 0;
    self->skipped_damage = FALSE;
    self->plugged = FALSE;
    self->opening_in_task = FALSE;
    GST_OBJECT_LOCK(self);
    if (self->upstream_tags != NULL) {
        gst_tag_list_unref(self->upstream_tags);
        self->upstream_tags = NULL;
    }
    self->upstream_tags_due = FALSE;
    self->opened = FALSE;
    self->channels = 0;
    self->sample_bytes = 0;
    self->rate = 0;
    self->total_frames = 0;
    self->position = 0;
    GST_OBJECT_UNLOCK(self);
}

static GstStateChangeReturn vo_dec_change_state(GstElement* element, GstStateChange transition) {
    VoDec* self = VO_DEC(element);
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) vo_dec_reset(self);
    const GstStateChangeReturn result =
        GST_ELEMENT_CLASS(vo_dec_parent_class)->change_state(element, transition);
    /* The pads are deactivated now, so the task has stopped. */
    if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) vo_dec_reset(self);
    return result;
}

static void vo_dec_finalize(GObject* object) {
    VoDec* self = VO_DEC(object);
    vo_dec_reset(self);
    vo_byte_queue_clear(&self->queue);
    G_OBJECT_CLASS(vo_dec_parent_class)->finalize(object);
}

static void vo_dec_set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
    VoDec* self = VO_DEC(object);
    switch (id) {
        case PROP_SALVAGE:
            GST_OBJECT_LOCK(self);
            self->salvage = g_value_get_boolean(value);
            GST_OBJECT_UNLOCK(self);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
            break;
    }
}

static void vo_dec_get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
    VoDec* self = VO_DEC(object);
    switch (id) {
        case PROP_SALVAGE:
            GST_OBJECT_LOCK(self);
            g_value_set_boolean(value, self->salvage);
            GST_OBJECT_UNLOCK(self);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
            break;
    }
}

static void vo_dec_class_init(VoDecClass* klass) {
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    GstElementClass* element_class = GST_ELEMENT_CLASS(klass);
    object_class->finalize = vo_dec_finalize;
    object_class->set_property = vo_dec_set_property;
    object_class->get_property = vo_dec_get_property;
    g_object_class_install_property(
        object_class, PROP_SALVAGE,
        g_param_spec_boolean("salvage", "Salvage",
                             "Replace a damaged segment by silence (with a warning) and go on "
                             "with the next one, instead of ending the stream with an error",
                             TRUE, G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS));
    element_class->change_state = GST_DEBUG_FUNCPTR(vo_dec_change_state);
    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_element_class_set_static_metadata(
        element_class, "vo decoder", "Codec/Decoder/Audio",
        "Decodes lossless compressed .vo audio to 16-bit PCM, with sample-accurate seeking",
        "the vo developers");
    GST_DEBUG_CATEGORY_INIT(vo_dec_debug, "vodec", 0, "vo audio decoder");
}

static void vo_dec_init(VoDec* self) {
    self->sinkpad = gst_pad_new_from_static_template(&sink_template, "sink");
    gst_pad_set_activate_function(self->sinkpad, GST_DEBUG_FUNCPTR(vo_dec_sink_activate));
    gst_pad_set_activatemode_function(self->sinkpad, GST_DEBUG_FUNCPTR(vo_dec_sink_activate_mode));
    gst_pad_set_chain_function(self->sinkpad, GST_DEBUG_FUNCPTR(vo_dec_chain));
    gst_pad_set_event_function(self->sinkpad, GST_DEBUG_FUNCPTR(vo_dec_sink_event));
    gst_element_add_pad(GST_ELEMENT(self), self->sinkpad);

    self->srcpad = gst_pad_new_from_static_template(&src_template, "src");
    gst_pad_set_event_function(self->srcpad, GST_DEBUG_FUNCPTR(vo_dec_src_event));
    gst_pad_set_query_function(self->srcpad, GST_DEBUG_FUNCPTR(vo_dec_src_query));
    gst_pad_set_activatemode_function(self->srcpad, GST_DEBUG_FUNCPTR(vo_dec_src_activate_mode));
    gst_pad_use_fixed_caps(self->srcpad);
    gst_element_add_pad(GST_ELEMENT(self), self->srcpad);

    self->decoder = NULL;
    self->tags = NULL;
    self->sent_tags = NULL;
    self->upstream_tags = NULL;
    self->upstream_tags_due = FALSE;
    self->salvage = TRUE;
    self->caps = NULL;
    vo_byte_queue_init(&self->queue, VO_DEC_MAX_QUEUED);
    vo_dec_reset(self);
}

gboolean vo_dec_register(GstPlugin* plugin) {
    return gst_element_register(plugin, "vodec", GST_RANK_PRIMARY, VO_TYPE_DEC);
}
