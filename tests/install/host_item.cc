// A host program built against the installed library: creates an item, sets variables and sends
// the item through a byte stream into a fresh item.
#include <korvane/Koitem.h>

#include <cstdio>
#include <sstream>

int main() {
    using namespace korvane;
    Ref<KoItem> pump(new KoItem("P1", "Pump"));
    pump->InternVariable("Flow")->Set(12.5);
    pump->InternVariable("Flow")->AssignUnits("kg/s");
    pump->InternVariable("Service")->Set("cooling water");

    std::stringstream bytes;
    bytes << *pump;
    Ref<KoItem> copy(new KoItem);
    bytes >> *copy;

    KoValue* flow = copy->GetVariable("Flow");
    KoValue* service = copy->GetVariable("Service");
    bool ok = flow && service && flow->GetAsDouble() == 12.5 && std::string(flow->_get_szUnits()) == "kg/s" &&
              service->GetAsString() == "cooling water" && std::string(copy->_get_szName()) == "P1" &&
              std::string(copy->_get_szClassName()) == "Pump" && copy->ValCount() == pump->ValCount();
    std::printf("%s %s: Flow=%s %s\n", copy->_get_szClassName(), copy->_get_szName(),
                flow ? flow->GetAsString().c_str() : "?", flow ? flow->_get_szUnits() : "");
    return ok ? 0 : 1;
}
