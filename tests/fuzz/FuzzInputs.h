// The inputs a harness is replayed on: its seeds (tests/fuzz/seeds.txt), its own corpus
// (tests/fuzz/corpus/NAME/) and its kept reproducers (tests/fuzz/regressions/NAME/).
#pragma once

#include <string>
#include <vector>

namespace korvane_fuzz {

// The repository's root folder.
std::string SourceRoot();
// Paths of every input of the harness, in a stable order.
std::vector<std::string> InputsOf(const std::string& harness);
std::string ReadFile(const std::string& path);

} // namespace korvane_fuzz
