// Reading the command line of vo into a Request. The kind of a name is in
// its last path component, in any case; an option is only recognised when
// spelled exactly.
#include "frontend/request.h"

#include <cctype>
#include <functional>

#include "codec/id3v2_tag.h"
#include "drivers/replay_gain.h"

namespace vo {

namespace {

// More threads than this gain nothing (a file has at most 10 steps per frame
// or one segment per 16 frames) and only cost memory.
constexpr int32_t maxThreads = 256;

// The cast to unsigned char is needed because std::tolower is undefined for negative values other
// than EOF, which bytes above 127 give where char is signed.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Where part (lower case) occurs in the last path component of name, letters
// compared without case.
size_t findInFileName(const std::string& name, const std::string& part) {
    // Both separators end a folder name on every system. In "x.wav/take" the slash is at 5, so the
    // search starts at 6 and the folder's ".wav" does not make the name a WAV.
    const size_t slash = name.find_last_of("\\/");
    const size_t from = slash == std::string::npos ? 0 : slash + 1;
    // The bound is written as a sum because name.size() - part.size() would wrap round for a name
    // shorter than part. It also keeps name[i + k] inside the name.
    for (size_t i = from; i + part.size() <= name.size(); ++i) {
        size_t k = 0;
        while (k < part.size() && lower(name[i + k]) == part[k]) ++k;
        if (k == part.size()) return i;
    }
    return std::string::npos;
}

// The extension may stand anywhere in the last component, so "take.wav.bak" counts as a WAV name
// too. endsWithCompressedExtension is the stricter test.
bool holds(const std::string& name, const char* extension) {
    return findInFileName(name, extension) != std::string::npos;
}

// True only when the first ".vo" of the last component is also its end. "song.vo" has it at 4, and
// 4 + 3 is the length 7; "song.vo.bak" has it at 4 too, but its length is 11.
bool endsWithCompressedExtension(const std::string& name) {
    const size_t at = findInFileName(name, ".vo");
    return at != std::string::npos && at + 3 == name.size() &&
           findInFileName(name.substr(at + 1), ".vo") == std::string::npos;
}

// The N of "-threads=N": decimal digits only, 1 to maxThreads.
bool parseThreads(const std::string& digits, int32_t& threads) {
    // At most four digits keep value at 9999 or below, so the sum in the loop cannot overflow.
    // Leading zeros count as digits: "0008" gives 8, while "00008" is refused.
    if (digits.empty() || digits.size() > 4) return false;
    int32_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < 1 || value > maxThreads) return false;
    // Stored only after every test has passed, so a refused value leaves the earlier thread count
    // as it was.
    threads = value;
    return true;
}

// The options: a flag spelled exactly, or "NAME=" and a value.
struct Option {
    // The spelling with its leading dash but without the "=", which readRequest adds when it looks
    // for a value.
    const char* name;
    bool takesValue;
    // Sets the option; returns the rule broken, or "" when it is taken.
    std::function<std::string(Request&, const std::string& value)> set;
};

// The table is built on the first call and lives until the program ends, so readRequest may keep a
// pointer to an entry. The helper flag wraps a setter without a value in the common signature and
// returns "", since a flag breaks no rule of its own. Setters run in command-line order and mostly
// overwrite: of -v3 and -v4, the later one counts.
const std::vector<Option>& options() {
    const auto flag = [](const char* name, std::function<void(Request&)> set) {
        return Option{name, false, [set](Request& r, const std::string&) {
                          set(r);
                          return std::string();
                      }};
    };
    static const std::vector<Option> table = {
        flag("-noseek", [](Request& r) { r.options.seekable = false; }),
        flag("-v3", [](Request& r) { r.options.version = 3; }),
        flag("-v4", [](Request& r) { r.options.version = 4; }),
        flag("-overwrite", [](Request& r) { r.options.overwrite = true; }),
        flag("-console", [](Request& r) { r.options.console = true; }),
        flag("-nohead", [](Request& r) { r.options.header = false; }),
        flag("-debug", [](Request& r) { r.options.debug = true; }),
        flag("-test", [](Request& r) { r.testOnly = true; }),
        flag("-verify", [](Request& r) { r.options.verify = true; }),
        flag("-quiet", [](Request& r) { r.options.quiet = true; }),
        flag("-salvage", [](Request& r) { r.options.salvage = true; }),
        flag("-fix-sizes", [](Request& r) { r.options.fixSizes = true; }),
        flag("-info", [](Request& r) { r.info = true; }),
        flag("-json", [](Request& r) { r.json = true; }),
        flag("-preserve", [](Request& r) { r.preserve = true; }),
        flag("-delete", [](Request& r) { r.deleteInput = true; }),
        flag("-replaygain", [](Request& r) { r.replayGain = true; }),
        flag("-tags", [](Request& r) { r.listTags = true; }),
        Option{"-tag-from", true,
               [](Request& r, const std::string& value) {
                   if (value.empty()) return std::string("give the file as -tag-from=FILE");
                   // An empty tagFrom means that none was given yet. This holds because the line
                   // before refuses an empty value.
                   if (!r.tagFrom.empty()) return std::string("give one file to copy tags from");
                   r.tagFrom = value;
                   return std::string();
               }},
        Option{"-threads", true,
               [](Request& r, const std::string& value) {
                   return parseThreads(value, r.options.threads)
                              ? std::string()
                              : std::string("the thread count must be 1 to 256");
               }},
        Option{"-outdir", true,
               [](Request& r, const std::string& value) {
                   if (value.empty()) return std::string("give the folder as -outdir=DIR");
                   r.outdir = value;
                   return std::string();
               }},
    };
    return table;
}

// Why a name that is neither a WAV nor a compressed name cannot be taken,
// told from what is on the disk under it.
std::string unknownName(const std::string& name) {
    // Called for names that hold neither extension. The file is looked at only to word the
    // message; even a real WAV file under another name is refused, with the advice to rename it.
    if (name.empty()) return "\"\": an empty argument";
    // An argument such as "title=Song" with no file of that name is most likely a field whose -tag
    // was left out. An existing file with "=" in its name goes on to the messages by kind.
    if (name.find('=') != std::string::npos && fileKindOf(name) == FileKind::missing)
        return name + ": no such file; a field is given as -tag " + name;
    switch (fileKindOf(name)) {
        case FileKind::folder:
            return name + ": is a folder";
        case FileKind::missing:
            return name + ": no such file, and not a .wav or .vo name";
        case FileKind::wav:
        case FileKind::wavBehindId3v2:
            return name + ": a WAV file by its first bytes: give it a .wav name";
        case FileKind::compressed:
            return name + ": a compressed file by its first bytes: give it a .vo name";
        case FileKind::unreadable:
        case FileKind::other:
            break;
    }
    return name + ": not a WAV or .vo file (by its first bytes)";
}

}  // namespace

