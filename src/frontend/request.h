// What a command line of vo asks for. Every option is read first, so that an
// option's value ("-outdir=backup.wav.d") never counts as a file name; then
// the names are sorted by kind, and the first file name fixes the direction.
// A line that cannot be taken is described one problem per line, each
// naming the argument and the rule it breaks.
#pragma once

#include <string>
#include <vector>

#include "codec/tag_writer.h"
#include "drivers/drivers.h"

namespace vo {

enum class Mode { none, compress, decompress };

struct Request {
    Mode mode = Mode::none;
    std::vector<std::string> wavNames;
    std::vector<std::string> compressedNames;
    RunOptions options;
    bool testOnly = false;        // "-test": decode and check, write nothing
    bool standardInput = false;   // "-" first: standard input, its direction from its bytes
    bool standardOutput = false;  // "-" after a file name: the output is standard output
    bool info = false;            // "-info": print what the files hold
    bool json = false;            // "-json" with -info
    std::string outdir;           // "-outdir=DIR": every output in DIR
    bool preserve = false;        // "-preserve": outputs get the input's times and mode
    bool deleteInput = false;     // "-delete": inputs go once their output is proven
    TagChanges tagChanges;        // "-tag FIELD=VALUE" (repeated), in order
    std::string tagFrom;          // "-tag-from=FILE": set the fields FILE has
    bool listTags = false;        // "-tags": list the fields of each file
    bool replayGain = false;      // "-replaygain": measure and tag the compressed files
    bool help = false;            // "-h", "-help", "--help"
    bool version = false;         // "-version", "--version"

    // -tag or -tag-from: the tags of files are written.
    bool editsTags() const { return !tagChanges.empty() || !tagFrom.empty(); }
    // -replaygain given .vo files: they are measured and tagged where they
    // are; nothing is restored.
    bool tagsInPlace() const { return replayGain && mode == Mode::decompress; }
};

// Why a command line is not carried out. usage: the fixed command-line
// error and the usage text come first (an argument that is not understood);
// otherwise the lines alone (a line understood but not possible as asked).
struct Refusal {
    bool usage = false;
    std::vector<std::string> lines;  // "ARGUMENT: rule", one per problem
    bool refused() const { return !lines.empty(); }
};

// Reads the arguments. Help and version win over everything else on the
// line. Looks at the disk only to explain a name that is neither kind (a
// folder, a missing file, a file whose first bytes say what it is).
Request readRequest(const std::vector<std::string>& args, Refusal& refusal);

// The combinations a run cannot carry out, found before any file is
// touched; also sets what follows from the options (-delete implies
// -verify).
void checkRequest(Request& request, Refusal& refusal);

// The text of --help: the usage text, then every option by group.
std::string helpText(const std::string& usage);

}  // namespace vo
