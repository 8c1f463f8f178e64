// Owned, reference-countable text.
#pragma once

#include <korvane/Export.h>

#include <korvane/Createable.h>

#include <cstddef>
#include <iosfwd>
#include <string>

namespace korvane {

// Bits of KoString::Filter.
enum KoStringFilter : int {
    kFilterTrimLeft = 1,    // remove white space at the start
    kFilterTrimRight = 2,   // remove white space at the end
    kFilterUnquote = 4,     // remove one pair of enclosing double quotes (after trimming)
    kFilterPath = 16,       // path form: separators as '\', no trailing separator
};

// Flags of KoString::ContainsSubString and ReplaceSubString.
enum KoStringSearch : int {
    kSearchExact = 0,
    kSearchIgnoreCase = 1,
};

class KORVANE_API KoString : public Createable {
public:
    KoString() = default;
    KoString(const char* text) : s(text ? text : "") {}
    KoString(const char* text, std::size_t length) : s(text ? std::string(text, length) : std::string()) {}
    KoString(const std::string& text) : s(text) {}
    KoString(std::string&& text) : s(std::move(text)) {}
    KoString(const KoString& o) : Createable(), s(o.s) {}
    KoString& operator=(const KoString& o) { s = o.s; return *this; }
    KoString& operator=(const char* text) { s = text ? text : ""; return *this; }
    KoString& operator=(const std::string& text) { s = text; return *this; }

    // Replaces the contents with `length` characters of `text` from `start` (length 0: to the end).
    KoString& Copy(const char* text, std::size_t start = 0, std::size_t length = 0);
    KoString& Copy(const KoString& text) { return Copy(text.GetBuffer()); }

    KoString& operator+=(const char* text) { if (text) s += text; return *this; }
    KoString& operator+=(const KoString& text) { s += text.s; return *this; }
    KoString& operator+=(const std::string& text) { s += text; return *this; }
    KoString& operator+=(char c) { s += c; return *this; }
    KoString& StrCat(const char* text) { return *this += text; }

    // The zero-terminated text; valid until the string changes.
    const char* GetBuffer() const { return s.c_str(); }
    const std::string& str() const { return s; }
    std::string& str() { return s; }
    std::size_t Length() const { return s.size(); }
    bool IsEmpty() const { return s.empty(); }
    void Clear() { s.clear(); }
    KoString& UpperCase();
    KoString& LowerCase();

    // Copies at most `limit` characters into `dest` and terminates it; `dest` must hold limit + 1
    // bytes. Returns `dest`.
    char* StrCpy(char* dest, std::size_t limit) const;

    // Non-zero when `text` occurs; its first position goes to `position` when not null.
    int ContainsSubString(const char* text, int* position = nullptr, int flag = kSearchExact) const;
    // Replaces every occurrence of `oldText` by `newText`; returns how many were replaced.
    int ReplaceSubString(const char* oldText, const char* newText, int flag = kSearchExact);
    // Replaces the first occurrence of `text` by `replacement`; returns 1 when one was replaced.
    int Substitute(const char* text, const char* replacement);
    int Substitute(const char* text, const KoString& replacement) { return Substitute(text, replacement.GetBuffer()); }
    // Applies the KoStringFilter bits in `flags`.
    KoString& Filter(int flags);
    // Brings the separators of a stored file path into the stored form: '/' becomes '\'. The same
    // in both modes (0 when reading, 1 when writing); the native form comes from NativePath.
    KoString& MassagePathSeparators(int mode);
    // Replaces the contents with everything left in the stream. Returns the number of bytes read.
    std::size_t ReadIStream(std::istream& in);

    // printf-style formatting into a new string.
    static KoString Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

    bool operator==(const KoString& o) const { return s == o.s; }
    bool operator!=(const KoString& o) const { return s != o.s; }
    bool operator==(const char* t) const { return s == (t ? t : ""); }
    bool operator!=(const char* t) const { return !(*this == t); }
    bool operator<(const KoString& o) const { return s < o.s; }

    // Byte-stream form: a 4-byte little-endian length, then the bytes. Reading throws
    // Exception 402 when the stream ends early.
    void WriteTo(std::ostream& out) const;
    void ReadFrom(std::istream& in);

private:
    std::string s;
};

KORVANE_API std::ostream& operator<<(std::ostream& out, const KoString& s);
KORVANE_API std::istream& operator>>(std::istream& in, KoString& s);

} // namespace korvane
