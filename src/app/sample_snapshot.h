#pragma once

// The first-run inventory of the sample files shipped beside the program.

#include "platform/platform.h"

#include <functional>
#include <string>

namespace ossaline {

inline constexpr const char* kScrambleKey = "marigold";

// Records the scrambled inventory of the Samples folder under "Snapshot" (also when it is empty).
void SampleSnapshot(Platform& platform);

// Adds the key's codes byte by byte; a sum over 255 wraps by subtracting 255, so codes stay 1 to 255.
// pump runs once per character, letting waiting user interface events through.
std::string ScrambleText(const std::string& text, const std::string& key, const std::function<void()>& pump = {});

} // namespace ossaline
