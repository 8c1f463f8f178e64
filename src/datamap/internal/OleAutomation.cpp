/*
 * Implements the automation strings, variants and arrays on the C heap. A BSTR is one block
 * holding a 32-bit byte count, the characters and a terminating zero; callers get a pointer just
 * past the count, so freeing and measuring step back to it. A SAFEARRAY is a header sized for its
 * bounds plus a separate zeroed data block; cLocks counts open accesses, and destruction is
 * refused while it is non-zero. VariantClear frees arrays through SafeArrayDestroy and strings
 * through SysFreeString.
 */
#include "datamap/internal/OleAutomation.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace korvane {

namespace {

// Upper limit on dimensions accepted by SafeArrayCreate; it keeps the count well inside the 16-bit
// cDims field.
constexpr std::uint32_t kMaxDims = 64;

// The allocation of a BSTR starts with its length prefix.
std::uint32_t* Prefix(BSTR text) { return reinterpret_cast<std::uint32_t*>(text) - 1; }

// Bytes per element for the three supported types; 0 marks any other type, which SafeArrayCreate
// rejects.
std::uint32_t ElementSize(VARTYPE vt) {
    switch (vt) {
    case VT_BSTR: return sizeof(BSTR);
    case VT_I4: return sizeof(std::int32_t);
    case VT_R8: return sizeof(double);
    default: return 0;
    }
}

// Number of elements of the array (the product of the dimensions' counts).
std::size_t ElementCount(const SAFEARRAY* a) {
    std::size_t n = 1;
    for (std::uint32_t d = 0; d < a->cDims; ++d) n *= a->rgsabound[d].cElements;
    return n;
}

HRESULT Bound(SAFEARRAY* a, std::uint32_t nDim, std::int32_t* bound, bool upper) {
    if (!a || !bound) return E_INVALIDARG;
    if (nDim < 1 || nDim > a->cDims) return DISP_E_BADINDEX;
    const SAFEARRAYBOUND& b = a->rgsabound[nDim - 1];
    // Computed in 64 bits so it cannot wrap. Lower bound 0 with 0 elements gives -1; lower bound
    // 2147483647 with 2 elements gives 2147483648, which does not fit and yields E_INVALIDARG.
    std::int64_t v = upper ? static_cast<std::int64_t>(b.lLbound) + b.cElements - 1 : b.lLbound;
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        return E_INVALIDARG;
    *bound = static_cast<std::int32_t>(v);
    return S_OK;
}

} // namespace

BSTR SysAllocStringLen(const OLECHAR* text, std::uint32_t length) {
    // The prefix holds the length in bytes.
    if (length > std::numeric_limits<std::uint32_t>::max() / sizeof(OLECHAR) - 8) return nullptr;
    std::size_t bytes = static_cast<std::size_t>(length) * sizeof(OLECHAR);
    // Room for the prefix, the characters and one terminating character.
    void* block = std::malloc(sizeof(std::uint32_t) + bytes + sizeof(OLECHAR));
    if (!block) return nullptr;
    auto* prefix = static_cast<std::uint32_t*>(block);
    *prefix = static_cast<std::uint32_t>(bytes);
    BSTR out = reinterpret_cast<BSTR>(prefix + 1);
    if (text) std::memcpy(out, text, bytes);
    else std::memset(out, 0, bytes);
    out[length] = 0;
    return out;
}

BSTR SysAllocString(const OLECHAR* text) {
    std::uint32_t n = 0;
    if (text)
        while (text[n]) ++n;
    return SysAllocStringLen(text, n);
}

void SysFreeString(BSTR text) {
    if (text) std::free(Prefix(text));
}

// The prefix counts bytes, so 10 bytes give 5 characters.
std::uint32_t SysStringLen(BSTR text) { return text ? *Prefix(text) / sizeof(OLECHAR) : 0; }

void VariantInit(VARIANT* v) {
    if (!v) return;
    v->vt = VT_EMPTY;
    v->dblVal = 0.0;
}

HRESULT VariantClear(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    // Any type with the VT_ARRAY bit set counts as an array. If destruction fails, the function
    // returns before VariantInit, so the variant keeps its array.
    if (v->vt & VT_ARRAY) {
        HRESULT hr = SafeArrayDestroy(v->parray);
        if (hr != S_OK) return hr;
    } else if (v->vt == VT_BSTR) {
        SysFreeString(v->bstrVal);
    }
    VariantInit(v);
    return S_OK;
}

SAFEARRAY* SafeArrayCreate(VARTYPE vt, std::uint32_t cDims, const SAFEARRAYBOUND* rgsabound) {
    std::uint32_t size = ElementSize(vt);
    if (!size || cDims < 1 || cDims > kMaxDims || !rgsabound) return nullptr;
    std::size_t count = 1;
    for (std::uint32_t d = 0; d < cDims; ++d) {
        std::uint32_t n = rgsabound[d].cElements;
        // Checks that count times n times size still fits size_t before multiplying. A zero count
        // skips the check, since the product then stays 0.
        if (n && count > std::numeric_limits<std::size_t>::max() / size / n) return nullptr;
        count *= n;
    }
    // The struct already holds one bound, so only cDims - 1 more are added.
    std::size_t header = sizeof(SAFEARRAY) + (cDims - 1) * sizeof(SAFEARRAYBOUND);
    auto* a = static_cast<SAFEARRAY*>(std::calloc(1, header));
    if (!a) return nullptr;
    // Zeroed elements: null BSTRs, 0, 0.0. At least one byte, so an empty array has data too.
    a->pvData = std::calloc(count ? count : 1, count ? size : 1);
    if (!a->pvData) {
        std::free(a);
        return nullptr;
    }
    a->cDims = static_cast<std::uint16_t>(cDims);
    a->cbElements = size;
    a->vt = vt;
    for (std::uint32_t d = 0; d < cDims; ++d) a->rgsabound[d] = rgsabound[d];
    return a;
}

HRESULT SafeArrayDestroy(SAFEARRAY* a) {
    if (!a) return S_OK;
    // A locked array is refused before anything is freed.
    if (a->cLocks) return DISP_E_ARRAYISLOCKED;
    if (a->vt == VT_BSTR) {
        BSTR* items = static_cast<BSTR*>(a->pvData);
        // Null elements, as left by creation, are passed to SysFreeString, which ignores them.
        for (std::size_t i = 0, n = ElementCount(a); i < n; ++i) SysFreeString(items[i]);
    }
    std::free(a->pvData);
    std::free(a);
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* a, void** data) {
    if (!a || !data) return E_INVALIDARG;
    // Refuses a further access rather than letting the counter wrap to 0.
    if (a->cLocks == std::numeric_limits<std::uint32_t>::max()) return E_UNEXPECTED;
    ++a->cLocks;
    *data = a->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* a) {
    if (!a) return E_INVALIDARG;
    if (a->cLocks == 0) return E_UNEXPECTED;
    --a->cLocks;
    return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* a, std::uint32_t nDim, std::int32_t* bound) { return Bound(a, nDim, bound, false); }

HRESULT SafeArrayGetUBound(SAFEARRAY* a, std::uint32_t nDim, std::int32_t* bound) { return Bound(a, nDim, bound, true); }

} // namespace korvane
