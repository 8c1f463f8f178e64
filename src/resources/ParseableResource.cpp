/*
 * Reads a whole stream into the text buffer and hands parsing to ScanBuffer.
 */
#include <korvane/ParseableResource.h>

#include <istream>

namespace korvane {

ParseableResource::~ParseableResource() = default;

short ParseableResource::StreamIn(std::istream& in) {
    strText.ReadIStream(in);
    return ScanBuffer() ? 1 : 0;
}

} // namespace korvane
