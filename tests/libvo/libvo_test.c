/* The C interface of libvo, exercised from C against the vo program itself:
 * decoding through callbacks in blocks of odd sizes, exact seeking, the
 * encoder's bytes, handles used from several threads at once, and the status
 * and message of every kind of bad input.
 *
 * Usage: libvo_test <vo binary> <sample.vo> <scratch directory> [group...]
 * The scratch directory is created and emptied. VO_SEED replays a run of the
 * random seek positions (the seed used is printed). */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "vo/vo.h"

/* Counted over all channels: in a stereo file one frame covers 36864 samples of each channel. The
   seek tests treat 16 frames as one segment. */
#define FRAME 73728

/* Give the program, the sample and the scratch directory as absolute paths: main changes into the
   scratch directory before it opens the sample, and later calls still build names from these
   strings. They are put between single quotes in shell commands, so they must not hold one. */
static const char* voBinary;
static const char* scratch;
/* Raised by CHECK on the main thread alone. The worker threads leave their results in their job
   structs, and the main thread checks those after joining, so a plain int is enough. */
static int failures;

/* Counts a failure and goes on, so one run shows as many failures as it can. The message arguments
   are evaluated after the condition and just when it fails, which lets them ask for the error text
   of the call inside the condition. The do-while makes it one statement, usable under an if
   without braces. */
#define CHECK(cond, ...)                                                             \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "%s:%d: CHECK(%s) failed: ", __FILE__, __LINE__, #cond); \
            fprintf(stderr, __VA_ARGS__);                                            \
            fputc('\n', stderr);                                                     \
            ++failures;                                                              \
        }                                                                            \
    } while (0)

/* ---- bytes ------------------------------------------------------------- */

typedef struct {
    /* A zeroed struct is a valid empty buffer, with data NULL. Otherwise data is a heap block of
       room bytes, of which the first size are in use; the holder releases it with bytesFree. */
    unsigned char* data;
    size_t size;
    size_t room;
} Bytes;

/* Grows by doubling, so that adding two bytes at a time, as makeWav does, stays cheap. With 4090
   bytes held in a room of 4096, adding 100 needs 4190 and the room becomes 8192. */
static void bytesAppend(Bytes* b, const void* data, size_t n) {
    if (b->size + n > b->room) {
        size_t room = b->room ? b->room : 4096;
        while (room < b->size + n) room *= 2;
        b->data = realloc(b->data, room);
        if (!b->data) abort();
        b->room = room;
    }
    /* Nothing is copied for n = 0, because data may then be a null pointer, which memcpy does not
       allow. */
    if (n) memcpy(b->data + b->size, data, n);
    b->size += n;
}

static void bytesFree(Bytes* b) {
    free(b->data);
    /* Clearing the struct leaves an empty buffer that can be filled or freed again. */
    memset(b, 0, sizeof *b);
}

/* Joins the scratch directory and a name in one of eight static buffers used in turn. A result
   holds until the eighth call after it, which lets one expression use several, but it must not be
   kept for long. The shared counter has no lock, so worker threads must not call this. */
static char* path(const char* name) {
    static char buffers[8][1024];
    static int next;
    char* p = buffers[next++ % 8];
    snprintf(p, 1024, "%s/%s", scratch, name);
    return p;
}

/* Fills *out with the whole file and returns 0 when it cannot be opened. *out is cleared first
   without being freed: it may be uninitialised on entry, it can be freed after a failure, and a
   buffer it still held would leak. */
static int readFile(const char* name, Bytes* out) {
    FILE* f = fopen(name, "rb");
    unsigned char piece[65536];
    size_t got;
    memset(out, 0, sizeof *out);
    if (!f) return 0;
    while ((got = fread(piece, 1, sizeof piece, f)) > 0) bytesAppend(out, piece, got);
    fclose(f);
    return 1;
}

static void writeFile(const char* name, const void* data, size_t n) {
    FILE* f = fopen(name, "wb");
    /* The result of fclose counts too, since buffered bytes may reach the disk only there. A test
       file that cannot be written would make the later checks meaningless, so the program ends. */
    if (!f || fwrite(data, 1, n, f) != n || fclose(f) != 0) {
        fprintf(stderr, "cannot write %s\n", name);
        exit(2);
    }
}

static int fileExists(const char* name) {
    struct stat st;
    return stat(name, &st) == 0;
}

