// A formal or actual parameter of a method.
#pragma once

#include <korvane/Export.h>

#include <korvane/Createable.h>

#include <cstddef>

namespace korvane {

class KoString;
class KoValue;

// One parameter: its name (at most 63 characters), whether it was declared "var", whether it is
// an array, its data type (a type code of the tokeniser), the number of "*" after the type and,
// for an actual parameter, the value passed. The parameter holds one reference to that value.
// Copying copies every field (the copy takes its own reference to the value).
class KORVANE_API Parameter : public Createable {
public:
    static constexpr std::size_t kNameWidth = 63;

    Parameter();
    explicit Parameter(const char* name, KoValue* literal = nullptr);
    Parameter(const Parameter& o);
    Parameter& operator=(const Parameter& o);
    ~Parameter() override;

    short _get_bVarMode() const { return bVarMode; }
    void _set_bVarMode(short v) { bVarMode = v; }
    // The same flag under the name some callers use.
    short _get_nVarMode() const { return bVarMode; }
    void _set_nVarMode(short v) { bVarMode = v; }
    short _get_bIsArray() const { return bIsArray; }
    void _set_bIsArray(short v) { bIsArray = v; }
    KoValue* _get_pvalLiteral() const { return pvalLiteral; }
    // Takes a reference to the new value and gives back the one to the old value.
    void _set_pvalLiteral(KoValue* value);
    short _get_nDataType() const { return nDataType; }
    void _set_nDataType(short type) { nDataType = type; }
    short _get_nLevelOfIndirection() const { return nLevelOfIndirection; }
    void _set_nLevelOfIndirection(short n) { nLevelOfIndirection = n; }
    // The name; a longer text is cut to 63 characters. Null gives an empty name.
    const char* _get_szName() const;
    void _set_szName(const char* name);

private:
    short bVarMode = 0;
    short bIsArray = 0;
    KoValue* pvalLiteral = nullptr;
    short nDataType = 0;
    short nLevelOfIndirection = 0;
    // The name, shared with every holder of the same text (SharedTexts); null for "".
    const KoString* pName = nullptr;
};

} // namespace korvane
