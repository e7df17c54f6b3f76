// The command line with stand-in drivers: classification, run modes, output
// names, what goes to standard output and error, and the exit status.
#include "frontend/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>

#include "common/error.h"
#include "drivers/progress.h"

namespace vo {
namespace {

// The text is spelled out here instead of being taken from the program, so any change to the
// printed banner shows up as a failure.
const std::string kBanner =
    "\nVorund Compresser\nVersion 0.3c - lossless 16-bit WAV compression\n\n";
// The usage begins with the banner, so a case that expects kUsage must not add kBanner again.
// These constants build on each other and are initialized from top to bottom, so kBanner has to
// stay above kUsage, and kUsage above kArgumentError.
const std::string kUsage = kBanner +
                           "Usage instructions ...\n\n"
                           "vo [flags] input-filename [output-filename]\n\n"
                           "Flags\n"
                           " -noseek    - disable seeking (improves compression slightly)\n"
                           " -overwrite - automatically overwrite existing files\n"
                           " -console   - when decoding, use console input/output\n"
                           " -nohead    - when decoding, disables outputting of .wav headers\n\n"
                           "Example usage\n"
                           "  vo foo.wav           - compress   foo.wav to foo.vo\n"
                           "  vo foo.vo            - decompress foo.vo  to foo.wav\n"
                           "  vo -overwrite *.wav  - compress all .wavs in directory, replacing\n"
                           "                         any existing .vo files.\n"
                           "  vo -console foo.vo > foo.wav        - decompress foo.vo to foo.wav\n"
                           "  cat  foo.vo | vo -console > foo.wav - decompress foo.vo to foo.wav\n";
const std::string kArgumentError = "Error - invalid command-line arguments\n\n" + kUsage;
// The fixed error and the usage, then the argument and the rule it breaks.
std::string argumentError(const std::string& line) { return kArgumentError + line + "\n"; }

// One driver call as the stand-ins saw it.
struct Call {
    // Encode calls end in "seek" or "noseek", while decode calls carry no such word. An empty
    // output name leaves two spaces, as in "encode a.wav ->  seek", and the expected texts must
    // keep both.
    std::string text;  // "encode a.wav -> a.vo seek" / "decode a.vo -> a.wav"
    // Needed so that EXPECT_EQ can compare whole vectors of calls.
    bool operator==(const Call& other) const { return text == other.text; }
};
// Lets a failed comparison print the call's text. It has to live in the namespace of Call to be
// found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const Call& c) { return os << c.text; }

// The stand-in drivers. A batch of several files may call them from several
// threads at once.
struct Recorder {
    std::mutex mutex;
    std::vector<Call> calls;
    // Filled by encode and decode only. Standard input and info calls appear in `calls` alone, so
    // indexes match across the vectors only in runs made purely of encodes and decodes.
    std::vector<RunOptions> optionsSeen;
    std::vector<Diagnostics*> diagnosticsSeen;
    std::set<std::string> failing;     // inputs whose call throws Error
    std::set<std::string> crcFailing;  // inputs whose decode returns false

