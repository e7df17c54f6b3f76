// The command line of vo. Arguments are sorted into WAV names, compressed
// names and options; the first file argument fixes whether the run compresses
// or decompresses; then the matching driver runs once per file and a failure
// in one file is reported without stopping the batch.
#include "frontend/command_line.h"

#include <cctype>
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
    bool testOnly = false;       // "-test": decode and check, write nothing
    bool standardInput = false;  // "-": standard input, its direction from its bytes
    bool info = false;           // "-info": print what the files hold
    bool json = false;           // "-json" with -info
    bool valid = true;
};

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Where part occurs in text from `from` on, letters compared without case.
size_t findNoCase(const std::string& text, const std::string& part, size_t from = 0) {
    for (size_t i = from; i + part.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < part.size() && lower(text[i + k]) == part[k]) ++k;
        if (k == part.size()) return i;
    }
    return std::string::npos;
}

// Where the last path component starts.
size_t fileNameStart(const std::string& name) {
    const size_t slash = name.find_last_of("\\/");
    return slash == std::string::npos ? 0 : slash + 1;
}

// The kind of a name is in its last path component (a ".vo" file inside
// "backup.wav.d/" is a compressed file), in any case ("Song.Wav").
bool namesKind(const std::string& name, const char* extension) {
    return findNoCase(name, extension, fileNameStart(name)) != std::string::npos;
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
        if (arg == "-") {
            if (plan.standardInput) plan.valid = false;
            plan.standardInput = true;
        } else if (namesKind(arg, ".wav")) {
            plan.wavNames.push_back(arg);
            if (plan.mode == Mode::none) plan.mode = Mode::compress;
        } else if (namesKind(arg, ".vo")) {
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
        } else if (arg == "-info") {
            plan.info = true;
        } else if (arg == "-json") {
            plan.json = true;
        } else {
            plan.valid = false;
            return plan;
        }
    }
    return plan;
}

// The input name with its extension replaced. The extension is looked for in
// the file-name part only, so a directory such as "takes.wav.d/" is kept
// whole, and in any case ("Song.Wav" gives "Song.vo").
std::string outputName(const std::string& input, const char* extension, const char* newExtension) {
    size_t at = findNoCase(input, extension, fileNameStart(input));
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

Drivers defaultDrivers() {
    return Drivers{encodeFile, decodeFile, checkFile, convertStandardInput, printFileInfo};
}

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
    if (plan.json && !plan.info) return commandLineError(out);
    if (plan.info) {
        // Scripts read this: no banner, and -quiet does not silence it.
        if (plan.testOnly || plan.standardInput ||
            (plan.wavNames.empty() && plan.compressedNames.empty()))
            return commandLineError(out);
        const auto info = drivers.info ? drivers.info : printFileInfo;
        bool allShown = true;
        const auto show = [&](const std::string& name) {
            allShown &= runOne(out, err, [&] {
                info(name, plan.json, out);
                out.flush();
                return true;
            });
        };
        for (const std::string& name : plan.compressedNames) show(name);
        for (const std::string& name : plan.wavNames) show(name);
        return allShown ? 0 : 1;
    }
    // "-" is the one input; a file name beside it names the output.
    if (plan.standardInput && (plan.wavNames.size() + plan.compressedNames.size() > 1 ||
                               (plan.testOnly && !plan.wavNames.empty())))
        return commandLineError(out);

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
        if (plan.standardInput) {
            if (!plan.compressedNames.empty()) return commandLineError(out);
            allHandled = testOne(text, err, "", check);
            text.flush();
            return allHandled ? 0 : 1;
        }
        if (plan.compressedNames.empty() && options.console)
            allHandled = testOne(text, err, "", check);
        for (const std::string& input : plan.compressedNames)
            allHandled &= testOne(text, err, input, check);
        text.flush();
        return allHandled ? 0 : 1;
    }
    const bool console = options.console;
    const auto fromStandardInput = [&](const std::string& output, OutputKind kind) {
        const auto driver = drivers.standardInput ? drivers.standardInput : convertStandardInput;
        return runOne(out, err, [&] {
            if (output.empty() && !console)
                throw Error(ErrorKind::usage,
                            "Error - standard input needs an output file name, or -console to "
                            "write to standard output.");
            return driver(output, kind, options, sinks);
        });
    };
    if (plan.standardInput) {
        // With -console the output is standard output whatever name is given.
        std::string output;
        OutputKind kind = OutputKind::any;
        if (!plan.wavNames.empty()) {
            output = plan.wavNames.front();
            kind = OutputKind::wav;
        } else if (!plan.compressedNames.empty()) {
            output = plan.compressedNames.front();
            kind = OutputKind::compressed;
        }
        allHandled = fromStandardInput(console ? std::string() : output, kind);
        out.flush();
        return allHandled ? 0 : 1;
    }
    switch (plan.mode) {
        case Mode::compress: {
            const auto& outputs = plan.compressedNames;
            if (outputs.size() > 1 || (outputs.size() == 1 && plan.wavNames.size() > 1))
                return commandLineError(out);
            // One compressed stream on standard output, not several run together.
            if (console && plan.wavNames.size() > 1) return commandLineError(out);
            for (const std::string& input : plan.wavNames) {
                std::string output =
                    outputs.empty() ? outputName(input, ".wav", ".vo") : outputs.front();
                if (console) output.clear();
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
                    outputs.empty() ? outputName(input, ".vo", ".wav") : outputs.front();
                allHandled &=
                    runOne(out, err, [&] { return drivers.decode(input, output, options, sinks); });
            }
            break;
        }
        case Mode::none:
            // -console alone: standard input, either way.
            if (console) allHandled = fromStandardInput("", OutputKind::any);
            break;
    }
    out.flush();
    return allHandled ? 0 : 1;
}

}  // namespace vo
