#pragma once

// Just enough JSON output for the command line: flat objects in one array.

#include <cstdint>
#include <ostream>
#include <string>

namespace ossaline::cli {

std::string JsonQuoted(const std::string& text);

class JsonObject {
public:
    JsonObject& add(const std::string& key, const std::string& value) { return raw(key, JsonQuoted(value)); }
    JsonObject& add(const std::string& key, const char* value) { return add(key, std::string(value)); }
    JsonObject& add(const std::string& key, bool value) { return raw(key, value ? "true" : "false"); }
    JsonObject& add(const std::string& key, std::int64_t value) { return raw(key, std::to_string(value)); }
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
