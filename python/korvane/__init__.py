"""korvane for Python: class models, cases of items, methods and plug-ins.

    import korvane
    model = korvane.Model.load("plant.mdl")          # with its map file, when there is one
    case = korvane.Case.load("plant.csl", model)     # .csl/.txt, .xml/.xml.gz, .kcase
    pump = case["P1"]
    pump["Flow"] = 12.5                              # values by path: "Feed.T", "Comp[2]"
    korvane.load_plugins()                           # task types: CTask, Python, ...
    result = pump.invoke("Size", duty=40.0, head=25.0)
    case.save("plant.xml")
    korvane.trend([case1, case2, case3], "P1:Power")  # {case name: value}

Errors of the library raise korvane.Error, which carries the library's error number (`number`)
and text (`text`); a missing value raises KeyError, a Python object that cannot become a value
TypeError, a missing file FileNotFoundError.
"""

from ._korvane import (  # noqa: F401
    Case,
    Error,
    Item,
    Model,
    Task,
    load_plugin,
    load_plugins,
    plugins,
    trend,
)

__all__ = [
    "Case",
    "Error",
    "Item",
    "Model",
    "Task",
    "load_plugin",
    "load_plugins",
    "plugins",
    "trend",
]
