/* The GStreamer plug-in "vo": a type finder that recognises compressed (.vo)
 * files by their magic, so that decodebin and playbin can pick the decoder by
 * themselves, and the decoder element vodec. */
#include <gst/gst.h>
#include <string.h>

#include "vodec.h"

#ifndef VO_GST_VERSION
#define VO_GST_VERSION "0.3"
#endif

static GstStaticCaps vo_caps = GST_STATIC_CAPS("application/x-vo");

/* "VO0" and a version digit in place of "RIFF", and the RIFF header's
 * "WAVE" kept at offset 8. Every version is taken, also one this build does
 * not know: vodec then says that the file needs a newer vo, where an
 * untyped stream would only fail to link. */
static void vo_type_find(GstTypeFind* find, gpointer user_data) {
    (void)user_data;
    const guint8* data = gst_type_find_peek(find, 0, 4);
    if (data == NULL || memcmp(data, "VO0", 3) != 0 || data[3] < '2' || data[3] > '9') return;
    const guint8* wave = gst_type_find_peek(find, 8, 4);
    const guint probability =
        wave != NULL && memcmp(wave, "WAVE", 4) == 0 ? GST_TYPE_FIND_MAXIMUM : GST_TYPE_FIND_LIKELY;
    gst_type_find_suggest(find, probability, gst_static_caps_get(&vo_caps));
}

static gboolean plugin_init(GstPlugin* plugin) {
    GstCaps* caps = gst_static_caps_get(&vo_caps);
    const gboolean found = gst_type_find_register(plugin, "application/x-vo", GST_RANK_PRIMARY,
                                                  vo_type_find, "vo", caps, NULL, NULL);
    gst_caps_unref(caps);
    return found && vo_dec_register(plugin);
}

#define PACKAGE "vo"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, vo,
                  "Plays lossless compressed .vo audio files", plugin_init, VO_GST_VERSION,
                  GST_LICENSE_UNKNOWN, "vo", "vo")
