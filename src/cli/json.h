#pragma once

// Just enough JSON output for the command line: objects in one array. Text that is not valid UTF-8
// (a label or mount point in another encoding) still gives valid JSON: see JsonObject::add.

#include <cstdint>
#include <ostream>
#include <string>

namespace ossaline::cli {

bool IsValidUtf8(const std::string& text);
// Every byte that does not belong to a well-formed UTF-8 sequence becomes U+FFFD.
std::string WithInvalidUtf8Replaced(const std::string& text);
// Two lowercase hex digits per byte.
std::string HexBytes(const std::string& bytes);

// text, which must be valid UTF-8, as a JSON string.
std::string JsonQuoted(const std::string& text);

class JsonObject {
public:
    // Text that is not valid UTF-8 is written with U+FFFD in place of the bad bytes, and the raw bytes
    // follow in hex under key + "Bytes" ("label": "\ufffd", "labelBytes": "e9").
    JsonObject& add(const std::string& key, const std::string& value);
    JsonObject& add(const std::string& key, const char* value) { return add(key, std::string(value)); }
    JsonObject& add(const std::string& key, bool value) { return raw(key, value ? "true" : "false"); }
    JsonObject& add(const std::string& key, std::int64_t value) { return raw(key, std::to_string(value)); }
    // json: a value already written as JSON (an array, an object).
    JsonObject& addJson(const std::string& key, const std::string& json) { return raw(key, json); }
    std::string text() const { return "{" + members_ + "}"; }

private:
    JsonObject& raw(const std::string& key, const std::string& value) {
        members_ += (members_.empty() ? "" : ", ") + JsonQuoted(key) + ": " + value;
        return *this;
    }
    std::string members_;
};

class JsonArrayWriter {
public:
    explicit JsonArrayWriter(std::ostream& out)
        : out_(out) {}
    void add(const JsonObject& object) {
        out_ << (first_ ? "[\n  " : ",\n  ") << object.text();
        first_ = false;
    }
    void finish() { out_ << (first_ ? "[]\n" : "\n]\n"); }

private:
    std::ostream& out_;
    bool first_ = true;
};

} // namespace ossaline::cli
