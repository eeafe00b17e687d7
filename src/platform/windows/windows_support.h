#pragma once

// Helpers shared by the path queries and the destination side of the Windows file system.

#include "base/paths.h"
#include "base/text.h"
#include "platform/platform.h"

#include <cstdint>
#include <string>

#include <windows.h>

namespace ossaline::windows {

[[noreturn]] void Fail(const std::string& action, const std::string& path, DWORD error);
[[noreturn]] void FailLast(const std::string& action, const std::string& path);

// The wide path. An absolute one takes the literal \\?\ form (\\?\UNC\ for a share), so that a name ending in
// a dot or a blank, or one like NUL, CON or AUX.txt, is that file and never another or a device; the
// separators, "." and ".." parts are cleaned here as Win32 would, and nothing else is changed.
std::wstring WidePath(const std::string& path);

// A symbolic link or junction. Wine reports a host's symbolic link to a folder as a reparse point without
// a tag: that is a link too.
bool IsLink(DWORD attributes, DWORD reparseTag);
// Seconds and nanoseconds since 1970 from the 100 ns steps since 1601 the system counts in.
FileTime ToFileTime(std::int64_t ticksSince1601);
inline FileTime ToFileTime(const FILETIME& time) {
    return ToFileTime(
        static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime));
}

// The volume serial and file index: what tells one file or folder from another.
FolderIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& information);
// A listing's entry: link, folder, device or file (only a file has a size and time). For a reparse point
// the listings hold its tag where the extended-attribute size would be.
FolderEntry EntryOf(const std::wstring& name, DWORD attributes, DWORD reparseTag, std::uint64_t size,
                    FileTime modified);

// A kernel handle, closed with its owner.
class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE)
        : handle_(handle) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept
        : handle_(other.handle_) {
        other.handle_ = INVALID_HANDLE_VALUE;
    }
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    void reset(HANDLE replacement = INVALID_HANDLE_VALUE) {
        if (valid()) {
            ::CloseHandle(handle_);
        }
        handle_ = replacement;
    }
    // Closes and reports whether the close succeeded.
    bool close() {
        const BOOL closed = ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        return closed != 0;
    }

private:
    HANDLE handle_;
};

} // namespace ossaline::windows
