#!/usr/bin/env python3
"""Fails on an #include under Sources/ that goes up the layer table.

Usage: check_layers.py [SOURCES_FOLDER]

Every source file belongs to the layer of the longest folder in the table
that holds it; a file in no folder of the table fails, so that a new
subsystem adds its folder here (and to the README's architecture section).
A file may include its own layer and the layers it is given below.
"""

import os
import re
import sys

# Bottom up: the layer, its folders under Sources/, the layers it may include.
LAYERS = [
    ("Core", ["EngineCore/LowLevel/Core", "EngineCore/External"], []),
    ("LumoX", ["EngineCore/LumoX"], ["Core"]),
    ("Kernel", ["EngineCore/Kernel"], ["Core", "LumoX"]),
    ("Devices",
     ["EngineCore/LowLevel/Graphics", "EngineCore/LowLevel/Sound", "EngineCore/LowLevel/Movie",
      "EngineCore/LowLevel/Video"],
     ["Core", "LumoX", "Kernel"]),
    ("HighLevel", ["EngineCore/HighLevel"], ["Core", "LumoX", "Kernel", "Devices"]),
    ("ClientCore", ["ClientCore"], ["Core", "LumoX", "Kernel", "Devices", "HighLevel"]),
    ("PlatformHost", ["Platform/Linux/Host"], ["Core", "LumoX", "Kernel", "Devices", "HighLevel", "ClientCore"]),
    ("PlatformShell", ["Platform/Linux"],
     ["Core", "LumoX", "Kernel", "Devices", "HighLevel", "ClientCore", "PlatformHost"]),
]

# Upward includes allowed until they can be cut: the Kernel creates, steps
# and draws the devices and subsystems above it, and its resource factory
# makes every resource type.
EXCEPTIONS = {
    "EngineCore/Kernel/Kernel.cpp": ["Devices", "HighLevel"],
    "EngineCore/Kernel/KernelRender.cpp": ["Devices", "HighLevel"],
    "EngineCore/Kernel/KernelHostServices.cpp": ["Devices", "HighLevel"],
    "EngineCore/Kernel/ResourceFactory.cpp": ["Devices", "HighLevel"],
}

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".inl")
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')


def layer_of(relative):
    """The layer of a path relative to Sources/, or None."""
    best = None
    for name, folders, _ in LAYERS:
        for folder in folders:
            if relative == folder or relative.startswith(folder + "/"):
                if best is None or len(folder) > best[1]:
                    best = (name, len(folder))
    return best[0] if best else None


def resolve(root, including, target, beside=True):
    """The included file relative to root: beside the includer first (unless
    beside is false, for an <...> include), then from the root; None for a
    file outside the tree (a system header)."""
    bases = (os.path.dirname(os.path.join(root, including)), root) if beside else (root,)
    for base in bases:
        path = os.path.normpath(os.path.join(base, target))
        if os.path.isfile(path):
            relative = os.path.relpath(path, root)
            return None if relative.startswith("..") else relative.replace(os.sep, "/")
    return None


def check(root):
    """Returns the faults found under root, one text each."""
    allowed = {name: set(below) | {name} for name, _, below in LAYERS}
    faults = []
    for folder, _, files in os.walk(root):
        for file_name in sorted(files):
            if not file_name.endswith(SOURCE_SUFFIXES):
                continue
            relative = os.path.relpath(os.path.join(folder, file_name), root).replace(os.sep, "/")
            layer = layer_of(relative)
            if layer is None:
                faults.append("%s: in no layer of the table" % relative)
                continue
            may = allowed[layer] | set(EXCEPTIONS.get(relative, []))
            with open(os.path.join(root, relative), encoding="utf-8", errors="replace") as source:
                for number, line in enumerate(source, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    quoted = match.group(1) is not None
                    target = resolve(root, relative, match.group(1) if quoted else match.group(2), quoted)
                    target_layer = layer_of(target) if target else None
                    if target_layer and target_layer not in may:
                        faults.append("%s:%d: includes %s (%s may not include %s)" %
                                      (relative, number, target, layer, target_layer))
    return faults


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    root = argv[1] if len(argv) > 1 else os.path.join(here, "..", "..", "Sources")
    if not os.path.isdir(root):
        print("check_layers: no folder %s" % root, file=sys.stderr)
        return 2
    faults = check(root)
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print("check_layers: %d include(s) against the layer table" % len(faults), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
