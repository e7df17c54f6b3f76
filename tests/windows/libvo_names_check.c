/* libvo.dll under file names outside every ANSI code page: copies a
 * compressed file to such names with the wide Win32 calls, decodes it by its
 * UTF-8 name and by its wide name, and compresses its WAV file to a wide name,
 * checking every sample and byte. Run under Wine by tools/windows_check.sh.
 *
 * Usage: libvo_names_check SAMPLE.vo SAMPLE.wav
 * SAMPLE.wav has a 44-byte header; SAMPLE.vo is vo's compression of it. The
 * copies are made beside SAMPLE.vo and removed at the end. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

#include "vo/vo.h"

static int passed = 0, failed = 0;

static void check(int ok, const char* what, const char* detail) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        printf("FAILED: %s%s%s\n", what, detail ? ": " : "", detail ? detail : "");
    }
}

/* The whole file, or NULL. */
static unsigned char* readAll(const wchar_t* name, size_t* size) {
    FILE* f = _wfopen(name, L"rb");
    unsigned char* data = NULL;
    long length;
    if (!f) return NULL;
    if (fseek(f, 0, SEEK_END) == 0 && (length = ftell(f)) >= 0 && fseek(f, 0, SEEK_SET) == 0) {
        data = (unsigned char*)malloc((size_t)length + 1);
        if (data && fread(data, 1, (size_t)length, f) != (size_t)length) {
            free(data);
            data = NULL;
        }
        *size = (size_t)length;
    }
    fclose(f);
    return data;
}

static char* utf8Of(const wchar_t* name) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, name, -1, NULL, 0, NULL, NULL);
    char* out = (char*)malloc((size_t)n);
    WideCharToMultiByte(CP_UTF8, 0, name, -1, out, n, NULL, NULL);
    return out;
}

/* Decodes every sample of the open decoder and compares them with want. */
static int samplesMatch(vo_decoder* d, const int16_t* want, size_t count) {
    int16_t block[4096];
    size_t at = 0, got = 0;
    while (vo_decoder_read(d, block, 4096, &got) == VO_OK && got > 0) {
        if (at + got > count || memcmp(block, want + at, got * 2) != 0) return 0;
        at += got;
    }
    return at == count && vo_decoder_check_crc(d) == VO_OK;
}

int wmain(int argc, wchar_t** argv) {
    /* Japanese, Cyrillic, accented Latin and an emoji (a surrogate pair). */
    static const wchar_t* const names[] = {
        L"\x65e5\x672c\x8a9e",
        L"\x041f\x0440\x0438\x0432\x0435\x0442",
        L"\x00dc\x006e\x00ef\x00e7\x00f8\x0064\x00e9",
        L"\xd83c\xdfb5 song",
    };
    size_t voSize = 0, wavSize = 0;
    unsigned char *vo, *wav;
    wchar_t folder[MAX_PATH * 4];
    const wchar_t* slash;
    size_t i;
    if (argc != 3) {
        printf("usage: libvo_names_check SAMPLE.vo SAMPLE.wav\n");
        return 2;
    }
    vo = readAll(argv[1], &voSize);
    wav = readAll(argv[2], &wavSize);
    if (!vo || !wav || wavSize < 44) {
        printf("cannot read the sample files\n");
        return 2;
    }
    slash = wcsrchr(argv[1], L'\\');
    if (!slash || wcsrchr(argv[1], L'/') > slash) slash = wcsrchr(argv[1], L'/');
    folder[0] = 0;
    if (slash) {
        wcsncpy(folder, argv[1], (size_t)(slash - argv[1]) + 1);
        folder[slash - argv[1] + 1] = 0;
    }

    for (i = 0; i < sizeof names / sizeof names[0]; ++i) {
        wchar_t source[MAX_PATH * 4], made[MAX_PATH * 4];
        char* utf8;
        vo_decoder* d;
        vo_encoder* e;
        unsigned char* back;
        size_t backSize = 0;
        const size_t samples = (wavSize - 44) / 2;
        swprintf(source, sizeof source / sizeof source[0], L"%ls%ls.vo", folder, names[i]);
        swprintf(made, sizeof made / sizeof made[0], L"%ls%ls made.vo", folder, names[i]);
        utf8 = utf8Of(source);
        check(CopyFileW(argv[1], source, TRUE) != 0, "copy to the wide name", utf8);

        d = vo_decoder_create();
        check(vo_decoder_open_file(d, utf8) == VO_OK, "open by the UTF-8 name",
              vo_decoder_error(d));
        check(samplesMatch(d, (const int16_t*)(wav + 44), samples), "decode by the UTF-8 name",
              utf8);
        vo_decoder_destroy(d);

        d = vo_decoder_create();
        check(vo_decoder_open_file_w(d, source) == VO_OK, "open by the wide name",
              vo_decoder_error(d));
        check(samplesMatch(d, (const int16_t*)(wav + 44), samples), "decode by the wide name",
              utf8);
        vo_decoder_destroy(d);

        /* Compressing to a wide name writes vo's bytes under that name. */
        e = vo_encoder_create();
        check(vo_encoder_open_file_w(e, made, wav, 44) == VO_OK, "create by the wide name",
              vo_encoder_error(e));
        check(vo_encoder_write(e, (const int16_t*)(wav + 44), samples) == VO_OK, "encode", NULL);
        check(vo_encoder_finish(e, wav + 44 + samples * 2, wavSize - 44 - samples * 2) == VO_OK,
              "finish", vo_encoder_error(e));
        vo_encoder_destroy(e);
        back = readAll(made, &backSize);
        check(back && backSize == voSize && memcmp(back, vo, voSize) == 0,
              "the wide-named output holds vo's bytes", utf8);
        free(back);
        /* A second create by the same name is refused, the file kept. */
        e = vo_encoder_create();
        check(vo_encoder_open_file_w(e, made, wav, 44) == VO_ERR_EXISTS, "an existing name",
              vo_encoder_error(e));
        vo_encoder_destroy(e);

        check(DeleteFileW(source) && DeleteFileW(made), "remove the copies", utf8);
        free(utf8);
    }
    free(vo);
    free(wav);
    printf("%d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}
