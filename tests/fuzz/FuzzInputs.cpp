#include "FuzzInputs.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace korvane_fuzz {

// Uses KORVANE_SOURCE_DIR when defined; otherwise two levels above KORVANE_TEST_DATA, so
// /src/tests/data gives /src.
std::string SourceRoot() {
#ifdef KORVANE_SOURCE_DIR
    return KORVANE_SOURCE_DIR;
#else
    return fs::path(KORVANE_TEST_DATA).parent_path().parent_path().string();
#endif
}

std::string ReadFile(const std::string& path) {
    // A file that cannot be opened reads as an empty string, so a missing manifest yields no
    // entries.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

namespace {

bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Regular files of the folder (those ending in `ending` when it is not empty).
void AddFolder(const fs::path& folder, const std::string& ending, std::vector<std::string>& out) {
    // The error_code overloads keep unreadable folders from throwing.
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return;
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file() && e.path().filename().string()[0] != '.' &&
            (ending.empty() || EndsWith(e.path().filename().string(), ending)))
            found.push_back(e.path().string());
    std::sort(found.begin(), found.end());
    out.insert(out.end(), found.begin(), found.end());
}

} // namespace

std::vector<std::string> InputsOf(const std::string& harness) {
    const fs::path root = SourceRoot();
    std::vector<std::string> out;
    std::istringstream manifest(ReadFile((root / "tests/fuzz/seeds.txt").string()));
    std::string line;
    while (std::getline(manifest, line)) {
        std::istringstream words(line);
        std::string name, entry;
        // Blank lines, lines starting with '#' and other harnesses' lines are skipped.
        if (!(words >> name) || name[0] == '#' || name != harness) continue;
        while (words >> entry) {
            const std::size_t star = entry.find("/*");
            if (star != std::string::npos) {
                AddFolder(root / entry.substr(0, star), entry.substr(star + 2), out);
            } else if (fs::is_directory(root / entry)) {
                AddFolder(root / entry, "", out);
            } else {
                // Plain entries are added without checking that they exist.
                out.push_back((root / entry).string());
            }
        }
    }
    AddFolder(root / "tests/fuzz/corpus" / harness, "", out);
    AddFolder(root / "tests/fuzz/regressions" / harness, "", out);
    return out;
}

} // namespace korvane_fuzz
