// The command line of vo: classifies the arguments, fixes the run mode and the
// output names, and calls the drivers once per file.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace vo {

// The two drivers the front end calls; tests pass stand-ins.
struct Drivers {
    std::function<void(std::string, std::string, bool)> encode;
    // The third argument is -salvage.
    std::function<bool(std::string, std::string, bool)> decode;
    // -test: decodes without writing; false when the CRC does not match.
    std::function<bool(const std::string&)> check;
};

// encodeFile and decodeFile of the codec library.
Drivers defaultDrivers();

// The usage text, banner included, as printed for no arguments.
std::string usageText();

// Runs vo with args (without the program name): output and the codec's text
// output go to out, per-file errors to err. The settings start from their
// defaults. Returns the exit status: 0 when every file was handled, 1 when a
// file failed or its CRC check did not match, -1 after a command-line error.
int runCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const Drivers& drivers = defaultDrivers());

}  // namespace vo
