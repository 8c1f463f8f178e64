// Helpers shared by the tests: a private temporary folder and a diagnostics capture.
#pragma once

#include <korvane/DiagnosticCollector.h>
#include <korvane/Exceptions.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace korvane_test {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvane-XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
        dir = buf.data();
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string Path(const std::string& name) const { return (dir / name).string(); }
    std::string Write(const std::string& name, const std::string& bytes) const {
        std::string p = Path(name);
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Names of the entries of the folder, for checks that nothing was left behind.
    std::vector<std::string> Entries() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
        return out;
    }
    const std::filesystem::path& Dir() const { return dir; }

private:
    std::filesystem::path dir;
};

// Collects every diagnostic reported while it lives.
class DiagnosticCapture {
public:
    DiagnosticCapture()
        : collector([this](const korvane::Diagnostic& d) { texts.push_back(std::string(d.source) + ": " + d.text); },
                    korvane::DiagnosticCollector::Keep::Nothing) {}
    std::string All() const {
        std::string out;
        for (const auto& t : texts) out += t + "\n";
        return out;
    }
    std::vector<std::string> texts;

private:
    korvane::DiagnosticCollector collector;
};

} // namespace korvane_test
