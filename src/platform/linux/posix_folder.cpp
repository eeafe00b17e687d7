// The open destination folder's helpers: plain names, temporary names, putting a temporary file in place.

#include "platform/linux/posix_folder.h"

#include <cstring>
#include <random>

#include <fcntl.h>

namespace ossaline::posix {

namespace {

bool hasNameFatRefuses(const std::string& name) {
    for (unsigned char c : name) {
        if (c < 0x20 || std::strchr("\\:*?\"<>|", c) != nullptr) {
            return true;
        }
    }
    return !name.empty() && (name.back() == ' ' || name.back() == '.');
}

// One path component: not empty, not "." or "..", and with no slash.
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

} // namespace

const PosixFolder& posixFolder(const FolderHandle& folder) {
    // A handle from another FileSystem fails the cast and gives a PlatformError rather than a null
    // reference.
    const auto* posix = dynamic_cast<const PosixFolder*>(folder.get());
    if (posix == nullptr) {
        throw PlatformError("Not a folder opened by this file system");
    }
    return *posix;
}

void requirePlainName(const std::string& folder, const std::string& name) {
    if (!isPlainName(name)) {
        throw PlatformError("Cannot use " + Quoted(JoinPath(folder, name, PathFlavour::Posix)) + ": \"" + name +
                            "\" is not a plain folder name");
    }
}

std::string newTemporaryName() {
    // One generator per thread, seeded once, so threads draw names without sharing or locking it.
    thread_local std::mt19937_64 random{std::random_device{}()};
    return TemporaryName(random());
}

void failRename(const std::string& destination, int error) {
    const std::string name = splitFolderAndName(destination).second;
    // The listed error codes only choose the wording about FAT names. The system's error text is
    // kept in either message.
    if ((error == EINVAL || error == EPERM || error == EILSEQ || error == ENOENT) && hasNameFatRefuses(name)) {
        throw PlatformError(
            "The target's file system does not accept the name " + Quoted(destination) +
            " (FAT and exFAT drives refuse \\ : * ? \" < > | and a trailing dot or blank): " + errnoText(error));
    }
    fail("Cannot put the copy in place as", destination, error);
}

void TemporaryGuard::placeAs(const std::string& name) {
    if (::renameat(folder_.fd(), name_.c_str(), folder_.fd(), name.c_str()) != 0) {
        failRename(folder_.pathOf(name), errno);
    }
    // placed_ is set only after a successful rename, so a failed placeAs still lets the destructor
    // remove the temporary file.
    placed_ = true;
}

} // namespace ossaline::posix
