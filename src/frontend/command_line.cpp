// The command line of vo: the request is read and checked (request.h), the
// files and their outputs are planned (output_plan.h), and the matching
// driver runs once per file, several files at once when there are threads
// to share (batch_runner.h); a failure in one file is reported without
// stopping the batch. Around each file the front end keeps times and
// permissions (-preserve) and removes an input whose output holds all of
// it (-delete). Under -replaygain every file is measured once it is written
// (or, given .vo files, where it is), and once all are measured each is
// tagged with its values and the album's.
#include "frontend/command_line.h"

#include <cmath>
#include <cstring>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <ostream>

#include "codec/tag_writer.h"
#include "common/error.h"
#include "common/file_name.h"
#include "diagnostics/diagnostics.h"
#include "drivers/drivers.h"
#include "drivers/replay_gain.h"
#include "frontend/batch_runner.h"
#include "frontend/file_actions.h"
#include "frontend/output_plan.h"
#include "frontend/request.h"
#include "io/file_stream.h"

namespace vo {

namespace {

#ifdef _WIN32
constexpr const char* kCopyCommand = "type";
#else
constexpr const char* kCopyCommand = "cat ";
#endif

constexpr const char* kBanner =
    "\nVorund Compresser\nVersion 0.3c - lossless 16-bit WAV compression\n\n";
constexpr const char* kCommandLineError = "Error - invalid command-line arguments\n\n";

// The name a message shows for an input ("" is standard input).
std::string shownName(const std::string& input) {
    return input.empty() ? std::string("standard input") : input;
}

// The message of what a driver call threw.
std::string failureOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Error& e) {
        return e.what();
    } catch (const std::bad_alloc&) {
        return "Error - out of memory.";
    } catch (const std::exception& e) {
        return std::string("Error - ") + e.what();
    } catch (...) {
        return "Error - unknown failure.";
    }
}

// A message that does not name the file as given (a fixed text that names
// no file, or one that drops the folder, as its Error says; any other
// exception) gets the input's name at its end, so that every line of a batch
// says which file it is about.
std::string messageOf(const std::exception_ptr& failure, const std::string& input) {
    std::string message = failureOf(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const Error& e) {
        if (e.namesFile()) return message;
    } catch (...) {
    }
    while (!message.empty() && message.back() == '\n') message.pop_back();
    return message + " (" + shownName(input) + ")";
}

// Runs one driver call; a failure is reported and the batch goes on.
// Returns what the call returned, false when it failed.
bool runOne(std::ostream& out, std::ostream& err, const std::string& input,
            const std::function<bool()>& call, bool& failed) {
    std::exception_ptr failure;
    try {
        return call();
    } catch (...) {
        failure = std::current_exception();
    }
    failed = true;
    out.flush();
    err << '\n' << messageOf(failure, input) << '\n';
    err.flush();
    return false;
}

// -test: one line per file, "OK" on standard output, the reason on standard
// error. Returns false when the file failed.
bool testOne(std::ostream& out, std::ostream& err, const std::string& input,
             const std::function<bool()>& check) {
    const std::string shown = shownName(input);
    std::string reason;
    try {
        if (check()) {
            out << shown << ": OK\n";
            out.flush();
            return true;
        }
        reason = "CRC check failed!";
    } catch (...) {
        reason = failureOf(std::current_exception());
    }
    // One line per file, also for messages that span two.
    for (char& c : reason)
        if (c == '\n') c = ' ';
    out.flush();
    err << shown << ": " << reason << '\n';
    err.flush();
    return false;
}

