#!/usr/bin/env python3
"""Checks that the files of doorkit/terminal call only down their layers, never up.

Each layer reports upward through the events the one above installs; a call by name from a
lower layer to a function that a higher layer's header declares is what this looks for. The
order is the one in doorkit/README.md. Usage: layer-check.py [SOURCE_DIR]; exit 1 on a finding.
"""
import os
import re
import sys

LAYERS = [["tasker"], ["comm"], ["terminal_bytes", "local_screen", "local_render", "keys"],
          ["output"], ["status"], ["input"], ["helpers"], ["door"]]
DECLARATION = re.compile(r"^(?:\[\[\w+\]\]\s*)?[A-Za-z_][\w:<>,\s\*&]*?\b([A-Z]\w+)\(", re.M)


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(
        os.path.abspath(__file__)))
    root = os.path.join(top, "doorkit", "terminal")
    rank = {module: i for i, layer in enumerate(LAYERS) for module in layer}
    owner = {}
    for module in rank:
        header = os.path.join(root, module + ".h")
        if os.path.exists(header):
            with open(header) as f:
                for name in DECLARATION.findall(f.read()):
                    owner.setdefault(name, module)
    findings = 0
    for module in rank:
        for ext in (".h", ".cpp"):
            path = os.path.join(root, module + ext)
            if not os.path.exists(path):
                continue
            with open(path) as f:
                text = re.sub(r"//.*", "", f.read())
            for name, declared_in in owner.items():
                if rank[declared_in] > rank[module] and re.search(r"\b" + name + r"\s*\(", text):
                    print(f"{os.path.relpath(path, top)}: calls {name}, which {declared_in}.h "
                          "declares, a layer above")
                    findings += 1
    print(f"layer-check: {findings} upward calls in doorkit/terminal")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
