// korvane_plant: the engineering methods of the example plant model (examples/plant.mdl), as
// CTask functions. Each one is
//     extern "C" short NAME(korvane::KorTask* task, korvane::KoItem* item)
// and returns 2 when it finished or 1 when it failed (with the reason as the task's error text).
// The method's parameters are the item's variables while it runs (named as in the model's
// method line); a function writes what it computes into the item, with units, and hands the
// method's result back in the item's variable "Result".
//
// Built against the installed headers only; installed into <prefix>/lib/korvane/plugins, where
// hosts find it through KorPlugins::LoadDefaults.
#include <korvane/Case.h>
#include <korvane/KoValue.h>
#include <korvane/Koitem.h>
#include <korvane/korplugin.h>
#include <korvane/kortask.h>

#include <cmath>
#include <cstdio>
#include <string>

using korvane::KoItem;
using korvane::KorTask;
using korvane::KoValue;

namespace {

constexpr double kGravity = 9.80665;   // m/s2
constexpr double kPi = 3.14159265358979323846;
constexpr short kFinished = 2;
constexpr short kFailed = 1;

// The value at PATH ("Variable" or "Variable.Sub.Sub") of the item, or null.
KoValue* Find(KoItem* item, const std::string& path) {
    std::size_t dot = path.find('.');
    KoValue* v = item->GetVariable(path.substr(0, dot).c_str());
    if (!v || dot == std::string::npos) return v;
    return v->GetSubvalue(path.substr(dot + 1).c_str());
}

// The number at PATH; false when it is missing or no finite number.
bool Number(KoItem* item, const std::string& path, double& out) {
    KoValue* v = Find(item, path);
    if (!v || v->IsUndefined() || v->IsCollection()) return false;
    short ok = 0;
    double x = v->GetAsDouble(&ok);
    if (!ok || !std::isfinite(x)) return false;
    out = x;
    return true;
}

// The parameter NAME when the call passed it, else the item's variable at PATH, else the default
// (when one is given).
bool Input(KoItem* item, const char* param, const std::string& path, double& out, const double* fallback = nullptr) {
    if (param && Number(item, param, out)) return true;
    if (!path.empty() && Number(item, path, out)) return true;
    if (!fallback) return false;
    out = *fallback;
    return true;
}

// Writes X with units at PATH (made where missing).
void Write(KoItem* item, const std::string& path, double x, const char* units) {
    std::size_t dot = path.find('.');
    KoValue* v = item->InternVariable(path.substr(0, dot).c_str());
    if (dot != std::string::npos) v = v->InternSubvalueByPath(path.substr(dot + 1).c_str());
    v->Set(x);
    if (units) v->AssignUnits(units);
}

// A number for a message: three significant digits.
std::string Text(double x) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3g", x);
    return buffer;
}

void Result(KoItem* item, double x, const char* units) { Write(item, "Result", x, units); }

short Fail(KorTask* task, KoItem* item, const std::string& why) {
    std::string text = std::string(task->_get_szClassName()) + "::" + task->_get_szMethodName() + " on " +
                       item->_get_szName() + ": " + why;
    task->_set_strErrorMessage(text.c_str());
    return kFailed;
}

short Missing(KorTask* task, KoItem* item, const char* what) {
    return Fail(task, item, std::string("needs ") + what);
}

// The item named by the first entry of a relation list ("Inlets", "Outlets"), or null.
KoItem* Linked(KoItem* item, const char* relation, long index = 0) {
    KoValue* list = item->GetVariable(relation);
    korvane::Case* c = item->_get_pcaseThe();
    if (!list || !c) return nullptr;
    KoValue* entry = list->GetSubvalueByIndex(index);
    return entry ? c->FindByName(entry->GetAsString().c_str()) : nullptr;
}

// Brake power in kW of a liquid duty: flow m3/h, head m, density kg/m3, efficiency 0..1.
double BrakePower(double flow, double head, double density, double efficiency) {
    return density * kGravity * (flow / 3600.0) * head / efficiency / 1000.0;
}

