// Process-wide settings fixed by the command line before any file is handled,
// and the console streams that progress, summaries and messages go to.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace vo {

struct Settings {
    bool overwriteFiles = false;  // "-overwrite": replace existing outputs
    bool consoleMode = false;     // "-console": decode stdin/file to stdout, no progress
    bool writeWavHeader = true;   // "-nohead" clears it: raw samples only
    bool debugMode = false;       // "-debug": checksums, assertion texts, reports
    int32_t threads = 0;          // "-threads=N": coding threads; 0 = all hardware threads
    bool verifyOutput = false;    // "-verify": decode each new file before it replaces anything
};

// The one settings record of the process. The front end writes it while it
// reads the command line; everything else only reads it.
Settings& settings();

// The threads a driver codes one file with: 1 under debugMode (its statistics
// depend on the order of frames), else threads, or every hardware thread
// when that is 0.
int32_t codingThreads();

// Text output of the codec: progress, summaries, notes (standard output) and
// errors and warnings (standard error). Tests redirect them.
std::ostream& consoleOut();
std::ostream& consoleErr();
void setConsoleStreams(std::ostream* out, std::ostream* err);  // nullptr: std::cout/std::cerr

// Draws "\r<label> [****....]" (24 characters) unless consoleMode is set.
void showProgress(int32_t done, int32_t total, const std::string& label);

// The file name without its directory: the text after the last '\' or '/'.
std::string baseName(const std::string& name);

}  // namespace vo
