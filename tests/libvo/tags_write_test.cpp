// vo_tags_write: the fields it writes read back through the decoder, and its
// failures give a status and the message naming the file, touching nothing.
#include <gtest/gtest.h>

#include <string>

#include "support/run_vo.h"
#include "support/test_files.h"
#include "vo/vo.h"

namespace {

// Returns the field as the decoder reports it. A failed open comes back as text starting "open
// failed: ", so it can't pass for an absent field, which reads as "". The result becomes a
// std::string before the decoder is destroyed.
std::string field(const std::string& path, const char* key) {
    vo_decoder* d = vo_decoder_create();
    std::string value = vo_decoder_open_file(d, path.c_str()) == VO_OK
                            ? vo_decoder_tag_field(d, key)
                            : std::string("open failed: ") + vo_decoder_error(d);
    vo_decoder_destroy(d);
    return value;
}

TEST(LibvoTagsWrite, FieldsReadBackAndFailuresNameTheFile) {
    vo::test::TempDir dir;
    vo::test::writeFile(dir.file("a.wav"),
                        vo::test::makeWav(vo::test::WavShape(), vo::test::tones(4000, 2, 2)));
    // wav.vo holds WAV data under a .vo name for the format case below, and a.wav stays as the
    // reference for the final cmp.
    ASSERT_EQ(vo::test::shell(dir, "vo -quiet a.wav && cp a.wav wav.vo").status, 0);
    const std::string path = dir.file("a.vo");
    // "Title" is read back below as "title", so the lookup must ignore case. The null third value
    // must not make the call fail.
    const char* keys[] = {"Title", "artist", "comment"};
    const char* values[] = {"Ünïcode title", "Band", nullptr};
    // Prefilled so that the empty string expected below proves a successful call clears the
    // buffer.
    char error[64] = "untouched";
    ASSERT_EQ(vo_tags_write(path.c_str(), keys, values, 3, error, sizeof error), VO_OK);
    EXPECT_STREQ(error, "");
    EXPECT_EQ(field(path, "title"), "Ünïcode title");
    EXPECT_EQ(field(path, "artist"), "Band");
    // Widens char by char, which gives the same path only while it is ASCII.
    const std::wstring wide(path.begin(), path.end());
    // With a null values array the listed key is removed; the null error buffer of size 0 must be
    // accepted too.
    const char* remove[] = {"artist"};
    ASSERT_EQ(vo_tags_write_w(wide.c_str(), remove, nullptr, 1, nullptr, 0), VO_OK);
    EXPECT_EQ(field(path, "artist"), "");
    // Decoding after both tag writes must give the original WAV byte for byte, so the audio was
    // left alone.
    EXPECT_EQ(vo::test::shell(dir, "vo -quiet -overwrite a.vo b.wav && cmp a.wav b.wav").status, 0);

    // Taken after the successful writes, so the comparison at the end covers only the failing
    // calls.
    const std::string before = vo::test::readFile(path);
    struct Case {
        std::string file;
        const char* key;
        const char* value;
        vo_status status;
        std::string message;
    };
    const Case cases[] = {
        {dir.file("wav.vo"), "title", "x", VO_ERR_FORMAT,
         "Error - file " + dir.file("wav.vo") + " is a WAV file"},
        {dir.file("none.vo"), "title", "x", VO_ERR_NOT_FOUND, "File none.vo not found."},
        {path, "a=b", "x", VO_ERR_ARGUMENT, "Error - tag field a=b: a field name is printable"},
        {path, "title", "\xC3", VO_ERR_ARGUMENT, "Error - tag field title: the value is not UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        char message[512];
        const char* k[] = {c.key};
        const char* v[] = {c.value};
        EXPECT_EQ(vo_tags_write(c.file.c_str(), k, v, 1, message, sizeof message), c.status);
        // rfind from position 0 can match only at the start, so this is a prefix test and the rest
        // of the message is free.
        EXPECT_EQ(std::string(message).rfind(c.message, 0), 0u) << message;
    }
    // A null name or key, and a message cut to the buffer with its NUL.
    EXPECT_EQ(vo_tags_write(nullptr, keys, values, 1, nullptr, 0), VO_ERR_ARGUMENT);
    const char* nullKey[] = {nullptr};
    EXPECT_EQ(vo_tags_write(path.c_str(), nullKey, values, 1, nullptr, 0), VO_ERR_ARGUMENT);
    // Eight bytes hold seven characters and the NUL, so "File none.vo not found." is cut to "File
    // no".
    char small[8];
    EXPECT_EQ(vo_tags_write(dir.file("none.vo").c_str(), keys, values, 1, small, sizeof small),
              VO_ERR_NOT_FOUND);
    EXPECT_STREQ(small, "File no");
    EXPECT_TRUE(vo::test::readFile(path) == before);
}

}  // namespace
