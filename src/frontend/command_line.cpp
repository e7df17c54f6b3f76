// The command line of vo. Arguments are sorted into WAV names, compressed
// names and options; the first file argument fixes whether the run compresses
// or decompresses; then the matching driver runs once per file, several files
// at once when there are threads to share (batch_runner.h), and a failure in
// one file is reported without stopping the batch. Around each file the
// front end keeps times and permissions (-preserve) and removes a proven
// input (-delete).
#include "frontend/command_line.h"

#include <cctype>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <ostream>

#include "common/error.h"
#include "common/file_name.h"
#include "diagnostics/diagnostics.h"
#include "drivers/drivers.h"
#include "frontend/batch_runner.h"
#include "frontend/file_actions.h"

namespace vo {

namespace {

#ifdef _WIN32
constexpr const char* kCopyCommand = "type";
#else
constexpr const char* kCopyCommand = "cat ";
#endif

constexpr const char* kBanner =
    "\nVorund Compresser\nVersion 0.3c - lossless 16-bit WAV compression\n\n";
// More threads than this gain nothing (a file has at most 10 steps per frame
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
    std::string outdir;          // "-outdir=DIR": every output in DIR
    bool preserve = false;       // "-preserve": outputs get the input's times and mode
    bool deleteInput = false;    // "-delete": inputs go once their output is proven
    bool help = false;           // "-h", "-help", "--help": the usage text, nothing else
    bool version = false;        // "-version", "--version": the name and version lines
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
        } else if (arg == "-v4") {
            s.version = 4;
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
        } else if (arg == "-salvage") {
            s.salvage = true;
        } else if (arg == "-info") {
            plan.info = true;
        } else if (arg == "-json") {
            plan.json = true;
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
// whole, and in any case ("Song.Wav" gives "Song.vo").
std::string outputName(const std::string& input, const char* extension, const char* newExtension) {
    size_t at = findNoCase(input, extension, fileNameStart(input));
    if (at == std::string::npos) at = input.size();
    return input.substr(0, at) + newExtension;
}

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
    if (input.empty() && message.find("standard input") != std::string::npos) return message;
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

using Job = BatchJob;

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

namespace {

// The inputs of the batch with their outputs, in command-line order, or a
// command-line error (-1, already reported).
int planJobs(const Plan& plan, std::ostream& err, std::vector<Job>& jobs) {
    const bool compress = plan.mode == Mode::compress;
    const bool console = plan.options.console;
    const auto& inputs = compress ? plan.wavNames : plan.compressedNames;
    const auto& outputs = compress ? plan.compressedNames : plan.wavNames;
    if (outputs.size() > 1 || (outputs.size() == 1 && inputs.size() > 1))
        return commandLineError(err);
    // One compressed stream on standard output, not several run together.
    if (compress && console && inputs.size() > 1) return commandLineError(err);
    for (const std::string& input : inputs) {
        std::string output = outputs.empty() ? (compress ? outputName(input, ".wav", ".vo")
                                                         : outputName(input, ".vo", ".wav"))
                                             : outputs.front();
        if (!plan.outdir.empty()) output = joinPath(plan.outdir, baseName(output));
        if (compress && console) output.clear();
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
// (the output is in place and synced). errors counts what the file wrote
// to standard error. Returns false when the file now counts as failed.
bool finishJob(const Plan& plan, const Job& job, const FileAttributes& attributes,
               const std::string& attributesProblem, std::ostream& err, size_t errors) {
    if (plan.preserve && !plan.options.console) {
        const std::string problem =
            attributes.known ? applyAttributes(job.output, attributes) : attributesProblem;
        if (!problem.empty()) {
            err << "Warning: cannot give " << job.output << " the times and permissions of "
                << job.input << ": " << problem << '\n';
            err.flush();
            ++errors;
        }
    }
    if (!plan.deleteInput) return true;
    if (errors != 0) {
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

int runCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const Drivers& drivers, bool outIsTerminal) {
    if (args.empty()) {
        out << usageText();
        out.flush();
        return 0;
    }

    Plan plan = classify(args);
    if (!plan.valid) return commandLineError(err);
    if (plan.help || plan.version) {
        // The banner without its blank lines is the name and version.
        out << (plan.help ? usageText() : std::string(kBanner + 1, std::strlen(kBanner) - 2));
        out.flush();
        return 0;
    }
    RunOptions& options = plan.options;
    // -test reads compressed files only.
    if (plan.testOnly && !plan.wavNames.empty()) return commandLineError(err);
    // -salvage restores; there is nothing to salvage when compressing (a
    // WAV name after "-" names the output).
    if (plan.options.salvage && plan.mode == Mode::compress && !plan.standardInput)
        return commandLineError(err);
    if (plan.json && !plan.info) return commandLineError(err);
    if (plan.info) {
        // Scripts read this: no banner, and -quiet does not silence it.
        if (plan.testOnly || plan.standardInput ||
            (plan.wavNames.empty() && plan.compressedNames.empty()))
            return commandLineError(err);
        const auto info = drivers.info ? drivers.info : printFileInfo;
        bool allShown = true;
        const auto show = [&](const std::string& name) {
            allShown &= runOne(out, err, name, "", [&] {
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
                               (plan.testOnly && !plan.compressedNames.empty())))
        return commandLineError(err);
    if (plan.deleteInput) {
        if (options.console)
            return refuse(err,
                          "Error - -delete cannot be used with -console: there would be no "
                          "output file to keep.");
        if (plan.testOnly)
            return refuse(err, "Error - -delete cannot be used with -test, which writes nothing.");
        if (plan.standardInput)
            return refuse(err,
                          "Error - -delete cannot be used with standard input: there would be no "
                          "input file to remove.");
        if (!options.header && plan.mode == Mode::decompress)
            return refuse(err,
                          "Error - -delete cannot be used with -nohead: the output would lack "
                          "the header and trailing bytes of the input.");
        // The new file is read back before anything is removed.
        options.verify = true;
    }
    if (!plan.outdir.empty()) {
        const std::string problem = folderProblem(plan.outdir);
        if (!problem.empty())
            return refuse(err, "Error - cannot use output folder " + plan.outdir + ": " + problem);
    }
    std::vector<Job> jobs;
    if (plan.testOnly) {
        if (plan.standardInput || (plan.compressedNames.empty() && options.console))
            jobs.push_back({"", ""});
        else
            for (const std::string& input : plan.compressedNames) jobs.push_back({input, ""});
    } else if (!plan.standardInput && plan.mode != Mode::none && planJobs(plan, err, jobs) != 0) {
        return -1;
    }
    // A progress bar redrawn into a log or a pipe is only noise; the notes
    // on chunks too, unless asked for with -debug.
    options.progress = outIsTerminal;
    options.notes = outIsTerminal || options.debug;

    // -quiet: the banner, progress, summaries and notes go nowhere; the
    // decoded WAV stream of -console is written past this stream and stays.
    std::ostream discard(nullptr);
    std::ostream& text = options.quiet ? discard : out;
    // Under -debug one set of tables serves the whole run, so each report
    // shows the sums over the files coded so far (-debug codes on one
    // thread, one file after another).
    std::unique_ptr<Diagnostics> diagnostics;
    if (options.debug) diagnostics = std::make_unique<Diagnostics>(&text);
    const RunSinks sinks{text, err, diagnostics.get()};

    if (!options.console) {
        text << kBanner;
        text.flush();
    }

    const bool console = options.console;
    const auto fromStandardInput = [&](const std::string& output, OutputKind kind) {
        const auto driver = drivers.standardInput ? drivers.standardInput : convertStandardInput;
        return runOne(out, err, "", output, [&] {
            if (output.empty() && !console)
                throw Error(ErrorKind::usage,
                            "Error - standard input needs an output file name, or -console to "
                            "write to standard output.");
            return driver(output, kind, options, sinks);
        });
    };
    bool all = true;
    if (plan.standardInput && !plan.testOnly) {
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
        if (!plan.outdir.empty() && !output.empty())
            output = joinPath(plan.outdir, baseName(output));
        all = fromStandardInput(console ? std::string() : output, kind);
    } else if (plan.mode == Mode::none && !plan.testOnly) {
        // -console alone: standard input, either way.
        if (console) all = fromStandardInput("", OutputKind::any);
    } else {
        // Files in flight at once share the coding threads; -console writes
        // its streams one after another to standard output, so it runs in
        // order.
        const int32_t threads = console ? 1 : codingThreads(options);
        all = runBatch(jobs, threads, text, err, [&](const JobContext& context) {
            const Job& job = jobs[context.job];
            RunOptions fileOptions = options;
            // A file on a share of the batch's threads uses just that share;
            // alone, it keeps the options as given.
            if (jobs.size() > 1 && threads > 1) fileOptions.threads = context.threads;
            const RunSinks fileSinks{context.out, context.err, diagnostics.get()};
            if (plan.testOnly) {
                const auto driver = drivers.check ? drivers.check : checkFile;
                return testOne(context.out, context.err, job.input, [&](const std::string& input) {
                    return driver(input, fileOptions, fileSinks);
                });
            }
            FileAttributes attributes;
            std::string attributesProblem;
            if (plan.preserve) attributes = readAttributes(job.input, attributesProblem);
            bool ok = runOne(context.out, context.err, job.input, job.output, [&] {
                if (plan.mode == Mode::decompress)
                    return drivers.decode(job.input, job.output, fileOptions, fileSinks);
                drivers.encode(job.input, job.output, fileOptions, fileSinks);
                return true;
            });
            if (ok)
                ok = finishJob(plan, job, attributes, attributesProblem, context.err,
                               context.errorsSoFar());
            return ok;
        });
    }
    out.flush();
    return all ? 0 : 1;
}

}  // namespace vo
