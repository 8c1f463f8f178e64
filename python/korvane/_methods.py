"""Loading and calling methods written in Python, for the "Python" task type.

A method specification names FILE.py:FUNCTION. Each file is loaded once as a module of its own
and loaded again when the file changed (its modification time or size); its folder is put on
sys.path, so a method file can import the modules beside it.
"""

import importlib.util
import os
import sys
import threading

_lock = threading.Lock()
_modules = {}   # absolute path -> (stamp, module)
_count = 0


def _stamp(path):
    st = os.stat(path)
    return (st.st_mtime_ns, st.st_size)


def load(path):
    """The module of the file, loaded or reloaded as needed."""
    global _count
    stamp = _stamp(path)
    with _lock:
        known = _modules.get(path)
        if known and known[0] == stamp:
            return known[1]
        folder = os.path.dirname(path)
        if folder not in sys.path:
            sys.path.append(folder)
        _count += 1
        name = "korvane_method_%d_%s" % (_count, os.path.splitext(os.path.basename(path))[0])
        spec = importlib.util.spec_from_file_location(name, path)
        if spec is None or spec.loader is None:
            raise ImportError("%s cannot be loaded as a Python module" % path)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        _modules[path] = (stamp, module)
        return module


def function(path, name):
    """The function `name` of the file."""
    module = load(path)
    fn = getattr(module, name, None)
    if fn is None:
        raise AttributeError("%s has no function %s" % (path, name))
    if not callable(fn):
        raise TypeError("%s: %s is a %s, not a function" % (path, name, type(fn).__name__))
    return fn


def describe(exc, tb=None):
    """One text for a failure: where it was raised (file and line of the innermost frame outside
    this module) and what it was."""
    where = ""
    if isinstance(exc, SyntaxError) and exc.filename:
        where = "%s:%s: " % (exc.filename, exc.lineno)
    else:
        tb = tb if tb is not None else exc.__traceback__
        last = None
        while tb is not None:
            if tb.tb_frame.f_code.co_filename != __file__:
                last = tb
            tb = tb.tb_next
        if last is not None:
            where = "%s:%d: " % (last.tb_frame.f_code.co_filename, last.tb_lineno)
    return "%s%s: %s" % (where, type(exc).__name__, exc)
