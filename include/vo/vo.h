/* libvo: the public C interface of the vo codec.
 *
 * Decoding: open a compressed (.vo) file by name or over caller-supplied read
 * callbacks, look at its stream information and tag, then read interleaved
 * 16-bit samples in blocks of any size, seek to any sample, and check the
 * stored CRC once every sample has been read.
 *
 * Encoding: give the WAV header bytes (everything before the first sample
 * byte), feed interleaved 16-bit samples in blocks of any size, and finish
 * with the bytes that followed the samples. The result is byte for byte the
 * file that the vo program writes for the same WAV file.
 *
 * Conventions
 *  - A "sample" is one 16-bit value of one channel. Counts and positions are
 *    in samples with all channels counted, as in the file format: a stereo
 *    file of 1000 sample frames has 2000 samples, and sample 2k is the first
 *    channel of sample frame k. A stereo file may hold an odd count.
 *  - Every function that can fail returns a vo_status. VO_OK is 0, failures
 *    are negative. After a failure vo_decoder_error() / vo_encoder_error()
 *    gives the message, with the same text the vo program prints for the same
 *    fault (for example "Error - file a.vo does not appear to be in .vo
 *    format!"). A successful call leaves the previous message in place.
 *  - A handle that has failed with anything other than VO_ERR_ARGUMENT,
 *    VO_ERR_STATE, VO_ERR_NOT_SEEKABLE or VO_ERR_CRC is broken: every later
 *    call on it returns the same status again, except destroy, the queries
 *    and the error text. Damaged coded data met by vo_decoder_read or
 *    vo_decoder_seek (VO_ERR_CORRUPT) is the exception: the decoder can go
 *    on past it with vo_decoder_skip_damage or vo_decoder_seek.
 *  - Nothing in the library prints, reads the console or changes the process
 *    (no signal handlers, no environment, no global settings).
 *  - Threads: separate handles may be used from separate threads at the same
 *    time with no locking by the caller. One handle must not be used by two
 *    threads at once.
 *  - Memory returned through const pointers belongs to the handle and stays
 *    valid until the handle is destroyed, unless a function says otherwise.
 */
#ifndef VO_VO_H
#define VO_VO_H

#include <stddef.h>
#include <stdint.h>

/* On Windows the library exports exactly these functions from its DLL; a
 * program that links the DLL defines VO_SHARED, one that links the static
 * library defines nothing. */
#if defined(_WIN32)
#if defined(VO_BUILDING_LIBRARY)
#define VO_API __declspec(dllexport)
#elif defined(VO_SHARED)
#define VO_API __declspec(dllimport)
#else
#define VO_API
#endif
#elif defined(__GNUC__) || defined(__clang__)
#define VO_API __attribute__((visibility("default")))
#else
#define VO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this interface. It changes only when a declaration in this
 * header changes in a way that old callers would notice. */
#define VO_API_VERSION 1

/* ------------------------------------------------------------------------ */
/* Status codes                                                              */

typedef enum vo_status {
    VO_OK = 0,
    VO_ERR_ARGUMENT = -1,      /* a null handle or pointer, or a value out of range */
    VO_ERR_STATE = -2,         /* call out of order: read before open, write after finish, ... */
    VO_ERR_NOT_FOUND = -3,     /* the input file does not exist or cannot be opened */
    VO_ERR_EXISTS = -4,        /* the output file exists and overwriting is off */
    VO_ERR_IO = -5,            /* a callback or the device failed to read, write or seek */
    VO_ERR_FORMAT = -6,        /* not a compressed file, or not a usable WAV header */
    VO_ERR_VERSION = -7,       /* a compressed file of another format version */
    VO_ERR_CORRUPT = -8,       /* damaged or truncated compressed data */
    VO_ERR_UNSUPPORTED = -9,   /* valid input this codec cannot handle (not 16-bit, too large) */
    VO_ERR_NOT_SEEKABLE = -10, /* needs a seek callback: seeking backwards, trailer too early */
    VO_ERR_CRC = -11,          /* the decoded samples do not match the stored CRC */
    VO_ERR_MEMORY = -12,       /* out of memory */
    VO_ERR_INTERNAL = -13      /* a fault of the library itself */
} vo_status;

