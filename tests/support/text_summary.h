// Size, FNV-1a hash and sampled lines of a text given in pieces: how the
// edge tests hold a prepared table against the script's, kept small in
// tests/data (bytes, hash and some lines).
#pragma once

#include <cstdint>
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

}  // namespace testsupport