// 2:1 semi-ellipsoidal heads on a cylinder: volume m3 of diameter and tangent length in m.
double VesselVolumeOf(double diameter, double length) {
    return kPi * diameter * diameter * length / 4.0 + 2.0 * kPi * diameter * diameter * diameter / 24.0;
}

} // namespace

// RotatingEquipment::Power(flow, head, efficiency): shaft power in kW for a liquid of the
// item's Fluid.Density (water when not given). Flow in m3/h, head in m.
KORVANE_EXPORT short ShaftPower(KorTask* task, KoItem* item) {
    const double water = 998.0;
    double flow, head, efficiency, density;
    if (!Input(item, "flow", "", flow)) return Missing(task, item, "flow (m3/h)");
    if (!Input(item, "head", "", head)) return Missing(task, item, "head (m)");
    if (!Input(item, "efficiency", "Efficiency", efficiency)) return Missing(task, item, "efficiency (0..1)");
    Input(item, nullptr, "Fluid.Density", density, &water);
    if (efficiency <= 0 || efficiency > 1) return Fail(task, item, "efficiency must lie in (0, 1]");
    if (flow < 0 || head < 0 || density <= 0) return Fail(task, item, "flow, head and density must not be negative");
    Result(item, BrakePower(flow, head, density, efficiency), "kW");
    return kFinished;
}

// Pump::Size(duty, head): the design point (duty as volume flow in m3/h, head in m; from the
// call or the item's Duty.Flow and Duty.Head), the pump efficiency (the item's Efficiency, else
// an estimate from the flow) and the brake power Driver.Power in kW, which is the result.
KORVANE_EXPORT short PumpSize(KorTask* task, KoItem* item) {
    const double water = 998.0;
    double flow, head, density, efficiency;
    if (!Input(item, "duty", "Duty.Flow", flow)) return Missing(task, item, "duty or Duty.Flow (m3/h)");
    if (!Input(item, "head", "Duty.Head", head)) return Missing(task, item, "head or Duty.Head (m)");
    Input(item, nullptr, "Fluid.Density", density, &water);
    if (flow <= 0 || head <= 0) return Fail(task, item, "duty and head must be positive");
    if (!Number(item, "Efficiency", efficiency))
        efficiency = 0.80 - 0.35 * std::exp(-flow / 40.0);   // small pumps are less efficient
    if (efficiency <= 0 || efficiency > 1) return Fail(task, item, "Efficiency must lie in (0, 1]");
    double power = BrakePower(flow, head, density, efficiency);
    Write(item, "Duty.Flow", flow, "m3/h");
    Write(item, "Duty.Head", head, "m");
    Write(item, "Efficiency", efficiency, nullptr);
    Write(item, "Driver.Power", power, "kW");
    Result(item, power, "kW");
    return kFinished;
}

// CentrifugalPump::Size, which extends Pump::Size and so runs after it: the impeller diameter
// in mm from the head at the item's Speed (rpm, 2950 when not given) with a head coefficient of
// 0.5, and the motor rating: the smallest standard motor of at least 115 % of Driver.Power.
KORVANE_EXPORT short CentrifugalImpeller(KorTask* task, KoItem* item) {
    const double twoPole = 2950.0;
    double head, power, speed;
    if (!Number(item, "Duty.Head", head)) return Missing(task, item, "Duty.Head (m)");
    if (!Number(item, "Driver.Power", power))
        return Fail(task, item, "needs Driver.Power: Pump::Size sizes the driver before the impeller");
    Input(item, nullptr, "Speed", speed, &twoPole);
    if (speed <= 0) return Fail(task, item, "Speed must be positive");
    const double psi = 0.5;
    double tipSpeed = std::sqrt(kGravity * head / psi);              // m/s
    double diameter = 60.0 * tipSpeed / (kPi * speed) * 1000.0;      // mm
    static const double motors[] = {0.37, 0.55, 0.75, 1.1,  1.5,  2.2,  3,   4,   5.5, 7.5, 11,  15,  18.5,
                                    22,   30,   37,   45,  55,   75,   90,  110, 132, 160, 200, 250, 315};
    double rating = 0;
    for (double m : motors)
        if (m >= 1.15 * power) {
            rating = m;
            break;
        }
    if (rating == 0) return Fail(task, item, "no standard motor up to 315 kW drives " + Text(power) + " kW");
    Write(item, "Impeller.Diameter", diameter, "mm");
    Write(item, "Driver.Rating", rating, "kW");
    Result(item, diameter, "mm");
    return kFinished;
}