/* A short fixed English name of a status ("ok", "corrupt data", ...); never
 * null, also for values not in the list. */
VO_API const char* vo_status_name(int status);

/* The library's version text, "0.3c" and what follows it. */
VO_API const char* vo_version(void);

/* ------------------------------------------------------------------------ */
/* Caller-supplied I/O                                                       */

#define VO_SEEK_SET 0 /* offset from the start of the stream */
#define VO_SEEK_END 2 /* offset from the end of the stream (zero or negative) */

/* The byte source of a decoder. The callbacks are called only from inside
 * vo_decoder_* calls on the handle they were given to, with the user pointer
 * given at open. */
typedef struct vo_read_callbacks {
    /* Reads up to size bytes into buffer. Returns the number of bytes read,
     * 0 at the end of the stream, or a negative value on failure. May return
     * fewer bytes than asked before the end (the library asks again). */
    int64_t (*read)(void* user, void* buffer, size_t size);
    /* Moves the read position: whence is VO_SEEK_SET or VO_SEEK_END. Returns
     * 0 on success, negative on failure. May be NULL for a stream that cannot
     * seek (a pipe): the ID3v1 tag is then not read, vo_decoder_seek can only
     * move forward, and the trailer can only be had after the last sample. */
    int (*seek)(void* user, int64_t offset, int whence);
    /* The current read position from the start, negative on failure.
     * Required when seek is given; ignored when it is NULL. */
    int64_t (*tell)(void* user);
} vo_read_callbacks;

/* The byte sink of an encoder. */
typedef struct vo_write_callbacks {
    /* Writes all size bytes at the current position. Returns 0 on success,
     * negative on failure. */
    int (*write)(void* user, const void* data, size_t size);
    /* Moves the write position to offset from the start. Returns 0 on
     * success, negative on failure. The encoder only seeks back to bytes it
     * has written (to fill in the seek table, the trailer offset and the
     * CRC) and forward again to the end of what it has written. Required. */
    int (*seek)(void* user, int64_t offset);
} vo_write_callbacks;

/* ------------------------------------------------------------------------ */
/* Decoder                                                                   */

typedef struct vo_decoder vo_decoder;

/* The file's tag fields (title, artist, album, year, track, genre,
 * comment) merged from its tag sources as vo_decoder_tag_field gives them
 * (an ID3v2 tag in front, LIST/INFO chunks, an ID3v1 tag at the end; ID3v2
 * over INFO over ID3v1), cut to the widths of an ID3v1 record. Text fields are
 * NUL-terminated with trailing spaces removed (a field of only spaces reads
 * as " "); ID3v1 bytes are given as stored (no character set is implied),
 * ID3v2 texts as UTF-8, cut to the field's width on a character boundary.
 * For an ID3v2 tag, genre is the number of a genre whose name matches the
 * tag's text, else 255, and genre_name the text itself. */
typedef struct vo_tag {
    int has_tag; /* 1 when the file has a tag; 0 and all fields empty otherwise */
    char title[31];
    char artist[31];
    char album[31];
    char year[5];
    char comment[30];
    char track[4];       /* the track byte as decimal text, "0" to "255" */
    int genre;           /* the genre byte, 0 to 255 */
    char genre_name[32]; /* the genre's name for 0 to 144, "" for any other value */
} vo_tag;

typedef struct vo_stream_info {
    int channels;          /* from the WAV header */
    int sample_rate;       /* samples per second per channel */
    int bits_per_sample;   /* from the WAV header (16 for every file vo writes) */
    int64_t total_samples; /* all channels counted */
    int version;           /* format version of the file: 2, 3 or 4 */
    int has_seek_table;    /* the file restarts its coder every 16 frames */
    int seekable;          /* vo_decoder_seek can go backwards (the source has a seek callback) */
    uint32_t stored_crc;   /* the CRC recorded in the file */
    vo_tag tag;
} vo_stream_info;

