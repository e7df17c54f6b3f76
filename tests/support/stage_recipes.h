// The stage list and rules of a format version by its number, for tests that
// build stages without a file.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "codec/format_version.h"

namespace vo::test {

inline StageRecipe stagesOf(int32_t version) {
    const FormatVersion* format = findFormatVersion(version);
    if (format == nullptr) throw std::invalid_argument("no such format version");
    return format->stageRecipe();
}

}  // namespace vo::test
