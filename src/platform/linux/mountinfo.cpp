/*
 * Reads the kernel mount table and turns each line into a MountEntry. ReadMountInfo loads the
 * whole file, ParseMountInfo cuts it into lines, and ParseLine splits each line on blanks, checks
 * its numbers and the "-" marker, and unescapes the text fields. A line that fails any check
 * yields no entry rather than an error, so the rest of the table still comes through.
 */
#include "platform/linux/mountinfo.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace ossaline {

namespace {

bool IsOctalDigit(char c) {
    return c >= '0' && c <= '7';
}

std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const std::size_t end = line.find(' ', pos);
        const std::size_t stop = end == std::string_view::npos ? line.size() : end;
        // A field is kept only when stop > pos, so "a  b" gives two fields, not three.
        if (stop > pos) {
            fields.push_back(line.substr(pos, stop - pos));
        }
        pos = stop + 1;
    }
    return fields;
}

template <typename Number> bool ParseNumber(std::string_view text, Number& out) {
    if (text.empty()) {
        return false;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    // The whole text must be the number: "12x" fails because end stops at the x, and overflow
    // fails through a nonzero errc.
    return error == std::errc{} && end == text.data() + text.size();
}

std::optional<MountEntry> ParseLine(std::string_view line) {
    const std::vector<std::string_view> fields = SplitFields(line);
    // id parent maj:min root mount-point options [optional fields...] - type source [super-options]
    if (fields.size() < 9) {
        return std::nullopt;
    }
    MountEntry entry;
    if (!ParseNumber(fields[0], entry.id) || !ParseNumber(fields[1], entry.parentId)) {
        return std::nullopt;
    }
    const std::string_view device = fields[2];
    const std::size_t colon = device.find(':');
    if (colon == std::string_view::npos || !ParseNumber(device.substr(0, colon), entry.major) ||
        !ParseNumber(device.substr(colon + 1), entry.minor)) {
        return std::nullopt;
    }
    // Optional fields start at index 6 and run up to "-"; type and source are the two fields after
    // it, so both must exist.
    std::size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-") {
        ++separator;
    }
    if (separator + 2 >= fields.size()) {
        return std::nullopt;
    }
    entry.root = UnescapeMountField(fields[3]);
    entry.mountPoint = UnescapeMountField(fields[4]);
    if (entry.mountPoint.empty() || entry.mountPoint.front() != '/') {
        return std::nullopt;
    }
    entry.fsType = UnescapeMountField(fields[separator + 1]);
    entry.source = UnescapeMountField(fields[separator + 2]);
    if (separator + 3 < fields.size()) {
        entry.superOptions = UnescapeMountField(fields[separator + 3]);
    }
    return entry;
}

} // namespace

std::string UnescapeMountField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && IsOctalDigit(field[i + 1]) && IsOctalDigit(field[i + 2]) &&
            IsOctalDigit(field[i + 3])) {
            // Three octal digits form one byte, e.g. \040 = 0*64 + 4*8 + 0 = 32, a blank; \777
            // gives 511 and stays as plain text.
            const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            if (value < 256) {
                out.push_back(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

std::vector<MountEntry> ParseMountInfo(std::string_view text) {
    std::vector<MountEntry> entries;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        if (auto entry = ParseLine(text.substr(pos, end - pos))) {
            entries.push_back(std::move(*entry));
        }
        // A last line without a newline ends the loop here, as pos passes the size.
        pos = end + 1;
    }
    return entries;
}

std::optional<std::vector<MountEntry>> ReadMountInfo(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream content;
    content << file.rdbuf();
    // Only a failed read gives nullopt; an empty file parses to an empty table.
    if (file.bad()) {
        return std::nullopt;
    }
    return ParseMountInfo(content.str());
}

} // namespace ossaline
