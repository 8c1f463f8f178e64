// Temporary definitions of model operations whose real implementation is still being written.
// Whoever implements one of them takes its definition out of here (and deletes this file when it
// is empty). Each reports that it is not available and does nothing.
#include "model.h"

#include "Exceptions.h"
#include "MapRes.h"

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

// Paths and data map accessors (used by the class attributes, reports and method specifications
// until loading and saving arrive; these definitions are complete and can move as they are).
void Model::_set_strModelFilePath(const char* path) { strModelFilePath = path ? path : ""; }
void Model::_set_strRootDataPath(const char* path) { strRootDataPath = path ? path : ""; }
KoString& Model::_get_strModelFilePath() { return strModelFilePath; }
KoString& Model::_get_strRootDataPath() { return strRootDataPath; }

void Model::_set_pdatamapThe(Korvane2ExternalDataMap* map) {
    if (map == pdatamapThe) {
        // The caller handed over a reference to the map the model holds already.
        if (map) map->Release();
        return;
    }
    ReleaseDataMap();
    pdatamapThe = map;
}

Korvane2ExternalDataMap* Model::_get_pdatamapThe() { return pdatamapThe; }

} // namespace korvane
