#include <korvane/Notifier.h>

#include <algorithm>

namespace korvane {

Notifier::~Notifier() {
    // Tell the listeners that want to know, in the order they connected, then drop every
    // connection. A listener may disconnect others (or connect new ones) while it is told; each
    // is told at most once.
    bDying = true;
    for (std::size_t i = 0; i < listeners.size(); ++i) {
        Listener l = listeners[i];
        if (!l.who) continue;
        RemoveAt(i);
        l.who->RemoveConnection(this);
        if (l.mask & kNotifyGoingAway) l.who->ReceiveNotification(this, kNotifyGoingAway);
    }
}

std::size_t Notifier::Find(const Notifiable* listener) const {
    if (index) {
        auto it = index->find(listener);
        return it == index->end() ? npos : it->second;
    }
    // From the back: the listener asked about is most often the one that connected last (an
    // event of a task, a task of a call). A listener holds one slot at most.
    for (std::size_t i = listeners.size(); i-- > 0;)
        if (listeners[i].who == listener) return i;
    return npos;
}

void Notifier::Add(Notifiable* listener, unsigned long mask) {
    // A call watches its item and ties a task and an event to it: room for those at once.
    if (listeners.capacity() == 0) listeners.reserve(kFirstCapacity);
    listeners.push_back({listener, mask});
    ++nLive;
    if (index)
        index->emplace(listener, listeners.size() - 1);
    else if (listeners.size() > kIndexFrom) {
        index = std::make_unique<std::unordered_map<const Notifiable*, std::size_t>>();
        for (std::size_t i = 0; i < listeners.size(); ++i)
            if (listeners[i].who) index->emplace(listeners[i].who, i);
    }
    ++nSerial;
}

void Notifier::RemoveAt(std::size_t slot) {
    if (index) index->erase(listeners[slot].who);
    listeners[slot].who = nullptr;
    --nLive;
    ++nSerial;
    if (slot + 1 == listeners.size()) {
        // Gaps at the end go at once.
        while (!listeners.empty() && !listeners.back().who) listeners.pop_back();
    } else if (!bDying && listeners.size() - nLive > kIndexFrom && listeners.size() - nLive > nLive) {
        Compact();
    }
    if (bDying) return;
    if (nLive == 0) {
        // The storage goes too: most notifiers (items) are watched now and then, for the time of
        // a call, and need not keep it in between.
        std::vector<Listener>().swap(listeners);
        index.reset();
    }
}

void Notifier::Compact() {
    std::size_t to = 0;
    for (std::size_t from = 0; from < listeners.size(); ++from) {
        if (!listeners[from].who) continue;
        listeners[to] = listeners[from];
        if (index) (*index)[listeners[to].who] = to;
        ++to;
    }
    listeners.resize(to);
}

void Notifier::Notify(unsigned long code) {
    if (nLive == 0) return;
    std::vector<Listener> snapshot;
    snapshot.reserve(nLive);
    for (const Listener& l : listeners)
        if (l.who) snapshot.push_back(l);
    unsigned long serial = nSerial;
    for (const Listener& l : snapshot) {
        unsigned long mask = l.mask;
        if (serial != nSerial) {
            // The list changed during the walk: ask for the listener's present mask.
            mask = MaskOf(l.who);
        }
        if (mask & code) l.who->ReceiveNotification(this, code);
    }
}

unsigned long Notifier::MaskOf(const Notifiable* listener) const {
    const std::size_t slot = Find(listener);
    return slot == npos ? 0 : listeners[slot].mask;
}

Notifiable::~Notifiable() {
    DisconnectAll();
    FreeConnections();
}

void Notifiable::AddConnection(Notifier* notifier) {
    if (nConnections == nCapacity) {
        const std::uint32_t capacity = nCapacity * 2;
        Notifier** grown = new Notifier*[capacity];
        Notifier** old = Connections();
        std::copy(old, old + nConnections, grown);
        FreeConnections();
        ppMany = grown;
        nCapacity = capacity;
    }
    Connections()[nConnections++] = notifier;
}

void Notifiable::RemoveConnection(Notifier* notifier) {
    Notifier** list = Connections();
    Notifier** end = list + nConnections;
    Notifier** it = std::find(list, end, notifier);
    if (it == end) return;
    std::copy(it + 1, end, it);
    --nConnections;
}

void Notifiable::FreeConnections() {
    if (nCapacity > 1) delete[] ppMany;
    pOne = nullptr;
    nCapacity = 1;
}

void Notifiable::ReceiveNotification(Notifier*, unsigned long) {}

short Notifiable::ConnectNotifier(Notifier* notifier, unsigned long mask) {
    if (!notifier || mask == 0) return 0;
    const std::size_t slot = notifier->Find(this);
    if (slot != Notifier::npos) {
        notifier->listeners[slot].mask |= mask;
        ++notifier->nSerial;
        return 1;
    }
    // The connection is recorded at this end first: should that run out of memory, neither end
    // knows of it.
    AddConnection(notifier);
    try {
        notifier->Add(this, mask);
    } catch (...) {
        RemoveConnection(notifier);
        throw;
    }
    return 1;
}

short Notifiable::DisconnectNotifier(Notifier* notifier, unsigned long mask) {
    if (!notifier) return 0;
    const std::size_t slot = notifier->Find(this);
    if (slot == Notifier::npos) return 0;
    Notifier::Listener& l = notifier->listeners[slot];
    l.mask &= ~mask;
    if (l.mask == 0) {
        notifier->RemoveAt(slot);
        RemoveConnection(notifier);
    } else {
        ++notifier->nSerial;
    }
    return 1;
}

void Notifiable::DisconnectAll() {
    while (nConnections) DisconnectNotifier(Connections()[nConnections - 1], kNotifyAll);
}

short Notifiable::IsConnectedTo(const Notifier* notifier) const {
    const Notifier* const* list = Connections();
    return std::find(list, list + nConnections, notifier) != list + nConnections ? 1 : 0;
}

} // namespace korvane
