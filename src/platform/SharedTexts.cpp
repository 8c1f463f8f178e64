#include "SharedTexts.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <new>
#include <vector>

namespace korvane {

namespace {

// Open addressing with linear probing over (hash, string) cells. A removed string leaves a gone
// mark so that probes for texts entered after it still reach them; the table is rebuilt when live
// and gone cells fill half of it.
struct Cell {
    std::size_t hash = 0;
    KoString* text = nullptr;   // null: never used; Gone(): removed
};

KoString* Gone() {
    static KoString* const mark = reinterpret_cast<KoString*>(alignof(KoString));
    return mark;
}

class Table {
public:
    const KoString* Acquire(std::string_view text) {
        const std::size_t hash = std::hash<std::string_view>()(text);
        std::lock_guard<std::mutex> lock(mutex);
        if (!cells.empty()) {
            for (std::size_t c = hash & Mask(); cells[c].text; c = (c + 1) & Mask()) {
                KoString* s = cells[c].text;
                if (s != Gone() && cells[c].hash == hash && std::string_view(s->str()) == text) {
                    s->AddRef();
                    return s;
                }
            }
        }
        if (cells.empty() || 2 * (nLive + nGone + 1) > cells.size())
            Rebuild(nLive + 1);   // may throw: nothing changed yet
        KoString* s = new KoString(text.data(), text.size());
        if (!s)
            throw std::bad_alloc();
        s->AddRef();
        Place(hash, s);
        ++nLive;
        return s;
    }

    const KoString* Share(const KoString* text) noexcept {
        std::lock_guard<std::mutex> lock(mutex);
        const_cast<KoString*>(text)->AddRef();
        return text;
    }

    void Release(const KoString* text) noexcept {
        KoString* s = const_cast<KoString*>(text);
        std::lock_guard<std::mutex> lock(mutex);
        if (s->_get_nRefCount() > 1) {
            s->Release();
            return;
        }
        const std::size_t hash = std::hash<std::string_view>()(std::string_view(s->str()));
        for (std::size_t c = hash & Mask(); cells[c].text; c = (c + 1) & Mask()) {
            if (cells[c].text == s) {
                cells[c].text = Gone();
                --nLive;
                ++nGone;
                break;
            }
        }
        s->Release();
    }

    std::size_t Count() noexcept {
        std::lock_guard<std::mutex> lock(mutex);
        return nLive;
    }

private:
    std::size_t Mask() const { return cells.size() - 1; }

    void Place(std::size_t hash, KoString* s) noexcept {
        std::size_t c = hash & Mask();
        while (cells[c].text && cells[c].text != Gone())
            c = (c + 1) & Mask();
        if (cells[c].text == Gone())
            --nGone;
        cells[c] = Cell{hash, s};
    }

    // Room for `live` strings with at most a third of the cells in use, the gone marks dropped.
    void Rebuild(std::size_t live) {
        std::size_t size = 64;
        while (size < 3 * live)
            size *= 2;
        std::vector<Cell> fresh(size);
        fresh.swap(cells);
        nGone = 0;
        for (const Cell& cell : fresh)
            if (cell.text && cell.text != Gone())
                Place(cell.hash, cell.text);
    }

    std::mutex mutex;
    std::vector<Cell> cells;
    std::size_t nLive = 0;
    std::size_t nGone = 0;
};

// Never destroyed: strings may be given back from destructors of static objects at exit.
Table& TheTable() {
    static Table* table = new Table;
    return *table;
}

} // namespace

const KoString* SharedTexts::Acquire(std::string_view text) { return TheTable().Acquire(text); }

const KoString* SharedTexts::Share(const KoString* text) noexcept { return text ? TheTable().Share(text) : nullptr; }

void SharedTexts::Release(const KoString* text) noexcept {
    if (text)
        TheTable().Release(text);
}

std::size_t SharedTexts::Count() noexcept { return TheTable().Count(); }

} // namespace korvane