/* A new decoder with nothing open, or NULL when out of memory. */
VO_API vo_decoder* vo_decoder_create(void);

/* Closes what is open and frees the handle. NULL is ignored. */
VO_API void vo_decoder_destroy(vo_decoder* decoder);

/* Opens a compressed file by name and reads its tag, header and seek table.
 * The name is UTF-8 on every system (on Windows it is opened through the
 * wide calls, so any name works; a name that is not UTF-8 is not found).
 * Fails with VO_ERR_NOT_FOUND, VO_ERR_FORMAT, VO_ERR_VERSION, VO_ERR_CORRUPT
 * or VO_ERR_IO. A decoder opens one stream in its life: a second open gives
 * VO_ERR_STATE. */
VO_API vo_status vo_decoder_open_file(vo_decoder* decoder, const char* file_name);

/* The same with a wide name: UTF-16 on Windows, UTF-32 elsewhere. */
VO_API vo_status vo_decoder_open_file_w(vo_decoder* decoder, const wchar_t* file_name);

/* Opens a compressed stream read through callbacks (copied; user is passed
 * to every call). The source is not closed by the library. display_name is
 * the name used in messages (may be NULL: "stream"). Same failures as
 * vo_decoder_open_file. */
VO_API vo_status vo_decoder_open_callbacks(vo_decoder* decoder, const vo_read_callbacks* callbacks,
                                           void* user, const char* display_name);

/* Copies the stream information into *info. */
VO_API vo_status vo_decoder_info(const vo_decoder* decoder, vo_stream_info* info);

/* A field of the file's tags in full, where vo_tag holds it cut to the ID3v1
 * widths: key is "title", "artist", "album", "year", "track", "genre" or
 * "comment". The tags are read from an ID3v2 tag in front of the file,
 * LIST/INFO chunks among the stored WAV header and trailer bytes (the
 * trailer's only when the source can seek) and an ID3v1 tag at the end; a
 * field set in several comes from ID3v2, else INFO, else ID3v1, and vo_tag
 * holds the same merged fields. Text from ID3v2 is UTF-8; from INFO and
 * ID3v1 it is given as stored (the genre as its name). "" when no source
 * holds the field. Any other key is the description of a user text (an
 * ID3v2 TXXX frame), letters compared without case: "REPLAYGAIN_TRACK_GAIN"
 * gives "-6.48 dB", say (also REPLAYGAIN_TRACK_PEAK, REPLAYGAIN_ALBUM_GAIN
 * and REPLAYGAIN_ALBUM_PEAK). NULL for a null decoder or key, a user text
 * the file does not have, or a decoder with nothing open. Valid while the
 * handle lives. */
VO_API const char* vo_decoder_tag_field(const vo_decoder* decoder, const char* key);

/* Entry `index` (from 0) of the list of every field of every tag source:
 * sets *source ("ID3v2.3", "ID3v2.4", "INFO" or "ID3v1"), *key (as for
 * vo_decoder_tag_field) and *value, each pointer when not NULL, and returns
 * 1; returns 0 past the last entry, for a null decoder or one with nothing
 * open. Sources come in precedence order, their fields in the order of the
 * keys above, empty fields left out, then their user texts with the
 * description as key. Valid while the handle lives. */
VO_API int vo_decoder_tag_entry(const vo_decoder* decoder, size_t index, const char** source,
                                const char** key, const char** value);

/* The WAV header bytes stored in the file, from "fmt " up to the "data"
 * chunk header (which is included only for a file streamed through a pipe,
 * one with a data chunk of odd size, and one cut short). *data stays valid
 * while the handle lives. */
VO_API vo_status vo_decoder_format_chunks(const vo_decoder* decoder, const uint8_t** data,
                                          size_t* size);

