// Every harness replayed on its seeds, its corpus and its kept reproducers: a finding fixed once
// stays fixed, and the round trips of the seed files are checked in every test run.
#include "FuzzInputs.h"
#include "FuzzTarget.h"

#include <korvane/DiagnosticCollector.h>
#include <korvane/Exceptions.h>

#include <gtest/gtest.h>

namespace {

std::vector<std::string> HarnessNames() {
    std::vector<std::string> names;
    for (const korvane_fuzz::Harness& h : korvane_fuzz::Harnesses()) names.push_back(h.name);
    return names;
}

class Replay : public ::testing::TestWithParam<std::string> {};

TEST_P(Replay, SeedsAndReproducersPass) {
    const korvane_fuzz::Harness* h = korvane_fuzz::FindHarness(GetParam());
    ASSERT_NE(h, nullptr);
    const std::vector<std::string> inputs = korvane_fuzz::InputsOf(GetParam());
    ASSERT_FALSE(inputs.empty()) << "no seed for " << GetParam();
    // The readers' comments would only fill the log.
    korvane::DiagnosticCollector quiet(nullptr, korvane::DiagnosticCollector::Keep::Nothing);
    for (const std::string& path : inputs) {
        SCOPED_TRACE(path);
        const std::string bytes = korvane_fuzz::ReadFile(path);
        h->fn(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Harness, Replay, ::testing::ValuesIn(HarnessNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

} // namespace