// Works in three passes: help and version, then options, then names. Names wait until the options
// are taken out because the first file name sets the mode and so the meaning of later ones. A bad
// argument adds a line to refusal and reading goes on, so one run reports them all; the request
// returned is then incomplete, and the caller must look at refusal before using it. Whether the
// options go together is left to checkRequest.
Request readRequest(const std::vector<std::string>& args, Refusal& refusal) {
    Request request;
    const auto problem = [&](const std::string& line) {
        refusal.usage = true;
        refusal.lines.push_back(line);
    };
    // Asking for help or the version touches no file, whatever else the line
    // holds.
    for (const std::string& arg : args) {
        // This scan looks at every argument regardless of its place, so "-tag -h" asks for help
        // although -tag would otherwise take "-h" as its field.
        if (arg == "-h" || arg == "-help" || arg == "--help") {
            request.help = true;
            return request;
        }
        if (arg == "-version" || arg == "--version") {
            request.version = true;
            return request;
        }
    }
    // The options first: what is left are names.
    std::vector<std::string> names;
    for (size_t at = 0; at < args.size(); ++at) {
        const std::string& arg = args[at];
        // "-tag FIELD=VALUE": the next argument is the field, whatever it
        // looks like.
        if (arg == "-tag") {
            if (at + 1 == args.size()) {
                problem("-tag: give a field, as -tag FIELD=VALUE (FIELD= removes it)");
                continue;
            }
            // Stepping at here uses up the field, so the loop takes it neither for an option nor
            // for a name. The test for a last argument above keeps the index in range.
            const std::string& field = args[++at];
            const size_t equals = field.find('=');
            if (equals == std::string::npos) {
                problem("-tag " + field +
                        ": give a field, as -tag FIELD=VALUE (FIELD= removes it)");
                continue;
            }
            // Split at the first "=", so a value may contain more of them: "comment=a=b" gives the
            // name "comment" and the value "a=b".
            const std::string name = field.substr(0, equals), value = field.substr(equals + 1);
            const std::string rule = tagChangeProblem(name, value);
            if (!rule.empty()) {
                problem("-tag " + field + ": " + rule);
                continue;
            }
            request.tagChanges.emplace_back(canonicalFieldName(name), value);
            continue;
        }
        const Option* found = nullptr;
        std::string value;
        for (const Option& option : options()) {
            const std::string name = option.name;
            if (arg == name) {
                found = &option;
            } else if (option.takesValue && arg.compare(0, name.size() + 1, name + "=") == 0) {
                found = &option;
                value = arg.substr(name.size() + 1);
            }
            if (found) break;
        }
        if (found) {
            // Only the bare name is caught here. "-outdir=" has an empty value but reaches its
            // setter, which words its own refusal.
            if (found->takesValue && arg == found->name) {
                problem(arg + ": give a value, as " + arg + "=" +
                        (arg == "-threads"    ? "N (1 to 256)"
                         : arg == "-tag-from" ? "FILE"
                                              : "DIR"));
                continue;
            }
            const std::string rule = found->set(request, value);
            if (!rule.empty()) problem(arg + ": " + rule);
            continue;
        }
        // "-" is a name; so is "-take.wav", which names a file.
        if (arg.size() > 1 && arg[0] == '-' && !holds(arg, ".wav") && !holds(arg, ".vo")) {
            problem(arg + ": unknown option (vo --help lists them)");
            continue;
        }
        // Command-line order is kept, as the next loop depends on it. An empty argument also lands
        // here and is refused by unknownName.
        names.push_back(arg);
    }

    for (const std::string& name : names) {
        // A file name has set the mode by now only if standard input was not named first. After a
        // leading "-" the mode stays none, so the names that follow are outputs, and a second "-"
        // is refused.
        const bool named = request.mode != Mode::none;
        if (name == "-") {
            // First, standard input; after a file name, standard output.
            if (!named && !request.standardInput && request.compressedNames.empty() &&
                request.wavNames.empty()) {
                request.standardInput = true;
            } else if (named && !request.standardOutput) {
                request.standardOutput = true;
            } else {
                problem("-: standard input or output is named twice");
            }
        } else if (request.mode == Mode::compress && endsWithCompressedExtension(name)) {
            // After a WAV input a .vo name is its output, whatever it holds.
            request.compressedNames.push_back(name);
        } else if (holds(name, ".wav")) {
            // Tested before ".vo", so a first name holding both, such as "take.wav.vo", is a WAV
            // input. After a WAV input the same name is caught by the branch above and becomes the
            // output.
            request.wavNames.push_back(name);
            if (request.mode == Mode::none && !request.standardInput) request.mode = Mode::compress;
        } else if (holds(name, ".vo")) {
            // Only the first file name sets the mode. "a.vo b.wav" therefore stays a
            // decompression, with b.wav kept in wavNames as its output.
            request.compressedNames.push_back(name);
            if (request.mode == Mode::none && !request.standardInput)
                request.mode = Mode::decompress;
        } else {
            problem(unknownName(name));
        }
    }
    return request;
}

