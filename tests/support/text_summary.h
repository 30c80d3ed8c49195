// Size, FNV-1a hash and sampled lines of a text given in pieces: how the
// edge tests hold a prepared table against the script's, kept small in
// tests/data (bytes, hash and some lines).
#pragma once

#include <cstdint>
#include <istream>
#include <map>
#include <string>
#include <string_view>

namespace testsupport {

class TextSummary {
public:
    explicit TextSummary(const std::map<std::uint64_t, std::string>& wanted) : wanted_(wanted) {}
    void operator()(std::string_view piece) {
        for (char c : piece) {
            hash_ = (hash_ ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
            ++bytes_;
            if (c != '\n') {
                if (wanted_.count(lineNumber_)) current_ += c;
                continue;
            }
            if (wanted_.count(lineNumber_)) lines_[lineNumber_] = current_;
            current_.clear();
            ++lineNumber_;
        }
    }
    std::uint64_t bytes() const { return bytes_; }
    std::uint64_t hash() const { return hash_; }
    const std::map<std::uint64_t, std::string>& lines() const { return lines_; }

private:
    const std::map<std::uint64_t, std::string>& wanted_;
    std::map<std::uint64_t, std::string> lines_;
    std::string current_;
    std::uint64_t lineNumber_ = 1;
    std::uint64_t bytes_ = 0;
    std::uint64_t hash_ = 0xcbf29ce484222325u;
};

// What a fixture in tests/data records of a text: its size, its hash and
// some of its lines by number.
struct RecordedText {
    std::uint64_t bytes = 0;
    std::uint64_t hash = 0;
    std::map<std::uint64_t, std::string> lines;
};

// Reads the rest of a fixture line of kind "bytes", "fnv1a" or "line"
// ("line N text") into `text`; any other kind is passed over.
inline void readRecordedText(const std::string& kind, std::istream& words, RecordedText& text) {
    if (kind == "bytes") {
        words >> text.bytes;
    } else if (kind == "fnv1a") {
        words >> std::hex >> text.hash;
    } else if (kind == "line") {
        std::uint64_t number = 0;
        words >> number;
        words.get();
        std::getline(words, text.lines[number]);
    }
}

}  // namespace testsupport
