// Notifications between objects: a Notifier tells its connected Notifiables what happened.
#pragma once

#include <korvane/Export.h>

#include <korvane/Createable.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace korvane {

class Notifiable;

// Notification codes are bit masks; a listener is told when its mask shares a bit with the code.
enum NotificationCode : unsigned long {
    kNotifyContentsAdded = 1,      // something joined the notifier (a case: an item)
    kNotifyContentsRemoved = 2,    // something left it
    kNotifyContentsChanged = 3,    // its set of contents changed (both bits)
    kNotifyGoingAway = 8,          // the notifier is being destroyed
    kNotifyAll = ~0UL,
};

// Sends notifications to connected listeners. Connections are not counted references: each end
// forgets the other when it is destroyed. A notifier that is destroyed first tells every
// listener whose mask has the bit 8 (kNotifyGoingAway), then drops all connections.
class KORVANE_API Notifier : public virtual Createable {
public:
    Notifier() = default;
    // A copy starts without listeners.
    Notifier(const Notifier&) : Createable() {}
    Notifier& operator=(const Notifier&) { return *this; }
    ~Notifier() override;

    // Calls ReceiveNotification(this, code) on every listener whose mask shares a bit with
    // `code`, in the order they connected. A listener may connect or disconnect listeners
    // (itself included) while it is told; one that disconnects before its turn is not called.
    // A listener must not destroy the notifier while it is being told.
    void Notify(unsigned long code);

    // Number of connected listeners; the mask of one (0 when it is not connected).
    long ListenerCount() const { return static_cast<long>(nLive); }
    unsigned long MaskOf(const Notifiable* listener) const;

private:
    friend class Notifiable;
    struct Listener {
        Notifiable* who;   // null: the listener has disconnected (a gap, dropped by Compact)
        unsigned long mask;
    };
    // Connecting, disconnecting and finding a listener are O(1): a short list is searched, a
    // longer one (kIndexFrom slots on) has an index from listener to slot. Disconnecting leaves
    // a gap in place, so the order of connection stays; gaps are squeezed out once they
    // outnumber the listeners.
    static constexpr std::size_t kIndexFrom = 8;
    static constexpr std::size_t kFirstCapacity = 4;
    std::size_t Find(const Notifiable* listener) const;   // slot, or npos
    void Add(Notifiable* listener, unsigned long mask);
    void RemoveAt(std::size_t slot);
    void Compact();
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    std::vector<Listener> listeners;
    std::size_t nLive = 0;
    std::unique_ptr<std::unordered_map<const Notifiable*, std::size_t>> index;
    bool bDying = false;         // the destructor is telling: no compaction
    unsigned long nSerial = 0;   // changes whenever the listener list changes
};

// Receives notifications from the notifiers it connects to.
class KORVANE_API Notifiable : public virtual Createable {
public:
    Notifiable() = default;
    // A copy starts without connections.
    Notifiable(const Notifiable&) : Createable() {}
    Notifiable& operator=(const Notifiable&) { return *this; }
    // Disconnects from every notifier.
    ~Notifiable() override;

    // First virtual slot: told by a notifier `from` with the code `flags`. Default: nothing.
    virtual void ReceiveNotification(Notifier* from, unsigned long flags);

    // Connects to `notifier` for the bits of `mask`. Connecting again adds the bits to the one
    // existing connection. Returns 1, or 0 for a null notifier or an empty mask.
    short ConnectNotifier(Notifier* notifier, unsigned long mask);
    // Removes the bits of `mask` from the connection; the connection ends when no bit is left.
    // Returns 1 when a connection was changed, 0 when there was none.
    short DisconnectNotifier(Notifier* notifier, unsigned long mask = kNotifyAll);
    // Ends every connection.
    void DisconnectAll();
    short IsConnectedTo(const Notifier* notifier) const;

private:
    friend class Notifier;
    // The notifiers connected to, in the order of connection. Most listeners (a task, an event,
    // a watch) connect to one notifier only: that one is held in place, and an array is
    // allocated only for a second one.
    Notifier** Connections() { return nCapacity == 1 ? &pOne : ppMany; }
    const Notifier* const* Connections() const { return nCapacity == 1 ? &pOne : ppMany; }
    void AddConnection(Notifier* notifier);
    void RemoveConnection(Notifier* notifier);   // the first entry of it, keeping the order
    void FreeConnections();
    union {
        Notifier* pOne = nullptr;   // nCapacity 1
        Notifier** ppMany;          // nCapacity > 1
    };
    std::uint32_t nConnections = 0;
    std::uint32_t nCapacity = 1;
};

} // namespace korvane
