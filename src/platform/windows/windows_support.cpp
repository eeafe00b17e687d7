/*
 * Raises errors, builds literal paths and turns system-reported values into the platform's
 * entries, identities and times for the Windows code. Fail and FailLast throw a PlatformError
 * naming the action, the quoted path and the system's text for the error; the other functions work
 * on values alone.
 */
#include "platform/windows/windows_support.h"

#include "platform/windows/wide_text.h"

#include <vector>

namespace ossaline::windows {

void Fail(const std::string& action, const std::string& path, DWORD error) {
    throw PlatformError(action + " " + Quoted(path) + ": " + ErrorText(error));
}

void FailLast(const std::string& action, const std::string& path) {
    Fail(action, path, ::GetLastError());
}

std::wstring WidePath(const std::string& path) {
    std::wstring wide = Widen(path);
    const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    // A path already in the literal or device form passes through unchanged.
    if (wide.rfind(L"\\\\?\\", 0) == 0 || wide.rfind(L"\\\\.\\", 0) == 0) {
        return wide; // already literal, or a device
    }
    std::wstring prefix;
    std::size_t rest = 0;
    std::size_t kept = 0; // parts of the rest that ".." never climbs above: a share's server and name
    // "C:\x" takes the prefix \\?\C: with parts read from index 3; "\\server\share\x" takes
    // \\?\UNC with kept = 2, so "\\server\share\..\.." still gives \\?\UNC\server\share.
    if (wide.size() > 2 && wide[1] == L':' && separator(wide[2])) {
        prefix = L"\\\\?\\" + wide.substr(0, 2);
        rest = 3;
    } else if (wide.size() > 2 && separator(wide[0]) && separator(wide[1]) && !separator(wide[2])) {
        prefix = L"\\\\?\\UNC";
        rest = 2;
        kept = 2;
    } else {
        return wide; // relative: the system's clean-up is all there is
    }
    // What Win32 would do to the parts, and nothing more: separators, "." and "..".
    std::vector<std::wstring> parts;
    // Runs up to size inclusive so the last part, with no separator after it, is read; doubled
    // separators give empty parts, which are skipped. Example: "C:\a\.\b\..\c" leaves parts a and
    // c, giving \\?\C:\a\c.
    for (std::size_t at = rest; at <= wide.size();) {
        std::size_t end = at;
        while (end < wide.size() && !separator(wide[end])) {
            ++end;
        }
        const std::wstring part = wide.substr(at, end - at);
        if (part == L"..") {
            if (parts.size() > kept) {
                parts.pop_back();
            }
        } else if (!part.empty() && part != L".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::wstring literal = prefix;
    for (const std::wstring& part : parts) {
        literal += L'\\' + part;
    }
    // A root alone keeps its backslash: "C:\" becomes "\\?\C:\".
    return parts.empty() ? literal + L'\\' : literal;
}

bool IsLink(DWORD attributes, DWORD reparseTag) {
    // A reparse point of any other tag is reported as what its attributes say, not as a link.
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (reparseTag == IO_REPARSE_TAG_SYMLINK || reparseTag == IO_REPARSE_TAG_MOUNT_POINT ||
            (reparseTag == 0 && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0));
}

FolderIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& information) {
    return FolderIdentity{information.dwVolumeSerialNumber,
                          (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

FolderEntry EntryOf(const std::wstring& name, DWORD attributes, DWORD reparseTag, std::uint64_t size,
                    FileTime modified) {
    FolderEntry entry{Narrow(name), EntryKind::File, 0};
    if (IsLink(attributes, reparseTag)) {
        entry.kind = EntryKind::Symlink;
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        entry.kind = EntryKind::Folder;
    } else if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
        entry.kind = EntryKind::Special;
    } else {
        entry.size = size;
        entry.modified = modified;
    }
    return entry;
}

// kTicksTo1970 is the count of 100 ns steps from 1601 to 1970; the remainder is made non-negative
// so times before 1970 round down. Example: ticks -1 gives seconds -1 and 999999900 nanoseconds.
FileTime ToFileTime(std::int64_t ticksSince1601) {
    constexpr std::int64_t kTicksPerSecond = 10'000'000;
    constexpr std::int64_t kTicksTo1970 = 116'444'736'000'000'000;
    const std::int64_t ticks = ticksSince1601 - kTicksTo1970;
    std::int64_t seconds = ticks / kTicksPerSecond;
    std::int64_t rest = ticks % kTicksPerSecond;
    if (rest < 0) {
        rest += kTicksPerSecond;
        --seconds;
    }
    return FileTime{seconds, static_cast<std::uint32_t>(rest * 100)};
}

} // namespace ossaline::windows
