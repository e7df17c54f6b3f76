// The command line of vo. Arguments are sorted into WAV names, compressed
// names and options; the first file argument fixes whether the run compresses
// or decompresses; then the matching driver runs once per file and a failure
// in one file is reported without stopping the batch.
#include "frontend/command_line.h"

#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <ostream>

#include "common/error.h"
#include "diagnostics/diagnostics.h"
#include "drivers/drivers.h"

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

// What the command line asks for: the files, and the options the drivers
// are run with.
struct Plan {
    Mode mode = Mode::none;
    std::vector<std::string> wavNames;
    std::vector<std::string> compressedNames;
    RunOptions options;
    bool testOnly = false;  // "-test": decode and check, write nothing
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
    RunOptions& s = plan.options;
    for (const std::string& arg : args) {
        if (contains(arg, ".wav") || contains(arg, ".WAV")) {
            plan.wavNames.push_back(arg);
            if (plan.mode == Mode::none) plan.mode = Mode::compress;
        } else if (contains(arg, ".vo") || contains(arg, ".VO")) {
            plan.compressedNames.push_back(arg);
            if (plan.mode == Mode::none) plan.mode = Mode::decompress;
        } else if (arg == "-noseek") {
            s.seekable = false;
        } else if (arg == "-overwrite") {
            s.overwrite = true;
        } else if (arg == "-console") {
            s.console = true;
        } else if (arg == "-nohead") {
            s.header = false;
        } else if (arg == "-debug") {
            s.debug = true;
        } else if (arg.compare(0, 9, "-threads=") == 0 && parseThreads(arg.substr(9), s.threads)) {
        } else if (arg == "-test") {
            plan.testOnly = true;
        } else if (arg == "-verify") {
            s.verify = true;
        } else if (arg == "-quiet") {
            s.quiet = true;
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

// Runs one driver call; a failure is reported and the batch goes on.
// Returns false when the file failed.
template <typename Call>
bool runOne(std::ostream& out, std::ostream& err, Call call) {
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
    err << '\n' << message << '\n';
    err.flush();
    return false;
}

// -test: one line per file, "OK" on standard output, the reason on standard
// error. Returns false when the file failed.
bool testOne(std::ostream& out, std::ostream& err, const std::string& input,
             const std::function<bool(const std::string&)>& check) {
    const std::string shown = input.empty() ? std::string("standard input") : input;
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

int commandLineError(std::ostream& out) {
    out << kCommandLineError << usageText();
    out.flush();
    return -1;
}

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

int runCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const Drivers& drivers) {
    if (args.empty()) {
        out << usageText();
        out.flush();
        return 0;
    }

    const Plan plan = classify(args);
    if (!plan.valid) return commandLineError(out);
    // -test reads compressed files only.
    if (plan.testOnly && !plan.wavNames.empty()) return commandLineError(out);

    // -quiet: the banner, progress, summaries and notes go nowhere; the
    // decoded WAV stream of -console is written past this stream and stays.
    std::ostream discard(nullptr);
    const RunOptions& options = plan.options;
    std::ostream& text = options.quiet ? discard : out;
    // Under -debug one set of tables serves the whole run, so each report
    // shows the sums over the files coded so far.
    std::unique_ptr<Diagnostics> diagnostics;
    if (options.debug) diagnostics = std::make_unique<Diagnostics>(&text);
    const RunSinks sinks{text, err, diagnostics.get()};

    if (!options.console) {
        text << kBanner;
        text.flush();
    }

    bool allHandled = true;
    if (plan.testOnly) {
        const auto driver = drivers.check ? drivers.check : checkFile;
        const auto check = [&](const std::string& input) { return driver(input, options, sinks); };
        if (plan.compressedNames.empty() && options.console)
            allHandled = testOne(text, err, "", check);
        for (const std::string& input : plan.compressedNames)
            allHandled &= testOne(text, err, input, check);
        text.flush();
        return allHandled ? 0 : 1;
    }
    switch (plan.mode) {
        case Mode::compress: {
            const auto& outputs = plan.compressedNames;
            if (outputs.size() > 1 || (outputs.size() == 1 && plan.wavNames.size() > 1))
                return commandLineError(out);
            for (const std::string& input : plan.wavNames) {
                const std::string output =
                    outputs.empty() ? outputName(input, ".wav", ".WAV", ".vo") : outputs.front();
                allHandled &= runOne(out, err, [&] {
                    drivers.encode(input, output, options, sinks);
                    return true;
                });
            }
            break;
        }
        case Mode::decompress: {
            const auto& outputs = plan.wavNames;
            if (outputs.size() > 1 || (outputs.size() == 1 && plan.compressedNames.size() > 1))
                return commandLineError(out);
            for (const std::string& input : plan.compressedNames) {
                const std::string output =
                    outputs.empty() ? outputName(input, ".vo", ".VO", ".wav") : outputs.front();
                allHandled &=
                    runOne(out, err, [&] { return drivers.decode(input, output, options, sinks); });
            }
            break;
        }
        case Mode::none:
            if (options.console)
                allHandled =
                    runOne(out, err, [&] { return drivers.decode("", "", options, sinks); });
            break;
    }
    out.flush();
    return allHandled ? 0 : 1;
}

}  // namespace vo
