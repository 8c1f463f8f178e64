#include "kortask.h"

#include "Case.h"
#include "Koitem.h"

#include <cstring>

namespace korvane {

short KorTask::nInstanceCount = 0;

namespace {

// Copies at most `width` characters of `text` (null as "") into `field` and terminates it.
void CopyField(char* field, const char* text, std::size_t width) {
    std::size_t n = text ? std::strlen(text) : 0;
    if (n > width) n = width;
    if (n) std::memcpy(field, text, n);
    field[n] = '\0';
}

} // namespace

KorTask::KorTask() { ++nInstanceCount; }

KorTask::~KorTask() {
    if (pcaseThis) pcaseThis->CleanScope(this);
    if (pitTied2) {
        DisconnectNotifier(pitTied2, kNotifyGoingAway);
        pitTied2 = nullptr;
    }
    if (pcaseThis) {
        Case* c = pcaseThis;
        pcaseThis = nullptr;
        c->Release();
    }
    --nInstanceCount;
}

void KorTask::ReceiveNotification(Notifier* from, unsigned long flags) {
    if (from && (flags & kNotifyGoingAway) && pitTied2 && from == static_cast<Notifier*>(pitTied2))
        pitTied2 = nullptr;
}

short KorTask::Load(const char*, short) { return 0; }
short KorTask::Save(const char*) { return 0; }
short KorTask::vInitialize() { return 0; }
short KorTask::vUninitialize() { return 0; }

void KorTask::_set_pcaseThis(Case* c) {
    if (c) c->AddRef();
    Case* old = pcaseThis;
    pcaseThis = c;
    if (old) old->Release();
}

void KorTask::_set_pitTied2(KoItem* item) {
    KoItem* old = pitTied2;
    if (old && old != item) DisconnectNotifier(old, kNotifyGoingAway);
    pitTied2 = item;
    if (item && item != old) ConnectNotifier(item, kNotifyGoingAway);
    bItemSpecified = pitTied2 ? 1 : 0;
}

KoString& KorTask::_get_strID(KoString* out) {
    if (out) *out = strID;
    return strID;
}

const char* KorTask::_get_strID_As_sz(char* out) {
    if (out) std::strcpy(out, strID.GetBuffer());
    return strID.GetBuffer();
}

void KorTask::_set_strID(KoString* id) {
    if (id)
        strID = *id;
    else
        strID.Clear();
}

void KorTask::_set_strID(const char* id) {
    if (id)
        strID = id;
    else
        strID.Clear();
}

char* KorTask::_get_szMethodName(char* out) {
    if (out) std::strcpy(out, szMethodName);
    return szMethodName;
}

char* KorTask::_get_szClassName(char* out) {
    if (out) std::strcpy(out, szClassName);
    return szClassName;
}

void KorTask::_set_szMethodName(const char* name) { CopyField(szMethodName, name, kNameWidth); }
void KorTask::_set_szClassName(const char* name) { CopyField(szClassName, name, kNameWidth); }
void KorTask::_set_szMethodSpecifier(const char* text) { CopyField(szMethodSpecifier, text, kSpecifierWidth); }

} // namespace korvane