/* The WAV header exactly as vo writes it when decoding: the RIFF header,
 * the format chunks, "data" and the data size (for a streamed, odd-sized or
 * cut file the data chunk header is among the format chunks, as stored; see
 * vo_decoder_set_fix_sizes). Writing these bytes, then
 * every sample as 2 little-endian bytes, then the trailer, rebuilds the WAV
 * file. *data stays valid while the handle lives. */
VO_API vo_status vo_decoder_wav_header(const vo_decoder* decoder, const uint8_t** data,
                                       size_t* size);

/* 1: vo_decoder_wav_header gives a WAV file whose stored sizes do not
 * describe its samples - one streamed through a pipe (RIFF and data sizes
 * 0xFFFFFFFF, 0 or 0x7FFFF000) or one cut short - RIFF and data sizes that
 * match the samples, as vo -fix-sizes does (an odd byte after the samples
 * and the trailer stay outside them). 0 (default): the header exactly as
 * stored, so that the WAV file comes back byte for byte. May be called at
 * any time; headers handed out before stay valid. */
VO_API vo_status vo_decoder_set_fix_sizes(vo_decoder* decoder, int fix_sizes);

/* The bytes stored after the samples: the WAV file's chunks after its sample
 * data, and an appended ID3v1 tag (empty for version 2 files). A file cut
 * short inside them (fewer than the stored RIFF size counts) gives
 * VO_ERR_CORRUPT with vo's message ("... it is cut short (N bytes missing);
 * ..."), each time it is asked. With a seek
 * callback it may be asked at any time and leaves the sample position
 * unchanged; without one only after every sample has been read (else
 * VO_ERR_NOT_SEEKABLE). *data stays valid until the next call of this
 * function or the end of the handle. */
VO_API vo_status vo_decoder_trailer(vo_decoder* decoder, const uint8_t** data, size_t* size);

/* Reads up to max_samples interleaved 16-bit samples into buffer and sets
 * *samples_read. Fewer than max_samples only at the end of the stream; 0
 * once there. Any max_samples works, including 1 and values that split a
 * sample frame. Fails with VO_ERR_CORRUPT or VO_ERR_IO on damaged input;
 * *samples_read then counts the samples delivered before the damage. After
 * VO_ERR_CORRUPT, reads fail the same way until vo_decoder_skip_damage or a
 * seek. */
VO_API vo_status vo_decoder_read(vo_decoder* decoder, int16_t* buffer, size_t max_samples,
                                 size_t* samples_read);

/* The same samples in other types, for files of any depth. Each read scales
 * the sample's container value c of B bits (B = vo_decoder_bits_per_sample:
 * 8, 16, 24 or 32; an 8-bit sample is its byte less 128, the padding bits
 * below the valid bits are zero) to its own full scale, as the common audio
 * libraries do:
 *  - vo_decoder_read (above): c shifted to 16 bits: 16-bit files as they
 *    are, 8-bit ones shifted up by 8, wider ones down (their low bits lost);
 *  - vo_decoder_read_int32: c << (32 - B), so 16-bit s gives s * 65536 and
 *    24-bit s gives s * 256;
 *  - vo_decoder_read_float: c / 2^(B - 1) in [-1, 1): 16-bit s gives
 *    s / 32768, 24-bit s gives s / 8388608, exactly;
 *  - vo_decoder_read_bytes: the samples as the WAV data chunk holds them,
 *    B / 8 bytes each, little-endian (8-bit unsigned), so that the WAV
 *    header, these bytes and the trailer rebuild the WAV file.
 * Counts, positions, the CRC and damage work as for vo_decoder_read. */
VO_API vo_status vo_decoder_read_int32(vo_decoder* decoder, int32_t* buffer, size_t max_samples,
                                       size_t* samples_read);
VO_API vo_status vo_decoder_read_float(vo_decoder* decoder, float* buffer, size_t max_samples,
                                       size_t* samples_read);
VO_API vo_status vo_decoder_read_bytes(vo_decoder* decoder, void* buffer, size_t max_samples,
                                       size_t* samples_read);

/* The sample layout of the open file, from its stored WAV header; 0 for a
 * null decoder or one with nothing open. */
