// Memory exhaustion: every reader is run on a small input once for each allocation the input
// needs, with exactly that allocation failing (the global operator new of this binary, which the
// library's class-level operator new goes through as well). Each run must end as documented: the
// reader's error, an Exception, a FailIfNIL report (NullPointerFailure) or std::bad_alloc reaching
// the caller; never a crash or another exception, and nothing may leak (LeakSanitizer checks at
// the end of the process). A reader that reports success after an allocation failed must have
// read the same data as without the failure.
#include "FuzzTarget.h"

#include <korvane/Exception.h>
#include <korvane/DiagnosticCollector.h>
#include <korvane/Exceptions.h>
#include <korvane/Case.h>
#include <korvane/KoValue.h>
#include <korvane/Koitem.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <sstream>

namespace {

std::atomic<bool> armed{false};
std::atomic<long> allocations{0};
std::atomic<long> failAt{0};
std::atomic<long> injected{0};

// The result noted by the run, and whether an allocation had failed by then.
bool noted = false;
bool notedAfterFailure = false;
std::string notedText;

void* Allocate(std::size_t size) noexcept {
    if (armed.load(std::memory_order_relaxed)) {
        const long n = ++allocations;
        if (n == failAt.load(std::memory_order_relaxed)) {
            ++injected;
            return nullptr;
        }
    }
    return std::malloc(size ? size : 1);
}

} // namespace

