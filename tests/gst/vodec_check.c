/* Drives vodec through the GStreamer API, as a player does, and checks what
 * comes out against vo's own decoding of the same file.
 *
 *   vodec_check seek FILE.vo REF.wav vodec|decodebin
 *     flushing seeks (in sample frames and in time) to chosen and
 *     pseudo-random positions: after each one the first buffer must start at
 *     the asked sample with vo's samples, and the duration and position
 *     queries must answer in samples and in time; then plays from a seek to a
 *     stop position and to the end, a segment seek to its segment-done, and
 *     seeks while playing.
 *   vodec_check tags FILE.vo vodec|decodebin [TITLE ARTIST ALBUM YEAR COMMENT TRACK GENRE]
 *     ("-" for a field the file must not have)
 *     the tags posted before the first buffer: these values, or no title at
 *     all when none are given.
 *   vodec_check error FILE.vo vodec|decodebin|pipe-vodec|pipe-decodebin
 *     playing must end with an error message, which is shown with the path
 *     of the element that posted it. pipe-* reads the file as from a pipe.
 *   vodec_check stop FILE.vo vodec|decodebin|pipe-vodec|pipe-decodebin
 *     stopping in the middle of playing, and playing again, must not hang.
 *
 * Exit status 0 when every check passes, 1 otherwise. */
#include <fcntl.h>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failures = 0;

#define CHECK(cond, ...)                                         \
    do {                                                         \
        if (!(cond)) {                                           \
            fprintf(stderr, "FAIL %s:%d: ", __FILE__, __LINE__); \
            fprintf(stderr, __VA_ARGS__);                        \
            fputc('\n', stderr);                                 \
            ++failures;                                          \
        }                                                        \
    } while (0)

/* Every wait for the pipeline ends after this long. */
#define WAIT (60 * GST_SECOND)

/* The samples of a WAV file that vo wrote. */
typedef struct {
    gint channels;
    gint rate;
    const gint16* samples; /* little-endian hosts only, as the build */
    guint64 frames;
    gchar* bytes;
} Reference;

static guint32 le32(const guchar* p) {
    return (guint32)p[0] | (guint32)p[1] << 8 | (guint32)p[2] << 16 | (guint32)p[3] << 24;
}

static gboolean read_reference(const char* name, Reference* ref) {
    gsize size = 0;
    if (!g_file_get_contents(name, &ref->bytes, &size, NULL) || size < 12) return FALSE;
    const guchar* b = (const guchar*)ref->bytes;
    gsize at = 12;
    ref->channels = 0;
    while (at + 8 <= size) {
        const guint32 length = le32(b + at + 4);
        if (memcmp(b + at, "fmt ", 4) == 0 && at + 16 <= size) {
            ref->channels = b[at + 10] | b[at + 11] << 8;
            ref->rate = (gint)le32(b + at + 12);
        } else if (memcmp(b + at, "data", 4) == 0 && ref->channels > 0) {
            const gsize bytes = MIN(length, size - at - 8);
            ref->samples = (const gint16*)(b + at + 8);
            ref->frames = bytes / 2 / (gsize)ref->channels;
            return TRUE;
        }
        at += 8 + (gsize)length + (length & 1);
    }
    return FALSE;
}

/* VO_CHECK_SALVAGE=0 in the environment turns vodec's "salvage" off, also
 * inside decodebin, so that damaged coded data ends in an error. */
static void no_salvage(GstBin* bin, GstBin* sub_bin, GstElement* element, gpointer user) {
    (void)bin;
    (void)sub_bin;
    (void)user;
    GstElementFactory* factory = gst_element_get_factory(element);
    if (factory != NULL && strcmp(GST_OBJECT_NAME(factory), "vodec") == 0)
        g_object_set(element, "salvage", FALSE, NULL);
}

/* how: the decoder (vodec or decodebin), after "pipe-" reading the file
 * through fdsrc, which can only push it in order as from a pipe. */
