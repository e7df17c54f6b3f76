/* The tags that libvo reads (merged from an ID3v2 tag at the start of a
 * file, LIST/INFO chunks and an ID3v1 record at its end), as GStreamer
 * tags: title, artist, album, comment and genre as UTF-8 text (blank fields
 * left out), the year as a date, the track number when not 0, and the
 * ReplayGain gains and peaks of the decoder's tags (replaygain-track-gain
 * and so on), which rgvolume applies. */
#ifndef VO_GST_ID3_TAGS_H
#define VO_GST_ID3_TAGS_H

#include <gst/gst.h>

#include "vo/vo.h"

G_BEGIN_DECLS

/* A new tag list of global scope, or NULL when the file has no tag or it
 * holds nothing to show. The texts come whole from decoder when it is given
 * (an ID3v2 title longer than the record's field, say). */
GstTagList* vo_id3_tag_list(const vo_tag* tag, const vo_decoder* decoder);

G_END_DECLS

#endif /* VO_GST_ID3_TAGS_H */