// Vessel::Volume(diameter, length): volume in m3 of a cylinder with two 2:1 semi-ellipsoidal
// heads; diameter and tangent length in m, from the call or the item's Geometry.
KORVANE_EXPORT short VesselVolume(KorTask* task, KoItem* item) {
    double diameter, length;
    if (!Input(item, "diameter", "Geometry.Diameter", diameter)) return Missing(task, item, "diameter (m)");
    if (!Input(item, "length", "Geometry.Length", length)) return Missing(task, item, "length (m)");
    if (diameter <= 0 || length < 0) return Fail(task, item, "diameter must be positive, length not negative");
    double volume = VesselVolumeOf(diameter, length);
    Write(item, "Geometry.Volume", volume, "m3");
    Result(item, volume, "m3");
    return kFinished;
}

// Drum::HoldUp(flow, minutes): the liquid held for that many minutes (5 when not given) of flow
// (m3/h; from the call or from the drum's inlet stream, mass flow over density) and the fraction
// of the drum it fills. Fails when the drum is too small.
KORVANE_EXPORT short DrumHoldUp(KorTask* task, KoItem* item) {
    double flow, minutes, diameter, length;
    if (!Number(item, "flow", flow)) {
        KoItem* inlet = Linked(item, "Inlets");
        double mass, density;
        if (!inlet || !Number(inlet, "Flow", mass) || !Number(inlet, "Density", density) || density <= 0)
            return Missing(task, item, "flow (m3/h) or an inlet stream with Flow and Density");
        flow = mass / density;
    }
    const double fiveMinutes = 5;
    Input(item, "minutes", "", minutes, &fiveMinutes);
    if (!Number(item, "Geometry.Diameter", diameter) || !Number(item, "Geometry.Length", length))
        return Missing(task, item, "Geometry.Diameter and Geometry.Length (m)");
    double held = flow * minutes / 60.0;
    double fraction = held / VesselVolumeOf(diameter, length);
    Write(item, "HoldUp.Volume", held, "m3");
    Write(item, "HoldUp.Fraction", fraction, nullptr);
    if (fraction > 1) return Fail(task, item, "the hold-up of " + Text(held) + " m3 does not fit the " + Text(VesselVolumeOf(diameter, length)) + " m3 drum");
    Result(item, held, "m3");
    return kFinished;
}

// HeatExchanger::Area(duty, u, lmtd): heat-transfer area A = Q / (U LMTD) in m2; duty in kW
// (the call, else the item's Duty), U in W/m2K (else the item's U), LMTD in K (else LMTD).
KORVANE_EXPORT short ExchangerArea(KorTask* task, KoItem* item) {
    double duty, u, lmtd;
    if (!Input(item, "duty", "Duty", duty)) return Missing(task, item, "duty (kW)");
    if (!Input(item, "u", "U", u)) return Missing(task, item, "u (W/m2K)");
    if (!Input(item, "lmtd", "LMTD", lmtd)) return Missing(task, item, "lmtd (K)");
    if (u <= 0 || lmtd <= 0) return Fail(task, item, "u and lmtd must be positive");
    double area = std::fabs(duty) * 1000.0 / (u * lmtd);
    Write(item, "Area", area, "m2");
    Result(item, area, "m2");
    return kFinished;
}

// ShellTubeExchanger::Area, which extends HeatExchanger::Area: the number of tubes that give
// the Area, for tubes of Tubes.OD (mm, 19.05 when not given) and Tubes.Length (m, 6.1).
KORVANE_EXPORT short ShellTubeCount(KorTask* task, KoItem* item) {
    const double od0 = 19.05, length0 = 6.1;
    double area, od, length;
    if (!Number(item, "Area", area)) return Fail(task, item, "needs Area: HeatExchanger::Area runs first");
    Input(item, nullptr, "Tubes.OD", od, &od0);
    Input(item, nullptr, "Tubes.Length", length, &length0);
    if (od <= 0 || length <= 0) return Fail(task, item, "Tubes.OD and Tubes.Length must be positive");
    double count = std::ceil(area / (kPi * od / 1000.0 * length));
    Write(item, "Tubes.Count", count, nullptr);
    Result(item, area, "m2");
    return kFinished;
}