static GstElement* make_pipeline(const char* file, const char* how, const char* sink) {
    const gboolean pipe = g_str_has_prefix(how, "pipe-");
    if (pipe) how += strlen("pipe-");
    gchar* description = g_strdup_printf("%s name=source ! %s name=decoder ! %s name=sink",
                                         pipe ? "fdsrc" : "filesrc", how, sink);
    GError* error = NULL;
    GstElement* pipeline = gst_parse_launch(description, &error);
    g_free(description);
    if (pipeline == NULL) {
        fprintf(stderr, "cannot build the pipeline: %s\n", error ? error->message : "?");
        exit(1);
    }
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline), "source");
    if (pipe) {
        const int fd = open(file, O_RDONLY);
        if (fd < 0) {
            fprintf(stderr, "cannot open %s\n", file);
            exit(1);
        }
        g_object_set(source, "fd", fd, NULL);
    } else {
        g_object_set(source, "location", file, NULL);
    }
    gst_object_unref(source);
    const char* salvage = getenv("VO_CHECK_SALVAGE");
    if (salvage != NULL && strcmp(salvage, "0") == 0) {
        GstElement* decoder = gst_bin_get_by_name(GST_BIN(pipeline), "decoder");
        if (GST_IS_BIN(decoder)) {
            g_signal_connect(decoder, "deep-element-added", G_CALLBACK(no_salvage), NULL);
        } else {
            g_object_set(decoder, "salvage", FALSE, NULL);
        }
        gst_object_unref(decoder);
    }
    return pipeline;
}

/* Waits for the pipeline to settle after a state change or a flushing
 * seek. FALSE, with the reason shown, on an error or a time-out. */
static gboolean wait_async_done(GstElement* pipeline) {
    const GstStateChangeReturn result = gst_element_get_state(pipeline, NULL, NULL, WAIT);
    if (result == GST_STATE_CHANGE_SUCCESS || result == GST_STATE_CHANGE_NO_PREROLL) return TRUE;
    if (result == GST_STATE_CHANGE_ASYNC) fprintf(stderr, "the pipeline did not settle in time\n");
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    if (message != NULL) {
        GError* error = NULL;
        gst_message_parse_error(message, &error, NULL);
        fprintf(stderr, "error from %s: %s\n", GST_OBJECT_NAME(GST_MESSAGE_SRC(message)),
                error->message);
        g_error_free(error);
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    return FALSE;
}

static GstClockTime time_of(const Reference* ref, guint64 frame) {
    return gst_util_uint64_scale(frame, GST_SECOND, (guint64)ref->rate);
}

/* Compares a buffer that should start at frame with the reference. */
static void check_samples(const Reference* ref, GstBuffer* buffer, guint64 frame,
                          const char* what) {
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_READ);
    const gint16* got = (const gint16*)map.data;
    const guint64 frames = map.size / 2 / (gsize)ref->channels;
    CHECK(frames > 0 && frame + frames <= ref->frames,
          "%s: %" G_GUINT64_FORMAT " frames at %" G_GUINT64_FORMAT " of %" G_GUINT64_FORMAT, what,
          frames, frame, ref->frames);
    const guint64 count = MIN(frames, ref->frames - MIN(frame, ref->frames)) * ref->channels;
    const gint16* want = ref->samples + frame * ref->channels;
    for (guint64 i = 0; i < count; ++i) {
        if (got[i] != want[i]) {
            CHECK(FALSE,
                  "%s: sample %" G_GUINT64_FORMAT " after frame %" G_GUINT64_FORMAT
                  " is %d, vo gives %d",
                  what, i, frame, got[i], want[i]);
            break;
        }
    }
    gst_buffer_unmap(buffer, &map);
}

/* The position that the pipeline's sink sees from upstream, in format. */
static gint64 upstream_position(GstElement* sink, GstFormat format) {
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    gint64 position = -1;
    if (!gst_pad_peer_query_position(pad, format, &position)) position = -1;
    gst_object_unref(pad);
    return position;
}

/* A flushing seek to frame (given in sample frames, or in time), then the
 * preroll buffer and the queries. */
