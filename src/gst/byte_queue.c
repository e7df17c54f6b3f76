/* The byte queue of vodec's push mode (see byte_queue.h). */
#include "byte_queue.h"

/* Pushes append whole buffers to a GstAdapter and reads take bytes off its front, both under one
   mutex. A single condition serves both directions, so wake-ups are broadcasts and each waiter
   rechecks its own condition in a loop. The queue starts out flushing, so
   vo_byte_queue_set_flushing(FALSE) has to come before the first push or read can succeed. */
void vo_byte_queue_init(VoByteQueue* queue, gsize limit) {
    g_mutex_init(&queue->lock);
    g_cond_init(&queue->cond);
    queue->bytes = gst_adapter_new();
    queue->limit = limit;
    queue->eos = FALSE;
    queue->flushing = TRUE;
    queue->closed = GST_FLOW_OK;
}

void vo_byte_queue_clear(VoByteQueue* queue) {
    g_object_unref(queue->bytes);
    g_mutex_clear(&queue->lock);
    g_cond_clear(&queue->cond);
}

GstFlowReturn vo_byte_queue_push(VoByteQueue* queue, GstBuffer* buffer) {
    g_mutex_lock(&queue->lock);
    /* The incoming buffer's size is not counted, so the queue can pass its limit: with limit
       1048576 and 1048575 bytes queued, a 4096-byte buffer still enters, making 1052671. */
    while (gst_adapter_available(queue->bytes) >= queue->limit && !queue->flushing &&
           queue->closed == GST_FLOW_OK)
        g_cond_wait(&queue->cond, &queue->lock);
    const GstFlowReturn flow = queue->flushing ? GST_FLOW_FLUSHING : queue->closed;
    if (flow == GST_FLOW_OK) {
        gst_adapter_push(queue->bytes, buffer);
        /* The adapter owns the buffer now; NULL keeps the unref below for refused buffers. */
        buffer = NULL;
        g_cond_broadcast(&queue->cond);
    }
    g_mutex_unlock(&queue->lock);
    if (buffer != NULL) gst_buffer_unref(buffer);
    return flow;
}

void vo_byte_queue_set_eos(VoByteQueue* queue) {
    g_mutex_lock(&queue->lock);
    queue->eos = TRUE;
    g_cond_broadcast(&queue->cond);
    g_mutex_unlock(&queue->lock);
}

gint64 vo_byte_queue_read(VoByteQueue* queue, void* buffer, gsize size) {
    g_mutex_lock(&queue->lock);
    while (gst_adapter_available(queue->bytes) == 0 && !queue->eos && !queue->flushing)
        g_cond_wait(&queue->cond, &queue->lock);
    gint64 got = -1;
    if (!queue->flushing) {
        /* Bytes queued before the end of stream are still delivered; count is 0 only once they are
           gone, or when size is 0. */
        const gsize count = MIN(size, gst_adapter_available(queue->bytes));
        if (count > 0) {
            gst_adapter_copy(queue->bytes, buffer, 0, count);
            gst_adapter_flush(queue->bytes, count);
        }
        got = (gint64)count;
        g_cond_broadcast(&queue->cond);
    }
    g_mutex_unlock(&queue->lock);
    return got;
}

void vo_byte_queue_set_flushing(VoByteQueue* queue, gboolean flushing) {
    g_mutex_lock(&queue->lock);
    queue->flushing = flushing;
    /* Leftovers of the old stream are dropped on reopening, not when flushing starts. */
    if (!flushing) {
        gst_adapter_clear(queue->bytes);
        queue->eos = FALSE;
        queue->closed = GST_FLOW_OK;
    }
    g_cond_broadcast(&queue->cond);
    g_mutex_unlock(&queue->lock);
}

gboolean vo_byte_queue_is_flushing(VoByteQueue* queue) {
    g_mutex_lock(&queue->lock);
    const gboolean flushing = queue->flushing;
    g_mutex_unlock(&queue->lock);
    return flushing;
}

void vo_byte_queue_close(VoByteQueue* queue, GstFlowReturn flow) {
    g_mutex_lock(&queue->lock);
    queue->closed = flow;
    g_cond_broadcast(&queue->cond);
    g_mutex_unlock(&queue->lock);
}
