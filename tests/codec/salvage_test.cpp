// vo -salvage over the damage table: the restored file keeps the original
// length, every sample outside the damaged segments is the original one, the
// damaged segments (and only they) are reported and come back as silence, the
// exit status is 1, and one thread, eight threads and standard input give the
// same bytes and the same messages. -test names the same segments. A file of
// one segment keeps what precedes the damage and says the rest is lost.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "codec/codec_test_support.h"
#include "common/byte_order.h"
#include "support/damage_table.h"
#include "support/run_vo.h"
#include "support/version2_writer.h"

namespace vo::test {
namespace {

using ::testing::HasSubstr;

struct Source {
    const char* name;
    int channels;
    int frames;
    bool seekable;
};

constexpr Source kSources[] = {
    {"stereo40", 2, 40, true}, {"mono20", 1, 20, true}, {"mono20_noseek", 1, 20, false}};

struct SalvageCase {
    Source source;
    std::string damage;
};

std::vector<SalvageCase> allCases() {
    std::vector<SalvageCase> cases;
    for (const Source& s : kSources) {
        std::vector<std::string> places{"first"};
        if (s.frames > 32) places.push_back("middle");
        if (s.seekable) places.push_back("last");
        for (const std::string& p : places)
            for (const char* kind : {"flip_", "bytes_", "zeroed_"}) cases.push_back({s, kind + p});
        cases.push_back({s, "truncated"});
        if (s.frames > 32) cases.push_back({s, "seek_entry"});
    }
    return cases;
}

Frame samplesOf(const std::string& wav) {
    Frame samples((wav.size() - 44) / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(wav[44 + 2 * i]) |
                                          static_cast<uint8_t>(wav[45 + 2 * i]) << 8);
    return samples;
}

// The numbers after `word` in the lines that report damage
// ("WORD N (samples ...) is damaged"). Parsed by hand: GCC warns inside
// std::regex under the sanitizers.
std::vector<int32_t> reported(const std::string& err, const std::string& word) {
    std::vector<int32_t> numbers;
    const std::string lead = word + " ";
    for (size_t at = err.find(lead); at != std::string::npos; at = err.find(lead, at + 1)) {
        size_t end = at + lead.size();
        while (end < err.size() && err[end] >= '0' && err[end] <= '9') ++end;
        if (end == at + lead.size() || err.compare(end, 10, " (samples ") != 0) continue;
        const size_t close = err.find(')', end);
        if (close == std::string::npos || err.compare(close, 12, ") is damaged") != 0) continue;
        numbers.push_back(std::stoi(err.substr(at + lead.size(), end - at - lead.size())));
    }
    return numbers;
}

// text with every " (A to B)" of numbers and seconds cut to " (".
std::string withoutTimeRanges(std::string text) {
    for (size_t at = text.find(" ("); at != std::string::npos; at = text.find(" (", at + 2)) {
        const size_t close = text.find(')', at);
        if (close == std::string::npos) break;
        const std::string inside = text.substr(at + 2, close - at - 2);
        if (inside.find("to") == std::string::npos ||
            inside.find_first_not_of("0123456789. sto") != std::string::npos)
            continue;
        text.erase(at + 2, close - at - 1);
    }
    return text;
}

// text without the figures of "time taken: 1.23s".
std::string withoutTimes(std::string text) {
    const std::string lead = "time taken: ";
    for (size_t at = text.find(lead); at != std::string::npos; at = text.find(lead, at)) {
        size_t end = at + lead.size();
        while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == '.'))
            ++end;
        if (end < text.size() && text[end] == 's') ++end;
        text.erase(at, end - at);
    }
    return text;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class Salvage : public CodecTest, public ::testing::WithParamInterface<SalvageCase> {};

TEST_P(Salvage, SavesEverySegmentOutsideTheDamageAlikeOnEveryPath) {
    const SalvageCase& c = GetParam();
    WavShape shape;
    shape.channels = c.source.channels;
    const Frame original = tones(samplesForFrames(c.source.frames, 1000), c.source.channels, 21);
    const std::string wav = makeWav(shape, original);
    options.threads = 1;
    encode(wav, "good", c.source.seekable);
    DamageCase damage;
    for (DamageCase& d : damageTable(path("good.vo")))
        if (d.name == c.damage) damage = d;
    ASSERT_EQ(damage.name, c.damage);
    writeFile(path("bad.vo"), damage.bytes);

    const ShellResult one = shell(dir, "vo -salvage -threads=1 bad.vo one.wav");
    const ShellResult eight = shell(dir, "vo -salvage -threads=8 bad.vo eight.wav");
    const ShellResult piped = shell(dir, "vo -salvage -console -threads=8 < bad.vo > piped.wav");
    const ShellResult dash = shell(dir, "vo -salvage -quiet -threads=1 - dash.wav < bad.vo");
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(eight.status, 1);
    EXPECT_EQ(piped.status, 1);
    const std::string restored = readFile(path("one.wav"));
    EXPECT_TRUE(readFile(path("eight.wav")) == restored);
    EXPECT_TRUE(readFile(path("piped.wav")) == restored);
    EXPECT_TRUE(readFile(path("dash.wav")) == restored);
    EXPECT_EQ(dash.status, 1);
    EXPECT_EQ(dash.err, piped.err);
    EXPECT_EQ(eight.err, one.err);
    EXPECT_EQ(piped.err, replaceAll(one.err, "bad.vo", "standard input"));
    EXPECT_THAT(one.err, HasSubstr("Warning: CRC check failed!"));
    // Every damage line names its cause, the same on every path (above).
    const std::string cause = c.damage == "truncated" ? "the file is cut short"
                              : c.damage == "seek_entry"
                                  ? "its bounds in the seek table are damaged"
                                  : "its coded data does not decode";
    size_t lines = 0;
    for (size_t at = one.err.find(") is damaged"); at != std::string::npos;
         at = one.err.find(") is damaged", at + 1), ++lines)
        EXPECT_EQ(one.err.compare(at, 14 + cause.size(), ") is damaged (" + cause), 0) << one.err;
    EXPECT_GT(lines, 0u);
    EXPECT_EQ(restored.size(), wav.size());
    EXPECT_EQ(restored.substr(0, 44), wav.substr(0, 44));

    const Frame decoded = samplesOf(restored);
    if (c.source.seekable) {
        EXPECT_EQ(reported(one.err, "segment"), damage.segments) << one.err;
        EXPECT_EQ(compareOutsideSegments(original, decoded, damage.segments), "");
        for (int32_t j : damage.segments) {
            const size_t from = static_cast<size_t>(j) * 16 * 73728;
            const size_t to = std::min(decoded.size(), from + 16 * 73728);
            EXPECT_TRUE(std::all_of(decoded.begin() + static_cast<std::ptrdiff_t>(from),
                                    decoded.begin() + static_cast<std::ptrdiff_t>(to),
                                    [](int16_t v) { return v == 0; }))
                << "segment " << j << " is not silent";
        }
    } else {
        // What precedes the damage is kept (frames decoded between the
        // damage and the frame where it shows are kept too: nothing tells
        // them apart), and the rest is silence. The damage lies at half
        // the coded bytes, well after the first five frames.
        const std::vector<int32_t> frames = reported(one.err, "frame");
        ASSERT_EQ(frames.size(), 1u) << one.err;
        EXPECT_THAT(one.err, HasSubstr("the rest of the file is lost"));
        EXPECT_GE(frames[0], 5);
        const size_t kept = static_cast<size_t>(frames[0]) * 73728;
        EXPECT_TRUE(std::equal(original.begin(), original.begin() + 5 * 73728, decoded.begin()));
        EXPECT_TRUE(std::all_of(decoded.begin() + static_cast<std::ptrdiff_t>(kept), decoded.end(),
                                [](int16_t v) { return v == 0; }));
    }
    if (c.damage == "truncated") {
        EXPECT_THAT(one.err, HasSubstr("the bytes after the samples are lost"));
    }

    // -test names the damaged segments on one line, and without -salvage
    // the damage still ends the run with no output.
    const ShellResult test = shell(dir, "vo -test bad.vo");
    EXPECT_EQ(test.status, 1);
    if (!damage.headerDamaged && c.source.seekable) {
        std::string expected;
        for (int32_t j : damage.segments)
            expected += (expected.empty() ? "" : ", ") + ("segment " + std::to_string(j) + " (");
        EXPECT_THAT(test.err, HasSubstr("bad.vo is damaged in "));
        EXPECT_EQ(withoutTimeRanges(test.err),
                  "bad.vo: Error - file bad.vo is damaged in " + expected + ".\n");
    }
    const ShellResult plain = shell(dir, "vo bad.vo plain.wav");
    EXPECT_EQ(plain.status, 1);
    EXPECT_FALSE(fileExists(path("plain.wav")));
}

INSTANTIATE_TEST_SUITE_P(Table, Salvage, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<SalvageCase>& param) {
                             return std::string(param.param.source.name) + "_" + param.param.damage;
                         });