static void seek_and_check(GstElement* pipeline, GstAppSink* sink, const Reference* ref,
                           guint64 frame, GstFormat format) {
    gchar* what = g_strdup_printf("seek to frame %" G_GUINT64_FORMAT " in %s", frame,
                                  gst_format_get_name(format));
    const gint64 value = format == GST_FORMAT_TIME ? (gint64)time_of(ref, frame) : (gint64)frame;
    CHECK(gst_element_seek_simple(pipeline, format, GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE,
                                  value),
          "%s refused", what);
    if (!wait_async_done(pipeline)) {
        CHECK(FALSE, "%s did not preroll", what);
        g_free(what);
        return;
    }
    GstSample* sample = gst_app_sink_try_pull_preroll(sink, WAIT);
    CHECK(sample != NULL, "%s: no buffer", what);
    if (sample != NULL) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        CHECK(GST_BUFFER_PTS(buffer) == time_of(ref, frame),
              "%s: buffer at %" GST_TIME_FORMAT ", want %" GST_TIME_FORMAT, what,
              GST_TIME_ARGS(GST_BUFFER_PTS(buffer)), GST_TIME_ARGS(time_of(ref, frame)));
        check_samples(ref, buffer, frame, what);
        gst_sample_unref(sample);
    }
    gint64 position = -1;
    CHECK(gst_element_query_position(pipeline, GST_FORMAT_TIME, &position) &&
              position == (gint64)time_of(ref, frame),
          "%s: position %" GST_TIME_FORMAT ", want %" GST_TIME_FORMAT, what,
          GST_TIME_ARGS(position), GST_TIME_ARGS(time_of(ref, frame)));
    g_free(what);
}

/* Plays from a seek to [start, stop) (stop -1: the end) and checks every
 * sample, the count, and the decoder's position at the end. */
static void play_range(GstElement* pipeline, GstAppSink* sink, const Reference* ref, guint64 start,
                       gint64 stop) {
    gchar* what =
        g_strdup_printf("playing from %" G_GUINT64_FORMAT " to %" G_GINT64_FORMAT, start, stop);
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    wait_async_done(pipeline);
    CHECK(gst_element_seek(pipeline, 1.0, GST_FORMAT_DEFAULT,
                           GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE, GST_SEEK_TYPE_SET,
                           (gint64)start, stop < 0 ? GST_SEEK_TYPE_NONE : GST_SEEK_TYPE_SET, stop),
          "%s: seek refused", what);
    wait_async_done(pipeline);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    guint64 frame = start;
    GstSample* sample;
    while ((sample = gst_app_sink_try_pull_sample(sink, WAIT)) != NULL) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        CHECK(GST_BUFFER_PTS(buffer) == time_of(ref, frame), "%s: buffer at %" GST_TIME_FORMAT,
              what, GST_TIME_ARGS(GST_BUFFER_PTS(buffer)));
        check_samples(ref, buffer, frame, what);
        frame += gst_buffer_get_size(buffer) / 2 / (gsize)ref->channels;
        gst_sample_unref(sample);
    }
    CHECK(gst_app_sink_is_eos(sink), "%s: no end of stream", what);
    const guint64 end = stop < 0 ? ref->frames : (guint64)stop;
    CHECK(frame == end, "%s: ended at frame %" G_GUINT64_FORMAT, what, frame);
    const gint64 position = upstream_position(GST_ELEMENT(sink), GST_FORMAT_DEFAULT);
    CHECK(position == (gint64)end, "%s: decoder position %" G_GINT64_FORMAT " at the end", what,
          position);
    g_free(what);
}

/* Flushing seeks while playing, as a player's seek bar does: the first
 * buffer after each one starts at the asked sample. */
static void seek_while_playing(GstElement* pipeline, GstAppSink* sink, const Reference* ref) {
    gst_element_seek_simple(pipeline, GST_FORMAT_DEFAULT, GST_SEEK_FLAG_FLUSH, 0);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    wait_async_done(pipeline);
    const guint64 targets[] = {ref->frames / 2 + 3, 7, ref->frames - 2000};
    for (gsize i = 0; i < G_N_ELEMENTS(targets); ++i) {
        GstSample* sample = gst_app_sink_try_pull_sample(sink, WAIT);
        CHECK(sample != NULL, "no buffer while playing");
        if (sample != NULL) gst_sample_unref(sample);
        CHECK(gst_element_seek_simple(pipeline, GST_FORMAT_DEFAULT,
                                      GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE,
                                      (gint64)targets[i]),
              "seek while playing refused");
        sample = gst_app_sink_try_pull_sample(sink, WAIT);
        CHECK(sample != NULL, "no buffer after a seek while playing");
        if (sample == NULL) continue;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        CHECK(GST_BUFFER_PTS(buffer) == time_of(ref, targets[i]),
              "seek to %" G_GUINT64_FORMAT " while playing: buffer at %" GST_TIME_FORMAT,
              targets[i], GST_TIME_ARGS(GST_BUFFER_PTS(buffer)));
        check_samples(ref, buffer, targets[i], "seek while playing");
        gst_sample_unref(sample);
    }
}