void* operator new(std::size_t size) {
    void* p = Allocate(size);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t size) {
    void* p = Allocate(size);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace korvane_fuzz {

long InjectedFailures() { return injected.load(); }

void NoteResult(const std::string& written) {
    if (!armed.load()) return;
    noted = true;
    notedAfterFailure = injected.load() > 0;
    notedText = written;
}

} // namespace korvane_fuzz

namespace {

// Known readers that do not yet end every allocation failure as documented: none.
struct Input {
    const char* harness;
    std::string input;
};

// A value record: a collection with a double in K and a string.
std::string ValueRecord() {
    korvane::Ref<korvane::KoValue> v(new korvane::KoValue);
    v->AddSubvalue(1.5, "x")->AssignUnits("K");
    v->AddSubvalue("a", "y");
    std::ostringstream out;
    out << *v;
    return out.str();
}

// An item record (the first byte chooses it) of an item with two variables.
std::string ItemRecord() {
    korvane::Ref<korvane::Case> c(new korvane::Case);
    korvane::KoItem* it = c->AddItem("P1", "Pump");
    it->InternVariable("Flow")->Set(2.5);
    it->InternVariable("Tag")->Set("t");
    std::ostringstream out;
    out << *it;
    return "\1" + out.str();
}

// Small inputs that take each reader through its main paths.
std::vector<Input> Inputs() {
    return {
        {"model_text", "Classes\nclass Unit\n{\n attributes:\n  Comment = \"a \"\"b\"\"\";\n methods:\n"
                       "  Validate type RuleSet \"r.rul\" ENABLED;\n};\nclass Pump : extends Unit\n{\n};\n"
                       "Phases\nDesign\n*\n"},
        {"map_xml", "<?xml version=\"1.0\"?><Document><MapSet Name=\"S\"><Attribute Name=\"a\" Value=\"b\"/>"
                    "<Mapping KorName=\"P:T\" ExtName=\"T1\" Unit=\"K\" Dir=\"In\"/></MapSet>"
                    "<ClassMapping KorvaneName=\"Pump\" ExternalName=\"PMP\"/></Document>"},
        {"map_text", "ItemMapping Pump \"KoPump\"\nMapSet Feed\nPreProc Prepare\n\"x.y\" \"XY\" \"m\" \"ft\" 1 TY_REAL\n"},
        {"simulator_map", "MapSet PUMP \"Op:P\" Pump\n  Flow \"Stream:F\" 1\n  T \"Stream:T\" 0\n"},
        {"case_text", "BEGIN CASE ---\nItem \"P1\" Class Pump\n{\n V \"Flow\"\n {\n  S D 1.5 Units \"kg/h\"\n }\n"
                      " V \"L\"\n {\n  V UnNamed\n  {\n   S S \"F1\"\n  }\n  L 0\n }\n}\nEND CASE ---\n"},
        {"xml_case", "<?xml version=\"1.0\"?><Document version=\"1.0\"><DocName>Case</DocName><Flowsheet>"
                     "<Item Name=\"P1\" Class=\"Pump\"><Value Name=\"Flow\" Type=\"D\" Val=\"1.5\" Units=\"kg/h\"/>"
                     "<Value Name=\"L\"><Value Type=\"S\" Val=\"a\"/></Value></Item></Flowsheet></Document>"},
        {"paths", "P1:Ports.In"},
        {"paths", "*:Ports[1]"},
        {"value_stream", ValueRecord()},
        {"case_stream", ItemRecord()},
        {"block_diagram", "BlockType Pump { Type Unit; Specification \"p\"; }; BlockDiagram Main { Type Case; "
                          "Start A; Block A Type Pump Outlets { {out, B} }; Block B Type Pump Outlets { }; };"},
        {"input_template", "Name: Comp.x\nText: 3\n"},
        {"tokeniser", "\x03" "Classes { x = \"a\"\"b\"; -1.5e3 } // c\n"},
    };
}

struct Outcome {
    long allocations = 0;
    std::string error;  // empty when the run ended as documented
};

Outcome RunOnce(const korvane_fuzz::Harness& h, const std::string& input, long failAtCall) {
    Outcome o;
    noted = notedAfterFailure = false;
    notedText.clear();
    allocations = 0;
    injected = 0;
    failAt = failAtCall;
    armed = true;
    try {
        h.fn(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    } catch (const korvane_fuzz::GiveUp&) {
    } catch (const korvane::NullPointerFailure&) {
    } catch (const std::bad_alloc&) {
    } catch (const korvane::Exception&) {
    } catch (const std::exception& e) {
        o.error = std::string("an undocumented exception: ") + e.what();
    } catch (...) {
        o.error = "an exception of unknown type";
    }
    armed = false;
    o.allocations = allocations;
    return o;
}

class AllocationFailure : public ::testing::TestWithParam<std::size_t> {};

TEST_P(AllocationFailure, EveryFailureEndsAsDocumented) {
    const Input c = Inputs()[GetParam()];
    const korvane_fuzz::Harness* h = korvane_fuzz::FindHarness(c.harness);
    ASSERT_NE(h, nullptr) << c.harness;
    SCOPED_TRACE(std::string(c.harness) + ": " + c.input);
    korvane::DiagnosticCollector quiet(nullptr, korvane::DiagnosticCollector::Keep::Nothing);

    Outcome reference = RunOnce(*h, c.input, 0);
    ASSERT_TRUE(reference.error.empty()) << reference.error;
    const std::string name = c.harness;
    const bool writes = name != "block_diagram" && name != "simulator_map" && name != "input_template" &&
                        name != "tokeniser" && c.input != "*:Ports[1]";
    ASSERT_TRUE(noted || !writes) << "the input does not read";
    const std::string expected = notedText;
    // Keeps the test within its time budget: a small input needs a few thousand at most.
    ASSERT_LT(reference.allocations, 20000);
    ASSERT_GT(reference.allocations, 0);

    int failures = 0;
    for (long n = 1; n <= reference.allocations && failures < 5; ++n) {
        Outcome o = RunOnce(*h, c.input, n);
        if (!o.error.empty()) {
            ADD_FAILURE() << "allocation " << n << " of " << reference.allocations << " failing: " << o.error;
            ++failures;
        } else if (noted && notedAfterFailure && notedText != expected) {
            ADD_FAILURE() << "allocation " << n << " of " << reference.allocations
                          << " failing: the read reported success with other data:\n" << notedText;
            ++failures;
        }
    }
}

std::vector<std::size_t> InputIndexes() {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < Inputs().size(); ++i) out.push_back(i);
    return out;
}

INSTANTIATE_TEST_SUITE_P(Reader, AllocationFailure, ::testing::ValuesIn(InputIndexes()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             return std::string(Inputs()[info.param].harness) + "_" + std::to_string(info.param);
                         });

} // namespace
