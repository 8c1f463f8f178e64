#!/usr/bin/env python3
"""Checks the library's layering: every #include in src/ runs from a folder to the same folder or a
lower one, in the order below, but for the few upward includes listed with their reasons (the
architecture page, docs/architecture.md, explains them, and its picture, docs/architecture.dot,
shows the same layers). Also checks that no public header includes
an internal one, and that the command-line host, the Python bindings, the plug-ins and the examples
include only public headers.

Usage: check_layers.py SOURCE_DIR"""
import os
import re
import sys

# Lowest first. A folder may include its own headers and those of the folders before it.
LAYERS = ["base", "containers", "resources", "text", "values", "datamap", "case", "model", "exec",
          "persist", "blockdiag"]

# (including folder, included folder): why the include must stay.
UPWARD = {
    ("case", "model"): "a case belongs to a model and asks it about the classes of its items "
                       "(class reports, meta-items for names resolved through the model)",
}

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.M)


def main(src_root):
    src = os.path.join(src_root, "src")
    where = {}   # header name -> (folder, internal)
    for root, _, files in os.walk(src):
        for f in files:
            if f.endswith(".h"):
                rel = os.path.relpath(os.path.join(root, f), src)
                parts = rel.split(os.sep)
                where[f] = (parts[0] if len(parts) > 1 else "", "internal" in parts)
    problems = []
    for root, _, files in os.walk(src):
        for f in files:
            if not f.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, f)
            rel = os.path.relpath(path, src)
            parts = rel.split(os.sep)
            if len(parts) == 1:
                continue   # the umbrella header
            folder, internal = parts[0], "internal" in parts
            if folder not in LAYERS:
                problems.append(f"src/{rel}: folder {folder} has no place in the layers")
                continue
            for name in INCLUDE.findall(open(path, encoding="utf-8").read()):
                base = os.path.basename(name)
                if base not in where:
                    continue
                to, to_internal = where[base]
                if to_internal and not internal and f.endswith(".h"):
                    problems.append(f"src/{rel}: a public header includes the internal {name}")
                if name.startswith("korvane/") and to_internal:
                    problems.append(f"src/{rel}: includes the internal {base} as <{name}>")
                if not name.startswith("korvane/") and not to_internal:
                    problems.append(f"src/{rel}: includes the public {base} as \"{name}\", not <korvane/{base}>")
                if to and LAYERS.index(to) > LAYERS.index(folder) and (folder, to) not in UPWARD:
                    problems.append(f"src/{rel}: {folder} includes {name} of the higher layer {to}")
    for consumer in ["tools", "python/src", "plugins", "examples"]:
        for root, _, files in os.walk(os.path.join(src_root, consumer)):
            for f in files:
                if not f.endswith((".h", ".cpp", ".cc")):
                    continue
                path = os.path.join(root, f)
                for name in INCLUDE.findall(open(path, encoding="utf-8").read()):
                    base = os.path.basename(name)
                    if base in where and (where[base][1] or not name.startswith("korvane/")):
                        if os.path.exists(os.path.join(root, name)):
                            continue   # a header of its own that happens to share a name
                        problems.append(f"{os.path.relpath(path, src_root)}: includes {name}; "
                                        f"consumers include public headers only, as <korvane/NAME.h>")
    # The architecture page's picture shows the same layers and the same upward includes.
    dot = open(os.path.join(src_root, "docs", "architecture.dot"), encoding="utf-8").read()
    for layer in LAYERS:
        if not re.search(r"^\s*%s\s*\[label=" % re.escape(layer), dot, re.M):
            problems.append(f"docs/architecture.dot: no node for the layer {layer}")
    for below, above in UPWARD:
        if not re.search(r"^\s*%s\s*->\s*%s\s*\[style=dashed" % (below, above), dot, re.M):
            problems.append(f"docs/architecture.dot: no dashed edge for the upward include {below} -> {above}")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")))
