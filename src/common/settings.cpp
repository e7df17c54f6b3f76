// The process-wide settings record, the console text streams and the progress
// line that both drivers draw.
#include "vo/settings.h"

#include <iostream>

#include "common/pipeline.h"

namespace vo {

namespace {
// Null selects std::cout or std::cerr.
std::ostream* outStream = nullptr;
std::ostream* errStream = nullptr;
}  // namespace

Settings& settings() {
    static Settings instance;
    return instance;
}

// Debug mode wins even over an explicit thread count; the processors are counted only when neither
// is set.
int32_t codingThreads() {
    const Settings& s = settings();
    if (s.debugMode) return 1;
    if (s.threads > 0) return s.threads;
    return hardwareThreads();
}

std::ostream& consoleOut() { return outStream ? *outStream : std::cout; }
std::ostream& consoleErr() { return errStream ? *errStream : std::cerr; }

// The streams are not owned and must outlive their use here; null restores the standard one.
void setConsoleStreams(std::ostream* out, std::ostream* err) {
    outStream = out;
    errStream = err;
}

void showProgress(int32_t done, int32_t total, const std::string& label) {
    if (total < 1) total = 1;
    // Widened before multiplying so that done * 24 cannot overflow; 50 of 200 gives 6 stars.
    const int64_t stars = static_cast<int64_t>(done) * 24 / total;
    std::string bar(24, '.');
    for (int64_t i = 0; i < stars && i < 24; ++i) bar[static_cast<size_t>(i)] = '*';
    if (settings().consoleMode) return;
    std::ostream& out = consoleOut();
    // The carriage return redraws the same line, and without a newline the flush makes it appear.
    out << '\r' << label << " [" << bar << ']';
    out.flush();
}

// Cuts after the last separator of either kind; a trailing one leaves an empty name.
std::string baseName(const std::string& name) {
    const size_t slash = name.find_last_of("\\/");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace vo
