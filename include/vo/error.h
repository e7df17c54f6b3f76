// The codec's one exception type. Every fatal condition of one file is
// reported by throwing Error with the message the user sees.
#pragma once

#include <stdexcept>
#include <string>

namespace vo {

class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// Throws Error(message) unless condition holds. For checks of outside input.
inline void require(bool condition, const std::string& message) {
    if (!condition) throw Error(message);
}

}  // namespace vo
