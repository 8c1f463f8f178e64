"""Methods of every unit."""


def _trace(item, who):
    item["Trace"] = item.get("Trace", []) + [who]


def size(item, duty, head):
    _trace(item, "Unit")
    item["Power"] = duty * head / 100.0
    return item["Power"]


def order(item):
    _trace(item, "Unit")
    return "unit"
