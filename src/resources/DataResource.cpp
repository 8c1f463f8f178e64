/*
 * Default resource operations that clone, read and write nothing and report this through their
 * results, plus storage for the resource type text.
 */
#include <korvane/DataResource.h>

#include <istream>
#include <ostream>

namespace korvane {

DataResource::~DataResource() = default;

DataResource* DataResource::Clone(DataResource*) { return nullptr; }

short DataResource::StreamIn(std::istream&) { return 0; }

short DataResource::StreamOut(std::ostream&) { return 0; }

void DataResource::SetResourceType(const char* type) { strResourceType = type; }

} // namespace korvane
