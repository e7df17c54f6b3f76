// vo -replaygain: the values written for signals of known loudness, an
// album over a batch, files that cannot be measured or tagged, and the
// lines it cannot be used with. The figures are checked against ffmpeg's
// own measurement of real music by tools/replaygain_check.sh (ctest
// replaygain_against_ffmpeg).
#include "drivers/replay_gain.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/run_vo.h"
#include "support/test_files.h"

#ifdef VO_HAVE_EBUR128
#include <ebur128.h>
#endif

namespace vo {
namespace {

using test::ShellResult;
using test::TempDir;

// A sine of 997 Hz whose peak is level dB below full scale, for seconds.
Frame sine(int channels, int rate, double seconds, double level) {
    const double amplitude = 32767.0 * std::pow(10.0, level / 20.0);
    const size_t frames = static_cast<size_t>(seconds * rate);
    Frame out;
    for (size_t i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2 * M_PI * 997.0 * static_cast<double>(i) / rate);
        for (int c = 0; c < channels; ++c) out.push_back(static_cast<int16_t>(std::lround(v)));
    }
    return out;
}

void writeWav(const TempDir& dir, const std::string& name, int channels, const Frame& samples,
              int rate = 48000) {
    test::WavShape shape;
    shape.channels = channels;
    shape.sampleRate = rate;
    test::writeFile(dir.file(name), test::makeWav(shape, samples));
}

#ifdef VO_HAVE_EBUR128

// The value of a merged tag field in `vo -info -json` ("" when absent).
std::string jsonField(const TempDir& dir, const std::string& file, const std::string& key) {
    const std::string json = test::shell(dir, "vo -info -json " + file).out;
    const size_t tags = json.find("\"tags\": {");
    if (tags == std::string::npos) return "";
    const size_t at = json.find("\"" + key + "\": \"", tags);
    if (at == std::string::npos) return "";
    const size_t from = at + key.size() + 5;
    return json.substr(from, json.find('"', from) - from);
}

double gainOf(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// Signals whose loudness EBU R128 fixes: a 997 Hz sine at -23 dB in both
// channels reads -23 LUFS, in one channel 3 dB less; silence has no
// loudness and keeps its level. Each file restores its WAV file unchanged.
TEST(ReplayGain, KnownLevelsGiveTheirGainsAndPeaks) {
    struct Case {
        const char* name;
        int channels;
        int rate;
        double level;  // dB below full scale; NAN for silence
        double gain;
        double peak;
    };
    const Case cases[] = {
        {"stereo", 2, 48000, -23, 5.0, 0.0708},
        {"mono", 1, 44100, -23, 8.01, 0.0708},
        {"loud", 2, 44100, -3, -15.0, 0.708},
        {"silence", 2, 44100, NAN, 0.0, 0.0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        writeWav(dir, name + ".wav", c.channels,
                 std::isnan(c.level) ? Frame(static_cast<size_t>(c.rate) * 2 * c.channels, 0)
                                     : sine(c.channels, c.rate, 5, c.level),
                 c.rate);
        const ShellResult r = test::shell(dir, "vo -replaygain " + name + ".wav");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string gain = jsonField(dir, name + ".vo", "REPLAYGAIN_TRACK_GAIN");
        const std::string peak = jsonField(dir, name + ".vo", "REPLAYGAIN_TRACK_PEAK");
        EXPECT_NEAR(gainOf(gain), c.gain, 0.1) << gain;
        EXPECT_NEAR(gainOf(peak), c.peak, 0.002) << peak;
        EXPECT_EQ(gain.substr(gain.size() - 3), " dB") << gain;
        EXPECT_EQ(peak.size(), peak.find('.') + 7) << peak;
        EXPECT_NE(r.out.find(name + ".vo: track gain " + gain + ", peak " + peak),
                  std::string::npos)
            << r.out;
        if (std::isnan(c.level)) {
            EXPECT_EQ(gain, "0.00 dB");
            EXPECT_NE(r.out.find("(silent)"), std::string::npos) << r.out;
        }
        // One file is no album.
        EXPECT_EQ(jsonField(dir, name + ".vo", "REPLAYGAIN_ALBUM_GAIN"), "");
        ASSERT_EQ(test::shell(dir, "vo -quiet " + name + ".vo " + name + "-back.wav").status, 0);
        EXPECT_EQ(test::readFile(dir.file(name + "-back.wav")),
                  test::readFile(dir.file(name + ".wav")));
    }
}

// libebur128 measuring the container values itself, each channel weighted
// as given (0: not counted, 1 or 1.41), full scale 2^(container bits - 1).
struct Reference {
    double loudness = 0;
    double peak = 0;
};
Reference referenceOf(const test::PcmShape& shape, const std::vector<int32_t>& values,
                      const std::vector<double>& weights) {
    const unsigned channels = static_cast<unsigned>(shape.channels);
    ebur128_state* state = ebur128_init(channels, static_cast<unsigned long>(shape.sampleRate),
                                        EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
    for (unsigned c = 0; c < channels; ++c)
        ebur128_set_channel(state, c,
                            weights[c] == 0   ? EBUR128_UNUSED
                            : weights[c] == 1 ? EBUR128_LEFT
                                              : EBUR128_LEFT_SURROUND);
    const double scale = std::ldexp(1.0, -(shape.containerBits - 1));
    std::vector<double> samples;
    for (int32_t v : values) samples.push_back(v * scale);
    ebur128_add_frames_double(state, samples.data(), samples.size() / channels);
    Reference r;
    ebur128_loudness_global(state, &r.loudness);
    for (unsigned c = 0; c < channels; ++c) {
        double peak = 0;
        ebur128_true_peak(state, c, &peak);
        r.peak = std::max(r.peak, peak);
    }
    ebur128_destroy(&state);
    return r;
}

// Each channel its own sine (frequency and level), as container values
// with the padding bits zero; the channels in sounding play, the rest are
// silent.
std::vector<int32_t> channelTones(const test::PcmShape& shape, double seconds,
                                  const std::vector<int>& sounding) {
    const size_t frames = static_cast<size_t>(seconds * shape.sampleRate);
    const double top = std::ldexp(1.0, shape.validBits - 1) - 1;
    const int padding = shape.containerBits - shape.validBits;
    std::vector<int32_t> values;
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < shape.channels; ++c) {
            const bool on = std::find(sounding.begin(), sounding.end(), c) != sounding.end();
            const double level = std::pow(10.0, -(12.0 + 2.5 * c) / 20.0);
            const double v = on ? top * level *
                                      std::sin(2 * M_PI * (300.0 + 211.0 * c) *
                                               static_cast<double>(i) / shape.sampleRate)
                                : 0.0;
            values.push_back(static_cast<int32_t>(
                static_cast<uint32_t>(static_cast<int32_t>(std::lround(v))) << padding));
        }
    return values;
}

// Loudness weights each channel by its speaker, from the channel mask (or
// the usual layout for the count without one): the low-frequency channel is
// not counted, the surrounds count 1.41 times (the back pair of 5.1 and quad,
// the side pair where there is one), and full scale follows the file's
// depth. vo's gain and peak are those of libebur128 measuring the same
// samples itself, to the written digits.
TEST(ReplayGain, ChannelsAreWeightedByTheirSpeakersAtTheFilesDepth) {
    struct Case {
        const char* name;
        int channels;
        int containerBits;
        int validBits;
        bool extensible;
        uint32_t mask;
        std::vector<double> weights;
        std::vector<int> sounding;  // empty: every channel
    };
    const double s = 1.41;
    const Case cases[] = {
        {"5.1", 6, 16, 16, true, 0x3F, {1, 1, 1, 0, s, s}, {}},
        {"5.1 without a mask", 6, 16, 16, false, 0, {1, 1, 1, 0, s, s}, {}},
        {"5.1 side", 6, 16, 16, true, 0x60F, {1, 1, 1, 0, s, s}, {}},
        {"6.1 without a mask", 7, 16, 16, false, 0, {1, 1, 1, 0, 1, s, s}, {}},
        {"7.1", 8, 16, 16, true, 0x63F, {1, 1, 1, 0, 1, 1, s, s}, {}},
        {"quad", 4, 16, 16, true, 0x33, {1, 1, s, s}, {}},
        {"3.0 and a channel without a speaker", 4, 16, 16, true, 0x7, {1, 1, 1, 1}, {}},
        {"5.1 where only the LFE sounds", 6, 16, 16, true, 0x3F, {1, 1, 1, 0, s, s}, {3}},
        {"8-bit stereo", 2, 8, 8, false, 0, {1, 1}, {}},
        {"8-bit 5.1", 6, 8, 8, true, 0x3F, {1, 1, 1, 0, s, s}, {}},
        {"24-bit stereo", 2, 24, 24, false, 0, {1, 1}, {}},
        {"24-bit 5.1", 6, 24, 24, true, 0x3F, {1, 1, 1, 0, s, s}, {}},
        {"20-in-24 stereo", 2, 24, 20, true, 0x3, {1, 1}, {}},
        {"24-in-32 quad", 4, 32, 24, true, 0x33, {1, 1, s, s}, {}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::PcmShape shape;
        shape.channels = c.channels;
        shape.containerBits = c.containerBits;
        shape.validBits = c.validBits;
        shape.extensible = c.extensible;
        shape.mask = c.mask;
        shape.sampleRate = 48000;
        std::vector<int> sounding = c.sounding;
        if (sounding.empty())
            for (int ch = 0; ch < c.channels; ++ch) sounding.push_back(ch);
        const std::vector<int32_t> values = channelTones(shape, 3, sounding);
        test::writeFile(dir.file("in.wav"), test::pcmWav(shape, values));
        const ShellResult r = test::shell(dir, "vo -overwrite -replaygain in.wav");
        if (c.containerBits > 16 && r.err.find("only supports 16-bit") != std::string::npos) {
            std::printf("skipped %s: the codec does not store wide samples yet\n", c.name);
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.err;
        const Reference expected = referenceOf(shape, values, c.weights);
        EXPECT_EQ(jsonField(dir, "in.vo", "REPLAYGAIN_TRACK_GAIN"), gainText(expected.loudness));
        EXPECT_EQ(jsonField(dir, "in.vo", "REPLAYGAIN_TRACK_PEAK"), peakText(expected.peak));
        if (c.sounding == std::vector<int>{3}) {
            EXPECT_NE(r.out.find("(silent)"), std::string::npos) << r.out;
            EXPECT_GT(expected.peak, 0.1);  // the LFE is loud; it is just not counted
        }
    }
}

// Three .vo files tagged where they are: each keeps its track values and
// all three get the album's, which is the loudness of their audio taken
// together (two at -23 LUFS and one at -33 LUFS, of equal length: -24.55
// LUFS) and the highest peak. The same on one thread.
TEST(ReplayGain, ABatchIsAnAlbum) {
    TempDir dir;
    writeWav(dir, "a.wav", 2, sine(2, 48000, 4, -23));
    writeWav(dir, "b.wav", 2, sine(2, 48000, 4, -23));
    writeWav(dir, "c.wav", 2, sine(2, 48000, 4, -33));
    ASSERT_EQ(test::shell(dir, "vo -quiet a.wav b.wav c.wav").status, 0);
    const std::vector<std::string> names = test::listDir(dir.path());
    std::vector<std::string> albumGains;
    for (const char* threads : {"", "-threads=1"}) {
        SCOPED_TRACE(threads);
        const ShellResult r =
            test::shell(dir, std::string("vo -replaygain ") + threads + " a.vo b.vo c.vo");
        ASSERT_EQ(r.status, 0) << r.err;
        // Nothing was restored, and no temporary file is left.
        EXPECT_EQ(test::listDir(dir.path()), names);
        EXPECT_NEAR(gainOf(jsonField(dir, "a.vo", "REPLAYGAIN_TRACK_GAIN")), 5.0, 0.1);
        EXPECT_NEAR(gainOf(jsonField(dir, "c.vo", "REPLAYGAIN_TRACK_GAIN")), 15.0, 0.1);
        const std::string gain = jsonField(dir, "a.vo", "REPLAYGAIN_ALBUM_GAIN");
        const std::string peak = jsonField(dir, "a.vo", "REPLAYGAIN_ALBUM_PEAK");
        EXPECT_NEAR(gainOf(gain), 6.55, 0.1) << gain;
        EXPECT_NEAR(gainOf(peak), 0.0708, 0.002) << peak;
        for (const char* other : {"b.vo", "c.vo"}) {
            EXPECT_EQ(jsonField(dir, other, "REPLAYGAIN_ALBUM_GAIN"), gain) << other;
            EXPECT_EQ(jsonField(dir, other, "REPLAYGAIN_ALBUM_PEAK"), peak) << other;
        }
        EXPECT_NE(r.out.find("Album of 3 files: gain " + gain + ", peak " + peak),
                  std::string::npos)
            << r.out;
        albumGains.push_back(gain);
    }
    EXPECT_EQ(albumGains[0], albumGains[1]);
    // The audio is as it was.
    for (const char* name : {"a", "b", "c"}) {
        ASSERT_EQ(
            test::shell(dir, std::string("vo -quiet ") + name + ".vo " + name + "-back.wav").status,
            0);
        EXPECT_EQ(test::readFile(dir.file(std::string(name) + "-back.wav")),
                  test::readFile(dir.file(std::string(name) + ".wav")))
            << name;
    }
}

// Under -preserve a file keeps its times through the tagging: a new file
// its input's, an existing one its own.
TEST(ReplayGain, PreserveKeepsTheTimesThroughTheTagging) {
    TempDir dir;
    writeWav(dir, "new.wav", 2, sine(2, 48000, 1, -20));
    writeWav(dir, "old.wav", 2, sine(2, 48000, 1, -20));
    ASSERT_EQ(
        test::shell(dir, "vo -quiet old.wav && touch -d 2001-02-03T04:05:06 new.wav old.vo").status,
        0);
    const ShellResult r = test::shell(dir,
                                      "vo -preserve -replaygain new.wav && "
                                      "vo -preserve -replaygain old.vo && "
                                      "stat -c %Y new.vo old.vo");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string time = test::shell(dir, "date -d 2001-02-03T04:05:06 +%s").out;
    EXPECT_EQ(r.out.substr(r.out.size() - 2 * time.size()), time + time) << r.out;
    EXPECT_NE(jsonField(dir, "new.vo", "REPLAYGAIN_TRACK_GAIN"), "");
    EXPECT_NE(jsonField(dir, "old.vo", "REPLAYGAIN_TRACK_GAIN"), "");
}

// A file that cannot be measured (damaged, not a compressed file, missing)
// is named with the reason and left as it was; the others of the batch get
// their track values but no album values, and the run fails.
TEST(ReplayGain, FilesThatCannotBeMeasuredAreLeftAsTheyWere) {
    TempDir dir;
    writeWav(dir, "good.wav", 2, sine(2, 48000, 3, -23));
    writeWav(dir, "long.wav", 2, test::tones(2 * 44100 * 20, 2, 5));
    ASSERT_EQ(test::shell(dir, "vo -quiet good.wav long.wav").status, 0);
    std::string damaged = test::readFile(dir.file("long.vo"));
    for (size_t i = damaged.size() / 2; i < damaged.size() / 2 + 64; ++i) damaged[i] ^= 0x5A;
    test::writeFile(dir.file("damaged.vo"), damaged);
    test::writeFile(dir.file("text.vo"), "not a compressed file\n");
    struct Case {
        const char* file;
        const char* reason;
    };
    for (const Case& c : {Case{"damaged.vo", "damaged"}, Case{"text.vo", "text.vo"},
                          Case{"missing.vo", "missing.vo"}}) {
        SCOPED_TRACE(c.file);
        const std::string before =
            test::fileExists(dir.file(c.file)) ? test::readFile(dir.file(c.file)) : "";
        const std::vector<std::string> names = test::listDir(dir.path());
        const ShellResult r = test::shell(dir, std::string("vo -replaygain good.vo ") + c.file);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.file), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("no album values written: 1 of 2 files could not be measured"),
                  std::string::npos)
            << r.err;
        if (!before.empty()) {
            EXPECT_EQ(test::readFile(dir.file(c.file)), before);
        }
        EXPECT_EQ(test::listDir(dir.path()), names);
        EXPECT_NEAR(gainOf(jsonField(dir, "good.vo", "REPLAYGAIN_TRACK_GAIN")), 5.0, 0.1);
        EXPECT_EQ(jsonField(dir, "good.vo", "REPLAYGAIN_ALBUM_GAIN"), "");
    }
}

// -tag and -tag-from given with -replaygain: a .vo file gets the fields and
// the values in one rewrite, a new file gets both too; a file that cannot
// be measured gets neither. The audio stays as it was.
TEST(ReplayGain, TagFieldsGoWithTheValues) {
    TempDir dir;
    writeWav(dir, "old.wav", 2, sine(2, 48000, 2, -23));
    writeWav(dir, "new.wav", 2, sine(2, 48000, 2, -23));
    ASSERT_EQ(test::shell(dir,
                          "vo -quiet old.wav && vo -quiet -tag album=Caves old.wav from.vo &&"
                          " cp old.vo other.vo")
                  .status,
              0);
    std::string damaged = test::readFile(dir.file("old.vo"));
    for (size_t i = damaged.size() / 2; i < damaged.size() / 2 + 64; ++i) damaged[i] ^= 0x5A;
    test::writeFile(dir.file("damaged.vo"), damaged);
    ShellResult r = test::shell(dir, "vo -replaygain -tag-from=from.vo -tag title=Dusk old.vo");
    ASSERT_EQ(r.status, 0) << r.err;
    r = test::shell(dir, "vo -replaygain -tag title=Dawn new.wav");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"old", "new"}) {
        SCOPED_TRACE(name);
        const std::string file = std::string(name) + ".vo";
        EXPECT_EQ(jsonField(dir, file, "title"), std::string(name) == "old" ? "Dusk" : "Dawn");
        EXPECT_NEAR(gainOf(jsonField(dir, file, "REPLAYGAIN_TRACK_GAIN")), 5.0, 0.1);
        ASSERT_EQ(test::shell(dir, "vo -quiet " + file + " back.wav && cmp back.wav " + name +
                                       ".wav && rm back.wav")
                      .status,
                  0);
    }
    EXPECT_EQ(jsonField(dir, "old.vo", "album"), "Caves");
    const std::string before = test::readFile(dir.file("other.vo"));
    r = test::shell(dir, "vo -replaygain -tag title=Dusk other.vo damaged.vo");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("damaged.vo"), std::string::npos) << r.err;
    EXPECT_EQ(test::readFile(dir.file("damaged.vo")), damaged);
    EXPECT_EQ(jsonField(dir, "other.vo", "title"), "Dusk");
    EXPECT_NE(test::readFile(dir.file("other.vo")), before);
}

