/* A bounded queue of bytes between a pushing upstream (the chain function,
 * on upstream's thread) and the decoder's reads (on vodec's own task). Both
 * sides block: the writer while the queue is full, the reader while it is
 * empty; flushing ends every wait, so the pads can go down at any moment. */
#ifndef VO_GST_BYTE_QUEUE_H
#define VO_GST_BYTE_QUEUE_H

#include <gst/base/gstadapter.h>
#include <gst/gst.h>

G_BEGIN_DECLS

typedef struct {
    GMutex lock; /* guards every field below; cond is signalled on every change */
    GCond cond;
    GstAdapter* bytes;
    gsize limit;          /* pushes wait while this many bytes are queued */
    gboolean eos;         /* upstream sent its end of stream */
    gboolean flushing;    /* every wait ends; reads fail, pushes return FLUSHING */
    GstFlowReturn closed; /* GST_FLOW_OK, or what pushes return once the reader has gone */
} VoByteQueue;

/* Starts flushing (as the pads are before activation), holding no bytes. */
void vo_byte_queue_init(VoByteQueue* queue, gsize limit);
void vo_byte_queue_clear(VoByteQueue* queue);

/* Adds buffer (taken), waiting for room. GST_FLOW_OK, GST_FLOW_FLUSHING, or
 * the flow given to vo_byte_queue_close (the buffer is then dropped). */
GstFlowReturn vo_byte_queue_push(VoByteQueue* queue, GstBuffer* buffer);

/* No more bytes will come: reads return 0 once the queue is empty. */
void vo_byte_queue_set_eos(VoByteQueue* queue);

/* Copies up to size bytes into buffer, waiting for at least one. The count,
 * 0 at the end of the stream, or -1 while flushing. */
gint64 vo_byte_queue_read(VoByteQueue* queue, void* buffer, gsize size);

/* TRUE: ends every wait and keeps them ending. FALSE: empties the queue and
 * opens it for a new stream. */
void vo_byte_queue_set_flushing(VoByteQueue* queue, gboolean flushing);
gboolean vo_byte_queue_is_flushing(VoByteQueue* queue);

/* The reader has stopped: pushes return flow from now on. */
void vo_byte_queue_close(VoByteQueue* queue, GstFlowReturn flow);

G_END_DECLS

#endif /* VO_GST_BYTE_QUEUE_H */
