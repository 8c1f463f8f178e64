#include "Createable.h"

#include <new>

namespace korvane {

Createable::~Createable() = default;

long Createable::Release() noexcept {
    long left = --nRefCount;
    if (left == 0)
        delete this;
    return left;
}

// Through the global allocation functions, so that a host (or a test) that replaces them governs
// every allocation of the library.
void* Createable::operator new(std::size_t size) noexcept { return ::operator new(size, std::nothrow); }

void Createable::operator delete(void* p) noexcept { ::operator delete(p); }

} // namespace korvane
