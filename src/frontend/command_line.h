// The command line of vo: classifies the arguments, fixes the run mode and the
// output names, and calls the drivers once per file.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "drivers/drivers.h"

namespace vo {

// The drivers the front end calls; tests pass stand-ins.
struct Drivers {
    std::function<void(const std::string&, const std::string&, const RunOptions&, const RunSinks&)>
        encode;
    std::function<bool(const std::string&, const std::string&, const RunOptions&, const RunSinks&)>
        decode;
    // -test: decodes without writing; false when the CRC does not match.
    std::function<bool(const std::string&, const RunOptions&, const RunSinks&)> check;
    // "-": standard input, either way (output name, the kind of output
    // name given). Empty: convertStandardInput.
    std::function<bool(const std::string&, OutputKind, const RunOptions&, const RunSinks&)>
        standardInput;
    // -info (name, json, where to print). Empty: printFileInfo.
    std::function<void(const std::string&, bool, std::ostream&)> info;
};

// encodeFile, decodeFile and checkFile.
Drivers defaultDrivers();

// The usage text, banner included, as printed for no arguments.
std::string usageText();

// Runs vo with args (without the program name): output and the codec's text
// output go to out, per-file errors to err. The options start from their
// defaults in every run and reach the drivers in their RunOptions argument;
// nothing of one run is left for the next. Returns the exit status: 0 when
// every file was handled, 1 when a file failed or its CRC check did not
// match, -1 after a command-line error.
//
// outIsTerminal: out is a terminal, where a progress bar redrawn in place
// makes sense; otherwise the bar and the notes on WAV chunks are left out.
int runCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const Drivers& drivers = defaultDrivers(), bool outIsTerminal = true);

}  // namespace vo
