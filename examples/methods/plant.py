"""Plant-wide methods of the example model, written in Python: they walk the case the item
belongs to."""


def totals(item):
    """Installed driver power (kW) and exchanger duty (kW) over every item of the case, with the
    number of items of each class."""
    case = item.case
    power = sum(v for _, v in case.query("*:Driver.Power") if isinstance(v, (int, float)))
    duty = sum(v for _, v in case.query("*:Duty") if isinstance(v, (int, float)))
    classes = {}
    for other in case:
        classes[other.class_name] = classes.get(other.class_name, 0) + 1
    item["Power"] = power
    item.set_units("Power", "kW")
    return {"power": power, "duty": duty, "classes": classes}