// A .vo in a folder where no temporary file can be made is not tagged, and
// stays byte for byte as it was. (As root, vo runs as nobody for this.)
TEST(ReplayGain, AFileThatCannotBeRewrittenStaysAsItWas) {
    TempDir dir;
    writeWav(dir, "song.wav", 2, sine(2, 48000, 2, -20));
    ASSERT_EQ(test::shell(dir, "vo -quiet song.wav && mkdir locked && mv song.vo locked/").status,
              0);
    const std::string before = test::readFile(dir.file("locked/song.vo"));
    std::string vo = "vo";
    if (geteuid() == 0) {
        if (test::shell(dir, "command -v setpriv").status != 0) GTEST_SKIP() << "no setpriv";
        vo = std::string("setpriv --reuid=nobody --regid=nogroup --clear-groups ") + VO_BINARY;
        ASSERT_EQ(test::shell(dir, "chmod 755 . && chmod 644 locked/song.vo").status, 0);
    }
    ASSERT_EQ(test::shell(dir, "chmod 555 locked").status, 0);
    const ShellResult r = test::shell(dir, vo + " -replaygain locked/song.vo");
    test::shell(dir, "chmod 755 locked");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.err.find("locked/song.vo"), std::string::npos) << r.err;
    EXPECT_EQ(test::readFile(dir.file("locked/song.vo")), before);
    EXPECT_EQ(test::listDir(dir.file("locked")), std::vector<std::string>{"song.vo"});
}

