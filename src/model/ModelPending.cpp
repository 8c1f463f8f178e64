// Temporary definitions of model operations whose real implementation is still being written.
// Whoever implements one of them takes its definition out of here (and deletes this file when it
// is empty). Each reports that it is not available and does nothing.
#include "model.h"

#include "Exceptions.h"

#include <istream>
#include <ostream>

namespace korvane {

// Model text reader.
short Model::StreamIn(std::istream&) {
    Exceptions::_get_gexeptnsThe().Comment("model", __LINE__, "model text cannot be read yet");
    return 0;
}

// Model text writer.
short Model::StreamOut(std::ostream&) {
    Exceptions::_get_gexeptnsThe().Comment("model", __LINE__, "model text cannot be written yet");
    return 0;
}

} // namespace korvane