    // The lambdas capture `this`, so the Recorder must outlive the Drivers it hands out. The tests
    // keep it as a local variable that spans the whole run.
    Drivers drivers() {
        Drivers d;
        d.encode = [this](const std::string& in, const std::string& out, const RunOptions& options,
                          const RunSinks& sinks) {
            std::lock_guard<std::mutex> lock(mutex);
            // The call is recorded before the throw below, so a failing file still shows up in the
            // list of calls. The batch cases rely on this to prove that a failing file was tried
            // and that the next ones followed.
            calls.push_back(
                {"encode " + in + " -> " + out + (options.seekable ? " seek" : " noseek")});
            optionsSeen.push_back(options);
            diagnosticsSeen.push_back(sinks.diagnostics);
            if (failing.count(in)) throw Error(ErrorKind::general, "Error - cannot encode " + in);
        };
        d.decode = [this](const std::string& in, const std::string& out, const RunOptions& options,
                          const RunSinks& sinks) {
            std::lock_guard<std::mutex> lock(mutex);
            calls.push_back({"decode " + in + " -> " + out});
            optionsSeen.push_back(options);
            diagnosticsSeen.push_back(sinks.diagnostics);
            if (failing.count(in)) throw Error(ErrorKind::general, "Error - cannot decode " + in);
            // A false result stands for a decode that ran to its end with a checksum mismatch.
            // Unlike a throw it brings no message: the crc.vo case expects an empty error stream
            // but status 1.
            return crcFailing.count(in) == 0;
        };
        d.standardInput = [this](const std::string& out, OutputKind kind, const RunOptions& options,
                                 const RunSinks&) {
            // Indexed by the value of OutputKind, so the order must match the enumerators: 0 any,
            // 1 wav, 2 compressed. A further enumerator needs a further entry here, or the lookup
            // below would read past the array.
            const char* kinds[] = {"any", "wav", "compressed"};
            calls.push_back({"stdin -> " + out + (options.seekable ? " seek " : " noseek ") +
                             kinds[static_cast<int>(kind)]});
            return true;
        };
        d.info = [this](const std::string& name, bool json, std::ostream& out) {
            calls.push_back({"info " + name + (json ? " json" : " text")});
            // Thrown before anything is written, so a failing file leaves no partial report and
            // the expected output holds just the reports of the other files.
            if (failing.count(name)) throw Error(ErrorKind::general, "Error - cannot read " + name);
            out << "file: " << name << '\n';
        };
        return d;
    }
};

struct RunResult {
    int status;
    std::string out;
    std::string err;
};

// The streams are fresh for each run but the recorder belongs to the caller, so calls from several
// runs pile up in it. EachRunStartsFromDefaultSettings uses this to compare two runs side by side.
RunResult run(const std::vector<std::string>& args, Recorder& recorder) {
    std::ostringstream out, err;
    const int status = runCommandLine(args, out, err, recorder.drivers());
    return {status, out.str(), err.str()};
}

// One row of the table: the arguments, then everything the run may be seen to do.
struct Case {
    // Also becomes the test's name, so it must be unique in the table and made of letters, digits
    // and underscores.
    const char* title;
    std::vector<std::string> args;
    // Listed in command-line order. An empty list demands that no driver is called at all, which
    // is how the rows for argument errors show that nothing was touched.
    std::vector<Call> calls;
    std::string out;
    std::string err;
    // 0 when all went well, 1 when a file failed or standard input had nowhere to go, -1 when the
    // arguments themselves were refused.
    int status;
};

// Without this, GoogleTest would describe a failing parameter by its raw bytes, as Case has no
// stream operator.
void PrintTo(const Case& c, std::ostream* os) { *os << c.title; }

class CommandLineCases : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineCases, CallsDriversAndPrints) {
    const Case& c = GetParam();
    // One file after another, then several at once: the same text in the
    // same order, the same calls (in any order) and the same status.
    for (const char* threads : {"-threads=1", "-threads=4"}) {
        SCOPED_TRACE(threads);
        // Created anew for each thread count, since calls left over from the first round would
        // otherwise be counted again in the second.
        Recorder recorder;
        // These names fail in every row, so a new row that uses bad.wav, bad.vo or crc.vo has to
        // expect the error text or the status that goes with it.
        recorder.failing = {"bad.wav", "bad.vo"};
        recorder.crcFailing = {"crc.vo"};
        std::vector<std::string> args = c.args;
        // An empty list stays empty: the row without arguments expects the usage text, and an
        // added option would mean that something was given, as with -noseek alone, which prints
        // just the banner.
        if (!args.empty()) args.push_back(threads);
        const RunResult r = run(args, recorder);
        std::vector<Call> calls = recorder.calls;
        std::vector<Call> expected = c.calls;
        // With one thread the calls must come in command-line order, so they are compared as
        // recorded. With four, any order is allowed and both lists are sorted by text first. The
        // two output texts are never sorted, since their order has to hold either way.
        if (std::string(threads) != "-threads=1") {
            const auto byText = [](const Call& a, const Call& b) { return a.text < b.text; };
            std::sort(calls.begin(), calls.end(), byText);
            std::sort(expected.begin(), expected.end(), byText);
        }
        EXPECT_EQ(calls, expected);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineCases,
    ::testing::Values(
        Case{"NoArgumentsPrintsUsage", {}, {}, kUsage, "", 0},
        Case{"OneOutputForSeveralInputsIsAnError",
             {"a.wav", "b.wav", "c.vo"},
             {},
             "",
             argumentError("c.vo: an output name goes with one input, not 2"),
             -1},
        Case{"TwoCompressedOutputsIsAnError",
             {"a.wav", "c.vo", "d.vo"},
             {},
             "",
             argumentError("d.vo: a second output name (c.vo is the first); an input takes one"),
             -1},
        Case{"NamedOutput", {"a.wav", "c.vo"}, {{"encode a.wav -> c.vo seek"}}, kBanner, "", 0},
        Case{"UpperCaseExtension", {"A.WAV"}, {{"encode A.WAV -> A.vo seek"}}, kBanner, "", 0},
        Case{"WavTestComesFirst", {"a.wav.vo"}, {{"encode a.wav.vo -> a.vo seek"}}, kBanner, "", 0},
        Case{"ExtensionInAnyCaseIsCutWhereItFirstOccurs",
             {"x.WAV.wav"},
             {{"encode x.WAV.wav -> x.vo seek"}},
             kBanner,
             "",
             0},
        Case{"NoseekAlonePrintsBanner", {"-noseek"}, {}, kBanner, "", 0},
        // Standard input goes either way; its first bytes decide.
        Case{"ConsoleAloneReadsStdin", {"-console"}, {{"stdin ->  seek any"}}, "", "", 0},
        Case{
            "DashWithConsole", {"-console", "-noseek", "-"}, {{"stdin ->  noseek any"}}, "", "", 0},
        Case{"DashToCompressedName",
             {"-", "out.vo"},
             {{"stdin -> out.vo seek compressed"}},
             kBanner,
             "",
             0},
        Case{"DashToWavName", {"-", "out.wav"}, {{"stdin -> out.wav seek wav"}}, kBanner, "", 0},
        // After a file name "-" is the output: standard output.
        Case{
            "DashAfterAFileIsStandardOutput", {"x.vo", "-"}, {{"decode x.vo -> x.wav"}}, "", "", 0},
        Case{"DashAfterAWavIsStandardOutput",
             {"a.wav", "-"},
             {{"encode a.wav ->  seek"}},
             "",
             "",
             0},
        // After a WAV input a name ending in .vo is the output.
        Case{"VoNameAfterAWavIsTheOutput",
             {"a.wav", "a.wav.vo"},
             {{"encode a.wav -> a.wav.vo seek"}},
             kBanner,
             "",
             0},
        Case{"DashConsoleIgnoresOutputName",
             {"-console", "-", "out.vo"},
             {{"stdin ->  seek compressed"}},
             "",
             "",
             0},
        Case{"DashWithoutOutputIsAnError",
             {"-"},
             {},
             kBanner,
             "\nError - standard input: give an output file name, or -console to write to "
             "standard output.\n",
             1},
        Case{"DashTwiceIsAnArgumentError",
             {"-", "-"},
             {},
             "",
             argumentError("-: standard input or output is named twice"),
             -1},
        Case{"DashWithTwoNames",
             {"-", "a.wav", "b.vo"},
             {},
             "",
             argumentError("-: standard input takes one output name, not 2"),
             -1},
        Case{"ConsoleCompressesToStdout",
             {"-console", "a.wav"},
             {{"encode a.wav ->  seek"}},
             "",
             "",
             0},
        Case{"ConsoleIgnoresCompressedOutputName",
             {"-console", "a.wav", "b.vo"},
             {{"encode a.wav ->  seek"}},
             "",
             "",
             0},
        Case{"ConsoleCompressesOneFileOnly",
             {"-console", "a.wav", "b.wav"},
             {},
             "",
             argumentError("b.wav: standard output takes one compressed file, not 2"),
             -1},
        // -info prints no banner; each file gets its report, a failing one
        // its error.
        Case{"InfoOnEachName",
             {"-info", "a.vo", "b.wav"},
             {{"info a.vo text"}, {"info b.wav text"}},
             "file: a.vo\nfile: b.wav\n",
             "",
             0},
        Case{"InfoJson", {"-json", "-info", "a.vo"}, {{"info a.vo json"}}, "file: a.vo\n", "", 0},
        Case{"InfoFailureExitsOne",
             {"-info", "bad.vo", "a.vo"},
             {{"info bad.vo text"}, {"info a.vo text"}},
             "file: a.vo\n",
             "\nError - cannot read bad.vo\n",
             1},
        Case{"InfoWithoutNames",
             {"-info"},
             {},
             "",
             argumentError("-info: name the files to describe"),
             -1},
        Case{"JsonWithoutInfo",
             {"-json", "a.vo"},
             {},
             "",
             argumentError("-json: goes with -info or -tags only"),
             -1},
        Case{"UnknownArgument",
             {"x.mp3"},
             {},
             "",
             argumentError("x.mp3: no such file, and not a .wav or .vo name"),
             -1},
        Case{"MixedCaseExtensionCompresses",
             {"Song.Wav"},
             {{"encode Song.Wav -> Song.vo seek"}},
             kBanner,
             "",
             0},
        Case{"UpperCaseCompressedName",
             {"dir/SONG.VO"},
             {{"decode dir/SONG.VO -> dir/SONG.wav"}},
             kBanner,
             "",
             0},
        Case{"UnknownArgumentStopsBeforeAnyFile",
             {"a.wav", "-fast"},
             {},
             "",
             argumentError("-fast: unknown option (vo --help lists them)"),
             -1},
        Case{"EmptyArgumentIsUnknown", {""}, {}, "", argumentError("\"\": an empty argument"), -1},
        Case{"FailingFileDoesNotStopBatch",
             {"a.wav", "bad.wav", "c.wav"},
             {{"encode a.wav -> a.vo seek"},
              {"encode bad.wav -> bad.vo seek"},
              {"encode c.wav -> c.vo seek"}},
             kBanner,
             "\nError - cannot encode bad.wav\n",
             1},
        Case{"NoseekAnywhereClearsSeekingForAll",
             {"a.wav", "b.wav", "-noseek"},
             {{"encode a.wav -> a.vo noseek"}, {"encode b.wav -> b.vo noseek"}},
             kBanner,
             "",
             0},
        Case{"Decompress",
             {"a.vo", "B.VO"},
             {{"decode a.vo -> a.wav"}, {"decode B.VO -> B.wav"}},
             kBanner,
             "",
             0},
        Case{
            "DecompressNamedOutput", {"x.vo", "y.wav"}, {{"decode x.vo -> y.wav"}}, kBanner, "", 0},
        Case{"FirstFileFixesTheMode",
             {"y.wav", "x.vo"},
             {{"encode y.wav -> x.vo seek"}},
             kBanner,
             "",
             0},
        Case{"OneWavOutputForSeveralInputsIsAnError",
             {"x.vo", "y.vo", "z.wav"},
             {},
             "",
             argumentError("z.wav: an output name goes with one input, not 2"),
             -1},
        Case{"TwoWavOutputsIsAnError",
             {"x.vo", "y.wav", "z.wav"},
             {},
             "",
             argumentError("z.wav: a second output name (y.wav is the first); an input takes one"),
             -1},
        Case{"DecompressFailureGoesOn",
             {"bad.vo", "b.vo"},
             {{"decode bad.vo -> bad.wav"}, {"decode b.vo -> b.wav"}},
             kBanner,
             "\nError - cannot decode bad.vo\n",
             1},
        Case{"CrcMismatchSetsStatus",
             {"crc.vo", "b.vo"},
             {{"decode crc.vo -> crc.wav"}, {"decode b.vo -> b.wav"}},
             kBanner,
             "",
             1},
        Case{"ConsoleDecodeOfAFileHasNoBanner",
             {"-console", "a.vo", "out.wav"},
             {{"decode a.vo -> out.wav"}},
             "",
             "",
             0},
        Case{"ConsoleFailureIsReported",
             {"-console", "bad.vo"},
             {{"decode bad.vo -> bad.wav"}},
             "",
             "\nError - cannot decode bad.vo\n",
             1},
        // The extension is looked for after the last directory separator.
        Case{"DirectoryWithExtensionInItsName",
             {"takes.wav.d/one.wav"},
             {{"encode takes.wav.d/one.wav -> takes.wav.d/one.vo seek"}},
             kBanner,
             "",
             0},
        Case{"BackslashDirectory",
             {"old.vo\\song.VO"},
             {{"decode old.vo\\song.VO -> old.vo\\song.wav"}},
             kBanner,
             "",
             0},
        // Only the last path component says what a name is.
        Case{"ExtensionOnlyInDirectory",
             {"takes.wav.d/one"},
             {},
             "",
             argumentError("takes.wav.d/one: no such file, and not a .wav or .vo name"),
             -1},
        Case{"CompressedFileInWavDirectory",
             {"backup.wav.d/x.vo"},
             {{"decode backup.wav.d/x.vo -> backup.wav.d/x.wav"}},
             kBanner,
             "",
             0}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.title); });

// The table checks this text only as the program prints it; here the function's own result is
// compared, banner included.
TEST(CommandLine, UsageTextIsByteExact) { EXPECT_EQ(usageText(), kUsage); }

// The options stand between and after the file names on purpose: a.vo comes first, yet it must
// already see -overwrite, -nohead and -debug. That holds only if the whole line is read before the
// first driver call.
TEST(CommandLine, OptionsSetTheSettingsBeforeAnyFile) {
    Recorder recorder;
    run({"a.vo", "-overwrite", "b.vo", "-nohead", "-debug"}, recorder);
    // An ASSERT instead of an EXPECT, because the code below indexes the vectors and must not run
    // if a call is missing.
    ASSERT_EQ(recorder.optionsSeen.size(), 2u);
    for (const RunOptions& s : recorder.optionsSeen) {
        EXPECT_TRUE(s.overwrite);
        EXPECT_FALSE(s.header);
        EXPECT_TRUE(s.debug);
        EXPECT_FALSE(s.console);
    }
    // One set of debug tables serves every file of the run.
    ASSERT_EQ(recorder.diagnosticsSeen.size(), 2u);
    // The pointer is set because -debug was given; a run without it passes null, as
    // EachRunStartsFromDefaultSettings checks.
    EXPECT_NE(recorder.diagnosticsSeen[0], nullptr);
    EXPECT_EQ(recorder.diagnosticsSeen[0], recorder.diagnosticsSeen[1]);
}

// Both ends of the range and the values just outside it are tried: 1 and 256 pass, 0 and 257 do
// not. Leading zeros are accepted, so 007 gives 7, while a trailing letter as in 4x spoils the
// whole value. 99999999999 does not fit in 32 bits and must be refused, not wrapped into some
// valid count.
TEST(CommandLine, ThreadsTakesOneArgumentFromOneTo256) {
    struct ThreadsCase {
        const char* arg;
        int32_t threads;  // 0: a command-line error
    };
    for (const ThreadsCase& c :
         {ThreadsCase{"-threads=1", 1}, ThreadsCase{"-threads=8", 8},
          ThreadsCase{"-threads=256", 256}, ThreadsCase{"-threads=007", 7},
          ThreadsCase{"-threads=0", 0}, ThreadsCase{"-threads=257", 0}, ThreadsCase{"-threads=", 0},
          ThreadsCase{"-threads=-2", 0}, ThreadsCase{"-threads=4x", 0}, ThreadsCase{"-threads", 0},
          ThreadsCase{"-threads=99999999999", 0}}) {
        SCOPED_TRACE(c.arg);
        Recorder recorder;
        const RunResult r = run({c.arg, "a.wav"}, recorder);
        // Zero can mark the refused rows because it is not a valid count itself.
        if (c.threads == 0) {
            EXPECT_EQ(r.status, -1);
            // The bare option and a bad value break different rules. "-threads" asks for a value,
            // while "-threads=" counts as a value outside the range and gets the message about 1
            // to 256.
            EXPECT_EQ(r.err, argumentError(std::string(c.arg) +
                                           (std::string(c.arg) == "-threads"
                                                ? ": give a value, as -threads=N (1 to 256)"
                                                : ": the thread count must be 1 to 256")));
            // a.wav follows the bad option and is a proper input, so an empty list proves that the
            // run stopped before any file.
            EXPECT_TRUE(recorder.calls.empty());
        } else {
            EXPECT_EQ(r.status, 0);
            ASSERT_EQ(recorder.optionsSeen.size(), 1u);
            // The driver receives the number as typed: 256 stays 256 even though there is a single
            // file to code.
            EXPECT_EQ(recorder.optionsSeen[0].threads, c.threads);
        }
    }
}

TEST(CommandLine, DebugCodesOnOneThreadAndTheDefaultUsesAll) {
    RunOptions options;
    // The default count depends on the machine, so the test can ask for no more than at least one
    // thread.
    EXPECT_GE(codingThreads(options), 1);
    options.threads = 5;
    EXPECT_EQ(codingThreads(options), 5);
    // Debug wins over an explicit count: `threads` is still 5 here, and the result is 1.
    options.debug = true;
    EXPECT_EQ(codingThreads(options), 1);
}

// Guards against settings that outlive a run. The first run moves every option checked below away
// from its default, and the second, with none given, must see the defaults again.
TEST(CommandLine, EachRunStartsFromDefaultSettings) {
    Recorder recorder;
    run({"-overwrite", "-console", "-nohead", "-debug", "-threads=3", "-noseek", "a.wav"},
        recorder);
    // The same recorder is used again, so index 0 holds the first run and index 1 the second.
    run({"b.wav"}, recorder);
    ASSERT_EQ(recorder.optionsSeen.size(), 2u);
    const RunOptions& first = recorder.optionsSeen[0];
    EXPECT_TRUE(first.overwrite && first.console && !first.header && first.debug);
    EXPECT_EQ(first.threads, 3);
    EXPECT_FALSE(first.seekable);
    const RunOptions& second = recorder.optionsSeen[1];
    EXPECT_FALSE(second.overwrite);
    EXPECT_FALSE(second.console);
    EXPECT_TRUE(second.header);
    EXPECT_FALSE(second.debug);
    EXPECT_TRUE(second.seekable);
    // Zero means that no -threads was given; codingThreads turns it into a real count later.
    EXPECT_EQ(second.threads, 0);
    EXPECT_EQ(recorder.diagnosticsSeen[1], nullptr);
}

// -quiet silences the banner and the progress on the output stream, but warnings on the error
// stream still come through.
TEST(CommandLine, CodecTextGoesToTheRunsStreams) {
    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet);
        Drivers d;
        // Only encode is set, as a.wav leads to no other driver. Calling one of the empty ones
        // would throw std::bad_function_call and show up as a failed run.
        d.encode = [](const std::string&, const std::string&, const RunOptions&,
                      const RunSinks& sinks) {
            sinks.out << "progress";
            sinks.err << "Warning: something\n";
        };
        std::ostringstream out, err;
        std::vector<std::string> args = {"a.wav"};
        if (quiet) args.push_back("-quiet");
        EXPECT_EQ(runCommandLine(args, out, err, d), 0);
        EXPECT_EQ(out.str(), quiet ? "" : kBanner + "progress");
        EXPECT_EQ(err.str(), "Warning: something\n");
    }
}

