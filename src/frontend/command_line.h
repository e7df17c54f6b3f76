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
    std::function<bool(std::string, std::string)> decode;
};

Drivers defaultDrivers();

// Runs vo with args (without the program name). Returns the exit status.
int runCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const Drivers& drivers = defaultDrivers());

}  // namespace vo
