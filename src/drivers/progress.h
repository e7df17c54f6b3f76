// The console text the drivers share: the progress line.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "drivers/drivers.h"

namespace vo {

// Draws "\r<label> [****....]" (24 characters) on out unless options.console
// is set or options.progress is not (the front end clears it off a terminal).
void showProgress(int32_t done, int32_t total, const std::string& label, const RunOptions& options,
                  std::ostream& out);

}  // namespace vo
