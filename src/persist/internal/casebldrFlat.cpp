// The case builder's flat way of building a variable: a list of sub-values line by line, with
// pending names, units and purposes.
#include "persist/internal/casebldr.h"

#include <korvane/Exceptions.h>
#include <korvane/KoString.h>
#include <korvane/KoValue.h>
#include <korvane/Koitem.h>
#include "base/internal/SharedTexts.h"

#include <cstring>
#include <string>

namespace korvane {

namespace {
// Source tag passed with __LINE__ to each comment this file sends to Exceptions.
const char* const kSource = "casebldr";
} // namespace

// Copies text into a pending buffer at offset, keeping offset plus length within kPendingWidth.
// dest needs kPendingWidth + 1 bytes, because the terminator goes at offset + n. A null text
// writes only the terminator, and an offset past the width is clamped, which leaves no room.
void CaseBuilder::CopyPending(char* dest, const char* text, std::size_t offset) {
    if (offset > kPendingWidth) offset = kPendingWidth;
    std::size_t room = kPendingWidth - offset;
    std::size_t n = text ? std::strlen(text) : 0;
    // On a cut, n backs up over continuation bytes (10xxxxxx) until text[n] starts a character.
    // For example, a two-byte character at positions room-1 and room is dropped whole.
    if (n > room) {
        // Cut, never inside a UTF-8 sequence.
        n = room;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
        Exceptions::_get_gexeptnsThe().Comment(kSource, __LINE__, "text longer than 255 characters cut");
    }
    if (n) std::memcpy(dest + offset, text, n);
    dest[offset + n] = '\0';
}

// Once an item is open, pending text and the open value are cleared before name is checked, so an
// empty name still closes the previous variable.
KoValue* CaseBuilder::StartVariable(const char* name) {
    if (!pitCurrent) return nullptr;
    szPendingValueName[0] = '\0';
    szPendingUnits[0] = '\0';
    szPendingPurpose[0] = '\0';
    pvalCurrent.reset();
    if (!name || !*name) return nullptr;

    bNamesKnown = false;
    std::string varName = name;
    // These two names are stored with "_CSL" appended, and the hash is taken of the changed name.
    if (varName == "Summary" || varName == "Summarizer") varName += "_CSL";
    const std::size_t hash = SharedTexts::Hash(varName);
    KoValue* v = nullptr;
    if (WasReplaced(varName, hash)) {
        v = pitCurrent->AddVariable(varName.c_str(), nullptr);
    } else {
        switch (CurrentMode()) {
        case Mode::Replace:
            v = ReplaceVariable(varName, hash);
            v->Set(static_cast<short>(0), 0);
            break;
        case Mode::Merge:
            // A variable the item lacked is recorded in setReplaced before it is added.
            if (!pitCurrent->GetVariable(varName.c_str())) setReplaced.Insert(varName, hash);
            v = pitCurrent->AddVariable(varName.c_str(), nullptr);
            break;
        // v stays null here, so ValueName, UnitString, Purpose and AddValue return 0 or null until
        // the next StartVariable.
        case Mode::Keep: break;
        }
    }
    pvalCurrent = v;
    return v;
}

short CaseBuilder::ValueName(const char* text) {
    if (!pitCurrent || !pvalCurrent) return 0;
    CopyPending(szPendingValueName, text, 0);
    return 1;
}

short CaseBuilder::SupplementValueName(const char* text) {
    if (!pitCurrent || !pvalCurrent) return 0;
    CopyPending(szPendingValueName, text, std::strlen(szPendingValueName));
    return 1;
}

short CaseBuilder::UnitString(const char* text) {
    if (!pitCurrent || !pvalCurrent) return 0;
    // With a constructed value at hand, the units go straight onto it; otherwise they wait for the
    // next AddValue.
    if (KoValue* top = GetConstructedValue()) {
        top->_set_punstrUnits(nullptr);
        top->AssignUnits(text, 0, 0);
    } else {
        CopyPending(szPendingUnits, text, 0);
    }
    return 1;
}

short CaseBuilder::Purpose(const char* text) {
    if (!pitCurrent || !pvalCurrent) return 0;
    if (KoValue* top = GetConstructedValue()) {
        Ref<KoString> purpose(new KoString(text));
        KORVANE_FAIL_IF_NIL(kSource, purpose.get());
        top->_set_pstrPurpose(purpose.get());
    } else {
        CopyPending(szPendingPurpose, text, 0);
    }
    return 1;
}

template <class Number>
KoValue* CaseBuilder::AddNumber(Number x, const char* name) {
    if (!pitCurrent || !pvalCurrent) return nullptr;
    // A name given here overwrites the pending name, which later unnamed calls reuse.
    if (name) CopyPending(szPendingValueName, name, 0);
    KoValue* target = pvalCurrent.get();
    KoValue* sub = target->AddSubvalue(x, szPendingValueName[0] ? szPendingValueName : nullptr, 0);
    if (!sub) return nullptr;
    target->_set_nSelector(0, 0);
    // Pending units serve one sub-value and are then cleared, but the pending name and purpose
    // apply to every later sub-value. Without pending units, the sub-value shares the variable's
    // units if they are non-empty.
    if (szPendingUnits[0]) {
        sub->AssignUnits(szPendingUnits, 0, 0);
        szPendingUnits[0] = '\0';
    } else if (target->_get_punstrUnits() && target->_get_punstrUnits()->Length() > 0) {
        sub->_set_punstrUnits(target->_get_punstrUnits());
    }
    if (szPendingPurpose[0]) sub->SetPurpose(szPendingPurpose);
    return sub;
}

KoValue* CaseBuilder::AddValue(double x, const char* name) { return AddNumber(x, name); }

KoValue* CaseBuilder::AddValue(long n, const char* name) { return AddNumber(n, name); }

} // namespace korvane