// A version-2 file records no end for its segments: what precedes the damage
// is kept and the rest is silence, as for a file of one segment.
// A file cut exactly where a segment starts (at every stored seek entry in
// turn): the segments before the cut are whole
// and come back as they were, the rest is silence, and the file and the same
// bytes on standard input give the same WAV file.
TEST_F(CodecTest, SalvageOfAFileCutAtASegmentStartKeepsTheSegmentsBeforeIt) {
    WavShape shape;
    shape.chunksAfter.push_back(chunk("LIST", std::string(30, 'c')));
    const Frame original = tones(samplesForFrames(40, 1000), 2, 5);
    const std::string wav = makeWav(shape, original);
    options.threads = 1;
    const std::string good = encode(wav, "good", true);
    // L at 12; the two seek entries follow the CRC.
    const size_t entries = 16 + loadLe32(good.data() + 12) + 9;
    for (int32_t j = 1; j <= 2; ++j) {
        const uint32_t cut = loadLe32(good.data() + entries + 4 * (j - 1));
        SCOPED_TRACE("cut at " + std::to_string(cut) + ", the start of segment " +
                     std::to_string(j));
        writeFile(path("cut.vo"), good.substr(0, cut));
        const ShellResult file = shell(dir, "vo -salvage -quiet -overwrite cut.vo file.wav");
        const ShellResult piped = shell(dir, "vo -salvage -quiet -overwrite - piped.wav < cut.vo");
        EXPECT_EQ(file.status, 1) << file.err;
        EXPECT_EQ(piped.status, 1) << piped.err;
        const std::string restored = readFile(path("file.wav"));
        EXPECT_TRUE(readFile(path("piped.wav")) == restored);
        const Frame decoded = samplesOf(restored);
        ASSERT_EQ(decoded.size(), original.size());
        const auto kept = static_cast<std::ptrdiff_t>(
            std::min<size_t>(static_cast<size_t>(j) * 16 * 73728, original.size()));
        EXPECT_TRUE(std::equal(original.begin(), original.begin() + kept, decoded.begin()));
        EXPECT_TRUE(
            std::all_of(decoded.begin() + kept, decoded.end(), [](int16_t v) { return v == 0; }));
        EXPECT_THAT(file.err, HasSubstr("the bytes after the samples are lost"));
    }
}