// A command line that is not carried out: on standard error the fixed
// command-line error and the usage text when an argument was not
// understood, then one line per problem. No file is touched.
int refuse(std::ostream& err, const Refusal& refusal) {
    if (refusal.usage) err << kCommandLineError << usageText();
    for (const std::string& line : refusal.lines) err << line << '\n';
    err.flush();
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

namespace {

// What the run gives every file: the request, the drivers and the streams.
struct Run {
    const Request& request;
    const Drivers& drivers;
    std::ostream& out;
    std::ostream& err;
    Diagnostics* diagnostics;
    TagChanges tags;  // -tag-from's fields, then -tag's
};

// -info: a report per file on standard output; scripts read it, so no
// banner, and -quiet does not silence it.
int runInfo(const Run& run, const std::vector<BatchJob>& jobs) {
    const auto info = run.drivers.info ? run.drivers.info : printFileInfo;
    bool allShown = true;
    for (const BatchJob& job : jobs) {
        bool failed = false;
        runOne(
            run.out, run.err, job.input,
            [&] {
                info(job.input, run.request.json, run.out);
                run.out.flush();
                return true;
            },
            failed);
        allShown &= !failed;
    }
    return allShown ? 0 : 1;
}

// -tag, -tag-from and -tags on .vo files (and -tags on WAV files): each
// file's tags are written, then listed. A line per file written goes to out
// (none under -quiet), the note on a kept ID3v1 tag too; the lists of -tags
// go to out whatever -quiet says, as -info's reports do.
int runTags(const Run& run, std::ostream& text, const TagChanges& changes,
            const std::vector<std::string>& names) {
    const Request& request = run.request;
    bool all = true;
    for (const std::string& name : names) {
        bool failed = false;
        runOne(
            run.out, run.err, name,
            [&] {
                if (request.editsTags()) {
                    const TagWriteResult r = writeTags(name, changes, request.preserve);
                    text << name << ": "
                         << (!r.changed  ? "tags unchanged"
                             : r.inPlace ? "tags written (in place)"
                                         : "tags written")
                         << '\n';
                    if (r.keptId3v1)
                        text << "Note: " << name
                             << " ends with an ID3v1 tag, kept as it is: vo cannot tell it from "
                                "the last bytes of the WAV file, so restoring gives them too.\n";
                    text.flush();
                }
                if (request.listTags) printFileTags(name, request.json, names.size() > 1, run.out);
                run.out.flush();
                return true;
            },
            failed);
        all &= !failed;
    }
    return all ? 0 : 1;
}

// What -preserve and -delete do once a file's output is in place (synced).
// shortfalls: what the output lacks of the input. Returns false when the
// file counts as failed: an input kept by -delete, or one that could not
// be removed. The driver gave the output the attributes before placing it;
// for one that did not, they are given by name here.
bool finishJob(const BatchJob& job, bool preserve, bool deleteInput,
               const KeptAttributes& attributes, const std::string& attributesProblem,
               std::vector<std::string>& shortfalls, std::ostream& err) {
    if (preserve) {
        const std::string problem = !attributesProblem.empty() ? attributesProblem
                                    : attributes.applied       ? std::string()
                                    : !attributes.problem.empty()
                                        ? attributes.problem
                                        : vo::applyAttributes(job.output, attributes.from);
        if (!problem.empty()) {
            err << "Warning: cannot give " << job.output << " the times and permissions of "
                << job.input << ": " << problem << '\n';
            err.flush();
            shortfalls.push_back("its times and permissions were not given to " + job.output);
        }
    }
    if (!deleteInput) return true;
    if (!shortfalls.empty()) {
        std::string reasons;
        for (const std::string& reason : shortfalls)
            reasons += (reasons.empty() ? "" : "; ") + reason;
        err << "Warning: kept " << job.input << ": " << reasons << ".\n";
        err.flush();
        return false;
    }
    const std::string problem = removeFile(job.input);
    if (problem.empty()) return true;
    err << "\nError - " << job.input << ": cannot remove it: " << problem << '\n';
    err.flush();
    return false;
}

// One file of a batch: its driver, then -preserve and -delete. Returns
// false when the file failed, or did not come out whole.
bool runJob(const Run& run, const BatchJob& job, const JobContext& context,
            const RunOptions& options) {
    const Request& request = run.request;
    std::vector<std::string> shortfalls;
    const RunSinks sinks{context.out, context.err, run.diagnostics, &shortfalls};
    if (request.testOnly) {
        const auto check = run.drivers.check ? run.drivers.check : checkFile;
        return testOne(context.out, context.err, job.input,
                       [&] { return check(job.input, options, sinks); });
    }
    KeptAttributes attributes;
    std::string attributesProblem;
    const bool keepsAttributes = request.preserve && !options.console;
    RunOptions fileOptions = options;
    if (keepsAttributes) {
        attributesProblem = vo::readAttributes(job.input, attributes.from);
        if (attributesProblem.empty()) fileOptions.attributes = &attributes;
    }
    bool failed = false;
    const bool whole = runOne(
        context.out, context.err, job.input,
        [&] {
            if (request.mode == Mode::decompress)
                return run.drivers.decode(job.input, job.output, fileOptions, sinks);
            run.drivers.encode(job.input, job.output, fileOptions, sinks);
            return true;
        },
        failed);
    // An error: the output was not written, and the message says so.
    if (failed) return false;
    // -tag when compressing: the new file gets its tags before -delete
    // looks at it.
    if (request.editsTags() && request.mode == Mode::compress) {
        runOne(
            context.out, context.err, job.output,
            [&] {
                writeTags(job.output, run.tags);
                return true;
            },
            failed);
        if (failed) return false;
    }
    // A decode that returns false wrote its output, and told why.
    if (!whole && shortfalls.empty()) shortfalls.push_back("the CRC check failed");
    if (options.console) return whole;
    return finishJob(job, keepsAttributes, request.deleteInput, attributes, attributesProblem,
                     shortfalls, context.err) &&
           whole;
}

// -replaygain: what each file of the batch measured (none for a file that
// failed), and the tagging once all are measured. With several files they
// are an album, whose values are written only when every one of them was
// measured. The fields of -tag and -tag-from go into a .vo file in the same
// rewrite as its values (a new file got them when it was made).
struct ReplayGainRun {
    std::vector<std::optional<TrackLoudness>> tracks;

    // The compressed file that job j measures and tags.
    static const std::string& fileOf(const Request& request, const BatchJob& job) {
        return request.tagsInPlace() ? job.input : job.output;
    }

    bool measure(const Request& request, const BatchJob& job, const JobContext& context) {
        const std::string& name = fileOf(request, job);
        bool failed = false;
        runOne(
            context.out, context.err, name,
            [&] {
                tracks[context.job] = measureTrack(name, context.threads);
                return true;
            },
            failed);
        return !failed;
    }

    bool tag(const Request& request, const TagChanges& given, const std::vector<BatchJob>& batch,
             int32_t threads, std::ostream& out, std::ostream& err) {
        std::vector<const TrackLoudness*> measured;
        for (const auto& t : tracks)
            if (t) measured.push_back(&*t);
        if (measured.empty()) return false;
        TagChanges albumValues;
        if (batch.size() > 1 && measured.size() == batch.size()) {
            const double loudness = albumLoudness(measured);
            albumValues = {{"REPLAYGAIN_ALBUM_GAIN", gainText(loudness)},
                           {"REPLAYGAIN_ALBUM_PEAK", peakText(albumPeak(measured))}};
            out << "Album of " << batch.size() << " files: gain " << albumValues[0].second
                << ", peak " << albumValues[1].second
                << (std::isfinite(loudness) ? "" : " (silent)") << '\n';
            out.flush();
        } else if (batch.size() > 1) {
            err << "Warning: no album values written: " << batch.size() - measured.size() << " of "
                << batch.size() << " files could not be measured.\n";
            err.flush();
        }
        return runBatch(batch, threads, out, err, [&](const JobContext& context) {
            const std::optional<TrackLoudness>& track = tracks[context.job];
            if (!track) return false;
            const std::string& name = fileOf(request, batch[context.job]);
            const TagChanges values = {{"REPLAYGAIN_TRACK_GAIN", gainText(track->loudness)},
                                       {"REPLAYGAIN_TRACK_PEAK", peakText(track->peak)}};
            TagChanges changes = request.tagsInPlace() ? given : TagChanges();
            changes.insert(changes.end(), values.begin(), values.end());
            changes.insert(changes.end(), albumValues.begin(), albumValues.end());
            // Under -preserve the file keeps the times it has (its input's,
            // when it was just compressed).
            native::FileAttributes kept;
            const bool keepTimes = request.preserve && vo::readAttributes(name, kept).empty();
            bool failed = false;
            runOne(
                context.out, context.err, name,
                [&] {
                    writeTags(name, changes);
                    return true;
                },
                failed);
            if (failed) return false;
            if (keepTimes) {
                const std::string problem = vo::applyAttributes(name, kept);
                if (!problem.empty()) {
                    context.err << "Warning: cannot give " << name
                                << " its times and permissions again after tagging it: " << problem
                                << '\n';
                    context.err.flush();
                }
            }
            context.out << name << ": track gain " << values[0].second << ", peak "
                        << values[1].second << (std::isfinite(track->loudness) ? "" : " (silent)")
                        << '\n';
            context.out.flush();
            return true;
        });
    }
};

// "-" as the input: standard input, either way.
bool runStandardInput(const Run& run, const BatchJob& job, OutputKind kind,
                      const RunOptions& options) {
    const auto driver =
        run.drivers.standardInput ? run.drivers.standardInput : convertStandardInput;
    const RunSinks sinks{run.out, run.err, run.diagnostics};
    bool failed = false;
    return runOne(
        run.out, run.err, "",
        [&] {
            if (job.output.empty() && !options.console)
                throw Error(ErrorKind::usage,
                            "Error - standard input: give an output file name, or -console to "
                            "write to standard output.");
            return driver(job.output, kind, options, sinks);
        },
        failed);
}

}  // namespace

int runCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const Drivers& drivers, bool outIsTerminal) {
    if (args.empty()) {
        out << usageText();
        out.flush();
        return 0;
    }
    Refusal refusal;
    Request request = readRequest(args, refusal);
    if (refusal.refused()) return refuse(err, refusal);
    if (request.help || request.version) {
        // The banner without its blank lines is the name and version.
        out << (request.help ? helpText(usageText())
                             : std::string(kBanner + 1, std::strlen(kBanner) - 2));
        out.flush();
        return 0;
    }
    checkRequest(request, refusal);
    if (refusal.refused()) return refuse(err, refusal);
    RunOptions& options = request.options;
    // Every output of the run removes only temporaries older than the run.
    options.startTime = static_cast<int64_t>(std::time(nullptr));
    if (!request.outdir.empty() && !request.info) {
        const std::string problem = folderProblem(request.outdir);
        if (!problem.empty())
            return refuse(err, {false,
                                {"Error - " + request.outdir +
                                 ": cannot be used as the output folder: " + problem}});
    }
    const std::vector<BatchJob> jobs = planJobs(request);
    // Under -console nothing is written by name.
    const std::string collision = options.console ? std::string() : findCollision(jobs);
    if (!collision.empty()) return refuse(err, {false, {collision}});

    // A progress bar redrawn into a log or a pipe is only noise; the notes
    // on chunks too, unless asked for with -debug.
    options.progress = outIsTerminal;
    options.notes = outIsTerminal || options.debug;
    // -quiet: the banner, progress, summaries and notes go nowhere; the
    // decoded WAV stream of -console is written past this stream and stays.
    std::ostream discard(nullptr);
    std::ostream& text = options.quiet && !request.info ? discard : out;
    // Under -debug one set of tables serves the whole run, so each report
    // shows the sums over the files coded so far (-debug codes on one
    // thread, one file after another).
    std::unique_ptr<Diagnostics> diagnostics;
    if (options.debug) diagnostics = std::make_unique<Diagnostics>(&text);
    Run run{request, drivers, text, err, diagnostics.get(), {}};
    if (request.info) return runInfo({request, drivers, out, err, nullptr, {}}, jobs);
    if (request.editsTags() || request.listTags) {
        // The other file is read before any file is touched.
        if (!request.tagFrom.empty()) {
            bool failed = false;
            runOne(
                out, err, request.tagFrom,
                [&] {
                    run.tags = tagsOfFile(request.tagFrom);
                    return true;
                },
                failed);
            if (failed) return 1;
        }
        run.tags.insert(run.tags.end(), request.tagChanges.begin(), request.tagChanges.end());
        // With -replaygain the fields go with its values.
        if (!request.replayGain && (request.mode != Mode::compress || !request.editsTags())) {
            std::vector<std::string> names = request.wavNames;
            names.insert(names.end(), request.compressedNames.begin(),
                         request.compressedNames.end());
            return runTags({request, drivers, out, err, nullptr, {}}, text, run.tags, names);
        }
    }

    if (!options.console) {
        text << kBanner;
        text.flush();
    }
    bool all = true;
    const bool console = options.console;
    if (request.standardInput && !request.testOnly) {
        const OutputKind kind = !request.wavNames.empty()          ? OutputKind::wav
                                : !request.compressedNames.empty() ? OutputKind::compressed
                                                                   : OutputKind::any;
        all = runStandardInput(run, jobs.front(), kind, options);
    } else if (request.mode == Mode::none && !request.testOnly) {
        // -console alone: standard input, either way.
        if (console) all = runStandardInput(run, {"", ""}, OutputKind::any, options);
    } else {
        std::vector<BatchJob> batch = jobs;
        // -test -console with no file: standard input.
        if (request.testOnly && batch.empty() && console) batch.push_back({"", ""});
        // Files in flight at once share the coding threads; -console writes
        // its streams one after another to standard output, so it runs in
        // order.
        const int32_t threads = console ? 1 : codingThreads(options);
        ReplayGainRun replayGain;
        replayGain.tracks.resize(batch.size());
        all = runBatch(batch, threads, text, err, [&](const JobContext& context) {
            RunOptions fileOptions = options;
            // A file on a share of the batch's threads uses just that share;
            // alone, it keeps the options as given.
            if (batch.size() > 1 && threads > 1) fileOptions.threads = context.threads;
            const BatchJob& job = batch[context.job];
            if (request.tagsInPlace()) return replayGain.measure(request, job, context);
            const bool done = runJob(run, job, context, fileOptions);
            return request.replayGain && done ? replayGain.measure(request, job, context) : done;
        });
        if (request.replayGain)
            all = replayGain.tag(request, run.tags, batch, threads, text, err) && all;
    }
    out.flush();
    return all ? 0 : 1;
}

}  // namespace vo