namespace {

// -tag, -tag-from and -tags: tags are written in front of .vo files where
// they are (or of the .vo files a compression makes), and listed from named
// files; options that restore or place files do not apply.
void checkTagRequest(const Request& request,
                     const std::function<void(const std::string&)>& problem) {
    const RunOptions& options = request.options;
    const bool compress = request.mode == Mode::compress;
    // The option that the messages name. Editing comes before listing, and -tag before -tag-from,
    // when several are given.
    const std::string what =
        request.editsTags() ? (request.tagChanges.empty() ? "-tag-from" : "-tag") : "-tags";
    if (request.info) problem("-info: cannot be used with " + what);
    if (request.testOnly) problem("-test: cannot be used with " + what);
    if (request.standardInput || request.standardOutput || options.console)
        problem(what + ": works on named files, not standard input or output");
    if (request.wavNames.empty() && request.compressedNames.empty())
        problem(what + ": name the .vo files");
    if (compress && request.editsTags()) {
        // Compressing, then tagging each new file.
        if (request.listTags)
            problem("-tags: cannot be used when compressing; list the new files after");
        return;
    }
    if (compress) return;  // -tags alone lists WAV files' INFO fields too
    // Reached only when the run does not compress, so a WAV name here cannot be an input whose new
    // .vo file gets the tags.
    if (request.editsTags())
        for (const std::string& name : request.wavNames)
            problem(name + ": " + what +
                    " writes the tags of .vo files; a WAV file is not changed");
    // Each option that was given gets a line of its own. A version of 0 means that neither -v3 nor
    // -v4 was given; the name chosen in that case is not used.
    const std::pair<bool, const char*> placing[] = {
        {!options.header, "-nohead"},
        {options.salvage, "-salvage"},
        {options.fixSizes, "-fix-sizes"},
        {options.verify, "-verify"},
        {request.deleteInput, "-delete"},
        {!request.outdir.empty(), "-outdir"},
        {options.version != 0, options.version == 3 ? "-v3" : "-v4"},
        {!options.seekable, "-noseek"}};
    for (const auto& [given, name] : placing)
        if (given)
            problem(std::string(name) + ": restores or compresses files; " + what +
                    " works on .vo files where they are");
    if (request.preserve && !request.editsTags())
        problem("-preserve: keeps the times of files that -tag writes; -tags writes nothing");
}

}  // namespace

