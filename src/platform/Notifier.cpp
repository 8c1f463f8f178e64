/*
 * Links notifiers and listeners in both directions. Each Notifier keeps a list of listeners with
 * event masks, and each Notifiable keeps the notifiers it is connected to. Connecting and
 * disconnecting always update both sides. Every change to a listener list bumps the notifier's
 * serial, so Notify, which walks a copy, can tell that a callback changed the list and read the
 * masks again.
 */
#include "Notifier.h"

#include <algorithm>

namespace korvane {

namespace {

// Only the first match is removed, since ConnectNotifier lists each partner once on each side.
template <class V, class P>
void EraseFirst(V& v, P pred) {
    auto it = std::find_if(v.begin(), v.end(), pred);
    if (it != v.end()) v.erase(it);
}

} // namespace

Notifier::~Notifier() {
    // Tell the listeners that want to know, then drop every connection. A listener may
    // disconnect others while it is told; each is told at most once.
    while (!listeners.empty()) {
        // The front entry is copied and erased before calling out, so a callback that disconnects
        // other listeners cannot break this loop.
        Listener l = listeners.front();
        listeners.erase(listeners.begin());
        ++nSerial;
        EraseFirst(l.who->notifiers, [this](Notifier* n) { return n == this; });
        if (l.mask & kNotifyGoingAway) l.who->ReceiveNotification(this, kNotifyGoingAway);
    }
}

void Notifier::Notify(unsigned long code) {
    // The walk goes over a copy. Listeners added by callbacks are not told, and a listener removed
    // during the walk gets mask 0 from MaskOf and is skipped.
    std::vector<Listener> snapshot = listeners;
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
    for (const Listener& l : listeners)
        if (l.who == listener) return l.mask;
    return 0;
}

Notifiable::~Notifiable() { DisconnectAll(); }

void Notifiable::ReceiveNotification(Notifier*, unsigned long) {}

short Notifiable::ConnectNotifier(Notifier* notifier, unsigned long mask) {
    // A second connect merges the bits: masks 0x1 and then 0x4 leave 0x5, and the notifier is
    // still listed once in this side's notifiers.
    if (!notifier || mask == 0) return 0;
    for (Notifier::Listener& l : notifier->listeners) {
        if (l.who == this) {
            l.mask |= mask;
            ++notifier->nSerial;
            return 1;
        }
    }
    notifier->listeners.push_back({this, mask});
    ++notifier->nSerial;
    notifiers.push_back(notifier);
    return 1;
}

short Notifiable::DisconnectNotifier(Notifier* notifier, unsigned long mask) {
    if (!notifier) return 0;
    auto& ls = notifier->listeners;
    for (auto it = ls.begin(); it != ls.end(); ++it) {
        if (it->who != this) continue;
        // Clearing some bits keeps the link: 0x5 minus 0x1 leaves 0x4. Both sides are unlinked
        // only when no bits remain.
        it->mask &= ~mask;
        if (it->mask == 0) {
            ls.erase(it);
            EraseFirst(notifiers, [notifier](Notifier* n) { return n == notifier; });
        }
        ++notifier->nSerial;
        return 1;
    }
    return 0;
}

void Notifiable::DisconnectAll() {
    while (!notifiers.empty()) DisconnectNotifier(notifiers.back(), kNotifyAll);
}

short Notifiable::IsConnectedTo(const Notifier* notifier) const {
    return std::find(notifiers.begin(), notifiers.end(), notifier) != notifiers.end() ? 1 : 0;
}

} // namespace korvane
