"""Pump methods of the example plant model, written in Python.

Each function gets the item it runs on as `item` and the method's parameters as keyword
arguments; what it returns is the method's result. Values are read and written by path:
item["Duty.Flow"], with their units through item.units(...).
"""

import math

GRAVITY = 9.80665   # m/s2


def _density(item):
    """The pumped liquid's density in kg/m3: the pump's own, else that of its feed stream."""
    if "Fluid.Density" in item:
        return item["Fluid.Density"]
    for stream in item.inlets:
        if "Density" in stream:
            return stream["Density"]
    return 998.0


def npsh(item, suctionPressure, vapourPressure):
    """Net positive suction head available, in m, from the suction and vapour pressures in bar.

    Compared with the pump's required NPSH ("NPSH.Required", m) when it has one; the margin is
    written beside it."""
    if suctionPressure <= vapourPressure:
        raise ValueError("the suction pressure (%g bar) must lie above the vapour pressure (%g bar)"
                         % (suctionPressure, vapourPressure))
    available = (suctionPressure - vapourPressure) * 1e5 / (_density(item) * GRAVITY)
    item["NPSH.Available"] = round(available, 2)
    item.set_units("NPSH.Available", "m")
    result = {"available": round(available, 2)}
    if "NPSH.Required" in item:
        margin = available - item["NPSH.Required"]
        item["NPSH.Margin"] = round(margin, 2)
        item.set_units("NPSH.Margin", "m")
        result["margin"] = round(margin, 2)
    return result


def curve(item, count=5):
    """A head curve through the duty point: H = H0 - k Q^2 with a shut-off head 20 % above the
    duty head; `count` points from no flow to 130 % of the duty flow, as [flow m3/h, head m]."""
    flow, head = item["Duty.Flow"], item["Duty.Head"]
    if count < 2:
        raise ValueError("a curve needs at least 2 points, not %d" % count)
    shutoff = 1.2 * head
    k = (shutoff - head) / flow ** 2
    points = []
    for i in range(count):
        q = 1.3 * flow * i / (count - 1)
        points.append([round(q, 2), round(max(shutoff - k * q * q, 0.0), 2)])
    item["Curve"] = points
    return points


def specific_speed(item):
    """The pump's specific speed (rpm, m3/s, m) at the duty point: a helper for other methods."""
    q = item["Duty.Flow"] / 3600.0
    return item.get("Speed", 2950.0) * math.sqrt(q) / item["Duty.Head"] ** 0.75