/* Channels, 1 or more. */
VO_API int vo_decoder_channels(const vo_decoder* decoder);
/* The bits a sample takes in the WAV data: 8, 16, 24 or 32. */
VO_API int vo_decoder_bits_per_sample(const vo_decoder* decoder);
/* The bits that carry the signal, at the top of the container (20 for 20-bit
 * samples in 24 bits; as the header names it for a 16-bit container). */
VO_API int vo_decoder_valid_bits(const vo_decoder* decoder);
/* The speaker positions of a WAVE_FORMAT_EXTENSIBLE header (bit 0 front
 * left, 1 front right, 2 front centre, 3 LFE, 4 back left, 5 back right, 6
 * front left of centre, 7 front right of centre, 8 back centre, 9 side left,
 * 10 side right, ...); 0 when the header names none (plain PCM). */
VO_API uint32_t vo_decoder_channel_mask(const vo_decoder* decoder);

/* Moves to sample (0 to total_samples; total_samples is the end): decoding
 * restarts at the coder restart point at or before it and the samples
 * before it are decoded and dropped, so the next read begins exactly there.
 * Without a seek callback only forward moves work (VO_ERR_NOT_SEEKABLE). */
VO_API vo_status vo_decoder_seek(vo_decoder* decoder, int64_t sample);

/* What vo_decoder_skip_damage passed over. */
typedef struct vo_damage {
    int segment;     /* the damaged coder segment (16 frames of 73728 samples; 0 in a file
                        of one segment) */
    int64_t start;   /* its first sample (for rest_lost: the first sample of the failed frame) */
    int64_t end;     /* the sample where reads go on: the next segment start, or
                        total_samples */
    int64_t skipped; /* end minus the position where the damage was met: the samples that
                        a player puts silence in for */
    int rest_lost;   /* 1 when the file has no later segment to go on at (made with
                        vo -noseek, or format version 2): end is total_samples */
} vo_damage;

/* After vo_decoder_read or vo_decoder_seek failed with VO_ERR_CORRUPT:
 * gives up the damaged segment and moves to the start of the next one, so
 * that the next read decodes from there (and may meet damage again). Fills
 * *damage when it is not NULL. The CRC check of a stream read past damage
 * gives VO_ERR_CRC. VO_ERR_STATE when no damage is pending. */
VO_API vo_status vo_decoder_skip_damage(vo_decoder* decoder, vo_damage* damage);

/* Why the damage that a read or seek met last (pending, or skipped since)
 * is damage, as vo -salvage words it: "its coded data does not decode", or
 * "the file is cut short" for a stream that ended before its coded data
 * did. "" before any damage, and for a null decoder or one with nothing
 * open. Valid until the next call on the handle. */
VO_API const char* vo_decoder_damage_cause(const vo_decoder* decoder);

/* The position of the next sample that vo_decoder_read delivers. */
VO_API vo_status vo_decoder_position(const vo_decoder* decoder, int64_t* sample);

/* The CRC result: VO_OK when every sample, read in order from the start
 * with no seek in between (a seek to 0 starts afresh), matches the stored
 * CRC; VO_ERR_CRC with the message "Warning: CRC check failed!" when not;
 * VO_ERR_STATE while the samples read so far do not cover the stream. */
VO_API vo_status vo_decoder_check_crc(vo_decoder* decoder);

/* The message of the decoder's latest failure, "" when none. Never NULL;
 * valid until the next call on the handle. A NULL decoder gives the text
 * for a failed vo_decoder_create. */
VO_API const char* vo_decoder_error(const vo_decoder* decoder);

/* ------------------------------------------------------------------------ */
/* Encoder                                                                   */

typedef struct vo_encoder vo_encoder;

/* A new encoder with the defaults of the vo program (seek table on, all
 * hardware threads, no overwriting), or NULL when out of memory. */
VO_API vo_encoder* vo_encoder_create(void);

/* Frees the handle. An output that was not finished is abandoned: a named
 * file is not created (an existing one is left as it was); a callback sink
 * keeps what was written. NULL is ignored. */
