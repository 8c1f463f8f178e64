// Names that loading and saving a model derive from its file path.
#pragma once

#include <korvane/Export.h>

#include <string>

namespace korvane {

// The resource specification of a model file: the path alone when it contains "MDB" in any letter
// case (handed to the resource manager as it is), otherwise "[flattext] " followed by the path.
// A null path counts as "".
KORVANE_API std::string ModelResourceSpecification(const char* file);

// The map file kept beside a model file: the path with the dots of its file name (not of its
// folders) replaced by "_", followed by "_map.xml". "../models/plant.v2.mdl" gives
// "../models/plant_v2_mdl_map.xml"; the same name when loading and when saving. `file` is a
// path, never a resource specification: "[draft] plant.mdl" gives "[draft] plant_mdl_map.xml".
// (A model path set as a specification, "[flattext] plant.mdl", is resolved by LoadModel and
// SaveModel before the name is made.) A null path counts as "".
KORVANE_API std::string ModelMapFileName(const char* file);

} // namespace korvane
