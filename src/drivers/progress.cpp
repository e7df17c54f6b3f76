// The progress line, the thread count of a run and the shortfall list.
#include "drivers/progress.h"

#include <ostream>

#include "common/processors.h"

namespace vo {

int32_t codingThreads(const RunOptions& options) {
    // Debug wins even over an explicit thread count.
    if (options.debug) return 1;
    if (options.threads > 0) return options.threads;
    return usableProcessors();
}

void noteShortfall(const RunSinks& sinks, const std::string& reason) {
    if (sinks.shortfalls) sinks.shortfalls->push_back(reason);
}

void showProgress(int32_t done, int32_t total, const std::string& label, const RunOptions& options,
                  std::ostream& out) {
    if (options.console || !options.progress) return;
    // An input without frames passes 0 for both counts; this avoids dividing by zero and draws an
    // empty bar.
    if (total < 1) total = 1;
    // Rounds down: 5 of 16 gives 120 / 16 = 7 stars. The product is 64-bit so that large frame
    // counts cannot overflow.
    const int64_t stars = static_cast<int64_t>(done) * 24 / total;
    std::string bar(24, '.');
    for (int64_t i = 0; i < stars && i < 24; ++i) bar[static_cast<size_t>(i)] = '*';
    out << '\r' << label << " [" << bar << ']';
    out.flush();
}

}  // namespace vo