VO_API void vo_encoder_destroy(vo_encoder* encoder);

/* Options, before open (VO_ERR_STATE after). */
/* 1 (default): restart the coder every 16 frames and write a seek table;
 * 0: one coded segment, as vo -noseek. */
VO_API vo_status vo_encoder_set_seekable(vo_encoder* encoder, int seekable);
/* The format version written: 3 (read by every vo) or 4 (smaller on
 * near-mono, anti-phase, one-silent-channel and low-bit-free material, and
 * the one that holds more than two channels and more than 2 GiB well; read
 * by vo 0.3c builds from this one on), as vo -v3 and vo -v4. Not set, the
 * library chooses as vo does: 3 for 16-bit mono and stereo, 4 for the rest.
 * Any other value: VO_ERR_ARGUMENT. */
VO_API vo_status vo_encoder_set_version(vo_encoder* encoder, int version);
/* Coding threads: 0 (default) all hardware threads, 1 the caller's thread
 * only, N (up to 256) that many workers. The output is the same for every
 * value. */
VO_API vo_status vo_encoder_set_threads(vo_encoder* encoder, int threads);
/* 1: vo_encoder_open_file replaces an existing file (as vo -overwrite);
 * 0 (default): it fails with VO_ERR_EXISTS. */
VO_API vo_status vo_encoder_set_overwrite(vo_encoder* encoder, int overwrite);
/* For a streamed WAV file, whose "data" size field holds a placeholder that
 * programs writing to a pipe leave (0xFFFFFFFF, 0 or 0x7FFFF000) and whose
 * samples run to its end: data_size is the count of bytes from the first
 * sample to the end of the file (vo_report_wav_split gives it). The header
 * is stored with the placeholder, so restoring gives the file back; half of
 * data_size, rounded down, is the sample count, and an odd last byte belongs
 * to the trailer. -1 (default): the size field counts. VO_ERR_ARGUMENT for a
 * size below -1 or above 2147483647; opening then fails with VO_ERR_ARGUMENT
 * when the header's size field is no placeholder. */
VO_API vo_status vo_encoder_set_streamed_size(vo_encoder* encoder, int64_t data_size);

/* Starts a compressed file on the named output. wav_header holds the WAV
 * file's bytes before its first sample: the RIFF header, the chunks, and the
 * "data" chunk header, whose size field gives the sample count (half of it,
 * rounded down). The header is checked as vo checks a WAV file: VO_ERR_FORMAT
 * for a header that is not RIFF/WAVE with a "fmt " chunk before "data",
 * VO_ERR_UNSUPPORTED for samples other than 16-bit PCM. The file appears
 * under its name only when vo_encoder_finish succeeds. The name is UTF-8, as
 * for vo_decoder_open_file. */
VO_API vo_status vo_encoder_open_file(vo_encoder* encoder, const char* file_name,
                                      const void* wav_header, size_t header_size);

/* The same with a wide name: UTF-16 on Windows, UTF-32 elsewhere. */
VO_API vo_status vo_encoder_open_file_w(vo_encoder* encoder, const wchar_t* file_name,
                                        const void* wav_header, size_t header_size);

/* The same, writing through callbacks (copied; user is passed to every
 * call). display_name is used in messages (may be NULL: "stream"). */
VO_API vo_status vo_encoder_open_callbacks(vo_encoder* encoder, const vo_write_callbacks* callbacks,
                                           void* user, const void* wav_header, size_t header_size,
                                           const char* display_name);

/* The sample count that the header declared: exactly this many samples must
 * be written before finish. */
VO_API vo_status vo_encoder_total_samples(const vo_encoder* encoder, int64_t* total_samples);

/* The warning that vo would print for this header ("Warning: wav file is
 * stereo but has odd number of samples!" or the one for more than 2
 * channels), "" when none. The file is encoded either way. Never NULL. */
VO_API const char* vo_encoder_warning(const vo_encoder* encoder);

