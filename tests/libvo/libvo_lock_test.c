/* Sixteen threads decode through libvo at once, each with its own handle, and
 * none of them takes a lock while it reads samples: the codec keeps no state
 * that handles share (no statistics, timers or settings outside -debug). The
 * program stands in for pthread_mutex_lock and pthread_mutex_trylock, counts
 * the calls of each thread and passes them on to the C library, so a mutex
 * that a decoding thread takes anywhere in the library is counted.
 *
 * Usage: libvo_lock_test <file.vo>...   (each file is decoded by every thread)
 * Not for sanitizer builds, whose runtimes replace the same functions. */
#define _GNU_SOURCE

#include <dlfcn.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "vo/vo.h"

#define THREADS 16

typedef int (*MutexCall)(pthread_mutex_t*);

static _Thread_local long locksTaken;

/* The C library's functions, found on first use (the dynamic linker's own
 * locks do not come through here). */
static MutexCall library(MutexCall* slot, const char* name) {
    MutexCall call = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
    if (!call) {
        call = (MutexCall)dlsym(RTLD_NEXT, name);
        if (!call) abort();
        __atomic_store_n(slot, call, __ATOMIC_RELEASE);
    }
    return call;
}

int pthread_mutex_lock(pthread_mutex_t* mutex) {
    static MutexCall real;
    ++locksTaken;
    return library(&real, "pthread_mutex_lock")(mutex);
}

int pthread_mutex_trylock(pthread_mutex_t* mutex) {
    static MutexCall real;
    ++locksTaken;
    return library(&real, "pthread_mutex_trylock")(mutex);
}

typedef struct {
    char** files;
    int fileCount;
    pthread_barrier_t* start;
    long locks;      /* taken while reading samples */
    int64_t samples; /* decoded, all files */
    int failed;
} Job;

static void* decodeAll(void* argument) {
    Job* job = argument;
    int16_t* buffer = malloc(sizeof(int16_t) * 10000);
    if (!buffer) abort();
    pthread_barrier_wait(job->start);
    for (int f = 0; f < job->fileCount; ++f) {
        vo_decoder* decoder = vo_decoder_create();
        if (!decoder || vo_decoder_open_file(decoder, job->files[f]) != VO_OK) {
            fprintf(stderr, "%s: cannot open: %s\n", job->files[f],
                    decoder ? vo_decoder_error(decoder) : "no handle");
            job->failed = 1;
            vo_decoder_destroy(decoder);
            continue;
        }
        const long before = locksTaken;
        for (;;) {
            size_t got = 0;
            const vo_status status = vo_decoder_read(decoder, buffer, 9999, &got);
            if (status != VO_OK) {
                fprintf(stderr, "%s: %s\n", job->files[f], vo_decoder_error(decoder));
                job->failed = 1;
                break;
            }
            if (got == 0) break;
            job->samples += (int64_t)got;
        }
        job->locks += locksTaken - before;
        if (vo_decoder_check_crc(decoder) != VO_OK) {
            fprintf(stderr, "%s: %s\n", job->files[f], vo_decoder_error(decoder));
            job->failed = 1;
        }
        vo_decoder_destroy(decoder);
    }
    free(buffer);
    return NULL;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s file.vo...\n", argv[0]);
        return 2;
    }
    pthread_barrier_t start;
    pthread_barrier_init(&start, NULL, THREADS);
    Job jobs[THREADS];
    pthread_t threads[THREADS];
    for (int t = 0; t < THREADS; ++t) {
        jobs[t] = (Job){argv + 1, argc - 1, &start, 0, 0, 0};
        if (pthread_create(&threads[t], NULL, decodeAll, &jobs[t]) != 0) {
            fprintf(stderr, "cannot start thread %d\n", t);
            return 1;
        }
    }
    int failed = 0;
    for (int t = 0; t < THREADS; ++t) {
        pthread_join(threads[t], NULL);
        failed |= jobs[t].failed;
        if (jobs[t].locks != 0) {
            fprintf(stderr, "thread %d took %ld locks while decoding\n", t, jobs[t].locks);
            failed = 1;
        }
        if (jobs[t].samples != jobs[0].samples || jobs[t].samples == 0) {
            fprintf(stderr, "thread %d decoded %lld samples, thread 0 %lld\n", t,
                    (long long)jobs[t].samples, (long long)jobs[0].samples);
            failed = 1;
        }
    }
    pthread_barrier_destroy(&start);
    if (!failed)
        printf("%d threads decoded %lld samples each without a lock\n", THREADS,
               (long long)jobs[0].samples);
    return failed;
}
