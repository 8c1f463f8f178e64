"""Methods of pumps, for the tests."""

import threading

from unit import _trace


def size(item, duty, head):
    _trace(item, "Pump")
    return {"power": item["Power"], "stages": item["Stages"], "duty": duty}


def order(item):
    _trace(item, "Pump")
    return "pump"


def nested(item):
    # A nested call: parameters of its own, and its result back here.
    inner = item.invoke("Size", duty=2.0, head=50.0)
    return inner["power"] * 10


def write_then_read(item):
    item["Feed.T"] = 350.0
    item["Note"] = "written"
    return item.invoke("ReadBack")


def read_back(item):
    return [item["Feed.T"], item["Note"]]


def look(item):
    feed = item.inlets[0]
    return {
        "name": item.name,
        "class": item.class_name,
        "units": item.units("Flow"),
        "bounds": list(item.bounds("Flow")),
        "inlets": [i.name for i in item.inlets],
        "outlets": [o.name for o in item.outlets],
        "feed_T": feed["T"],
        "others": [i.name for i in item.case.items("P*")],
        "flows": [v for _, v in item.case.query("P?:Flow")],
        "has_variables": "Flow" in item.variables(),
    }


def where(item):
    # Another item written through the running method.
    other = item.case["P2"]
    other["Flow"] = other["Flow"] + 1
    return other["Flow"]


def fails(item):
    return 1 / 0


def nested_fails(item):
    return item.invoke("Fails")


def echo(item, **params):
    return params


def nothing(item):
    return None


def bad_return(item):
    return {1, 2}


def bad_write(item):
    item["Flow"] = object()


def text_into_number(item):
    item["Flow"] = "fast"


def bad_path(item):
    return item["a..b"]


def missing_value(item):
    return item["NoSuch"]


def stepped(item):
    item["Thread"] = threading.get_ident()
    return "stepped"