/* A segment seek plays [start, stop) and ends with a segment-done message
 * at stop instead of the end of the stream. */
static void play_segment(GstElement* pipeline, GstAppSink* sink, const Reference* ref,
                         guint64 start, guint64 stop) {
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    wait_async_done(pipeline);
    CHECK(gst_element_seek(pipeline, 1.0, GST_FORMAT_DEFAULT,
                           GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE | GST_SEEK_FLAG_SEGMENT,
                           GST_SEEK_TYPE_SET, (gint64)start, GST_SEEK_TYPE_SET, (gint64)stop),
          "segment seek refused");
    wait_async_done(pipeline);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    guint64 frame = start;
    while (frame < stop) {
        GstSample* sample = gst_app_sink_try_pull_sample(sink, WAIT);
        CHECK(sample != NULL, "segment from %" G_GUINT64_FORMAT ": ended at %" G_GUINT64_FORMAT,
              start, frame);
        if (sample == NULL) return;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        check_samples(ref, buffer, frame, "segment");
        frame += gst_buffer_get_size(buffer) / 2 / (gsize)ref->channels;
        gst_sample_unref(sample);
    }
    CHECK(frame == stop, "segment to %" G_GUINT64_FORMAT ": ended at %" G_GUINT64_FORMAT, stop,
          frame);
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(bus, WAIT, GST_MESSAGE_SEGMENT_DONE);
    CHECK(message != NULL, "no segment-done message");
    if (message != NULL) {
        GstFormat format;
        gint64 position;
        gst_message_parse_segment_done(message, &format, &position);
        CHECK(format == GST_FORMAT_TIME && position == (gint64)time_of(ref, stop),
              "segment done at %" G_GINT64_FORMAT " in %s", position, gst_format_get_name(format));
        gst_message_unref(message);
    }
    gst_object_unref(bus);
}

static int check_seeking(const char* file, const char* reference, const char* how) {
    Reference ref;
    if (!read_reference(reference, &ref)) {
        fprintf(stderr, "cannot read %s\n", reference);
        return 1;
    }
    GstElement* pipeline = make_pipeline(file, how, "appsink sync=false max-buffers=4");
    GstElement* sink_element = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstAppSink* sink = GST_APP_SINK(sink_element);
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    if (!wait_async_done(pipeline)) {
        fprintf(stderr, "%s through %s: no preroll\n", file, how);
        return 1;
    }

    gint64 duration = -1;
    CHECK(gst_element_query_duration(pipeline, GST_FORMAT_TIME, &duration) &&
              duration == (gint64)time_of(&ref, ref.frames),
          "duration %" GST_TIME_FORMAT ", want %" GST_TIME_FORMAT, GST_TIME_ARGS(duration),
          GST_TIME_ARGS(time_of(&ref, ref.frames)));
    CHECK(gst_element_query_duration(pipeline, GST_FORMAT_DEFAULT, &duration) &&
              duration == (gint64)ref.frames,
          "duration %" G_GINT64_FORMAT " frames, want %" G_GUINT64_FORMAT, duration, ref.frames);
    GstQuery* query = gst_query_new_seeking(GST_FORMAT_TIME);
    gboolean seekable = FALSE;
    CHECK(gst_element_query(pipeline, query), "no answer to the seeking query");
    gst_query_parse_seeking(query, NULL, &seekable, NULL, NULL);
    CHECK(seekable, "not seekable");
    gst_query_unref(query);

    /* The edges of codec frames (73728 samples, all channels counted) and of
     * seek table segments (16 codec frames), then pseudo-random positions. */
    const guint64 codec_frame = 73728 / (guint64)ref.channels;
    const guint64 edges[] = {0,
                             1,
                             codec_frame - 1,
                             codec_frame,
                             16 * codec_frame - 1,
                             16 * codec_frame,
                             16 * codec_frame + 1,
                             32 * codec_frame,
                             ref.frames / 2,
                             ref.frames - 1};
    for (gsize i = 0; i < G_N_ELEMENTS(edges); ++i) {
        if (edges[i] >= ref.frames) continue;
        seek_and_check(pipeline, sink, &ref, edges[i],
                       i % 2 ? GST_FORMAT_TIME : GST_FORMAT_DEFAULT);
    }
    guint32 seed = 12345;
    for (int i = 0; i < 8; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const guint64 frame = ((guint64)seed << 8) % ref.frames;
        seek_and_check(pipeline, sink, &ref, frame, i % 2 ? GST_FORMAT_TIME : GST_FORMAT_DEFAULT);
    }

    /* A time between two samples: the first sample at or after it. */
    const guint64 between = ref.frames / 3;
    const GstClockTime t = time_of(&ref, between) + 1;
    CHECK(gst_element_seek_simple(pipeline, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, (gint64)t),
          "seek to %" GST_TIME_FORMAT " refused", GST_TIME_ARGS(t));
    if (wait_async_done(pipeline)) {
        GstSample* sample = gst_app_sink_try_pull_preroll(sink, WAIT);
        CHECK(sample != NULL, "no buffer after the seek between samples");
        if (sample != NULL) {
            const guint64 want = gst_util_uint64_scale_ceil(t, (guint64)ref.rate, GST_SECOND);
            CHECK(want == between + 1, "the test's time is not between two samples");
            check_samples(&ref, gst_sample_get_buffer(sample), want, "seek between samples");
            gst_sample_unref(sample);
        }
    }

    /* Across the first seek table entry (or the middle of a short file),
     * stopping at a chosen frame; then to the end. */
    const guint64 start = MIN(16 * codec_frame, ref.frames / 2) - MIN(5000, ref.frames / 2);
    play_range(pipeline, sink, &ref, start, (gint64)MIN(ref.frames, start + 12001));
    play_range(pipeline, sink, &ref, ref.frames - ref.frames / 5, -1);
    play_segment(pipeline, sink, &ref, ref.frames / 4, ref.frames / 4 + 9999);
    seek_while_playing(pipeline, sink, &ref);

    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink_element);
    gst_object_unref(pipeline);
    g_free(ref.bytes);
    printf("%s through %s: %d failures\n", file, how, failures);
    return failures == 0 ? 0 : 1;
}

