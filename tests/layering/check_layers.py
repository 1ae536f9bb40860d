#!/usr/bin/env python3
"""Fails when a host module includes a module above it, or when a module below the
script layer includes an mruby header.

Each module is a folder under host/; it may include its own headers and those of
modules on a lower floor. Modules on one floor know nothing of each other unless the
table says so (input carries its event batches in thread streams)."""

import os
import re
import sys

# module: (floor, the same-floor modules it may use)
FLOORS = {
    "core": (0, ()),
    "stream": (1, ()),
    "media": (1, ()),
    "input": (2, ()),
    "render": (3, ()),
    "audio": (3, ()),
    "net": (3, ()),
    "script": (4, ()),
    "bindings": (5, ()),
    "loop": (6, ()),
    "app": (7, ()),
}
VM_FLOOR = FLOORS["script"][0]  # the first floor that may know the script VM

INCLUDE = re.compile(r'^\s*#\s*include\s+([<"])([^">]+)[">]')


def violations(host_dir):
    found = []
    for module in sorted(os.listdir(host_dir)):
        module_dir = os.path.join(host_dir, module)
        if not os.path.isdir(module_dir):
            continue
        if module not in FLOORS:
            found.append(f"host/{module}: a module with no floor; add it to {os.path.basename(__file__)}")
            continue
        floor, peers = FLOORS[module]
        for root, _, names in os.walk(module_dir):
            for name in sorted(names):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(root, name)
                rel = os.path.relpath(path, os.path.dirname(host_dir))
                with open(path, encoding="utf-8") as f:
                    for number, line in enumerate(f, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        kind, target = match.groups()
                        if kind == "<":
                            if target.startswith("mruby") and floor < VM_FLOOR:
                                found.append(f"{rel}:{number}: {module} is below the script layer and includes <{target}>")
                            continue
                        other = target.split("/", 1)[0]
                        if other == module or "/" not in target:
                            continue
                        if other not in FLOORS:
                            found.append(f"{rel}:{number}: includes \"{target}\" from no known module")
                        elif FLOORS[other][0] > floor or (FLOORS[other][0] == floor and other not in peers):
                            found.append(f"{rel}:{number}: {module} (floor {floor}) includes \"{target}\" "
                                         f"from {other} (floor {FLOORS[other][0]})")
    return found


def main():
    host_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "host")
    found = violations(os.path.abspath(host_dir))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) break the layering")
        return 1
    print("layering holds")
    return 0


if __name__ == "__main__":
    sys.exit(main())
