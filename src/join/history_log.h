#pragma once

// The history log: one line per completed copy, appended to a text file in the temporary folder.

#include "platform/platform.h"

#include <string>

namespace ossaline {

// TEMP, then (after a separator) the product name without "Software" and without name-breaking characters + ".txt";
// the platform's temporary folder stands in where TEMP is not set.
std::string MakeHistoryLogPath(Environment& environment, PathFlavour flavour, const std::string& productName);

// source + " was copied to " + destination + " at " + the date and time; a path holding control characters is
// quoted (QuoteControlCharacters).
std::string HistoryRecord(const std::string& sourceRoot, const std::string& destination, const std::string& when);

// Appends the line and CR LF with one write; failures go to the caller.
void AddToHistory(FileSystem& files, const std::string& logPath, const std::string& line);

} // namespace ossaline
