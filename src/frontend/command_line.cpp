// The command line of vo. Arguments are sorted into WAV names, compressed
// names and options; the first file argument fixes whether the run compresses
// or decompresses; then the matching driver runs once per file and a failure
// in one file is reported without stopping the batch.
#include "frontend/command_line.h"

#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <new>
#include <ostream>
#include <streambuf>

#include "frontend/file_actions.h"
#include "vo/drivers.h"
#include "vo/error.h"
#include "vo/settings.h"

namespace vo {

namespace {

#ifdef _WIN32
constexpr const char* kCopyCommand = "type";
#else
constexpr const char* kCopyCommand = "cat ";
#endif

constexpr const char* kBanner =
    "\nVorund Compresser\nVersion 0.3c - lossless 16-bit WAV compression\n\n";
// More threads than this gain nothing (a file has at most 10 pipeline steps
// or one segment per 16 frames) and only cost memory.
constexpr int32_t maxThreads = 256;
constexpr const char* kCommandLineError = "Error - invalid command-line arguments\n\n";

enum class Mode { none, compress, decompress };

// What the command line asks for; the settings it names are applied to the
// process-wide record as they are met.
struct Plan {
    Mode mode = Mode::none;
    std::vector<std::string> wavNames;
    std::vector<std::string> compressedNames;
    bool seekable = true;
    bool testOnly = false;     // "-test": decode and check, write nothing
    bool quiet = false;        // "-quiet": nothing on standard output but data
    std::string outdir;        // "-outdir=DIR": every output in DIR
    bool preserve = false;     // "-preserve": outputs get the input's times and mode
    bool deleteInput = false;  // "-delete": inputs go once their output is proven
    bool help = false;         // "-h", "-help", "--help": the usage text, nothing else
    bool version = false;      // "-version", "--version": the name and version lines
    bool valid = true;
};

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// The N of "-threads=N": decimal digits only, 1 to maxThreads.
bool parseThreads(const std::string& digits, int32_t& threads) {
    if (digits.empty() || digits.size() > 4) return false;
    int32_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > maxThreads) return false;
    threads = value;
    return true;
}

// The classification order matters: "a.wav.vo" is a WAV name because the WAV
// test comes first, and an option is only recognised when spelled exactly.
Plan classify(const std::vector<std::string>& args) {
    Plan plan;
    Settings& s = settings();
    for (const std::string& arg : args) {
        if (contains(arg, ".wav") || contains(arg, ".WAV")) {
            plan.wavNames.push_back(arg);
            if (plan.mode == Mode::none) plan.mode = Mode::compress;
        } else if (contains(arg, ".vo") || contains(arg, ".VO")) {
            plan.compressedNames.push_back(arg);
            if (plan.mode == Mode::none) plan.mode = Mode::decompress;
        } else if (arg == "-noseek") {
            plan.seekable = false;
        } else if (arg == "-overwrite") {
            s.overwriteFiles = true;
        } else if (arg == "-console") {
            s.consoleMode = true;
        } else if (arg == "-nohead") {
            s.writeWavHeader = false;
        } else if (arg == "-debug") {
            s.debugMode = true;
        } else if (arg.compare(0, 9, "-threads=") == 0 && parseThreads(arg.substr(9), s.threads)) {
        } else if (arg == "-test") {
            plan.testOnly = true;
        } else if (arg == "-verify") {
            s.verifyOutput = true;
        } else if (arg == "-quiet") {
            plan.quiet = true;
        } else if (arg.compare(0, 8, "-outdir=") == 0 && arg.size() > 8) {
            plan.outdir = arg.substr(8);
        } else if (arg == "-preserve") {
            plan.preserve = true;
        } else if (arg == "-delete") {
            plan.deleteInput = true;
        } else if (arg == "-h" || arg == "-help" || arg == "--help") {
            // Asking for help touches no file, whatever else the line holds.
            plan.help = true;
            return plan;
        } else if (arg == "-version" || arg == "--version") {
            plan.version = true;
            return plan;
        } else {
            plan.valid = false;
            return plan;
        }
    }
    return plan;
}

// The input name with its extension replaced. The extension is looked for in
// the file-name part only, so a directory such as "takes.wav.d/" is kept
// whole; the lower-case spelling wins when both occur. A name whose file part
// holds neither spelling (only its directory did) keeps all of it.
std::string outputName(const std::string& input, const char* lower, const char* upper,
                       const char* newExtension) {
    const size_t slash = input.find_last_of("\\/");
    const size_t fileStart = slash == std::string::npos ? 0 : slash + 1;
    size_t at = input.find(lower, fileStart);
    if (at == std::string::npos) at = input.find(upper, fileStart);
    if (at == std::string::npos) at = input.size();
    return input.substr(0, at) + newExtension;
}

// Points the codec's text output at the run's streams for as long as the run
// lasts, also when it leaves by an exception.
class ConsoleStreamsGuard {
  public:
    ConsoleStreamsGuard(std::ostream& out, std::ostream& err) { setConsoleStreams(&out, &err); }
    ~ConsoleStreamsGuard() { setConsoleStreams(nullptr, nullptr); }
    ConsoleStreamsGuard(const ConsoleStreamsGuard&) = delete;
    ConsoleStreamsGuard& operator=(const ConsoleStreamsGuard&) = delete;
};

// The name a message shows for an input ("" is standard input).
std::string shownName(const std::string& input) {
    return input.empty() ? std::string("standard input") : input;
}

// A message that names neither file gets the input's name at its end, so
// that every line of a batch says which file it is about.
std::string withFileName(std::string message, const std::string& input, const std::string& output) {
    const auto names = [&message](const std::string& file) {
        return !file.empty() && message.find(baseName(file)) != std::string::npos;
    };
    if (names(input) || names(output)) return message;
    while (!message.empty() && message.back() == '\n') message.pop_back();
    return message + " (" + shownName(input) + ")";
}

// Runs one driver call; a failure is reported and the batch goes on.
// Returns false when the file failed.
template <typename Call>
bool runOne(std::ostream& out, std::ostream& err, const std::string& input,
            const std::string& output, Call call) {
    std::string message;
    try {
        return call();
    } catch (const Error& e) {
        message = e.what();
    } catch (const std::bad_alloc&) {
        message = "Error - out of memory.";
    } catch (const std::exception& e) {
        message = std::string("Error - ") + e.what();
    }
    out.flush();
    err << '\n' << withFileName(message, input, output) << '\n';
    err.flush();
    return false;
}

// Counts what passes through to another stream's buffer: a file that wrote
// anything to standard error had an error or a warning.
class CountingBuffer final : public std::streambuf {
  public:
    explicit CountingBuffer(std::streambuf* target) : target_(target) {}
    size_t count() const { return count_; }

  protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        ++count_;
        return target_ ? target_->sputc(traits_type::to_char_type(c)) : c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        count_ += static_cast<size_t>(n);
        return target_ ? target_->sputn(s, n) : n;
    }
    int sync() override { return target_ ? target_->pubsync() : 0; }

  private:
    std::streambuf* target_;
    size_t count_ = 0;
};

// -test: one line per file, "OK" on standard output, the reason on standard
// error. Returns false when the file failed.
bool testOne(std::ostream& out, std::ostream& err, const std::string& input,
             const std::function<bool(const std::string&)>& check) {
    const std::string shown = shownName(input);
    std::string reason;
    try {
        if (check(input)) {
            out << shown << ": OK\n";
            out.flush();
            return true;
        }
        reason = "CRC check failed!";
    } catch (const Error& e) {
        reason = e.what();
    } catch (const std::bad_alloc&) {
        reason = "Error - out of memory.";
    } catch (const std::exception& e) {
        reason = std::string("Error - ") + e.what();
    }
    // One line per file, also for messages that span two.
    for (char& c : reason)
        if (c == '\n') c = ' ';
    out.flush();
    err << shown << ": " << reason << '\n';
    err.flush();
    return false;
}

// Errors and warnings go to standard error, the usage text after this one
// too.
int commandLineError(std::ostream& err) {
    err << kCommandLineError << usageText();
    err.flush();
    return -1;
}

// A command line that cannot be carried out as asked: the reason on
// standard error, no file touched.
int refuse(std::ostream& err, const std::string& message) {
    err << message << '\n';
    err.flush();
    return -1;
}

// One file of a batch: the input and the output it gives.
struct Job {
    std::string input;
    std::string output;
};

}  // namespace

std::string usageText() {
    return std::string(kBanner) +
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
           "  " +
           kCopyCommand + " foo.vo | vo -console > foo.wav - decompress foo.vo to foo.wav\n";
}

Drivers defaultDrivers() { return Drivers{encodeFile, decodeFile, checkFile}; }