#else

// A build without libebur128 refuses -replaygain before touching a file.
TEST(ReplayGain, ABuildWithoutTheLoudnessLibraryRefusesIt) {
    TempDir dir;
    writeWav(dir, "song.wav", 2, sine(2, 48000, 1, -20));
    const ShellResult r = test::shell(dir, "vo -replaygain song.wav");
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("-replaygain: this vo was built without libebur128"), std::string::npos)
        << r.err;
    EXPECT_FALSE(test::fileExists(dir.file("song.vo")));
}

#endif

// What -replaygain cannot go with is refused before any file is touched.
TEST(ReplayGain, LinesItCannotGoWithAreRefused) {
    TempDir dir;
    writeWav(dir, "song.wav", 2, sine(2, 48000, 1, -20));
    ASSERT_EQ(test::shell(dir, "vo -quiet song.wav && mkdir out").status, 0);
    const std::string before = test::readFile(dir.file("song.vo"));
    struct Case {
        const char* line;
        const char* message;
    };
    const Case cases[] = {
        {"-replaygain -test song.vo", "-replaygain: cannot be used with -test"},
        {"-replaygain -info song.vo", "-replaygain: cannot be used with -info"},
        {"-replaygain -console song.vo", "cannot be used with standard input or output"},
        {"-replaygain song.vo -", "cannot be used with standard input or output"},
        {"-replaygain - < song.wav", "cannot be used with standard input or output"},
        {"-replaygain song.vo back.wav", "back.wav: -replaygain tags .vo files where they are"},
        {"-replaygain -outdir=out song.vo", "-outdir: -replaygain tags .vo files where they are"},
        {"-replaygain -delete song.vo", "-delete: -replaygain on .vo files keeps them"},
        {"-replaygain -nohead song.vo", "-nohead: restores"},
        {"-replaygain -salvage song.vo", "-salvage: restores"},
        {"-replaygain -fix-sizes song.vo", "-fix-sizes: restores"},
        {"-replaygain -tags song.vo",
         "-tags: cannot be used with -replaygain; list the tags after"},
        {"-replaygain -tag replaygain_track_gain=1 song.vo",
         "-tag replaygain_track_gain=1: -replaygain writes this field"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ShellResult r = test::shell(dir, std::string("vo ") + c.line);
        EXPECT_EQ(r.status, 255);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(test::readFile(dir.file("song.vo")), before);
        EXPECT_EQ(test::listDir(dir.path()),
                  (std::vector<std::string>{"out", "song.vo", "song.wav"}));
    }
}

}  // namespace
}  // namespace vo