static uint32_t le32(const unsigned char* p) {
    /* Each byte is widened before the shift, because a byte of 128 or more moved up by 24 does not
       fit a signed int. */
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void put32(unsigned char* p, uint32_t v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

/* ---- the vo program ------------------------------------------------------ */

/* Runs vo in the scratch directory; its standard error is kept in *err
 * (may be NULL). Returns the exit status. */
static int runVo(const char* args, Bytes* err) {
    char command[4096];
    int raw;
    /* Standard input comes from /dev/null so that the program cannot wait for a key, and its
       standard output is dropped. The file with its standard error is written anew by each run, so
       it has to be read before the next one. */
    snprintf(command, sizeof command, "cd '%s' && '%s' %s >/dev/null 2>'%s' </dev/null", scratch,
             voBinary, args, path("vo_stderr.txt"));
    raw = system(command);
    if (err) readFile(path("vo_stderr.txt"), err);
    /* -1 stands for a run that did not exit by itself, such as one ended by a signal, and so
       differs from every real exit status. */
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

/* The message vo printed for a failed file: "\n<message>\n" on stderr. */
/* What vo printed, without the blank lines around it. */
static void voWholeMessage(const Bytes* err, char* out, size_t room) {
    /* One newline goes from the front and all of them from the end, so "\ntext\n\n" gives "text".
       A text too long for out is cut to room - 1 characters to leave space for the terminating
       zero. */
    size_t start = 0, end = err->size;
    if (end > start && err->data[start] == '\n') ++start;
    while (end > start && err->data[end - 1] == '\n') --end;
    if (end - start >= room) end = start + room - 1;
    memcpy(out, err->data + start, end - start);
    out[end - start] = '\0';
}

/* Reduces what vo printed to the part that libvo reports as well. The order matters: the advice
   line has to go first, because the file name in brackets is looked for at the very end of what
   remains. */
static void voMessage(const Bytes* err, char* out, size_t room) {
    voWholeMessage(err, out, room);
    /* vo may add where the damage is and what to do about it on a line of
       its own after the reason. */
    {
        char* advice = strstr(out, "\nError - ");
        if (advice) *advice = '\0';
    }
    /* vo ends a message that names no file with " (<file>)"; libvo has no
       file to name. The test files' names hold no blanks. */
    {
        /* Four things must hold for a cut: a space before the last bracket, the closing bracket as
           the last character, and no blank between them. "bad header (text.vo)" loses its end,
           while "skipping (-overwrite forces overwrite)." keeps it, since it ends with a full stop
           and holds a blank. */
        char* open = strrchr(out, '(');
        size_t len = strlen(out);
        if (open && open > out && open[-1] == ' ' && len > 0 && out[len - 1] == ')' &&
            !memchr(open, ' ', (size_t)(out + len - open)))
            open[-1] = '\0';
    }
}

/* ---- test WAV files --------------------------------------------------------- */

static uint32_t rngState;
/* A xorshift generator. A state of 0 would give nothing but zeros, so rngState has to be set
   before the first call; makeWav and testRandomSeeks each set it for themselves. */
static uint32_t rng(void) {
    rngState ^= rngState << 13;
    rngState ^= rngState >> 17;
    rngState ^= rngState << 5;
    return rngState;
}

typedef struct {
    const char* name; /* base name: <name>.wav, <name>.vo */
    int channels;
    /* Counted over all channels, as the interface counts them, and written as two bytes each. */
    long samples;
    /* Compressed with -noseek, which leaves the seek table out of the file. */
    int noseek;
    int chunks;  /* a LIST chunk before the data and one after it */
    int oddData; /* one data byte more than whole samples */
    /* Goes into the format fields of the header and nowhere else; makeWav writes two bytes per
       sample whatever it says. */
    int bits;    /* 16, or 8 for the refused file */
} WavCase;

/* Other tests pick entries by index (testVersion4 takes 0, 3 and 7, testHandlesInThreads 3, 4 and
   6, testEncoderErrors 0) and open files by these names, so new entries belong at the end. A
   length of 17 frames less 500 samples gives a second segment that holds one incomplete frame. */
static const WavCase cases[] = {
    {"mono_short", 1, 1000, 0, 0, 0, 16},
    {"one_sample", 1, 1, 0, 0, 0, 16},
    {"empty", 2, 0, 0, 0, 0, 16},
    {"stereo_odd", 2, 2L * FRAME + 1, 0, 0, 0, 16},
    {"stereo_chunks", 2, 2L * FRAME, 0, 1, 1, 16},
    {"three_channels", 3, 30000, 0, 0, 0, 16},
    {"f17", 2, 17L * FRAME - 500, 0, 1, 0, 16},
    {"f17_noseek", 2, 17L * FRAME - 500, 1, 0, 0, 16},
    {"f40", 2, 40L * FRAME, 0, 0, 0, 16},
};
#define CASE_COUNT (sizeof cases / sizeof cases[0])

/* A WAV file of music-like samples: two slow saw-tooth tones per channel
 * and a little noise, all in integers so every run writes the same file. */
static void makeWav(const WavCase* c, Bytes* out) {
    unsigned char head[44];
    /* 18 bytes: id, size and the 10 bytes that the size names. The chunk after the data is 14
       bytes: its size says 5, and a pad byte follows, as RIFF chunks of odd length need. */
    const char listBefore[] = "LIST\x0a\0\0\0INFOabcdef";
    const char listAfter[] = "LIST\x05\0\0\0tail!\0";
    uint32_t dataSize = (uint32_t)(c->samples * 2 + (c->oddData ? 1 : 0));
    /* The RIFF size leaves out the first 8 bytes of the file, so a plain header of 44 counts as
       36. For stereo_chunks the data is 294913 bytes and the size 36 + 294913 + 32 = 294981, which
       is 8 less than the file length of 294989. */
    uint32_t riffSize = 36 + dataSize + (c->chunks ? 18 + 14 : 0);
    long i;
    memset(out, 0, sizeof *out);
    memcpy(head, "RIFF", 4);
    put32(head + 4, riffSize);
    memcpy(head + 8, "WAVEfmt ", 8);
    put32(head + 16, 16);
    head[20] = 1, head[21] = 0;
    head[22] = (unsigned char)c->channels, head[23] = 0;
    put32(head + 24, 44100);
    put32(head + 28, (uint32_t)(44100 * c->channels * c->bits / 8));
    head[32] = (unsigned char)(c->channels * c->bits / 8), head[33] = 0;
    head[34] = (unsigned char)c->bits, head[35] = 0;
    /* The data chunk's id and size are appended separately because a LIST chunk may have to come
       before them. After this the first bytes of head are free, and the size is built there. */
    bytesAppend(out, head, 36);
    if (c->chunks) bytesAppend(out, listBefore, 18);
    bytesAppend(out, "data", 4);
    put32(head, dataSize);
    bytesAppend(out, head, 4);
    /* The seed depends on the length alone, so the noise in each file repeats from run to run. */
    rngState = 12345u + (uint32_t)c->samples;
    for (i = 0; i < c->samples; ++i) {
        const long t = i / c->channels;
        const int ch = (int)(i % c->channels);
        /* The first period differs per channel (211, 248, 285), so the channels are not copies of
           each other. The two tones and the noise stay within 8000 + 3000 + 300 = 11300 either
           way, so no sample overflows 16 bits. */
        const long period1 = 211 + 37 * ch, period2 = 1999;
        long v = (t % period1) * 16000 / period1 - 8000 + (t % period2) * 6000 / period2 - 3000;
        unsigned char s[2];
        v += (long)(rng() % 601) - 300;
        s[0] = (unsigned char)(v & 0xFF);
        s[1] = (unsigned char)((v >> 8) & 0xFF);
        bytesAppend(out, s, 2);
    }
    if (c->oddData) bytesAppend(out, "\x7f", 1);
    if (c->chunks) bytesAppend(out, listAfter, 14);
}

/* Where the samples of a WAV file built by makeWav begin. */
static size_t sampleStart(const WavCase* c) { return 44 + (c->chunks ? 18 : 0); }

/* ---- callbacks over memory ------------------------------------------------ */

typedef struct {
    /* Borrowed from the test's buffer, which has to stay allocated until the decoder is destroyed. */
    const unsigned char* data;
    size_t size;
    size_t at;
    size_t failAfter; /* > 0: reads fail once this many bytes were read in all */
    size_t readSoFar;
} MemoryIn;

static int64_t memRead(void* user, void* buffer, size_t size) {
    MemoryIn* in = user;
    /* Gives at most what is left, and 0 at the end of the data. A request above 1000 bytes comes
       back seven short: with 1500 bytes left, a large read gets 1493 and the next one 7, so the
       decoder has to cope with short reads that are not the end. */
    size_t n = in->size - in->at < size ? in->size - in->at : size;
    /* Hand out odd amounts, as a pipe may. */
    if (n > 1000) n -= 7;
    /* Counts bytes over the whole life of the source, also those read again after a seek, and
       before the limit is tested. Once the limit is passed it stays passed, so each later read
       fails as well; a failing read copies nothing and leaves the position alone. */
    in->readSoFar += n;
    if (in->failAfter > 0 && in->readSoFar > in->failAfter) return -1;
    memcpy(buffer, in->data + in->at, n);
    in->at += n;
    return (int64_t)n;
}

static int memSeek(void* user, int64_t offset, int whence) {
    MemoryIn* in = user;
    /* A seek from the end takes an offset of zero or less; any other whence counts from the start.
       A target outside the data is refused and the position stays. */
    int64_t to = whence == VO_SEEK_END ? (int64_t)in->size + offset : offset;
    if (to < 0 || to > (int64_t)in->size) return -1;
    in->at = (size_t)to;
    return 0;
}

static int64_t memTell(void* user) { return (int64_t)((MemoryIn*)user)->at; }

static const vo_read_callbacks seekableIn = {memRead, memSeek, memTell};
/* With no seek and tell callbacks the decoder has to treat the source as a pipe and report it as
   not seekable. */
static const vo_read_callbacks pipeIn = {memRead, NULL, NULL};

typedef struct {
    Bytes bytes;
    size_t at;
} MemoryOut;

/* Writes at the current position, over what is there, and grows the buffer when the data runs past
   its end. With 100 bytes held and the position at 96, writing 10 replaces the last 4, appends the
   other 6 and leaves the position at 106. */
static int memWrite(void* user, const void* data, size_t size) {
    MemoryOut* out = user;
    if (out->at == out->bytes.size) {
        bytesAppend(&out->bytes, data, size);
    } else {
        if (out->at + size > out->bytes.size) {
            size_t keep = out->bytes.size - out->at;
            memcpy(out->bytes.data + out->at, data, keep);
            bytesAppend(&out->bytes, (const char*)data + keep, size - keep);
        } else {
            memcpy(out->bytes.data + out->at, data, size);
        }
    }
    out->at += size;
    return 0;
}

static int memOutSeek(void* user, int64_t offset) {
    MemoryOut* out = user;
    /* The position may not go past the end, so there are no gaps to fill, and the count of bytes
       to overwrite in memWrite cannot wrap below zero. */
    if (offset < 0 || (size_t)offset > out->bytes.size) return -1;
    out->at = (size_t)offset;
    return 0;
}

static const vo_write_callbacks memoryOut = {memWrite, memOutSeek};

/* ---- decoding through the interface -------------------------------------- */

/* Rebuilds the WAV file the way vo writes it: header, samples in blocks of
 * block samples, trailer. Returns the status of the first failing call. */
static int decodeToWav(vo_decoder* d, size_t block, Bytes* wav) {
    const uint8_t* part;
    size_t size, got, i;
    int16_t* buffer = malloc(block * sizeof *buffer);
    unsigned char* bytes = malloc(block * 2);
    int status;
    /* Cleared before the first call that can fail, so the caller can free it whatever status comes
       back. What it held before is not freed. */
    memset(wav, 0, sizeof *wav);
    if ((status = vo_decoder_wav_header(d, &part, &size)) != VO_OK) goto done;
    bytesAppend(wav, part, size);
    /* A good status with no samples is the end of the data; a failing one ends the loop too and is
       told apart below. */
    while ((status = vo_decoder_read(d, buffer, block, &got)) == VO_OK && got > 0) {
        for (i = 0; i < got; ++i) {
            /* The bytes are taken out by value, low one first, so the result does not depend on
               the byte order of the machine. */
            bytes[2 * i] = (unsigned char)((uint16_t)buffer[i] & 0xFF);
            bytes[2 * i + 1] = (unsigned char)((uint16_t)buffer[i] >> 8);
        }
        bytesAppend(wav, bytes, got * 2);
    }
    if (status != VO_OK) goto done;
    /* Stands after the loop because the CRC is known only once the samples have been read from 0
       to the end. On a mismatch the function returns here, and the rebuilt file lacks its trailer. */
    if ((status = vo_decoder_check_crc(d)) != VO_OK) goto done;
    if ((status = vo_decoder_trailer(d, &part, &size)) != VO_OK) goto done;
    bytesAppend(wav, part, size);
done:
    free(buffer);
    free(bytes);
    return status;
}

static int sameBytes(const Bytes* a, const Bytes* b) {
    /* Two empty buffers are equal without a call to memcmp, as their data pointers may be null. */
    return a->size == b->size && (a->size == 0 || memcmp(a->data, b->data, a->size) == 0);
}

static size_t firstDifference(const Bytes* a, const Bytes* b) {
    size_t i, n = a->size < b->size ? a->size : b->size;
    for (i = 0; i < n; ++i)
        if (a->data[i] != b->data[i]) return i;
    /* No difference in the common part: the shorter length is where the longer buffer goes on. */
    return n;
}

/* Every test file (compressed by vo, and the bundled sample) decoded through
 * the callbacks in each block size, against what vo decodes. */
static void testDecodeInBlockSizes(void) {
    /* One sample at a time, an odd size that splits the sample frames of stereo files, a power of
       two, and a size above the 73728 samples of a frame, so that one read has to join several
       frames. */
    static const size_t blocks[] = {1, 1151, 4096, 100000};
    size_t c, b;
    char name[128], output[128];
    /* Runs one step past the table: the last pass takes the bundled sample, which has no entry
       there. That is why each use of cases[c] in this loop tests c first. */
    for (c = 0; c <= CASE_COUNT; ++c) {
        Bytes compressed, reference;
        snprintf(name, sizeof name, "%s.vo", c < CASE_COUNT ? cases[c].name : "sample");
        snprintf(output, sizeof output, "%s.out.wav", c < CASE_COUNT ? cases[c].name : "sample");
        readFile(path(name), &compressed);
        readFile(path(output), &reference);
        for (b = 0; b < sizeof blocks / sizeof blocks[0]; ++b) {
            /* The block size 1 reads every sample with its own call; on the
             * two long files once is enough to run through every segment. */
            MemoryIn in = {compressed.data, compressed.size, 0, 0, 0};
            vo_decoder* d = vo_decoder_create();
            Bytes wav;
            int status = vo_decoder_open_callbacks(d, &seekableIn, &in, name);
            CHECK(status == VO_OK, "open %s: %s", name, vo_decoder_error(d));
            /* The rebuilt file is set by decodeToWav alone, so it is compared and freed inside
               this branch and not after a failed open. */
            if (status == VO_OK) {
                status = decodeToWav(d, blocks[b], &wav);
                CHECK(status == VO_OK, "%s block %zu: %s", name, blocks[b], vo_decoder_error(d));
                CHECK(sameBytes(&wav, &reference),
                      "%s block %zu: differs from vo's output at byte %zu (%zu vs %zu bytes)", name,
                      blocks[b], firstDifference(&wav, &reference), wav.size, reference.size);
                bytesFree(&wav);
            }
            vo_decoder_destroy(d);
        }
        /* The same through a source that cannot seek, and by file name (the
         * 40-frame file adds nothing here but time). */
        if (c == CASE_COUNT || cases[c].samples < 20L * FRAME) {
            MemoryIn in = {compressed.data, compressed.size, 0, 0, 0};
            vo_decoder* d = vo_decoder_create();
            Bytes wav;
            vo_stream_info info;
            CHECK(vo_decoder_open_callbacks(d, &pipeIn, &in, name) == VO_OK, "%s",
                  vo_decoder_error(d));
            CHECK(vo_decoder_info(d, &info) == VO_OK && info.seekable == 0, "%s", name);
            CHECK(decodeToWav(d, 4096, &wav) == VO_OK, "%s pipe: %s", name, vo_decoder_error(d));
            /* Without a seek callback the tag is not looked for, so an
             * appended tag arrives as trailer bytes; these files have none. */
            CHECK(sameBytes(&wav, &reference), "%s pipe: differs at byte %zu", name,
                  firstDifference(&wav, &reference));
            bytesFree(&wav);
            vo_decoder_destroy(d);

            d = vo_decoder_create();
            CHECK(vo_decoder_open_file(d, path(name)) == VO_OK, "%s", vo_decoder_error(d));
            CHECK(decodeToWav(d, 100000, &wav) == VO_OK, "%s file: %s", name, vo_decoder_error(d));
            CHECK(sameBytes(&wav, &reference), "%s file: differs at byte %zu", name,
                  firstDifference(&wav, &reference));
            bytesFree(&wav);
            vo_decoder_destroy(d);
        }
        bytesFree(&compressed);
        bytesFree(&reference);
    }
}

/* ---- seeking ----------------------------------------------------------------- */

typedef struct {
    /* The compressed file and the reference are shared by the four threads, which just read them.
       Each thread has its own source, decoder and error fields, so none of this needs a lock. */
    const Bytes* compressed;
    const Bytes* reference; /* vo's WAV output */
    size_t headerSize;
    const int64_t* targets;
    int count;
    int errors;
    /* The worker cannot use CHECK, so it keeps the text of its first failure here, and the main
       thread prints it after joining. */
    char firstError[512];
} SeekJob;

static void* runSeeks(void* arg) {
    SeekJob* job = arg;
    MemoryIn in = {job->compressed->data, job->compressed->size, 0, 0, 0};
    vo_decoder* d = vo_decoder_create();
    vo_stream_info info;
    int16_t buffer[3000];
    int i;
    if (vo_decoder_open_callbacks(d, &seekableIn, &in, "f40.vo") != VO_OK) {
        snprintf(job->firstError, sizeof job->firstError, "open: %s", vo_decoder_error(d));
        job->errors++;
        vo_decoder_destroy(d);
        return NULL;
    }
    vo_decoder_info(d, &info);
    for (i = 0; i < job->count; ++i) {
        const int64_t target = job->targets[i];
        /* A short read after each seek: up to 3000 samples, fewer near the end. */
        const size_t want = (size_t)(target % 3000) + 1;
        /* Set to values that show in the message how far a failing step came: position -1 means
           that the seek or the position call failed. */
        size_t got = 0, k;
        int64_t position = -1;
        int ok = vo_decoder_seek(d, target) == VO_OK &&
                 vo_decoder_position(d, &position) == VO_OK && position == target &&
                 vo_decoder_read(d, buffer, want, &got) == VO_OK;
        /* What is left in the file limits the read. At the last of 2949120 samples, target
           2949119, want is 120 but one sample is expected; at the very end none is, and that read
           must still succeed. */
        const int64_t expected = info.total_samples - target < (int64_t)want
                                     ? info.total_samples - target
                                     : (int64_t)want;
        ok = ok && (int64_t)got == expected;
        /* Stops at the first wrong sample, since ok is part of the condition. */
        for (k = 0; ok && k < got; ++k) {
            /* Samples in the reference are two bytes each behind the header, so sample n begins at
               headerSize + 2 * n. */
            const unsigned char* p =
                job->reference->data + job->headerSize + 2 * (target + (int64_t)k);
            ok = buffer[k] == (int16_t)(uint16_t)(p[0] | p[1] << 8);
        }
        if (!ok) {
            if (!job->errors)
                snprintf(job->firstError, sizeof job->firstError,
                         "seek %d to sample %lld: position %lld, %zu samples, status text '%s'", i,
                         (long long)target, (long long)position, got, vo_decoder_error(d));
            job->errors++;
        }
    }
    vo_decoder_destroy(d);
    return NULL;
}

/* 200 random positions in the 40-frame file, shared among four decoders that
 * run at once (one seek costs up to 16 frames of decoding). */
static void testRandomSeeks(void) {
    Bytes compressed, reference;
    int64_t targets[200];
    SeekJob jobs[4];
    pthread_t threads[4];
    unsigned seed = (unsigned)time(NULL);
    const char* fixed = getenv("VO_SEED");
    int i;
    vo_decoder* d;
    vo_stream_info info;
    if (fixed) seed = (unsigned)strtoul(fixed, NULL, 10);
    /* Printed before any seek, so the seed is known even if the run ends in a crash. */
    printf("libvo_test: seek positions from VO_SEED=%u\n", seed);
    readFile(path("f40.vo"), &compressed);
    readFile(path("f40.out.wav"), &reference);

    d = vo_decoder_create();
    CHECK(vo_decoder_open_file(d, path("f40.vo")) == VO_OK, "%s", vo_decoder_error(d));
    vo_decoder_info(d, &info);
    CHECK(info.total_samples == 40L * FRAME && info.has_seek_table && info.seekable,
          "f40 info: %lld samples", (long long)info.total_samples);
    vo_decoder_destroy(d);

    /* The multiplication spreads neighbouring seeds far apart, and the added 1 gives seed 0 a
       state that is not zero. */
    rngState = seed * 2654435761u + 1;
    /* The edges first: both ends, segment and frame boundaries. */
    targets[0] = 0;
    targets[1] = info.total_samples;
    targets[2] = info.total_samples - 1;
    targets[3] = 16L * FRAME;
    targets[4] = 16L * FRAME - 1;
    targets[5] = 33L * FRAME + 1;
    targets[6] = FRAME;
    targets[7] = 16L * FRAME; /* the same place twice */
    /* Two draws make a 48-bit number, which is then reduced by the sample count plus one, so that
       the end of the file can come up as well. With the eight fixed positions this leaves 192
       random ones. */
    for (i = 8; i < 200; ++i)
        targets[i] =
            (int64_t)(((uint64_t)rng() << 16 ^ rng()) % (uint64_t)(info.total_samples + 1));
    /* Each decoder gets 50 positions in a row. The first one therefore meets all the edges in
       order with one handle, including the step from the start of the second segment back to the
       sample just before it. */
    for (i = 0; i < 4; ++i) {
        jobs[i].compressed = &compressed;
        jobs[i].reference = &reference;
        jobs[i].headerSize = 44;
        jobs[i].targets = targets + 50 * i;
        jobs[i].count = 50;
        jobs[i].errors = 0;
        jobs[i].firstError[0] = '\0';
        pthread_create(&threads[i], NULL, runSeeks, &jobs[i]);
    }
    for (i = 0; i < 4; ++i) {
        pthread_join(threads[i], NULL);
        CHECK(jobs[i].errors == 0, "decoder %d: %d bad seeks, first: %s", i, jobs[i].errors,
              jobs[i].firstError);
    }
    bytesFree(&compressed);
    bytesFree(&reference);
}

/* Seeking without a seek table (back to frame 0), back and forth inside one
 * frame, after reading the trailer, and through a source that cannot seek. */
static void testSeekEdges(void) {
    Bytes compressed, reference;
    /* The order is part of the test: forward into the fourth frame, back into the first, back by
       one sample, to an exact frame start, into the second segment and back to the beginning. The
       fourth entry also follows a trailer read. */
    const int64_t targets[] = {3L * FRAME + 5, 100, 99, 5L * FRAME, 16L * FRAME + 7, 0};
    int16_t buffer[64];
    size_t got, t;
    const size_t header = 44;
    const uint8_t* part;
    size_t size;
    const char* files[] = {"f17_noseek", "f17"};
    int f;
    for (f = 0; f < 2; ++f) {
        char name[64];
        vo_decoder* d;
        MemoryIn in;
        snprintf(name, sizeof name, "%s.vo", files[f]);
        readFile(path(name), &compressed);
        snprintf(name, sizeof name, "%s.out.wav", files[f]);
        readFile(path(name), &reference);
        memset(&in, 0, sizeof in);
        in.data = compressed.data, in.size = compressed.size;
        d = vo_decoder_create();
        CHECK(vo_decoder_open_callbacks(d, &seekableIn, &in, files[f]) == VO_OK, "%s",
              vo_decoder_error(d));
        for (t = 0; t < sizeof targets / sizeof targets[0]; ++t) {
            /* f17 has 18 bytes of LIST chunk before its data, so its sample n is at 62 + 2 * n;
               for f17_noseek the next line takes the 18 off again. */
            const unsigned char* p = reference.data + 18 + header + 2 * targets[t];
            if (f == 0) p -= 18; /* only f17 has the chunk before its data */
            if (t == 3) CHECK(vo_decoder_trailer(d, &part, &size) == VO_OK, "trailer");
            CHECK(vo_decoder_seek(d, targets[t]) == VO_OK, "%s seek %lld: %s", files[f],
                  (long long)targets[t], vo_decoder_error(d));
            CHECK(vo_decoder_read(d, buffer, 64, &got) == VO_OK && got == 64, "%s read", files[f]);
            /* The first and the last of the 64 samples are compared; sample 63 lies at bytes 126
               and 127. */
            CHECK(buffer[0] == (int16_t)(uint16_t)(p[0] | p[1] << 8) &&
                      buffer[63] == (int16_t)(uint16_t)(p[126] | p[127] << 8),
                  "%s: wrong samples after seek to %lld", files[f], (long long)targets[t]);
        }
        /* The trailer read moves the stream away from the open segment:
         * reading on across a frame boundary must not notice. */
        {
            const unsigned char* p = reference.data + (f == 0 ? 0 : 18) + header + 2 * (FRAME - 10);
            size_t k;
            int same = 1;
            CHECK(vo_decoder_seek(d, FRAME - 10) == VO_OK, "seek");
            /* Takes samples FRAME - 10 to FRAME - 7, so the seek after the trailer asks for the
               place where the decoder already stands. The 64 samples that follow begin 8 bytes
               into p and cross into the next frame after six samples. */
            CHECK(vo_decoder_read(d, buffer, 4, &got) == VO_OK, "read");
            CHECK(vo_decoder_trailer(d, &part, &size) == VO_OK, "trailer");
            CHECK(vo_decoder_seek(d, FRAME - 6) == VO_OK, "seek");
            CHECK(vo_decoder_read(d, buffer, 64, &got) == VO_OK && got == 64, "read");
            for (k = 0; k < 64; ++k)
                same &= buffer[k] == (int16_t)(uint16_t)(p[8 + 2 * k] | p[9 + 2 * k] << 8);
            CHECK(same, "%s: wrong samples across a frame after reading the trailer", files[f]);
        }
        /* The CRC is known only after an uninterrupted read from 0. */
        CHECK(vo_decoder_check_crc(d) == VO_ERR_STATE, "%s crc after seeks", files[f]);
        vo_decoder_destroy(d);
        bytesFree(&compressed);
        bytesFree(&reference);
    }

    /* A source that cannot seek: forward seeks skip, backward ones fail
     * cleanly and leave the decoder usable; the trailer comes at the end. */
    {
        vo_decoder* d = vo_decoder_create();
        MemoryIn in;
        Bytes wavIn;
        int64_t position;
        readFile(path("f17.vo"), &compressed);
        readFile(path("f17.out.wav"), &reference);
        memset(&in, 0, sizeof in);
        in.data = compressed.data, in.size = compressed.size;
        CHECK(vo_decoder_open_callbacks(d, &pipeIn, &in, NULL) == VO_OK, "%s", vo_decoder_error(d));
        CHECK(vo_decoder_seek(d, 2L * FRAME + 3) == VO_OK, "%s", vo_decoder_error(d));
        /* Sample 100 lies behind the position and a pipe cannot go back. The forward seek after it
           shows that the refusal did not break the handle. */
        CHECK(vo_decoder_seek(d, 100) == VO_ERR_NOT_SEEKABLE, "backward on a pipe");
        CHECK(strlen(vo_decoder_error(d)) > 0, "message for a backward seek");
        CHECK(vo_decoder_trailer(d, &part, &size) == VO_ERR_NOT_SEEKABLE, "early trailer");
        CHECK(vo_decoder_seek(d, 16L * FRAME + 9) == VO_OK, "%s", vo_decoder_error(d));
        CHECK(vo_decoder_read(d, buffer, 64, &got) == VO_OK && got == 64, "pipe read");
        {
            /* 62 is the header of 44 bytes plus the LIST chunk of 18 before the data. */
            const unsigned char* p = reference.data + 62 + 2 * (16L * FRAME + 9);
            CHECK(buffer[0] == (int16_t)(uint16_t)(p[0] | p[1] << 8), "pipe seek sample");
        }
        /* The end itself, sample 1252876, is a valid target, and a read there gives no samples
           with a good status. The trailer, refused before, can be had from here on. */
        CHECK(vo_decoder_seek(d, 17L * FRAME - 500) == VO_OK, "to the end");
        CHECK(vo_decoder_position(d, &position) == VO_OK && position == 17L * FRAME - 500, "end");
        CHECK(vo_decoder_read(d, buffer, 64, &got) == VO_OK && got == 0, "read at the end");
        CHECK(vo_decoder_trailer(d, &part, &size) == VO_OK, "%s", vo_decoder_error(d));
        readFile(path("f17.wav"), &wavIn);
        /* The trailer is the last 14 bytes of the WAV file, the LIST chunk that makeWav puts after
           the data. */
        CHECK(size == 14 && memcmp(part, wavIn.data + wavIn.size - 14, 14) == 0, "pipe trailer");
        bytesFree(&wavIn);
        vo_decoder_destroy(d);
        bytesFree(&compressed);
        bytesFree(&reference);
    }
}

/* ---- encoding -------------------------------------------------------------- */

/* Encodes a WAV file held in memory through the interface, in blocks of
 * block samples; *out receives the compressed bytes. */
static int encodeWavAs(int version, const WavCase* c, const Bytes* wav, size_t block, int threads,
                       Bytes* out, char* message, size_t room) {
    const size_t start = sampleStart(c);
    const size_t n = (size_t)c->samples;
    /* One element more than needed, so that the empty file does not ask malloc for zero bytes. */
    int16_t* samples = malloc((n + 1) * sizeof *samples);
    /* The collected bytes go to *out whatever the status is, so the caller frees them after a
       failure too. */
    MemoryOut sink;
    vo_encoder* e = vo_encoder_create();
    size_t i;
    int status;
    memset(&sink, 0, sizeof sink);
    for (i = 0; i < n; ++i)
        samples[i] =
            (int16_t)(uint16_t)(wav->data[start + 2 * i] | wav->data[start + 2 * i + 1] << 8);
    /* Options come before the open, since the encoder refuses them with VO_ERR_STATE once it is
       open. */
    vo_encoder_set_seekable(e, !c->noseek);
    vo_encoder_set_threads(e, threads);
    /* 0: the version vo chooses, as vo does without -v3 or -v4. */
    status = version ? vo_encoder_set_version(e, version) : VO_OK;
    if (status == VO_OK)
        status = vo_encoder_open_callbacks(e, &memoryOut, &sink, wav->data, start, c->name);
    /* The last block is whatever is left: 1000 samples in blocks of 1151 make one write of 1000.
       The empty file makes no write at all and goes straight on to finishing. */
    for (i = 0; status == VO_OK && i < n; i += block)
        status = vo_encoder_write(e, samples + i, n - i < block ? n - i : block);
    /* All bytes behind the whole samples go in as the trailer. For stereo_chunks these are 15: the
       odd data byte and the 14 bytes of the LIST chunk. */
    if (status == VO_OK)
        status = vo_encoder_finish(e, wav->data + start + 2 * n, wav->size - start - 2 * n);
    /* Copied out because the text is read from the handle, which is destroyed next. */
    if (message) snprintf(message, room, "%s", vo_encoder_error(e));
    vo_encoder_destroy(e);
    free(samples);
    *out = sink.bytes;
    return status;
}

static int encodeWav(const WavCase* c, const Bytes* wav, size_t block, int threads, Bytes* out,
                     char* message, size_t room) {
    return encodeWavAs(0, c, wav, block, threads, out, message, room);
}

/* Encoding through the interface gives the bytes vo writes, in any block
 * size and with any number of threads; so does encoding to a file name. */
static void testEncodeMatchesVo(void) {
    size_t c;
    for (c = 0; c < CASE_COUNT; ++c) {
        char name[128], message[512];
        Bytes wav, expected, got;
        static const size_t blocks[] = {1151, 100000, 4096};
        size_t b;
        snprintf(name, sizeof name, "%s.wav", cases[c].name);
        readFile(path(name), &wav);
        snprintf(name, sizeof name, "%s.vo", cases[c].name);
        readFile(path(name), &expected);
        /* One way is enough for the 40-frame file. */
        for (b = 0; b < (cases[c].samples < 20L * FRAME ? 3u : 1u); ++b) {
            /* The index also serves as the thread count, so the three passes use the settings 0, 1
               and 2, each with another block size, and all have to give the same bytes. */
            int status =
                encodeWav(&cases[c], &wav, blocks[b], (int)b, &got, message, sizeof message);
            CHECK(status == VO_OK, "%s: %s", name, message);
            CHECK(sameBytes(&got, &expected), "%s block %zu: differs from vo at byte %zu", name,
                  blocks[b], firstDifference(&got, &expected));
            bytesFree(&got);
        }
        /* One sample per call is tried on the three shortest files. */
        if (cases[c].samples < 2000) {
            CHECK(encodeWav(&cases[c], &wav, 1, 1, &got, message, sizeof message) == VO_OK, "%s",
                  message);
            CHECK(sameBytes(&got, &expected), "%s block 1", name);
            bytesFree(&got);
        }
        {
            /* To a file name, over an existing file with overwriting on. */
            const size_t start = sampleStart(&cases[c]);
            const size_t n = (size_t)cases[c].samples;
            vo_encoder* e = vo_encoder_create();
            Bytes written;
            size_t i;
            int status;
            /* Three bytes that no compressed file matches in length, so the size alone shows below
               whether the old file is still in place. */
            writeFile(path("api_out.vo"), "old", 3);
            vo_encoder_set_overwrite(e, 1);
            vo_encoder_set_seekable(e, !cases[c].noseek);
            status = vo_encoder_open_file(e, path("api_out.vo"), wav.data, start);
            for (i = 0; status == VO_OK && i < n; i += 65536) {
                int16_t block[65536];
                size_t k, m = n - i < 65536 ? n - i : 65536;
                for (k = 0; k < m; ++k)
                    block[k] = (int16_t)(uint16_t)(wav.data[start + 2 * (i + k)] |
                                                   wav.data[start + 2 * (i + k) + 1] << 8);
                status = vo_encoder_write(e, block, m);
            }
            /* Until finish the old file stays as it was. */
            readFile(path("api_out.vo"), &written);
            /* The encoder has to keep its output elsewhere until it finishes, so that a failed or
               abandoned run does not cost the user the old file. */
            CHECK(written.size == 3, "%s: the output replaced the old file before finish", name);
            bytesFree(&written);
            if (status == VO_OK)
                status = vo_encoder_finish(e, wav.data + start + 2 * n, wav.size - start - 2 * n);
            CHECK(status == VO_OK, "%s to a file: %s", name, vo_encoder_error(e));
            {
                int64_t size = 0;
                /* Asked after finishing, when the file is complete, and compared with the length
                   of the one vo wrote. */
                CHECK(vo_encoder_output_size(e, &size) == VO_OK && size == (int64_t)expected.size,
                      "%s output size", name);
            }
            /* Three channels are coded in pairs (version 4): nothing to warn of. */
            if (cases[c].channels == 2 && cases[c].samples % 2)
                CHECK(strncmp(vo_encoder_warning(e), "Warning: wav file ", 18) == 0,
                      "%s: warning '%s'", name, vo_encoder_warning(e));
            else
                CHECK(vo_encoder_warning(e)[0] == '\0', "%s: warning", name);
            vo_encoder_destroy(e);
            readFile(path("api_out.vo"), &written);
            CHECK(sameBytes(&written, &expected), "%s to a file: differs at %zu", name,
                  firstDifference(&written, &expected));
            bytesFree(&written);
        }
        bytesFree(&wav);
        bytesFree(&expected);
    }
}

/* Version 4 through the interface: the bytes of vo -v4, read back by the
 * decoder as version 4. */
static void testVersion4(void) {
    /* Indexes into the table of cases: mono_short, stereo_odd and f17_noseek, so one channel, an
       odd sample count and a file without a seek table are covered. */
    static const size_t picked[] = {0, 3, 7};
    size_t p;
    for (p = 0; p < sizeof picked / sizeof picked[0]; ++p) {
        const WavCase* c = &cases[picked[p]];
        char name[128], args[512], message[512];
        Bytes wav, expected, got;
        vo_decoder* d;
        vo_stream_info info;
        snprintf(name, sizeof name, "%s.wav", c->name);
        readFile(path(name), &wav);
        snprintf(args, sizeof args, "-v4 -overwrite %s %s %s.v4.vo", c->noseek ? "-noseek" : "",
                 name, c->name);
        /* The output gets its own name with .v4 in it, because the file that the other tests use
           as their reference must stay as it is. */
        CHECK(runVo(args, NULL) == 0, "vo %s", args);
        snprintf(name, sizeof name, "%s.v4.vo", c->name);
        readFile(path(name), &expected);
        CHECK(encodeWavAs(4, c, &wav, 4096, 2, &got, message, sizeof message) == VO_OK, "%s: %s",
              name, message);
        CHECK(sameBytes(&got, &expected), "%s: differs from vo -v4 at byte %zu", name,
              firstDifference(&got, &expected));
        d = vo_decoder_create();
        /* The calls are chained so that info is looked at only after both of them succeeded. */
        CHECK(vo_decoder_open_file(d, path(name)) == VO_OK && vo_decoder_info(d, &info) == VO_OK &&
                  info.version == 4,
              "%s: %s", name, vo_decoder_error(d));
        vo_decoder_destroy(d);
        bytesFree(&got), bytesFree(&expected), bytesFree(&wav);
    }
}

/* ---- threads ------------------------------------------------------------------ */

typedef struct {
    int encode;
    const WavCase* c;
    /* Each job reads its own copy, so jobs that run at once share no buffer. The test frees input
       and result after the threads have ended. */
    Bytes input;  /* WAV for an encoder, compressed file for a decoder */
    Bytes result; /* compressed file or rebuilt WAV */
    int status;
    /* A copy, because the handle that held the text is gone when the main thread reads it. */
    char message[256];
} Job;

/* Reports through the job and not through CHECK, so that it can run on the main thread first and
   on a worker afterwards. An encoding job also asks the encoder for two threads of its own. */
static void* runJob(void* arg) {
    Job* job = arg;
    if (job->encode) {
        job->status = encodeWav(job->c, &job->input, 4096, 2, &job->result, job->message,
                                sizeof job->message);
    } else {
        MemoryIn in = {job->input.data, job->input.size, 0, 0, 0};
        vo_decoder* d = vo_decoder_create();
        job->status = vo_decoder_open_callbacks(d, &seekableIn, &in, job->c->name);
        /* When the open fails, the result stays as the caller zeroed it, so it can still be
           compared and freed. */
        if (job->status == VO_OK) job->status = decodeToWav(d, 1151, &job->result);
        snprintf(job->message, sizeof job->message, "%s", vo_decoder_error(d));
        vo_decoder_destroy(d);
    }
    return NULL;
}

/* Two decoders and two encoders at once give what each gives alone. */
static void testHandlesInThreads(void) {
    const int caseIndex[4] = {6, 4, 6, 3}; /* f17, stereo_chunks, f17, stereo_odd */
    Job alone[4], together[4];
    pthread_t threads[4];
    int i;
    for (i = 0; i < 4; ++i) {
        char name[128];
        const WavCase* c = &cases[caseIndex[i]];
        /* The same job is set up twice: one copy runs here by itself, the other later beside the
           three others. */
        Job* jobs[2] = {&alone[i], &together[i]};
        int j;
        for (j = 0; j < 2; ++j) {
            memset(jobs[j], 0, sizeof *jobs[j]);
            jobs[j]->encode = i >= 2;
            jobs[j]->c = c;
            snprintf(name, sizeof name, "%s.%s", c->name, jobs[j]->encode ? "wav" : "vo");
            readFile(path(name), &jobs[j]->input);
        }
        /* Runs to its end before the next job is set up and before any thread starts, which makes
           its result the one to compare with. */
        runJob(&alone[i]);
    }
    /* f17 is decoded by one thread and encoded by another at the same time, next to a second
       decoder and a second encoder on other files. */
    for (i = 0; i < 4; ++i) pthread_create(&threads[i], NULL, runJob, &together[i]);
    for (i = 0; i < 4; ++i) pthread_join(threads[i], NULL);
    for (i = 0; i < 4; ++i) {
        CHECK(alone[i].status == VO_OK && together[i].status == VO_OK, "job %d: %s / %s", i,
              alone[i].message, together[i].message);
        CHECK(sameBytes(&alone[i].result, &together[i].result),
              "job %d (%s %s): the result in a thread differs at byte %zu", i,
              alone[i].encode ? "encode" : "decode", alone[i].c->name,
              firstDifference(&alone[i].result, &together[i].result));
        bytesFree(&alone[i].input), bytesFree(&alone[i].result);
        bytesFree(&together[i].input), bytesFree(&together[i].result);
    }
}

/* ---- bad input ---------------------------------------------------------------- */

/* Opens and decodes name through the interface; the status and message must
 * be what vo reports for the same file. */
static void expectLikeVo(const char* name, int expectedStatus) {
    vo_decoder* d = vo_decoder_create();
    Bytes err, wav;
    char voText[1024], args[512];
    /* A bare name works because main has changed into the scratch directory. Library and program
       have to be given the same spelling, since their messages are compared as text. */
    int status = vo_decoder_open_file(d, name);
    /* Decoding sets wav even when it fails, so it is freed here and left alone when the open
       failed. */
    if (status == VO_OK) status = decodeToWav(d, 4096, &wav), bytesFree(&wav);
    snprintf(args, sizeof args, "-overwrite %s out.wav", name);
    /* Overwriting is on because out.wav may be left from an earlier case, and the complaint about
       that would replace the message looked for. */
    runVo(args, &err);
    voMessage(&err, voText, sizeof voText);
    CHECK(status == expectedStatus, "%s: status %d (%s), wanted %d", name, status,
          vo_status_name(status), expectedStatus);
    CHECK(strcmp(vo_decoder_error(d), voText) == 0, "%s: message '%s', vo says '%s'", name,
          vo_decoder_error(d), voText);
    /* A broken handle keeps its status. */
    if (status != VO_OK && status != VO_ERR_CRC) {
        int16_t s;
        size_t got;
        /* The first failure sticks: a later read gives the same status again. A CRC mismatch is
           left out of this, since it is found after every sample has decoded. */
        CHECK(vo_decoder_read(d, &s, 1, &got) == status, "%s: later read", name);
    }
    bytesFree(&err);
    vo_decoder_destroy(d);
}

static void testBadInput(void) {
    Bytes good;
    char name[64];
    readFile(path("f17.vo"), &good);

    expectLikeVo("missing.vo", VO_ERR_NOT_FOUND);

    writeFile(path("text.vo"), "hello, world", 12);
    expectLikeVo("text.vo", VO_ERR_FORMAT);

    /* The fourth byte holds the format version as a digit. It is set to 9 for one file and put
       back to 3, because the later cases start from the good bytes. */
    good.data[3] = '9';
    writeFile(path("v9.vo"), good.data, good.size);
    good.data[3] = '3';
    expectLikeVo("v9.vo", VO_ERR_VERSION);

    writeFile(path("truncated.vo"), good.data, good.size / 2);
    expectLikeVo("truncated.vo", VO_ERR_CORRUPT);

    writeFile(path("header_only.vo"), good.data, 40);
    expectLikeVo("header_only.vo", VO_ERR_CORRUPT);

    {
        /* The stored CRC changed: every sample decodes, the check fails. */
        const size_t crcAt = 21 + le32(good.data + 12);
        /* Flipping the same bit a second time, after the file is written, restores the good bytes. */
        good.data[crcAt] ^= 1;
        writeFile(path("badcrc.vo"), good.data, good.size);
        good.data[crcAt] ^= 1;
        expectLikeVo("badcrc.vo", VO_ERR_CRC);
    }
    {
        /* Coded bytes overwritten in the first segment. */
        size_t i;
        Bytes damaged;
        memset(&damaged, 0, sizeof damaged);
        bytesAppend(&damaged, good.data, good.size);
        /* Changes 64 bytes, 37 apart, from offset 400 to 400 + 63 * 37 = 2731. An exclusive or
           with a value that is not zero alters each of them for certain. */
        for (i = 0; i < 64; ++i) damaged.data[400 + i * 37] ^= 0x5A;
        writeFile(path("damaged.vo"), damaged.data, damaged.size);
        bytesFree(&damaged);
        snprintf(name, sizeof name, "damaged.vo");
        {
            vo_decoder* d = vo_decoder_create();
            Bytes wav, err;
            char voText[1024];
            /* Done here and not through expectLikeVo because two outcomes are accepted: the damage
               may stop the decoding, or pass it and show up in the CRC. The message is also
               compared whole, with the advice that expectLikeVo cuts off. */
            int status = vo_decoder_open_file(d, name);
            if (status == VO_OK) status = decodeToWav(d, 4096, &wav), bytesFree(&wav);
            runVo("-overwrite damaged.vo out.wav", &err);
            /* Damage is worded as vo words it: the file, the segment and its
               times, and what to do. */
            voWholeMessage(&err, voText, sizeof voText);
            CHECK(status == VO_ERR_CORRUPT || status == VO_ERR_CRC, "damaged: status %d", status);
            CHECK(strcmp(vo_decoder_error(d), voText) == 0, "damaged: '%s' vs vo '%s'",
                  vo_decoder_error(d), voText);
            bytesFree(&err);
            vo_decoder_destroy(d);
        }
    }
    {
        /* A read callback that fails half way: an I/O status, not a crash. */
        MemoryIn in = {good.data, good.size, 0, good.size / 2, 0};
        vo_decoder* d = vo_decoder_create();
        Bytes wav;
        /* Reads fail once half the file's length has been read in all, counting what is read
           twice, so the failure may come during the open or later; both must give the same status
           and message. */
        int status = vo_decoder_open_callbacks(d, &seekableIn, &in, "flaky");
        if (status == VO_OK) status = decodeToWav(d, 4096, &wav), bytesFree(&wav);
        CHECK(status == VO_ERR_IO, "failing callback: %d %s", status, vo_decoder_error(d));
        CHECK(strcmp(vo_decoder_error(d), "Error - cannot read flaky: the read callback failed.") ==
                  0,
              "failing callback message '%s'", vo_decoder_error(d));
        vo_decoder_destroy(d);
    }
    {
        /* Calls out of order and bad arguments. */
        vo_decoder* d = vo_decoder_create();
        int16_t s;
        size_t got;
        CHECK(vo_decoder_read(d, &s, 1, &got) == VO_ERR_STATE, "read before open");
        CHECK(vo_decoder_open_file(d, "") == VO_ERR_ARGUMENT, "empty name");
        CHECK(vo_decoder_open_file(NULL, "x.vo") == VO_ERR_ARGUMENT, "null handle");
        CHECK(vo_decoder_open_file(d, path("f17.vo")) == VO_OK, "%s", vo_decoder_error(d));
        CHECK(vo_decoder_open_file(d, path("f17.vo")) == VO_ERR_STATE, "second open");
        /* The file ends 500 samples before 17 frames, so this target lies past the end. */
        CHECK(vo_decoder_seek(d, 17L * FRAME) == VO_ERR_ARGUMENT, "seek past the end");
        CHECK(vo_decoder_seek(d, -1) == VO_ERR_ARGUMENT, "seek before the start");
        /* Neither the second open nor the two refused seeks may harm the handle, which still reads
           from where it was. */
        CHECK(vo_decoder_read(d, &s, 1, &got) == VO_OK && got == 1, "usable after bad calls");
        vo_decoder_destroy(d);
        /* Destroying a null handle has to be accepted, so callers can clean up without a test. */
        vo_decoder_destroy(NULL);
    }
    bytesFree(&good);
}

static void testEncoderErrors(void) {
    Bytes wav, err, before;
    char voText[1024];
    vo_encoder* e;
    int16_t samples[16] = {0};
    static const WavCase wide = {"wide", 1, 1000, 0, 0, 0, 24};
    const WavCase* small = &cases[0];

    /* 24-bit samples: vo writes them in version 4; the library's encoder,
     * which takes 16-bit samples, refuses them before anything is written,
     * naming the output it was given. */
    makeWav(&wide, &wav);
    writeFile(path("wide.wav"), wav.data, wav.size);
    e = vo_encoder_create();
    CHECK(vo_encoder_open_file(e, path("wide.vo"), wav.data, 44) == VO_ERR_UNSUPPORTED,
          "24-bit status");
    CHECK(strstr(vo_encoder_error(e), path("wide.vo")) != NULL &&
              strstr(vo_encoder_error(e), " has 24-bit samples; Vo currently only supports 16-bit"),
          "24-bit: '%s'", vo_encoder_error(e));
    CHECK(!fileExists(path("wide.vo")), "24-bit output created");
    /* The handle keeps the status of its failed open, so a write gives that and not a complaint
       about the order of calls. */
    CHECK(vo_encoder_write(e, samples, 1) == VO_ERR_UNSUPPORTED, "broken handle");
    vo_encoder_destroy(e);
    bytesFree(&wav);

    /* An existing output without overwriting: vo's message, file kept. */
    readFile(path("mono_short.wav"), &wav);
    readFile(path("mono_short.vo"), &before);
    /* Run without -overwrite while mono_short.vo exists, so that vo refuses. Its exit status is
       not looked at; the message is what the library has to match. */
    runVo("mono_short.wav", &err);
    voMessage(&err, voText, sizeof voText);
    e = vo_encoder_create();
    CHECK(vo_encoder_open_file(e, path("mono_short.vo"), wav.data, 44) == VO_ERR_EXISTS,
          "exists status");
    CHECK(strcmp(vo_encoder_error(e), voText) == 0, "exists: '%s' vs vo '%s'", vo_encoder_error(e),
          voText);
    vo_encoder_destroy(e);
    bytesFree(&err);

    /* The output's name taken by someone else while encoding: their file is
     * kept, finishing fails as an open would have. */
    e = vo_encoder_create();
    /* The name is free at this point, so the open succeeds and the clash arises only later. */
    CHECK(vo_encoder_open_file(e, path("late.vo"), wav.data, 44) == VO_OK, "%s",
          vo_encoder_error(e));
    {
        int16_t all[1000] = {0};
        Bytes kept;
        CHECK(vo_encoder_write(e, all, (size_t)small->samples) == VO_OK, "%s", vo_encoder_error(e));
        /* Written after the encoder's own check at the open. Finishing therefore has to look again
           before it puts its output in place, or this file would be lost. */
        writeFile(path("late.vo"), "theirs", 6);
        CHECK(vo_encoder_finish(e, NULL, 0) == VO_ERR_EXISTS, "late exists status: %s",
              vo_encoder_error(e));
        CHECK(strcmp(vo_encoder_error(e),
                     "File late.vo already exists, skipping (-overwrite forces overwrite).") == 0,
              "late exists: '%s'", vo_encoder_error(e));
        CHECK(readFile(path("late.vo"), &kept) && kept.size == 6 &&
                  memcmp(kept.data, "theirs", 6) == 0,
              "the file that appeared was replaced");
        bytesFree(&kept);
    }
    vo_encoder_destroy(e);

    /* Header problems. */
    e = vo_encoder_create();
    CHECK(vo_encoder_open_file(e, path("x.vo"), "RIFX", 4) == VO_ERR_FORMAT, "short header");
    CHECK(strncmp(vo_encoder_error(e), "Error: invalid .wav header for file - ", 38) == 0, "'%s'",
          vo_encoder_error(e));
    vo_encoder_destroy(e);
    e = vo_encoder_create();
    /* The header is 44 bytes long, so 46 would pass two bytes of samples as part of it. */
    CHECK(vo_encoder_open_file(e, path("x.vo"), wav.data, 46) == VO_ERR_ARGUMENT,
          "sample bytes in the header");
    vo_encoder_destroy(e);
    /* Both failed opens used this name, so one look covers them. */
    CHECK(!fileExists(path("x.vo")), "failed opens leave no file");

    /* Too many samples, too few, and an abandoned encoder. */
    e = vo_encoder_create();
    CHECK(vo_encoder_open_file(e, path("partial.vo"), wav.data, 44) == VO_OK, "%s",
          vo_encoder_error(e));
    {
        int64_t total = 0;
        int16_t many[1001] = {0};
        CHECK(vo_encoder_total_samples(e, &total) == VO_OK && total == small->samples, "total");
        /* The header promises 1000 samples. A write that goes over is refused as a whole and takes
           none of them, which is why the 999 after it fit and leave the file exactly one short. */
        CHECK(vo_encoder_write(e, many, 1001) == VO_ERR_ARGUMENT, "too many samples");
        CHECK(vo_encoder_write(e, many, 999) == VO_OK, "%s", vo_encoder_error(e));
        CHECK(vo_encoder_finish(e, NULL, 0) == VO_ERR_STATE, "finish one sample short");
        CHECK(strlen(vo_encoder_error(e)) > 0, "message");
        CHECK(vo_encoder_set_seekable(e, 0) == VO_ERR_STATE, "option after open");
    }
    vo_encoder_destroy(e);
    /* Destroying an encoder that has not finished has to discard what it wrote. */
    CHECK(!fileExists(path("partial.vo")), "an unfinished output was left behind");
    {
        /* No temporary files either. */
        char command[1200];
        /* The -A option lists names that begin with a dot. grep succeeds when it finds one that
           starts with .vo-, so a result other than 0 is the good case. */
        snprintf(command, sizeof command, "ls -A '%s' | grep -q '^[.]vo-'", scratch);
        CHECK(system(command) != 0, "temporary files left in %s", scratch);
    }
    CHECK(vo_encoder_write(NULL, samples, 1) == VO_ERR_ARGUMENT, "null handle");
    e = vo_encoder_create();
    /* The accepted thread counts end at 256; these three calls test just above the range, below
       zero and at its upper end. */
    CHECK(vo_encoder_set_threads(e, 257) == VO_ERR_ARGUMENT, "257 threads");
    CHECK(vo_encoder_set_threads(e, -1) == VO_ERR_ARGUMENT, "-1 threads");
    CHECK(vo_encoder_set_threads(e, 256) == VO_OK, "256 threads");
    CHECK(vo_encoder_set_version(e, 2) == VO_ERR_ARGUMENT, "version 2 is read only");
    CHECK(strcmp(vo_encoder_error(e),
                 "Error - vo cannot write format version 2 (it writes 3, 4).") == 0,
          "version message '%s'", vo_encoder_error(e));
    CHECK(vo_encoder_set_version(e, 5) == VO_ERR_ARGUMENT, "version 5");
    CHECK(vo_encoder_set_version(e, 4) == VO_OK, "version 4");
    vo_encoder_destroy(e);
    vo_encoder_destroy(NULL);
    bytesFree(&wav), bytesFree(&before);
}

static void testHelpers(void) {
    uint8_t header[44];
    Bytes wav;
    const WavCase plain = {"plain", 2, 1000, 0, 0, 0, 16};
    makeWav(&plain, &wav);
    CHECK(vo_make_wav_header(2, 44100, 1000, header) == VO_OK, "make header");
    /* Shows that the sample count given to the helper covers all channels: 1000 samples in stereo
       are 2000 data bytes, the same as makeWav writes. */
    CHECK(memcmp(header, wav.data, 44) == 0, "the made header is a plain WAV header");
    CHECK(vo_make_wav_header(0, 44100, 1000, header) == VO_ERR_ARGUMENT, "0 channels");
    /* 1073741824 samples of two bytes would be 2147483648 bytes of data. */
    CHECK(vo_make_wav_header(2, 44100, 1073741824, header) == VO_ERR_ARGUMENT, "too long");
    CHECK(strcmp(vo_status_name(VO_ERR_CRC), "CRC mismatch") == 0, "status name");
    CHECK(strcmp(vo_status_name(12345), "unknown status") == 0, "unknown status name");
    CHECK(strncmp(vo_version(), "0.3c", 4) == 0, "version");
    bytesFree(&wav);
}

static double seconds(void) {
    struct timespec t;
    /* The monotonic clock does not jump when the system time is changed, so the printed durations
       stay right. */
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* With group names after the paths, only those groups run (a thread
 * sanitizer build runs "threads" and "seeks" alone). */
static int selectedCount;
/* Points into argv behind the three paths; nothing is copied. */
static char** selected;

static int wanted(const char* group) {
    int i;
    /* No names given means that every group runs. */
    if (selectedCount == 0) return 1;
    for (i = 0; i < selectedCount; ++i)
        if (strcmp(selected[i], group) == 0) return 1;
    return 0;
}

static void run(const char* group, const char* name, void (*test)(void)) {
    double started;
    /* Comparing the count before and after tells whether this test added failures, so earlier ones
       do not mark it as failed. */
    int before = failures;
    if (!wanted(group)) return;
    started = seconds();
    test();
    printf("libvo_test: %-24s %s (%.1fs)\n", name, failures == before ? "ok" : "FAILED",
           seconds() - started);
    /* Pushes the line out at once, so that the last finished test is known if the next one crashes
       or hangs. */
    fflush(stdout);
}

int main(int argc, char** argv) {
    size_t c;
    char command[2048];
    Bytes sample;
    if (argc < 4) {
        fprintf(stderr, "usage: libvo_test <vo> <sample.vo> <scratch dir> [group...]\n");
        return 2;
    }
    voBinary = argv[1];
    scratch = argv[3];
    selected = argv + 4;
    selectedCount = argc - 4;
    /* The directory is deleted with all it holds before it is made again, so the argument must not
       name one that is still needed. */
    snprintf(command, sizeof command, "rm -rf '%s' && mkdir -p '%s'", scratch, scratch);
    /* The library resolves bare names against the working directory, and tests such as
       testBadInput pass those, so this has to happen before any test runs. */
    if (system(command) != 0 || chdir(scratch) != 0) return 2;
    if (!readFile(argv[2], &sample)) {
        fprintf(stderr, "cannot read %s\n", argv[2]);
        return 2;
    }
    /* Copied under a fixed name, so that the decoding test can build its file names the same way
       as for the table. */
    writeFile(path("sample.vo"), sample.data, sample.size);
    bytesFree(&sample);
    if (runVo("sample.vo sample.out.wav", NULL) != 0) {
        fprintf(stderr, "vo could not decode sample.vo\n");
        return 1;
    }

    /* Leaves three files per entry: the WAV, the compressed file and what vo decodes from it. All
       are made before the first group, so any group can be run alone. */
    for (c = 0; c < CASE_COUNT; ++c) {
        Bytes wav;
        char name[128], args[300];
        makeWav(&cases[c], &wav);
        snprintf(name, sizeof name, "%s.wav", cases[c].name);
        writeFile(path(name), wav.data, wav.size);
        bytesFree(&wav);
        snprintf(args, sizeof args, "%s%s", cases[c].noseek ? "-noseek " : "", name);
        /* A failure here ends the program, since the tests would have nothing to compare with. */
        if (runVo(args, NULL) != 0) {
            fprintf(stderr, "vo %s failed\n", args);
            return 1;
        }
        /* What vo decodes is the reference for every decoding test. */
        snprintf(args, sizeof args, "%s.vo %s.out.wav", cases[c].name, cases[c].name);
        if (runVo(args, NULL) != 0) {
            fprintf(stderr, "vo %s failed\n", args);
            return 1;
        }
    }

    run("helpers", "helpers", testHelpers);
    run("blocks", "decode in block sizes", testDecodeInBlockSizes);
    run("seeks", "seek edges", testSeekEdges);
    run("seeks", "random seeks", testRandomSeeks);
    run("encode", "encode matches vo", testEncodeMatchesVo);
    run("encode", "version 4", testVersion4);
    run("threads", "handles in threads", testHandlesInThreads);
    run("errors", "bad input", testBadInput);
    run("errors", "encoder errors", testEncoderErrors);

    /* After failures the scratch directory stays, so the files can be looked at; it is deleted
       once all checks have passed. */
    if (failures) {
        fprintf(stderr, "libvo_test: %d checks failed\n", failures);
        return 1;
    }
    snprintf(command, sizeof command, "rm -rf '%s'", scratch);
    if (system(command) != 0) return 1;
    printf("libvo_test: all checks passed\n");
    return 0;
}
