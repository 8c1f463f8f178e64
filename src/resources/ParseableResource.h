// Resources that are read as one text and then parsed.
#pragma once

#include <korvane/Export.h>

#include <korvane/DataResource.h>
#include <korvane/KoString.h>

namespace korvane {

// A resource whose StreamIn reads the whole stream into its text buffer and then hands over to
// ScanBuffer, which parses that text. Used by the data maps, whose ScanBuffer reads their
// line-oriented text formats.
class KORVANE_API ParseableResource : public virtual DataResource {
public:
    ParseableResource() = default;
    ~ParseableResource() override;

    // Reads everything left in `in` into the text buffer, then returns 1 when ScanBuffer returns
    // non-zero and 0 otherwise. Exceptions thrown by ScanBuffer pass on to the caller; the text
    // buffer then still holds the text that was read.
    short StreamIn(std::istream& in) override;

    // The text buffer: what the last StreamIn read, or what SetText put there.
    const KoString& _get_strText() const { return strText; }
    const char* GetText() const { return strText.GetBuffer(); }
    void SetText(const char* text) { strText = text; }
    void ClearText() { strText.Clear(); }

protected:
    // Parses the text buffer. Returns 0 for an empty text or a failed parse, non-zero after a
    // complete parse; malformed text may throw Exception instead.
    virtual char ScanBuffer() = 0;

    KoString strText;
};

} // namespace korvane