namespace {

// The inputs of the batch with their outputs, in command-line order, or a
// command-line error (-1, already reported).
int planJobs(const Plan& plan, std::ostream& err, std::vector<Job>& jobs) {
    const bool compress = plan.mode == Mode::compress;
    const auto& inputs = compress ? plan.wavNames : plan.compressedNames;
    const auto& outputs = compress ? plan.compressedNames : plan.wavNames;
    if (outputs.size() > 1 || (outputs.size() == 1 && inputs.size() > 1))
        return commandLineError(err);
    for (const std::string& input : inputs) {
        std::string output = outputs.empty() ? (compress ? outputName(input, ".wav", ".WAV", ".vo")
                                                         : outputName(input, ".vo", ".VO", ".wav"))
                                             : outputs.front();
        if (!plan.outdir.empty()) output = joinPath(plan.outdir, baseName(output));
        jobs.push_back({input, output});
    }
    if (!plan.outdir.empty()) {
        // Files from different folders may have the same name: the second
        // would replace or be refused by the first one's output.
        std::map<std::string, std::string> taken;
        for (const Job& job : jobs) {
            const auto at = taken.emplace(job.output, job.input);
            if (!at.second)
                return refuse(err, "Error - " + at.first->second + " and " + job.input +
                                       " would both be written to " + job.output +
                                       "; nothing was done.");
        }
    }
    return 0;
}

// What -preserve and -delete do once a file's driver call has succeeded
// (the output is in place and synced). errorsBefore is the count of
// standard error's characters before the file began. Returns false when
// the file now counts as failed.
bool finishJob(const Plan& plan, const Job& job, const FileAttributes& attributes,
               const std::string& attributesProblem, std::ostream& err,
               const CountingBuffer& errors, size_t errorsBefore) {
    if (plan.preserve && !settings().consoleMode) {
        const std::string problem =
            attributes.known ? applyAttributes(job.output, attributes) : attributesProblem;
        if (!problem.empty()) {
            err << "Warning: cannot give " << job.output << " the times and permissions of "
                << job.input << ": " << problem << '\n';
            err.flush();
        }
    }
    if (!plan.deleteInput) return true;
    if (errors.count() != errorsBefore) {
        err << "Warning: " << job.input << " was kept because of the message above.\n";
        err.flush();
        return true;
    }
    const std::string problem = removeFile(job.input);
    if (problem.empty()) return true;
    err << "\nError - cannot remove " << job.input << ": " << problem << '\n';
    err.flush();
    return false;
}

}  // namespace

int runCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& errStream,
                   const Drivers& drivers) {
    // Each run starts from the defaults, so one run's options never leak into
    // the next (the tests run many command lines in one process).
    settings() = Settings{};

    if (args.empty()) {
        out << usageText();
        out.flush();
        return 0;
    }

    CountingBuffer errorBuffer(errStream.rdbuf());
    std::ostream err(&errorBuffer);

    const Plan plan = classify(args);
    if (!plan.valid) return commandLineError(err);
    if (plan.help || plan.version) {
        // The banner without its blank lines is the name and version.
        out << (plan.help ? usageText() : std::string(kBanner + 1, std::strlen(kBanner) - 2));
        out.flush();
        return 0;
    }
    // -test reads compressed files only.
    if (plan.testOnly && !plan.wavNames.empty()) return commandLineError(err);
    if (plan.deleteInput) {
        if (settings().consoleMode)
            return refuse(err,
                          "Error - -delete cannot be used with -console: there would be no "
                          "output file to keep.");
        if (plan.testOnly)
            return refuse(err, "Error - -delete cannot be used with -test, which writes nothing.");
        if (!settings().writeWavHeader && plan.mode == Mode::decompress)
            return refuse(err,
                          "Error - -delete cannot be used with -nohead: the output would lack "
                          "the header and trailing bytes of the input.");
        // The new file is read back before anything is removed.
        settings().verifyOutput = true;
    }
    if (!plan.outdir.empty()) {
        const std::string problem = folderProblem(plan.outdir);
        if (!problem.empty())
            return refuse(err, "Error - cannot use output folder " + plan.outdir + ": " + problem);
    }
    std::vector<Job> jobs;
    if (plan.mode != Mode::none && !plan.testOnly && planJobs(plan, err, jobs) != 0) return -1;

    // -quiet: the banner, progress, summaries and notes go nowhere; the
    // decoded WAV stream of -console is written past this stream and stays.
    std::ostream discard(nullptr);
    std::ostream& text = plan.quiet ? discard : out;
    ConsoleStreamsGuard streams(text, err);

    if (!settings().consoleMode) {
        text << kBanner;
        text.flush();
    }

    bool allHandled = true;
    if (plan.testOnly) {
        const auto check = drivers.check ? drivers.check : checkFile;
        if (plan.compressedNames.empty() && settings().consoleMode)
            allHandled = testOne(text, err, "", check);
        for (const std::string& input : plan.compressedNames)
            allHandled &= testOne(text, err, input, check);
        text.flush();
        return allHandled ? 0 : 1;
    }
    if (plan.mode == Mode::none) {
        if (settings().consoleMode)
            allHandled = runOne(out, err, "", "", [&] { return drivers.decode("", ""); });
        out.flush();
        return allHandled ? 0 : 1;
    }
    for (const Job& job : jobs) {
        FileAttributes attributes;
        std::string attributesProblem;
        if (plan.preserve) attributes = readAttributes(job.input, attributesProblem);
        const size_t errorsBefore = errorBuffer.count();
        bool ok = runOne(out, err, job.input, job.output, [&] {
            if (plan.mode == Mode::decompress) return drivers.decode(job.input, job.output);
            drivers.encode(job.input, job.output, plan.seekable);
            return true;
        });
        if (ok)
            ok =
                finishJob(plan, job, attributes, attributesProblem, err, errorBuffer, errorsBefore);
        allHandled &= ok;
    }
    out.flush();
    return allHandled ? 0 : 1;
}

}  // namespace vo
