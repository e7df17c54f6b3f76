/* Built against an installed libvo with pkg-config: decodes a compressed file
 * through the public header and compares the rebuilt WAV file with the
 * original. Usage: decode_check file.vo file.wav */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <vo/vo.h>

/* Reads until fread delivers nothing and returns a buffer the caller must free. The room doubles
   from 65536, so a file of 100000 bytes takes two allocations, 65536 and then 131072. */
static unsigned char* readAll(const char* name, size_t* size) {
    FILE* f = fopen(name, "rb");
    unsigned char* data = NULL;
    size_t used = 0, room = 0;
    if (!f) return NULL;
    for (;;) {
        size_t got;
        /* Growing before the read keeps the requested count above zero, so a full buffer cannot be
           mistaken for the end of the file. */
        if (used == room) {
            room = room ? room * 2 : 65536;
            data = realloc(data, room);
            if (!data) exit(2);
        }
        got = fread(data + used, 1, room - used, f);
        if (got == 0) break;
        used += got;
    }
    fclose(f);
    *size = used;
    return data;
}

int main(int argc, char** argv) {
    vo_decoder* decoder;
    const uint8_t* part;
    size_t partSize, wavSize, at, got;
    unsigned char* wav;
    int16_t block[777];
    int status;

    if (argc != 3) return 2;
    wav = readAll(argv[2], &wavSize);
    if (!wav) return 2;
    decoder = vo_decoder_create();
    status = vo_decoder_open_file(decoder, argv[1]);
    if (status != VO_OK) {
        fprintf(stderr, "open: %s\n", vo_decoder_error(decoder));
        return 1;
    }
    vo_decoder_wav_header(decoder, &part, &partSize);
    if (partSize > wavSize || memcmp(part, wav, partSize) != 0) {
        fprintf(stderr, "header differs\n");
        return 1;
    }
    /* From here at is the position in the original file: it starts behind the header and must end
       where the trailer begins. */
    at = partSize;
    while ((status = vo_decoder_read(decoder, block, 777, &got)) == VO_OK && got > 0) {
        size_t i;
        for (i = 0; i < got; ++i, at += 2) {
            /* Going through uint16_t keeps the bit pattern without sign extension: -2 becomes
               0xFFFE, so the file must hold 0xFE and then 0xFF. */
            const unsigned v = (unsigned)(uint16_t)block[i];
            if (at + 2 > wavSize || wav[at] != (v & 0xFF) || wav[at + 1] != (v >> 8)) {
                fprintf(stderr, "sample differs at byte %lu\n", (unsigned long)at);
                return 1;
            }
        }
    }
    if (status != VO_OK || vo_decoder_check_crc(decoder) != VO_OK) {
        fprintf(stderr, "decode: %s\n", vo_decoder_error(decoder));
        return 1;
    }
    vo_decoder_trailer(decoder, &part, &partSize);
    /* The sizes must add up exactly before memcmp runs, which keeps it inside wav and makes
       surplus bytes in the original a difference. */
    if (at + partSize != wavSize || memcmp(part, wav + at, partSize) != 0) {
        fprintf(stderr, "trailer differs\n");
        return 1;
    }
    vo_decoder_destroy(decoder);
    free(wav);
    printf("decode_check: %s gives back %s (libvo %s)\n", argv[1], argv[2], vo_version());
    return 0;
}
