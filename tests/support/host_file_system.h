#pragma once

// The real file system of the machine the tests run on.

#ifdef _WIN32
#include "platform/windows/windows_file_system.h"
#else
#include "platform/linux/posix_file_system.h"
#endif

namespace ossaline::testing {

#ifdef _WIN32
using HostFileSystem = WindowsFileSystem;
#else
using HostFileSystem = PosixFileSystem;
#endif

} // namespace ossaline::testing
