#include <korvane/ParameterRegistry.h>

#include <korvane/KoList.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <unordered_map>
#include <utility>
#include <vector>

namespace korvane {

namespace {

struct Entry {
    KoList* list;
    const void* owner;
    bool held;
};

class Registry {
public:
    Registry() {
        // Handles start at a number drawn once per process, so that a number written by another
        // run of the program is unlikely to be a handle of this one (it would still only lead to
        // a live list).
        std::random_device rd;
        nNext = (static_cast<long>(rd() & 0xFFFFFu) << 24) + 1;
    }

    long Register(KoList* list, const void* owner, bool hold) {
        if (!list)
            return 0;
        std::lock_guard<std::mutex> lock(mutex);
        auto& owned = byOwner[owner];
        auto found = owned.find(list);
        if (found != owned.end())
            return found->second;
        long handle = nNext++;
        if (hold)
            list->AddRef();
        byHandle.emplace(handle, Entry{list, owner, hold});
        owned.emplace(list, handle);
        return handle;
    }

    KoList* Find(long handle, const void* owner, bool anyOwner) {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = byHandle.find(handle);
        if (it == byHandle.end() || (!anyOwner && it->second.owner != owner))
            return nullptr;
        return it->second.list;
    }

    short Drop(long handle) {
        Entry e;
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto it = byHandle.find(handle);
            if (it == byHandle.end())
                return 0;
            e = it->second;
            byHandle.erase(it);
            auto owned = byOwner.find(e.owner);
            if (owned != byOwner.end()) {
                owned->second.erase(e.list);
                if (owned->second.empty())
                    byOwner.erase(owned);
            }
        }
        if (e.held)
            e.list->Release();
        return 1;
    }

    long DropOwner(const void* owner) {
        std::vector<Entry> dropped;
        {
            std::lock_guard<std::mutex> lock(mutex);
            auto owned = byOwner.find(owner);
            if (owned == byOwner.end())
                return 0;
            for (const auto& listHandle : owned->second) {
                auto it = byHandle.find(listHandle.second);
                if (it == byHandle.end())
                    continue;
                dropped.push_back(it->second);
                byHandle.erase(it);
            }
            byOwner.erase(owned);
        }
        // References are given back outside the lock: a list's end may end other objects.
        for (const Entry& e : dropped)
            if (e.held)
                e.list->Release();
        return static_cast<long>(dropped.size());
    }

    long Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<long>(byHandle.size());
    }

private:
    std::mutex mutex;
    long nNext = 1;
    std::unordered_map<long, Entry> byHandle;
    // Each owner's lists and their handles: a list registered again gets its handle, and an
    // owner's entries are dropped together.
    std::unordered_map<const void*, std::unordered_map<KoList*, long>> byOwner;
};

// Never destroyed, so that owners that go away while the library is unloaded can still drop
// their entries.
Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

} // namespace

long ParameterRegistry::Register(KoList* list, const void* owner, bool hold) {
    return TheRegistry().Register(list, owner, hold);
}

KoList* ParameterRegistry::Find(long handle) {
    return TheRegistry().Find(handle, nullptr, true);
}

KoList* ParameterRegistry::Find(long handle, const void* owner) {
    return TheRegistry().Find(handle, owner, false);
}

short ParameterRegistry::Drop(long handle) {
    return TheRegistry().Drop(handle);
}

long ParameterRegistry::DropOwner(const void* owner) {
    return TheRegistry().DropOwner(owner);
}

long ParameterRegistry::Count() {
    return TheRegistry().Count();
}

} // namespace korvane
