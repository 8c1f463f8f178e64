// Helpers for the case tests: a listener counting the case's change notifications.
#pragma once

#include <korvane/Case.h>
#include <korvane/Notifier.h>

#include <sstream>
#include <string>
#include <vector>

namespace case_test {

// Counts the notifications with code 3 (the case's set of items changed).
class ChangeCounter : public korvane::Notifiable {
public:
    explicit ChangeCounter(korvane::Case* c) { ConnectNotifier(c, korvane::kNotifyContentsChanged); }
    void ReceiveNotification(korvane::Notifier*, unsigned long flags) override {
        if (flags == korvane::kNotifyContentsChanged) ++count;
    }
    int Take() {
        int n = count;
        count = 0;
        return n;
    }
    int count = 0;
};

// The item names of a case in its walking order.
inline std::vector<std::string> Names(korvane::Case& c) {
    std::vector<std::string> out;
    for (korvane::KoItem* it = c.GetFirstItem(); it; it = c.GetNextItem()) out.emplace_back(it->_get_szName());
    return out;
}

// The texts of the sub-values of an item's variable (relation entries, for instance).
inline std::vector<std::string> Entries(korvane::KoItem* item, const char* variable) {
    std::vector<std::string> out;
    korvane::KoValue* v = item ? item->GetVariable(variable) : nullptr;
    if (!v) return out;
    for (long i = 0; i < v->GetSubvalueCount(); ++i) out.push_back(v->GetSubvalueByIndex(i)->GetAsString());
    return out;
}

// The item's byte-stream record.
inline std::string Record(korvane::KoItem& item) {
    std::ostringstream out;
    out << item;
    return out.str();
}

} // namespace case_test
