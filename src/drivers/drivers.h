// The whole-file drivers that the front end calls once per file, the options
// of a run and the streams its console text goes to. The drivers read no
// process-wide state: everything they need comes in through RunOptions and
// RunSinks. Each reports every fatal condition by throwing Error. An empty name
// stands for the console (standard input or output).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "codec/format_version.h"
#include "codec/tag_writer.h"

namespace vo {

class Diagnostics;
struct KeptAttributes;

// The options of one run, as the command line sets them. New options are
// plain fields with their defaults here.
struct RunOptions {
    bool seekable = true;    // "-noseek" clears it: one segment, no seek table
    bool overwrite = false;  // "-overwrite": replace existing outputs
    bool console = false;    // "-console": decode stdin/file to stdout, no progress
    bool header = true;      // "-nohead" clears it: raw samples only
    int32_t threads = 0;     // "-threads=N": coding threads; 0 = all hardware threads
    bool verify = false;     // "-verify": decode each new file before it replaces anything
    bool quiet = false;      // "-quiet": the front end gives the drivers a silent out stream
    bool debug = false;      // "-debug": checksums, assertion texts, reports
    bool salvage = false;    // "-salvage": restore past damaged segments
    bool fixSizes = false;   // "-fix-sizes": a streamed or cut source restores with true sizes
    // The format version written; 0: vo chooses (chosenFormatVersion).
    int32_t version = 0;
    // The front end's choices for the console: the progress bar with its
    // running ratio (on a terminal only), and the WAV reader's notes on
    // chunks (on a terminal, or under -debug).
    bool progress = true;
    bool notes = true;
    // -preserve, set by the front end for each file: what its named output
    // takes over from the input (not owned). None: the output gets the umask's mode.
    KeptAttributes* attributes = nullptr;
    // The second the run started (since 1970; the front end sets it once for
    // all its files): a temporary file of an output that was changed before
    // it and is held by no writer is what a run killed outright left, and is
    // removed before the output is written. -1: the time each output is opened.
    int64_t startTime = -1;
};

// The threads a driver codes one file with: 1 under debug (its statistics
// depend on the order of frames), else threads, or every hardware thread
// when that is 0.
int32_t codingThreads(const RunOptions& options);

// Where a driver's output other than its files goes: progress, notes and
// summaries to out, errors and warnings to err, and under -debug the
// timers, statistics and checksums to diagnostics. A driver writes nothing
// else to the console (the decoded stream of -console goes to standard output
// directly), so a caller that runs several files at once can give each its
// own streams and replay them in order. With options.debug and no
// diagnostics, the driver keeps tables of its own for the file's report.
struct RunSinks {
    std::ostream& out;
    std::ostream& err;
    Diagnostics* diagnostics = nullptr;
    // Where a driver lists, one short reason each, what its output lacks of
    // its input although the file succeeded: a warning was given, a damaged
    // stretch was replaced, a tag is not restored. -delete keeps such an
    // input. None: the reasons go nowhere.
    std::vector<std::string>* shortfalls = nullptr;
};

// Adds a reason to sinks.shortfalls, when there is a list.
void noteShortfall(const RunSinks& sinks, const std::string& reason);

// Compresses a 16-bit PCM WAV file into a compressed file.
void encodeFile(const std::string& inputName, const std::string& outputName,
                const RunOptions& options, const RunSinks& sinks);

// Restores the WAV file (to standard output under options.console).
// Returns false when the decoded samples did not match the stored CRC (the
// warning has been printed and the output is complete). With
// options.salvage, a damaged segment is replaced by silence of its length,
// warned about on sinks.err, and decoding goes on; the result is then false.
bool decodeFile(const std::string& inputName, const std::string& outputName,
                const RunOptions& options, const RunSinks& sinks);

// Decodes a compressed file without writing anything. Returns false when the
// samples do not match the stored CRC; throws Error for a file that cannot be
// opened, and for damaged coded data an Error that names every damaged
// segment with its time range.
bool checkFile(const std::string& inputName, const RunOptions& options, const RunSinks& sinks);

// Decodes the compressed file at compressedPath and compares everything it
// rebuilds (header, samples, trailing bytes) with the WAV file wavName.
// Throws Error naming compressedName (the name the output will have) and the
// WAV file at the first difference.
void verifyEncoding(const std::string& compressedPath, const std::string& compressedName,
                    const std::string& wavName, const RunOptions& options,
                    Diagnostics* diagnostics);
// The same with the WAV file's bytes read from wavBytes (from its start);
// wavName is the name shown.
void verifyEncoding(const std::string& compressedPath, const std::string& compressedName,
                    std::istream& wavBytes, const std::string& wavName, const RunOptions& options,
                    Diagnostics* diagnostics);

// What an output name given with standard input must be: either, or the
// kind that the input's direction makes.
enum class OutputKind { any, wav, compressed };

// Standard input ("-"): compresses it when it starts with "RIFF", restores it
// when it is a compressed stream (with or without an ID3v2 tag in front).
// A WAV stream is spooled to a temporary file first (its length is not
// known ahead). outputName empty: standard output. Throws Error, also when
// the input's direction does not fit kind. Returns false on a CRC mismatch.
bool convertStandardInput(const std::string& outputName, OutputKind kind, const RunOptions& options,
                          const RunSinks& sinks);

// What a file is by its first bytes, whatever its name says.
enum class FileKind { missing, folder, unreadable, wav, wavBehindId3v2, compressed, other };
FileKind fileKindOf(const std::string& name);

// -info: prints what a compressed file holds, or what a WAV file would be
// stored as, one "key: value" per line or (json) one JSON object, to out.
// Reads only the headers and tags. Throws Error.
void printFileInfo(const std::string& name, bool json, std::ostream& out);

// A field of a file's tags as -tags lists it: its name (one of
// tagFieldNames, or a user text's description), its text and the kind of the
// source it came from ("ID3v2.4", "INFO", "ID3v1").
struct ListedTag {
    std::string field;
    std::string value;
    std::string source;
};

// The merged fields of a compressed file's tags (ID3v2 over INFO over ID3v1)
// and the user texts of its ID3v2 tag; for a WAV file (by its name, as
// -info tells them apart) the fields of its INFO chunks. Throws Error.
std::vector<ListedTag> listedTags(const std::string& name);

// -tags: prints the fields, "FIELD=VALUE" per line (each line begins with
// "NAME: " when named), or (json) one JSON object with the file's name, its
// fields and their sources.
void printFileTags(const std::string& name, bool json, bool named, std::ostream& out);

// -tag-from: the changes that give another file the fields of name.
TagChanges tagsOfFile(const std::string& name);

}  // namespace vo
