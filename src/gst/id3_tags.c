/* The file's tag as GStreamer tags (see id3_tags.h). */
#include "id3_tags.h"

#include <math.h>

/* A tag text as UTF-8: ID3v1 names no character set, so text that is not
 * valid UTF-8 is taken as Latin-1. NULL for an empty or blank field. */
static gchar* vo_id3_text(const char* field) {
    gchar* text = g_utf8_validate(field, -1, NULL)
                      ? g_strdup(field)
                      : g_convert(field, -1, "UTF-8", "ISO-8859-1", NULL, NULL, NULL);
    if (text == NULL) return NULL;
    if (*g_strstrip(text) == '\0') {
        g_free(text);
        return NULL;
    }
    return text;
}

static void vo_id3_add_text(GstTagList* list, const gchar* tag, const char* field) {
    gchar* text = vo_id3_text(field);
    if (text == NULL) return;
    gst_tag_list_add(list, GST_TAG_MERGE_REPLACE, tag, text, NULL);
    g_free(text);
}

/* The field in full from the decoder when it has it (an ID3v2 text is not
 * cut to the ID3v1 width), else the record's. */
static const char* vo_id3_full(const vo_decoder* decoder, const char* key, const char* field) {
    const char* full = decoder != NULL ? vo_decoder_tag_field(decoder, key) : NULL;
    return full != NULL && *full != '\0' ? full : field;
}

/* A ReplayGain value written as a number (a gain with " dB" after it, in
 * any case, or nothing), added as a double. Text that is not such a number,
 * and a negative peak, are left out. */
static void vo_id3_add_replay_gain(GstTagList* list, const gchar* tag, const vo_decoder* decoder,
                                   const char* key, gboolean peak) {
    const char* text = decoder != NULL ? vo_decoder_tag_field(decoder, key) : NULL;
    if (text == NULL || *text == '\0') return;
    gchar* end = NULL;
    const gdouble value = g_ascii_strtod(text, &end);
    if (end == text || !isfinite(value) || (peak && value < 0)) return;
    while (*end == ' ') ++end;
    if (!peak && g_ascii_strncasecmp(end, "dB", 2) == 0) end += 2;
    if (*end != '\0') return;
    gst_tag_list_add(list, GST_TAG_MERGE_REPLACE, tag, value, NULL);
}

GstTagList* vo_id3_tag_list(const vo_tag* tag, const vo_decoder* decoder) {
    if (!tag->has_tag) return NULL;
    GstTagList* list = gst_tag_list_new_empty();
    gst_tag_list_set_scope(list, GST_TAG_SCOPE_GLOBAL);
    vo_id3_add_text(list, GST_TAG_TITLE, vo_id3_full(decoder, "title", tag->title));
    vo_id3_add_text(list, GST_TAG_ARTIST, vo_id3_full(decoder, "artist", tag->artist));
    vo_id3_add_text(list, GST_TAG_ALBUM, vo_id3_full(decoder, "album", tag->album));
    vo_id3_add_text(list, GST_TAG_COMMENT, vo_id3_full(decoder, "comment", tag->comment));
    vo_id3_add_text(list, GST_TAG_GENRE, vo_id3_full(decoder, "genre", tag->genre_name));
    gchar* end = NULL;
    const gint64 year = g_ascii_strtoll(tag->year, &end, 10);
    if (end != tag->year && *end == '\0' && year >= 1 && year <= 9999) {
        GstDateTime* date = gst_date_time_new_y((gint)year);
        gst_tag_list_add(list, GST_TAG_MERGE_REPLACE, GST_TAG_DATE_TIME, date, NULL);
        gst_date_time_unref(date);
    }
    const gint64 track = g_ascii_strtoll(tag->track, &end, 10);
    if (end != tag->track && track > 0) {
        gst_tag_list_add(list, GST_TAG_MERGE_REPLACE, GST_TAG_TRACK_NUMBER, (guint)track, NULL);
    }
    vo_id3_add_replay_gain(list, GST_TAG_TRACK_GAIN, decoder, "REPLAYGAIN_TRACK_GAIN", FALSE);
    vo_id3_add_replay_gain(list, GST_TAG_TRACK_PEAK, decoder, "REPLAYGAIN_TRACK_PEAK", TRUE);
    vo_id3_add_replay_gain(list, GST_TAG_ALBUM_GAIN, decoder, "REPLAYGAIN_ALBUM_GAIN", FALSE);
    vo_id3_add_replay_gain(list, GST_TAG_ALBUM_PEAK, decoder, "REPLAYGAIN_ALBUM_PEAK", TRUE);
    if (gst_tag_list_is_empty(list)) {
        gst_tag_list_unref(list);
        return NULL;
    }
    return list;
}