/* want "-": the tag must be absent. */
static void check_text(const GstTagList* tags, const char* tag, const char* want) {
    gchar* got = NULL;
    const gboolean has = gst_tag_list_get_string(tags, tag, &got);
    if (strcmp(want, "-") == 0)
        CHECK(!has, "tag %s is \"%s\", want none", tag, got ? got : "");
    else
        CHECK(has && strcmp(got, want) == 0, "tag %s is \"%s\", want \"%s\"", tag,
              got ? got : "(none)", want);
    g_free(got);
}

static int check_tags(const char* file, const char* how, char** want) {
    GstElement* pipeline = make_pipeline(file, how, "fakesink");
    GstBus* bus = gst_element_get_bus(pipeline);
    GstTagList* tags = gst_tag_list_new_empty();
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    for (;;) {
        GstMessage* message = gst_bus_timed_pop_filtered(
            bus, WAIT, GST_MESSAGE_TAG | GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR);
        if (message == NULL) {
            CHECK(FALSE, "no preroll in time");
            break;
        }
        const GstMessageType type = GST_MESSAGE_TYPE(message);
        if (type == GST_MESSAGE_TAG) {
            GstTagList* more = NULL;
            gst_message_parse_tag(message, &more);
            gst_tag_list_insert(tags, more, GST_TAG_MERGE_APPEND);
            gst_tag_list_unref(more);
        }
        gst_message_unref(message);
        if (type == GST_MESSAGE_ERROR) CHECK(FALSE, "error before preroll");
        if (type != GST_MESSAGE_TAG) break;
    }
    gchar* text = gst_tag_list_to_string(tags);
    printf("%s through %s: %s\n", file, how, text);
    g_free(text);

    if (want == NULL) {
        CHECK(!gst_tag_list_get_string(tags, GST_TAG_TITLE, &text), "a title on an untagged file");
    } else {
        check_text(tags, GST_TAG_TITLE, want[0]);
        check_text(tags, GST_TAG_ARTIST, want[1]);
        check_text(tags, GST_TAG_ALBUM, want[2]);
        check_text(tags, GST_TAG_COMMENT, want[4]);
        check_text(tags, GST_TAG_GENRE, want[6]);
        GstDateTime* date = NULL;
        const gboolean dated = gst_tag_list_get_date_time(tags, GST_TAG_DATE_TIME, &date);
        if (strcmp(want[3], "-") == 0)
            CHECK(!dated, "a date on a file without a year");
        else
            CHECK(dated && gst_date_time_get_year(date) == atoi(want[3]),
                  "no date with the year %s", want[3]);
        if (date != NULL) gst_date_time_unref(date);
        guint track = 0;
        const gboolean numbered = gst_tag_list_get_uint(tags, GST_TAG_TRACK_NUMBER, &track);
        if (strcmp(want[5], "-") == 0)
            CHECK(!numbered, "track %u on a file without one", track);
        else
            CHECK(numbered && track == (guint)atoi(want[5]), "track %u, want %s", track, want[5]);
    }
    gst_tag_list_unref(tags);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return failures == 0 ? 0 : 1;
}