// An exception that is not an Error has no "Error - " in its text and does not name the file, so
// the command line adds both: "boom" becomes "Error - boom (a.wav)".
TEST(CommandLine, OtherExceptionsAreReportedPerFile) {
    Drivers d;
    d.encode = [](const std::string& in, const std::string&, const RunOptions&, const RunSinks&) {
        // b.wav returns normally, so the status of 1 comes from a.wav alone, and the single
        // message expected below shows that the batch went on without a second complaint.
        if (in == "a.wav") throw std::runtime_error("boom");
    };
    std::ostringstream out, err;
    EXPECT_EQ(runCommandLine({"a.wav", "b.wav"}, out, err, d), 1);
    EXPECT_EQ(err.str(), "\nError - boom (a.wav)\n");
}

// The last constructor argument of Error decides. When it is false, the input's name is added in
// parentheses exactly as given, directory included; when it is left out, the message is printed
// unchanged. The final row would fail if the text were searched for the name, because
// "/tmp/a.vo.d" contains a.vo although the message does not mean that file.
TEST(CommandLine, TheErrorSaysWhetherItsMessageNamesTheFile) {
    struct NamingCase {
        const char* input;
        Error error;
        const char* err;
    };
    const NamingCase cases[] = {
        {"a.vo", Error(ErrorKind::general, "Error - file a.vo is damaged."),
         "\nError - file a.vo is damaged.\n"},
        {"dir/a.vo", Error(ErrorKind::corrupt, "Error - unexpected end of file.", false),
         "\nError - unexpected end of file. (dir/a.vo)\n"},
        {"sub/a.vo", Error(ErrorKind::notFound, "File a.vo not found.", false),
         "\nFile a.vo not found. (sub/a.vo)\n"},
        // The text holds the name by chance; what counts is the error.
        {"a.vo",
         Error(ErrorKind::io, "Error - cannot read back a temporary file in /tmp/a.vo.d.", false),
         "\nError - cannot read back a temporary file in /tmp/a.vo.d. (a.vo)\n"},
    };
    for (const NamingCase& c : cases) {
        SCOPED_TRACE(c.err);
        Drivers d;
        // The return type has to be spelled out: a lambda that only throws is deduced to return
        // void, which does not fit a driver that returns bool.
        d.decode = [&](const std::string&, const std::string&, const RunOptions&,
                       const RunSinks&) -> bool { throw c.error; };
        std::ostringstream out, err;
        EXPECT_EQ(runCommandLine({c.input}, out, err, d), 1);
        EXPECT_EQ(err.str(), c.err);
    }
}

