// File-name helpers shared by messages and the drivers.
#pragma once

#include <string>

namespace vo {

// The file name without its directory: the text after the last '\' or '/'.
inline std::string baseName(const std::string& name) {
    const size_t slash = name.find_last_of("\\/");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace vo
