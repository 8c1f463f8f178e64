#include <korvane/Createable.h>

#include <korvane/SmallBlocks.h>

#include <new>

namespace korvane {

Createable::~Createable() = default;

long Createable::Release() noexcept {
    long left = --nRefCount;
    if (left == 0)
        delete this;
    return left;
}

// Small objects (items, strings, reports, collections) are many: they come from the small-block
// pools, whose slabs come from the global allocation functions, so a host (or a test) that
// replaces those still governs the library's memory, a slab at a time. Under the address
// sanitizer every object goes to the global functions on its own.
void* Createable::operator new(std::size_t size) noexcept { return SmallBlocks::AllocateObject(size, std::nothrow); }

void Createable::operator delete(void* p, std::size_t size) noexcept { SmallBlocks::FreeObject(p, size); }

} // namespace korvane
