#pragma once

#include <stdexcept>

namespace ossaline {

// A failed operation; what() is the description the error report shows.
class PlatformError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace ossaline
