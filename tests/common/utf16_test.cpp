// Names between UTF-16 and UTF-8: every unit sequence must come back as it
// was, and no two byte strings may stand for the same name.
#include "common/utf16.h"

#include <gtest/gtest.h>

#include "frontend/console_text.h"

namespace vo {
namespace {

TEST(Utf16, RoundTripsEveryKindOfName) {
    const std::u16string names[] = {
        u"plain.wav",
        u"\u65e5\u672c\u8a9e.wav",                           // Japanese
        u"\u041f\u0440\u0438\u0432\u0435\u0442.vo",          // Cyrillic
        u"\u00dcn\u00ef\u00e7\u00f8d\u00e9.wav",             // accented Latin
        u"\U0001F3B5 song.wav",                              // an emoji: a surrogate pair
        std::u16string(1, char16_t(0xD800)) + u".wav",       // unpaired high
        std::u16string(1, char16_t(0xDC00)) + u".wav",       // unpaired low
        std::u16string{char16_t(0xDC00), char16_t(0xD800)},  // a pair in the wrong order
        u"",
    };
    for (const std::u16string& name : names) {
        std::u16string back;
        ASSERT_TRUE(utf8ToUtf16(utf16ToUtf8(name), back));
        EXPECT_EQ(back, name);
    }
    EXPECT_EQ(utf16ToUtf8(u"\u65e5\U0001F3B5"), "\xe6\x97\xa5\xf0\x9f\x8e\xb5");
    EXPECT_EQ(utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xed\xa0\x80");
}

TEST(Utf16, RefusesWhatIsNotUtf8) {
    const std::string bad[] = {
        "\xc3",              // cut short
        "a\x80z",            // a stray continuation byte
        "\xc0\xaf",          // an overlong '/'
        "\xe0\x80\xaf",      // the same in three bytes
        "\xf4\x90\x80\x80",  // past U+10FFFF
        "\xf8\x88\x80\x80\x80",
        "\xe6\x97",  // 日 without its last byte
        std::string("a\0b", 3),
        // A lone high and a lone low surrogate in a row would read as the
        // pair that "\xf0\x90\x80\x80" spells: a second name for one file.
        "\xed\xa0\x80\xed\xb0\x80",
        "\xc3\xa9\xff",
    };
    for (const std::string& text : bad) {
        std::u16string out = u"left over";
        EXPECT_FALSE(utf8ToUtf16(text, out)) << testing::PrintToString(text);
        EXPECT_TRUE(out.empty());
    }
}

TEST(ConsoleText, HoldsBackOnlyAnIncompleteLastCharacter) {
    struct Case {
        std::string text, ready, kept;
    };
    const Case cases[] = {
        {"abc", "abc", ""},
        {"a\xe6\x97\xa5", "a\xe6\x97\xa5", ""},
        {"a\xe6\x97", "a", "\xe6\x97"},
        {"a\xe6", "a", "\xe6"},
        {"\xf0\x9f\x8e", "", "\xf0\x9f\x8e"},
        {"\xf0\x9f\x8e\xb5!", "\xf0\x9f\x8e\xb5!", ""},
        {"\x80\x80", "\x80\x80", ""},  // no lead byte: nothing to wait for
        {"", "", ""},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(takeCompleteCharacters(text), c.ready) << testing::PrintToString(c.text);
        EXPECT_EQ(text, c.kept) << testing::PrintToString(c.text);
    }
}

}  // namespace
}  // namespace vo
