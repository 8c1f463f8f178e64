// Temporary definitions of the map-file operations, until the map file formats are built. The
// file that builds them takes these definitions out of here (and deletes this file when it is
// empty).
#include "MapRes.h"

#include "Exceptions.h"

namespace korvane {

char Korvane2ExternalDataMap::ScanBuffer() {
    Exceptions::_get_gexeptnsThe().Comment("MapRes", __LINE__, "text map files cannot be read yet");
    return 0;
}

short Korvane2ExternalDataMap::BuildMapFromFile(const char*, short) {
    Exceptions::_get_gexeptnsThe().Comment("MapRes", __LINE__, "XML map files cannot be read yet");
    return 0;
}

void Korvane2ExternalDataMap::SaveMapToFile(const char*) {
    Exceptions::_get_gexeptnsThe().Comment("MapRes", __LINE__, "XML map files cannot be written yet");
}

} // namespace korvane
