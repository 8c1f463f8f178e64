// Helpers for the scope tests: paths from text and caller-owned symbol tables.
#pragma once

#include <korvane/KoDictionary.h>
#include <korvane/KoValue.h>
#include <korvane/Moniker.h>
#include "case/internal/SymtabStack.h"
#include "TestSupport.h"
#include <korvane/kortask.h>

#include <stdexcept>
#include <string>

namespace scope_test {

inline korvane::KorvaneMoniker M(const char* text) {
    korvane::KorvaneMoniker m;
    if (!m.ScanBuffer(text, 0)) throw std::invalid_argument(std::string("bad path in test: ") + text);
    return m;
}

// A symbol table the test owns, as a caller of EnterScope would: each value added holds one
// reference for the table; whatever the table still holds at the end is released with it.
class Table {
public:
    Table() : table(new korvane::KoDictionary(16)) {}
    ~Table() {
        table->DestroyAll([](void* v) { static_cast<korvane::KoValue*>(v)->Release(); });
    }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    korvane::KoValue* Add(const char* name, double x) {
        korvane::KoValue* v = new korvane::KoValue(name);
        v->Set(x);
        v->AddRef();
        table->AddKeyString(name, v);
        return v;
    }
    korvane::KoDictionary* get() const { return table.get(); }
    korvane::KoDictionary* operator->() const { return table.get(); }

private:
    korvane::Ref<korvane::KoDictionary> table;
};

} // namespace scope_test