// HeatTransfer::Duty: the sensible duty in kW taken up by the stream that passes the
// exchanger, Q = m cp (Tout - Tin), from its first inlet and first outlet (Flow kg/h, Cp kJ/kgK
// of the inlet, T degC of both).
KORVANE_EXPORT short StreamDuty(KorTask* task, KoItem* item) {
    KoItem* in = Linked(item, "Inlets");
    KoItem* out = Linked(item, "Outlets");
    if (!in || !out) return Missing(task, item, "an inlet and an outlet stream in the case");
    double flow, cp, tIn, tOut;
    if (!Number(in, "Flow", flow) || !Number(in, "Cp", cp) || !Number(in, "T", tIn) || !Number(out, "T", tOut))
        return Fail(task, item, std::string("streams ") + in->_get_szName() + " and " + out->_get_szName() +
                                    " need Flow (kg/h), Cp (kJ/kgK) and T (degC)");
    double duty = flow / 3600.0 * cp * (tOut - tIn);
    Write(item, "Duty", duty, "kW");
    Result(item, duty, "kW");
    return kFinished;
}

// Reboiler::Duty(boilUp, latentHeat) and Condenser::Duty(vapour, latentHeat): the latent duty
// in kW of the vapour boiled up or condensed (kg/h) at latentHeat (kJ/kg).
KORVANE_EXPORT short LatentDuty(KorTask* task, KoItem* item) {
    double vapour, latent;
    if (!Number(item, "boilUp", vapour) && !Number(item, "vapour", vapour) && !Number(item, "Vapour", vapour))
        return Missing(task, item, "boilUp or vapour (kg/h)");
    if (!Input(item, "latentHeat", "LatentHeat", latent)) return Missing(task, item, "latentHeat (kJ/kg)");
    double duty = vapour / 3600.0 * latent;
    Write(item, "Duty", duty, "kW");
    Result(item, duty, "kW");
    return kFinished;
}

// Unit::Validate: every item named in Inlets and Outlets is in the case. Notes "links" in the
// item's Checks list.
KORVANE_EXPORT short UnitValidate(KorTask* task, KoItem* item) {
    item->InternVariable("Checks")->AddSubvalue("links");
    for (const char* relation : {"Inlets", "Outlets"}) {
        KoValue* list = item->GetVariable(relation);
        for (long i = 0; list && i < list->GetSubvalueCount(); ++i)
            if (!Linked(item, relation, i))
                return Fail(task, item, std::string(relation) + " names " + list->GetSubvalueByIndex(i)->GetAsString() +
                                            ", which the case does not hold");
    }
    return kFinished;
}

// HeatTransfer::Validate, which precedes Unit::Validate: a heater's outlet is not colder than
// its inlet and the LMTD (when given) is positive. Notes "thermal" in the item's Checks list.
KORVANE_EXPORT short ThermalValidate(KorTask* task, KoItem* item) {
    item->InternVariable("Checks")->AddSubvalue("thermal");
    double lmtd, tIn, tOut;
    if (Number(item, "LMTD", lmtd) && lmtd <= 0) return Fail(task, item, "LMTD must be positive");
    KoItem* in = Linked(item, "Inlets");
    KoItem* out = Linked(item, "Outlets");
    if (in && out && Number(in, "T", tIn) && Number(out, "T", tOut)) {
        double duty;
        if (Number(item, "Duty", duty) && duty > 0 && tOut < tIn)
            return Fail(task, item, "a heater whose outlet is colder than its inlet");
    }
    return kFinished;
}

// The plug-in registers no task type of its own: its methods are CTask functions, found by name
// once the library is loaded.
static short RegisterPlantMethods() { return 1; }

KORVANE_PLUGIN(RegisterPlantMethods)
