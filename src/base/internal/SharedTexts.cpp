#include "base/internal/SharedTexts.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <new>
#include <vector>

namespace korvane {

namespace {

// A shared text: the string, the hash of its text, and the number of its holders. The string's
// own reference count stays at one (the table's); holders are counted here, so that a holder that
// is not the last one comes and goes without the table's lock.
struct SharedString final : KoString {
    SharedString(std::string_view text, std::size_t h) : KoString(text.data(), text.size()), hash(h) {}
    const std::size_t hash;
    std::atomic<long> nHolders{0};
};

SharedString* Mutable(const KoString* text) { return static_cast<SharedString*>(const_cast<KoString*>(text)); }

// One string per distinct text, open addressing with linear probing. A removed string leaves a
// gone mark so that probes for texts entered after it still reach them; the table is rebuilt when
// live and gone cells fill half of it.
class Table {
public:
    // The string of `text` with `holders` more holders, made when absent.
    SharedString* Acquire(std::string_view text, std::size_t hash, long holders) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!cells.empty()) {
            for (std::size_t c = hash & Mask(); cells[c]; c = (c + 1) & Mask()) {
                SharedString* s = cells[c];
                if (s != Gone() && s->hash == hash && std::string_view(s->str()) == text) {
                    s->nHolders.fetch_add(holders, std::memory_order_relaxed);
                    return s;
                }
            }
        }
        if (cells.empty() || 2 * (nLive + nGone + 1) > cells.size())
            Rebuild(nLive + 1);   // may throw: nothing changed yet
        SharedString* s = new SharedString(text, hash);
        if (!s)
            throw std::bad_alloc();
        s->AddRef();
        s->nHolders.store(holders, std::memory_order_relaxed);
        Place(s);
        ++nLive;
        return s;
    }

    // Gives back a holder that may be the last one: under the lock no other holder can appear
    // unseen (new ones come through Acquire, or from a holder that is not the last).
    void ReleaseLast(SharedString* s) noexcept {
        std::lock_guard<std::mutex> lock(mutex);
        if (s->nHolders.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        for (std::size_t c = s->hash & Mask(); cells[c]; c = (c + 1) & Mask()) {
            if (cells[c] == s) {
                cells[c] = Gone();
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
    static SharedString* Gone() {
        static SharedString* const mark = reinterpret_cast<SharedString*>(alignof(SharedString));
        return mark;
    }
    std::size_t Mask() const { return cells.size() - 1; }

    void Place(SharedString* s) noexcept {
        std::size_t c = s->hash & Mask();
        while (cells[c] && cells[c] != Gone())
            c = (c + 1) & Mask();
        if (cells[c] == Gone())
            --nGone;
        cells[c] = s;
    }

    // Room for `live` strings with at most a third of the cells in use, the gone marks dropped.
    void Rebuild(std::size_t live) {
        std::size_t size = 64;
        while (size < 3 * live)
            size *= 2;
        std::vector<SharedString*> fresh(size, nullptr);
        fresh.swap(cells);
        nGone = 0;
        for (SharedString* s : fresh)
            if (s && s != Gone())
                Place(s);
    }

    std::mutex mutex;
    std::vector<SharedString*> cells;
    std::size_t nLive = 0;
    std::size_t nGone = 0;
};

// Never destroyed: strings may be given back from destructors of static objects at exit.
Table& TheTable() {
    static Table* table = new Table;
    return *table;
}

void GiveBack(SharedString* s) noexcept {
    long n = s->nHolders.load(std::memory_order_relaxed);
    while (n > 1)
        if (s->nHolders.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel, std::memory_order_relaxed))
            return;
    TheTable().ReleaseLast(s);
}

// Set when this thread's recent texts are gone (the thread is ending): from then on every text
// comes from the table. Trivially destructible, so it can still be read then.
thread_local bool tRecentGone = false;

struct RecentTexts;
// This thread's recent texts once made, null before and after: the one thread-local read on the
// way of every text asked for (trivially destructible, like the flag).
thread_local RecentTexts* tRecent = nullptr;

// Each thread keeps the texts it asked for last, by hash, each with a holder of its own, so that
// asking again for a text it holds is an increment without the lock.
struct RecentTexts {
    static constexpr std::size_t kSize = 256;
    SharedString* texts[kSize] = {};
    void Forget() noexcept {
        for (SharedString*& s : texts) {
            if (s)
                GiveBack(s);
            s = nullptr;
        }
    }
    ~RecentTexts() {
        tRecent = nullptr;
        tRecentGone = true;
        Forget();
    }
};

RecentTexts* MakeRecent() {
    if (tRecentGone)
        return nullptr;
    thread_local RecentTexts recent;
    tRecent = &recent;
    return &recent;
}

inline RecentTexts* Recent() {
    RecentTexts* texts = tRecent;
    return texts ? texts : MakeRecent();
}

} // namespace

const KoString* SharedTexts::Acquire(std::string_view text) { return Acquire(text, Hash(text)); }

std::size_t SharedTexts::HashOf(const KoString* text) noexcept { return static_cast<const SharedString*>(text)->hash; }

const KoString* SharedTexts::Acquire(std::string_view text, std::size_t hash) {
    RecentTexts* texts = Recent();
    if (!texts)
        return TheTable().Acquire(text, hash, 1);
    SharedString*& recent = texts->texts[hash % RecentTexts::kSize];
    if (recent && recent->hash == hash && std::string_view(recent->str()) == text) {
        recent->nHolders.fetch_add(1, std::memory_order_relaxed);
        return recent;
    }
    SharedString* s = TheTable().Acquire(text, hash, 2);   // the caller's and the thread's
    if (recent)
        GiveBack(recent);
    recent = s;
    return s;
}

const KoString* SharedTexts::Share(const KoString* text) noexcept {
    if (text)
        Mutable(text)->nHolders.fetch_add(1, std::memory_order_relaxed);
    return text;
}

void SharedTexts::Release(const KoString* text) noexcept {
    if (text)
        GiveBack(Mutable(text));
}

std::size_t SharedTexts::Count() noexcept { return TheTable().Count(); }

void SharedTexts::ForgetRecent() noexcept {
    if (RecentTexts* texts = Recent())
        texts->Forget();
}

} // namespace korvane