/* Adds count interleaved samples (any count, also 0 or 1). Writing more
 * samples than the header declared fails with VO_ERR_ARGUMENT and writes
 * none of them. */
VO_API vo_status vo_encoder_write(vo_encoder* encoder, const int16_t* samples, size_t count);

/* Completes the file: codes what is left, appends the trailer (the WAV
 * file's bytes after its samples; may be NULL when trailer_size is 0), fills
 * in the seek table, the trailer offset and the CRC, and for a named output
 * puts the file in place. Fails with VO_ERR_STATE when fewer samples than
 * declared were written. */
VO_API vo_status vo_encoder_finish(vo_encoder* encoder, const void* trailer, size_t trailer_size);

/* The size in bytes of the finished output. */
VO_API vo_status vo_encoder_output_size(const vo_encoder* encoder, int64_t* size);

/* The message of the encoder's latest failure, "" when none. Never NULL;
 * valid until the next call on the handle. */
VO_API const char* vo_encoder_error(const vo_encoder* encoder);

/* ------------------------------------------------------------------------ */
/* File reports                                                              */

/* What a file holds, as vo -info tells it, read from its header, seek table
 * and the first bytes after its samples only (so a report is quick and its
 * memory bounded whatever the file's size). The bindings print or parse this
 * report rather than read files themselves. */
typedef struct vo_report vo_report;

#define VO_REPORT_COMPRESSED 0 /* a compressed (.vo) file */
#define VO_REPORT_WAV 1        /* a WAV file: what it would be stored as */

/* A new report with nothing read, or NULL when out of memory. */
VO_API vo_report* vo_report_create(void);

/* Frees the handle. NULL is ignored. */
VO_API void vo_report_destroy(vo_report* report);

/* Reads the file (kind VO_REPORT_COMPRESSED or VO_REPORT_WAV) and builds its
 * report. The name is UTF-8, as for vo_decoder_open_file. Fails with the
 * statuses and messages that opening it as vo does gives: a compressed file
 * as the decoder opens it, a WAV file as the encoder reads its header. One
 * read per handle: a second gives VO_ERR_STATE. */
VO_API vo_status vo_report_open_file(vo_report* report, const char* file_name, int kind);

/* The same with a wide name: UTF-16 on Windows, UTF-32 elsewhere. */
VO_API vo_status vo_report_open_file_w(vo_report* report, const wchar_t* file_name, int kind);

/* The same through callbacks (copied; user is passed to every call), which
 * must seek: the sizes need the end (VO_ERR_NOT_SEEKABLE without seek and
 * tell). display_name is the name in the report and in messages (may be
 * NULL: "stream"). The source is left at no particular position. */
VO_API vo_status vo_report_open_callbacks(vo_report* report, const vo_read_callbacks* callbacks,
                                          void* user, const char* display_name, int kind);

/* The report as vo -info -json prints it: one JSON object (UTF-8) and a line
 * break. Its keys are fixed; later versions may add keys. "" before a
 * successful read. Never NULL; valid while the handle lives. */
VO_API const char* vo_report_json(const vo_report* report);

/* The report as vo -info prints it: "key: value" lines, with the control
 * characters of text taken from the file shown as \xNN. "" before a
 * successful read. Never NULL; valid while the handle lives. */
VO_API const char* vo_report_text(const vo_report* report);

/* How a WAV file is laid out around its samples, as the encoder reads it.
 * Offsets and sizes in bytes from the start of the file. */
typedef struct vo_wav_split {
    int64_t file_size;
    int64_t header_size;      /* before the first sample: RIFF header, chunks, data chunk header */
    int64_t format_offset;    /* where the kept chunks begin ("fmt ", always 12) */
    int64_t format_size;      /* the chunks from "fmt " up to the data chunk header */
    int64_t data_offset;      /* the first sample byte (= header_size) */
    int64_t data_size;        /* the data chunk's size, or for a streamed size what is there */
    uint32_t data_size_field; /* the data chunk's size field as stored */
    int streamed;             /* the field is a placeholder of a WAV written to a pipe
                                 (0xFFFFFFFF, 0 or 0x7FFFF000): the samples run to the end */
    int64_t total_samples;    /* data_size / 2, all channels counted */
    int64_t trailer_offset;   /* data_offset + 2 * total_samples: the bytes kept after the
                                 samples (an odd data byte first, then the trailing chunks) */
    int64_t trailer_size;     /* from trailer_offset to the end of the file */
} vo_wav_split;

