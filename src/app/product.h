#pragma once

namespace ossaline {

// The window's caption; the application title and the history log's name are made from it.
inline constexpr const char* kProductName = "Ossaline Software";

} // namespace ossaline
