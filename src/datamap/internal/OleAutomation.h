// A minimal form of the automation strings and arrays through which the simulator mapping hands
// lists of texts to a simulator interface: BSTR strings, one- or more-dimensional SAFEARRAYs and
// VARIANTs holding them. Only what that hand-over needs is here; docs/platform.md lists it.
//
//   BSTR      UTF-16 text with a 4-byte length prefix (the length in bytes) in front of the
//             pointer and a terminating zero; a null BSTR is the empty text.
//   SAFEARRAY elements of one type (VT_BSTR, VT_I4 or VT_R8) with their bounds; the array owns
//             its BSTR elements and frees them when it is destroyed.
//   VARIANT   a type tag and a value: nothing (VT_EMPTY), a BSTR, a long, a double, or an array
//             (VT_ARRAY combined with the element type). VariantClear frees what it holds.
#pragma once

#include <cstdint>

namespace korvane {

using OLECHAR = char16_t;
using BSTR = OLECHAR*;
using HRESULT = std::int32_t;
using VARTYPE = std::uint16_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DISP_E_ARRAYISLOCKED = static_cast<HRESULT>(0x8002000Du);
constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000Bu);

enum VarEnum : VARTYPE {
    VT_EMPTY = 0,
    VT_I4 = 3,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_ARRAY = 0x2000,
};

struct SAFEARRAYBOUND {
    std::uint32_t cElements;
    std::int32_t lLbound;
};

struct SAFEARRAY {
    std::uint16_t cDims;
    std::uint16_t fFeatures;
    std::uint32_t cbElements;   // bytes per element
    std::uint32_t cLocks;       // SafeArrayAccessData calls not yet undone
    void* pvData;
    VARTYPE vt;                 // element type
    SAFEARRAYBOUND rgsabound[1];   // cDims entries, in the order given to SafeArrayCreate (the
                                   // array is allocated to hold them all)
};

struct VARIANT {
    VARTYPE vt;
    union {
        std::int32_t lVal;
        double dblVal;
        BSTR bstrVal;
        SAFEARRAY* parray;
    };
};

// ---- strings
// A new BSTR with the text up to its terminating zero (null text: an empty BSTR). Null when memory
// runs out.
BSTR SysAllocString(const OLECHAR* text);
// A new BSTR with `length` characters of `text` (null text: that many zero characters).
BSTR SysAllocStringLen(const OLECHAR* text, std::uint32_t length);
// Frees a BSTR made by the functions above; null is harmless.
void SysFreeString(BSTR text);
// Number of characters (not bytes) of the BSTR; 0 for null.
std::uint32_t SysStringLen(BSTR text);

// ---- variants
// Makes the variant empty (VT_EMPTY) without looking at what it held.
void VariantInit(VARIANT* v);
// Frees what the variant holds (a BSTR, or an array with its elements) and makes it empty.
// DISP_E_ARRAYISLOCKED (and nothing changes) for an array that is still accessed.
HRESULT VariantClear(VARIANT* v);

// ---- arrays
// A new array of `cDims` dimensions (1 to 64) with the given bounds, its elements zeroed (null
// BSTRs). Null for another element type than VT_BSTR, VT_I4 or VT_R8, bad arguments, a size
// beyond what can be allocated, or when memory runs out. An array may have no elements.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, std::uint32_t cDims, const SAFEARRAYBOUND* rgsabound);
// Frees the array and its BSTR elements. DISP_E_ARRAYISLOCKED (and nothing changes) while an
// access is open; null is harmless.
HRESULT SafeArrayDestroy(SAFEARRAY* array);
// Opens an access to the elements (stored first dimension fastest) and hands out the pointer to
// the first one; a non-null pointer also for an array without elements.
HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
// Closes one access. E_UNEXPECTED when none is open.
HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
// The lower and upper bound of dimension `nDim` (from 1: rgsabound[nDim - 1]). An empty dimension has the upper bound
// one below the lower one.
HRESULT SafeArrayGetLBound(SAFEARRAY* array, std::uint32_t nDim, std::int32_t* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, std::uint32_t nDim, std::int32_t* bound);

} // namespace korvane
