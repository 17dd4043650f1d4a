#!/usr/bin/env python3
"""Checks that the code's layers depend downward only.

The folders are layers (platform at the bottom, then console, doorkit/terminal, doorkit/session,
validator and configtool, tools, and the gate, a program of its own that nothing uses), and
inside doorkit/terminal its files are layers too, in the order of doorkit/README.md. A file of a
layer may include headers of its own layer and of those below it; it may not name a type a
higher layer's header declares (which a forward declaration would let it do without the
include), nor call a function that a higher layer's header declares.
Tests and the test doubles sit above everything and are not looked at.

Usage: layer-check.py [SOURCE_DIR]; prints each finding and exits 1 when there is one.
"""
import os
import re
import sys

FOLDERS = ["platform", "console", "doorkit/terminal", "doorkit/session",
           "validator", "configtool", "tools", "gate"]
# Within doorkit/terminal, bottom first; files in one entry are one layer.
TERMINAL = [["charset"], ["session_record"], ["tasker"], ["helpers"], ["comm"],
            ["terminal_bytes", "local_screen", "local_render", "keys"],
            ["output"], ["status"], ["input"], ["door"]]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
# A type declared at namespace scope (the code is formatted, so such declarations start a line).
TYPE = re.compile(r"^(?:struct|class|union|enum(?:\s+class)?)\s+(\w+)\b(?!\s*;)", re.M)
ALIAS = re.compile(r"^using\s+(\w+)\s*=", re.M)
# A function declared at namespace scope, with any attributes and specifiers before it.
FUNCTION = re.compile(
    r"^(?:\[\[[^\]]*\]\]\s*)*(?:(?:inline|static|constexpr|extern)\s+)*"
    r"[A-Za-z_][\w:<>,\s\*&]*?\b([A-Za-z_]\w*)\s*\(", re.M)
# What a file declares of its own at any depth (a member, a local function, a variable), which
# may share a name with something higher up: a forward declaration is none of these.
OWN = re.compile(
    r"^[ \t]*(?!(?:struct|class|union|enum|return|using|namespace)\b)"
    r"(?:\[\[[^\]]*\]\]\s*)*[A-Za-z_][\w:<>,\*& \t]*?[\s\*&]([A-Za-z_]\w*)\s*[(=;{\[]", re.M)
NESTED_TYPE = re.compile(r"^[ \t]*(?:struct|class|union|enum(?:\s+class)?)\s+(\w+)\b(?!\s*;)", re.M)


def strip(text):
    """The code without its comments and the contents of its strings and characters."""
    pattern = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
    return pattern.sub(lambda m: '""' if m.group(0).startswith('"') else
                       ("''" if m.group(0).startswith("'") else " "), text)


def rank_of(path):
    """(folder rank, rank inside the folder) of a source path relative to the top, or None."""
    folder = os.path.dirname(path)
    if folder not in FOLDERS:
        return None
    stem = os.path.basename(path).rsplit(".", 1)[0]
    inner = 0
    if folder == "doorkit/terminal":
        inner = next((i for i, layer in enumerate(TERMINAL) if stem in layer), None)
        if inner is None:
            return None
    return (FOLDERS.index(folder), inner)


def is_checked(name):
    return name.endswith((".h", ".cpp")) and not name.endswith("_test.cpp") \
        and not name.startswith("test_")


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(
        os.path.abspath(__file__)))
    files = {}
    includes = {}
    findings = []
    for folder in FOLDERS:
        for name in sorted(os.listdir(os.path.join(top, folder))):
            path = folder + "/" + name
            if is_checked(name) and rank_of(path) is None:
                # A new file of the terminal kit is given its place in TERMINAL, or it would
                # escape the check.
                findings.append(f"{path}: belongs to no layer of TERMINAL in tools/layer-check.py")
            if is_checked(name) and rank_of(path) is not None:
                with open(os.path.join(top, path), encoding="utf-8") as f:
                    raw = f.read()
                files[path] = strip(raw)
                includes[path] = INCLUDE.findall(re.sub(r"//[^\n]*", "", raw))
    # The types and functions each header declares, the lowest declaration of a name winning.
    owner = {}
    for path in sorted((p for p in files if p.endswith(".h")), key=rank_of):
        text = files[path]
        for name in TYPE.findall(text) + ALIAS.findall(text) + FUNCTION.findall(text):
            owner.setdefault(name, path)
    for path, text in files.items():
        rank = rank_of(path)
        for included in includes[path]:
            other = rank_of(included)
            if other is not None and other > rank:
                findings.append(f"{path}: includes {included}, a layer above")
        words = set(re.findall(r"\b[A-Za-z_]\w*\b", text))
        words -= set(OWN.findall(text)) | set(NESTED_TYPE.findall(text))
        for name in sorted(words):
            declared = owner.get(name)
            if declared and rank_of(declared) > rank:
                findings.append(f"{path}: uses {name}, which {declared} declares, a layer above")
    for finding in findings:
        print(finding)
    print(f"layer-check: {len(findings)} upward dependencies in {len(files)} files")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
