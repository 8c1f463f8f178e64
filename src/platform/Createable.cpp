#include "Createable.h"

#include <cstdlib>

namespace korvane {

Createable::~Createable() = default;

long Createable::Release() noexcept {
    long left = --nRefCount;
    if (left == 0)
        delete this;
    return left;
}

void* Createable::operator new(std::size_t size) noexcept { return std::malloc(size ? size : 1); }

void Createable::operator delete(void* p) noexcept { std::free(p); }

} // namespace korvane