TEST(Progress, DrawsTwentyFourCharacterBar) {
    struct Step {
        int32_t done, total;
        const char* bar;
    };
    // The stars are done/total of 24: 5 of 10 gives 12, and 1 of 3 gives 8. A total of zero cannot
    // be divided by, so it has its own results: 0 of 0 draws an empty bar, and 1 of 0 a full one.
    const Step steps[] = {
        {0, 10, "........................"}, {5, 10, "************............"},
        {1, 3, "********................"},  {10, 10, "************************"},
        {0, 0, "........................"},  {1, 0, "************************"},
    };
    for (const Step& s : steps) {
        std::ostringstream out;
        showProgress(s.done, s.total, "Encoding a.wav", RunOptions{}, out);
        // The text starts with a carriage return and ends without a newline, so each call draws
        // over the line before it.
        EXPECT_EQ(out.str(), std::string("\rEncoding a.wav [") + s.bar + "]")
            << s.done << "/" << s.total;
    }
}

// In console mode standard output can carry the decoded audio, and a progress bar would end up
// inside it. Not even the carriage return may be written.
TEST(Progress, SilentInConsoleMode) {
    RunOptions options;
    options.console = true;
    std::ostringstream out;
    showProgress(5, 10, "Decoding a.vo", options, out);
    EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace vo
