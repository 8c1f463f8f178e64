// An input stream over a text that its buffer hands out a few bytes at a time (`chunk` bytes of
// read-ahead), or, with `chunk` 0, one byte per call without any read-ahead: readers must read
// from such streams exactly as from a whole string.
#pragma once

#include <algorithm>
#include <cstring>
#include <istream>
#include <streambuf>
#include <string>
#include <vector>

namespace korvane_test {

class TrickleBuffer : public std::streambuf {
public:
    TrickleBuffer(std::string text, std::size_t chunk) : text(std::move(text)), window(std::max<std::size_t>(chunk, 1)), chunk(chunk) {}

protected:
    int_type underflow() override {
        if (at >= text.size()) return traits_type::eof();
        if (chunk == 0) return traits_type::to_int_type(text[at]);
        const std::size_t n = std::min(chunk, text.size() - at);
        std::memcpy(window.data(), text.data() + at, n);
        at += n;
        setg(window.data(), window.data(), window.data() + n);
        return traits_type::to_int_type(window[0]);
    }
    int_type uflow() override {
        if (chunk != 0) return std::streambuf::uflow();
        if (at >= text.size()) return traits_type::eof();
        return traits_type::to_int_type(text[at++]);
    }

private:
    std::string text;
    std::vector<char> window;
    std::size_t chunk;
    std::size_t at = 0;
};

class TrickleStream : public std::istream {
public:
    TrickleStream(std::string text, std::size_t chunk) : std::istream(nullptr), buffer(std::move(text), chunk) { rdbuf(&buffer); }

private:
    TrickleBuffer buffer;
};

} // namespace korvane_test