TEST_F(CodecTest, SalvageOfAVersion2FileKeepsWhatPrecedesTheDamage) {
    const Frame original = tones(samplesForFrames(17, 500), 2, 8);
    const std::string wav = makeWav(WavShape(), original);
    writeVersion2(path("old.vo"), wav, original, true);
    std::string bad = readFile(path("old.vo"));
    const size_t middle = bad.size() / 4;
    std::fill(bad.begin() + static_cast<std::ptrdiff_t>(middle),
              bad.begin() + static_cast<std::ptrdiff_t>(middle + 8), '\x55');
    writeFile(path("bad.vo"), bad);
    const ShellResult one = shell(dir, "vo -salvage -threads=1 bad.vo one.wav");
    const ShellResult eight = shell(dir, "vo -salvage -threads=8 bad.vo eight.wav");
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(eight.err, one.err);
    EXPECT_THAT(one.err,
                HasSubstr("is damaged (its coded data does not decode); the rest of the file is "
                          "lost"));
    const std::string restored = readFile(path("one.wav"));
    EXPECT_TRUE(readFile(path("eight.wav")) == restored);
    // A version-2 file gives back no trailer; the samples keep their count.
    EXPECT_EQ(samplesOf(restored).size(), original.size());
    const std::vector<int32_t> frames = reported(one.err, "frame");
    ASSERT_EQ(frames.size(), 1u);
    const Frame decoded = samplesOf(restored);
    EXPECT_TRUE(std::all_of(decoded.begin() + static_cast<std::ptrdiff_t>(frames[0]) * 73728,
                            decoded.end(), [](int16_t v) { return v == 0; }));
}

TEST_F(CodecTest, SalvageIsForRestoringOnly) {
    writeFile(path("a.wav"), makeWav(WavShape(), tones(100, 2, 1)));
    const ShellResult r = shell(dir, "vo -salvage a.wav");
    EXPECT_EQ(r.status, 255);
    EXPECT_FALSE(fileExists(path("a.vo")));
}

TEST_F(CodecTest, SalvageOfAnUndamagedFileIsAPlainRestore) {
    options.threads = 1;
    WavShape shape;
    shape.chunksAfter.push_back(chunk("LIST", std::string(20, 'z')));
    const std::string wav = makeWav(shape, tones(samplesForFrames(18), 2, 3));
    encode(wav, "good", true);
    const ShellResult plain = shell(dir, "vo good.vo plain.wav");
    const ShellResult salvaged = shell(dir, "vo -salvage good.vo salvaged.wav");
    EXPECT_EQ(salvaged.status, 0);
    EXPECT_EQ(salvaged.err, plain.err);
    EXPECT_EQ(withoutTimes(salvaged.out), withoutTimes(plain.out));
    EXPECT_TRUE(readFile(path("salvaged.wav")) == wav);
}

}  // namespace
}  // namespace vo::test
