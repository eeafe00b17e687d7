#pragma once

// General file and text helpers.

#include "platform/platform.h"

#include <string>

namespace ossaline {

// True when the last-modified time of the path can be read; every failure is false.
bool FileFound(FileSystem& files, const std::string& path) noexcept;

// Everything after the last separator; a path without one is returned whole.
std::string LastPathPart(const std::string& path, PathFlavour flavour);

// Removes the punctuation, blanks and tabs that cannot stand in a file name.
std::string StripNameChars(const std::string& text);

// Drops the last blank-separated word when it equals word (or word is empty).
std::string DropLastWord(const std::string& text, const std::string& word);

// Cleans the separators of a path built by joining a drive root and a folder text. Windows: pairs of
// backslashes become one (one pass), a leading run becomes exactly two. Posix: every run of '/' becomes one.
std::string FixPath(const std::string& path, PathFlavour flavour);

// The text unchanged when it holds no control character; otherwise quoted as a shell reads it back, as ls
// does ('a'$'\033''b'), so a name printed or logged can neither move a terminal nor start a line of its own.
// Control characters: C0, DEL and the C1 range written in UTF-8.
std::string QuoteControlCharacters(const std::string& text);

// The product name cut at word boundaries: the last word always goes, then more while over 40 characters.
std::string ShortenedTitle(const std::string& productName);

} // namespace ossaline
