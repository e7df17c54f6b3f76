/* vodec: the GStreamer element that decodes compressed (.vo) files to
 * interleaved 16-bit PCM through libvo. Where its source allows (filesrc,
 * and typefind inside decodebin over a file) it pulls its input at random
 * offsets, so that it can read the tag at the end and seek through the seek
 * table; from a source that only pushes (a pipe) it plays the stream from
 * start to end. */
#ifndef VO_GST_VODEC_H
#define VO_GST_VODEC_H

#include <gst/gst.h>

G_BEGIN_DECLS

#define VO_TYPE_DEC (vo_dec_get_type())
G_DECLARE_FINAL_TYPE(VoDec, vo_dec, VO, DEC, GstElement)

/* Registers the element "vodec" with the plug-in. */
gboolean vo_dec_register(GstPlugin* plugin);

G_END_DECLS

#endif /* VO_GST_VODEC_H */
