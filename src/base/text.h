#pragma once

// Text as the program writes it: names, titles, quoting and sizes.

#include <cstdint>
#include <string>

namespace ossaline {

// Removes the punctuation, blanks and tabs that cannot stand in a file name.
std::string StripNameChars(const std::string& text);

// Drops the last blank-separated word when it equals word (or word is empty).
std::string DropLastWord(const std::string& text, const std::string& word);

// The text unchanged when it holds no control character; otherwise quoted as a shell reads it back, as ls
// does ('a'$'\033''b'), so a name printed or logged can neither move a terminal nor start a line of its own.
// Control characters: C0, DEL and the C1 range written in UTF-8.
std::string QuoteControlCharacters(const std::string& text);

// A path or name as messages show it: in double quotes, or in the shell's form (QuoteControlCharacters), which
// carries its own quotes, when it holds a control character.
std::string Quoted(const std::string& text);

// The product name cut at word boundaries: the last word always goes, then more while over 40 characters.
std::string ShortenedTitle(const std::string& productName);

// "512 B", "10.0 KiB", "1.1 GiB": a size in units of 1024 with the given decimals (whole bytes have none): how
// sizes are written where no user interface words them in the user's language.
std::string SizeText(std::uint64_t bytes, int decimals);

} // namespace ossaline