// Does more than check: it turns on console for a standard output named by "-", and verify for
// -delete. A problem marks the refusal as one of usage, while refuse, defined further down, adds
// its line without that mark. The order is -replaygain, then tags, then -info, then the remaining
// runs, and tag and -info requests return from their own block.
void checkRequest(Request& request, Refusal& refusal) {
    RunOptions& options = request.options;
    const auto problem = [&](const std::string& line) {
        refusal.usage = true;
        refusal.lines.push_back(line);
    };
    const bool compress = request.mode == Mode::compress;
    const auto& inputs = compress ? request.wavNames : request.compressedNames;
    const auto& outputs = compress ? request.compressedNames : request.wavNames;
    // Has to come before the checks, which often ask only for console. planJobs reads it as well:
    // without it, "a.wav -" would be planned as the file a.vo.
    if (request.standardOutput) options.console = true;

    if (request.json && !request.info && !request.listTags)
        problem("-json: goes with -info or -tags only");
    if (request.replayGain) {
        // The values go into named compressed files, which are read whole.
        if (request.info) problem("-replaygain: cannot be used with -info");
        if (request.testOnly) problem("-replaygain: cannot be used with -test");
        // -tag and -tag-from go into the same rewrite as the values; the
        // four fields it measures are its own.
        if (request.listTags)
            problem(
                "-tags: cannot be used with -replaygain; list the tags after it, with vo -tags");
        // Every -tag is compared with each measured field, so all clashes are reported in one run.
        // sameFieldName is used because a plain comparison would tie the check to one spelling.
        for (const auto& [field, value] : request.tagChanges)
            for (const char* measured : replayGainFields)
                if (sameFieldName(field, measured))
                    problem("-tag " + field + "=" + value +
                            ": -replaygain writes this field; give one or the other");
        if (request.standardInput || options.console || request.standardOutput)
            problem(
                "-replaygain: tags named files; it cannot be used with standard input or output");
        // These options are refused only where existing .vo files are tagged. When WAV files are
        // compressed first, -outdir or -delete still has a file to act on.
        if (request.tagsInPlace()) {
            for (const std::string& name : request.wavNames)
                problem(name + ": -replaygain tags .vo files where they are, restoring nothing");
            if (options.salvage)
                problem("-salvage: restores; -replaygain on .vo files restores nothing");
            if (options.fixSizes)
                problem("-fix-sizes: restores; -replaygain on .vo files restores nothing");
            if (!options.header)
                problem("-nohead: restores; -replaygain on .vo files restores nothing");
            if (!request.outdir.empty())
                problem("-outdir: -replaygain tags .vo files where they are");
            if (request.deleteInput) problem("-delete: -replaygain on .vo files keeps them");
        }
        // Stops before the blocks below, which would report some of the same conflicts again, such
        // as -tags with standard input.
        if (refusal.refused()) return;
    }
    // Understood, but not possible as asked: the reason alone.
    const auto refuse = [&](const std::string& line) { refusal.lines.push_back(line); };
    // Returns true when it has added a refusal, and false when -replaygain was not given or can be
    // done. It is asked only after the usage checks, so a mistake in the command line is reported
    // before something this system lacks.
    const auto replayGainMissing = [&] {
        if (!request.replayGain || replayGainAvailable()) return false;
        refuse("Error - -replaygain: " + replayGainMissingReason() + ".");
        return true;
    };
    // Tag requests leave here and do not reach the -info and -test blocks, which is why
    // checkTagRequest turns those two options down itself.
    if (request.editsTags() || request.listTags) {
        checkTagRequest(request, problem);
        if (!refusal.refused()) replayGainMissing();
        return;
    }
    if (request.info) {
        // -info reads named files, and writes nothing.
        if (request.testOnly) problem("-info: cannot be used with -test");
        if (request.standardInput) problem("-: -info reads named files only");
        if (request.standardOutput) problem("-: -info writes no output file");
        // Standard input is left out of this test because "-" has already had its own line; one
        // mistake should not give two.
        if (request.wavNames.empty() && request.compressedNames.empty() && !request.standardInput)
            problem("-info: name the files to describe");
        return;
    }
    if (request.testOnly) {
        for (const std::string& name : request.wavNames)
            problem(name + ": -test reads compressed files only");
        if (request.standardInput && !request.compressedNames.empty())
            problem(request.compressedNames.front() +
                    ": -test reads standard input or files, not both");
        if (request.standardOutput) problem("-: -test writes no output");
    } else if (request.standardInput) {
        // Both lists are added up because after a leading "-" a name of either kind is an output:
        // "- a.vo b.wav" gives 1 + 1 = 2 and is refused.
        if (request.wavNames.size() + request.compressedNames.size() > 1)
            problem("-: standard input takes one output name, not " +
                    std::to_string(request.wavNames.size() + request.compressedNames.size()));
    } else {
        if (options.salvage && compress)
            problem(
                "-salvage: restores compressed files; there is nothing to salvage when "
                "compressing");
        if (options.fixSizes && compress)
            problem("-fix-sizes: sets the sizes of restored WAV files; compressing keeps them");
        // A chain, so that the names give at most one line about outputs. "a.wav b.vo c.vo" has
        // two outputs, and c.vo is reported; "a.vo b.vo c.wav" has one output for two inputs, and
        // c.wav is reported.
        if (outputs.size() > 1)
            problem(outputs[1] + ": a second output name (" + outputs[0] +
                    " is the first); an input takes one");
        else if (outputs.size() == 1 && inputs.size() > 1)
            problem(outputs[0] + ": an output name goes with one input, not " +
                    std::to_string(inputs.size()));
        else if (outputs.size() == 1 && request.standardOutput)
            problem("-: " + outputs[0] + " is the output already");
        // One compressed stream on standard output, not several run together.
        if (compress && options.console && inputs.size() > 1)
            problem(inputs[1] + ": standard output takes one compressed file, not " +
                    std::to_string(inputs.size()));
    }
    // The refusals below are worded for a command line that makes sense, so they are not mixed
    // with usage lines.
    if (refusal.refused()) return;

    if (replayGainMissing()) return;
    if (request.deleteInput) {
        // Standard output is tested before console because naming it has set console above. The
        // other way round, the message would speak of a -console that the user may not have typed.
        if (request.standardOutput)
            refuse(
                "Error - -delete: cannot be used with standard output: there would be no "
                "output file to keep.");
        else if (options.console)
            refuse(
                "Error - -delete: cannot be used with -console: there would be no output file "
                "to keep.");
        else if (request.testOnly)
            refuse("Error - -delete: cannot be used with -test, which writes nothing.");
        else if (request.standardInput)
            refuse(
                "Error - -delete: cannot be used with standard input: there would be no input "
                "file to remove.");
        else if (!options.header && request.mode == Mode::decompress)
            refuse(
                "Error - -delete: cannot be used with -nohead: the output would lack the "
                "header and trailing bytes of the input.");
        else if (options.fixSizes && request.mode == Mode::decompress)
            refuse(
                "Error - -delete cannot be used with -fix-sizes: the output would not be the "
                "input's WAV file byte for byte.");
        // The new file is read back before anything is removed.
        options.verify = true;
    }
}