/* Plays the file as a player does, prerolling first and then playing to
 * the end: it must end with an error message (shown with the path of the
 * element that posted it) within the time limit. */
static int check_error(const char* file, const char* how) {
    GstElement* pipeline = make_pipeline(file, how, "fakesink");
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = NULL;
    if (gst_element_set_state(pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
        /* The error was posted while the state changed. */
        message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
        if (message == NULL)
            fprintf(stderr, "%s through %s: no state change, no error\n", file, how);
    } else {
        message = gst_bus_timed_pop_filtered(bus, WAIT, GST_MESSAGE_ERROR | GST_MESSAGE_ASYNC_DONE);
        if (message != NULL && GST_MESSAGE_TYPE(message) == GST_MESSAGE_ASYNC_DONE) {
            gst_message_unref(message);
            gst_element_set_state(pipeline, GST_STATE_PLAYING);
            message = gst_bus_timed_pop_filtered(bus, WAIT, GST_MESSAGE_ERROR | GST_MESSAGE_EOS);
        }
    }
    int status = 1;
    if (message == NULL) {
        fprintf(stderr, "%s through %s: neither an error nor the end in time\n", file, how);
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
        fprintf(stderr, "%s through %s: played to the end with no error\n", file, how);
    } else {
        GError* error = NULL;
        gst_message_parse_error(message, &error, NULL);
        gchar* path = gst_object_get_path_string(GST_MESSAGE_SRC(message));
        printf("ERROR from %s: %s\n", path, error->message);
        g_free(path);
        g_error_free(error);
        status = 0;
    }
    if (message != NULL) gst_message_unref(message);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    return status;
}

/* Stops playing in the middle, while the decoder waits on a full sink (and,
 * from a pipe, upstream waits on the decoder), and with vodec alone plays
 * again from the start: nothing may hang. */
static int check_stop(const char* file, const char* how) {
    GstElement* pipeline = make_pipeline(file, how, "appsink sync=false max-buffers=2");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    for (int round = 0; round < 2; ++round) {
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        for (int i = 0; i < 3; ++i) {
            GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), WAIT);
            CHECK(sample != NULL, "%s through %s: no buffer %d in round %d", file, how, i, round);
            if (sample != NULL) gst_sample_unref(sample);
        }
        g_usleep(100000);
        CHECK(gst_element_set_state(pipeline, GST_STATE_NULL) == GST_STATE_CHANGE_SUCCESS,
              "%s through %s: stopping failed", file, how);
        /* Again only with vodec alone: the pipe is used up, and decodebin
         * would make a new pad that the pipeline does not link. */
        if (strcmp(how, "vodec") != 0) break;
    }
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return failures == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
    gst_init(&argc, &argv);
    if (argc == 5 && strcmp(argv[1], "seek") == 0) return check_seeking(argv[2], argv[3], argv[4]);
    if (argc == 4 && strcmp(argv[1], "tags") == 0) return check_tags(argv[2], argv[3], NULL);
    if (argc == 4 && strcmp(argv[1], "error") == 0) return check_error(argv[2], argv[3]);
    if (argc == 4 && strcmp(argv[1], "stop") == 0) return check_stop(argv[2], argv[3]);
    if (argc == 11 && strcmp(argv[1], "tags") == 0) return check_tags(argv[2], argv[3], argv + 4);
    fprintf(stderr,
            "usage: vodec_check seek FILE.vo REF.wav vodec|decodebin\n"
            "       vodec_check tags FILE.vo vodec|decodebin [TITLE ARTIST ALBUM YEAR COMMENT "
            "TRACK GENRE]\n"
            "       vodec_check error|stop FILE.vo vodec|decodebin|pipe-vodec|pipe-decodebin\n");
    return 2;
}