/* The layout of the WAV file that a VO_REPORT_WAV report was read from
 * (VO_ERR_STATE for any other handle). */
VO_API vo_status vo_report_wav_split(const vo_report* report, vo_wav_split* split);

/* The WAV file's bytes before its first sample (header_size of them), as
 * vo_encoder_open_file takes them. *data stays valid while the handle lives.
 * VO_ERR_STATE unless a VO_REPORT_WAV report was read. */
VO_API vo_status vo_report_wav_header(const vo_report* report, const uint8_t** data, size_t* size);

/* The message of the latest failure, "" when none. Never NULL. */
VO_API const char* vo_report_error(const vo_report* report);

/* ------------------------------------------------------------------------ */
/* Tag editing                                                               */

/* Sets and removes fields of the tags of the compressed file file_name
 * (UTF-8), as vo -tag does. They are written into an ID3v2.4 tag (UTF-8) in
 * front of the file, which every reader steps over; the stored WAV bytes are
 * never touched, so the file restores the same WAV file before and after.
 * Frames of the tag that are not edited are kept.
 *
 * keys[i] is "title", "artist", "album", "year", "track", "genre" or
 * "comment" in any case, or any other name of printable ASCII characters
 * without '=' (at most 255): a user text (ID3v2 TXXX frame) with that
 * description, matched without case, such as "REPLAYGAIN_TRACK_GAIN".
 * values[i] is UTF-8 text; "" or NULL removes the field. The count fields
 * are applied in order.
 *
 * The file is rewritten through a temporary file in its folder that is
 * synced and renamed over it (4 KiB of padding left for later edits, its
 * permission bits and owner kept), or, when the new fields fit the padding
 * and every byte that changes lies in the first 4 KiB, written there in one
 * write; a failure or a crash leaves the old file or the new one. An ID3v1
 * tag at the end is kept (it may be the WAV file's own last bytes). A
 * symbolic link's file is rewritten and the link kept.
 *
 * On failure the message (as vo prints it, naming the file) is copied into
 * error, cut to error_size bytes with its NUL, when error is not NULL; on
 * success error gets "". Returns VO_OK, VO_ERR_ARGUMENT for a null name, a
 * null key, a key or value that cannot be written (nothing is touched), or
 * the status of the failure: VO_ERR_NOT_FOUND, VO_ERR_FORMAT (not a
 * compressed file), VO_ERR_VERSION, VO_ERR_CORRUPT (its header is damaged),
 * VO_ERR_IO (it cannot be read or the new file cannot be written). Not to be
 * called for one file from two threads at once. */
VO_API vo_status vo_tags_write(const char* file_name, const char* const* keys,
                               const char* const* values, size_t count, char* error,
                               size_t error_size);

/* The same with a wide name: UTF-16 on Windows, UTF-32 elsewhere. */
VO_API vo_status vo_tags_write_w(const wchar_t* file_name, const char* const* keys,
                                 const char* const* values, size_t count, char* error,
                                 size_t error_size);

/* ------------------------------------------------------------------------ */
/* Helpers                                                                   */

/* Writes the 44-byte header of a plain 16-bit PCM WAV file with the given
 * channels (1 to 65535), rate (1 or more) and sample count (all channels
 * counted, at most 1073741823, so that the data size fits a signed 32-bit
 * field) into out, for callers that have samples but no WAV file. */
VO_API vo_status vo_make_wav_header(int channels, int sample_rate, int64_t total_samples,
                                    uint8_t out[44]);

#ifdef __cplusplus
}
#endif

#endif /* VO_VO_H */