// Puts usage first, unchanged, and then a fixed text that is not built from options(), so a new
// option needs its line here as well. The limit of 256 is also written out by hand: a change of
// maxThreads has to be repeated here, in the refusal of the -threads setter and in the
// missing-value message of readRequest.
std::string helpText(const std::string& usage) {
    return usage +
           "\nAll options, grouped as in the manual (man vo):\n"
           "\n"
           "Compressing and restoring\n"
           "  -noseek       one coded segment, no seek table (slightly smaller)\n"
           "  -v3           write format version 3 (the default for 16-bit mono and stereo\n"
           "                files of up to 2 GiB of samples; 8-bit files stay version 4)\n"
           "  -v4           write format version 4 (smaller on near-mono material; the\n"
           "                default for 8-bit files, more than 2 channels or 2 GiB of\n"
           "                samples)\n"
           "  -overwrite    replace existing output files\n"
           "  -console      write to standard output; with no file, read standard input\n"
           "  -nohead       when restoring, write the raw samples only\n"
           "  -salvage      when restoring, replace damaged segments by silence\n"
           "  -fix-sizes    when restoring, give streamed or cut WAV files true sizes\n"
           "  -verify       decode each new file and compare it with its input\n"
           "  -threads=N    use N threads (1 to 256; default: every processor)\n"
           "\n"
           "Checking and describing\n"
           "  -test         decode compressed files and check their CRC, write nothing\n"
           "  -info         print what each file holds (headers and tags only)\n"
           "  -json         with -info or -tags: one JSON object per file\n"
           "\n"
           "Tags\n"
           "  -tag FIELD=VALUE  set a field of each .vo file's tags (FIELD= removes it);\n"
           "                title artist album year track genre comment, or any other\n"
           "                name for a user text (REPLAYGAIN_TRACK_GAIN); one field per\n"
           "                -tag: give -tag again for each further field\n"
           "  -tag-from=FILE    set the fields that FILE (.vo, or a WAV's INFO) has\n"
           "  -tags         list the fields of each file's tags (FIELD=VALUE lines)\n"
           "  -replaygain   measure loudness (EBU R128) and tag the .vo files with\n"
           "                ReplayGain track values (and album values for several files);\n"
           "                fields of -tag and -tag-from are written with them\n"
           "\n"
           "Files\n"
           "  -outdir=DIR   write every output into the folder DIR\n"
           "  -preserve     give outputs the times and permissions of their inputs\n"
           "  -delete       remove each input once its output is proven\n"
           "  -             standard input as the first name, standard output after one\n"
           "\n"
           "Messages\n"
           "  -quiet        nothing on standard output but the data\n"
           "  -debug        checksums, failed internal checks, debug report files\n"
           "  -h, -help, --help        this text\n"
           "  -version, --version      the name and version lines\n";
}

}  // namespace vo
