#!/usr/bin/env python3
"""Writes the linker script that lays the door's start-up code together.

Usage: start_order.py PROGRAM LINK_MAP CALLGRIND_DIR OUTPUT

PROGRAM is the door as profiled, LINK_MAP the map its link wrote, CALLGRIND_DIR the callgrind
outputs (run with --demangle=no) of its starts. Every function the starts ran is found in the
program's symbols, then in the map's input sections; each section is named in the script without
the suffixes the optimiser adds to copies of a function (their numbers change from build to
build), so that a later build still finds them. A section the script names and a build no longer
has is passed over by the linker: a stale script costs memory, never a wrong program.
"""

import bisect
import glob
import os
import re
import subprocess
import sys

PROGRAM_OBJECT = re.compile(r"^(c?ob)=\((\d+)\)(?: (.*))?$")
FUNCTION = re.compile(r"^(c?fn)=\((\d+)\)(?: (.*))?$")
# " .text.name" alone on its line (a long name) or with its address, size and file after it.
SECTION_ALONE = re.compile(r"^ (\.text\S*)\s*$")
SECTION_PLACED = re.compile(r"^ (\.text\S*)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S+)")
COPY_SUFFIX = re.compile(r"(\.(lto_priv|constprop|isra|part|cold)(\.\d+)?)+$")


def functions_run(callgrind_dir, program):
    """The names of the functions of PROGRAM that ran in any of the callgrind outputs."""
    names = set()
    for path in glob.glob(os.path.join(callgrind_dir, "*")):
        objects, functions, current, ran = {}, {}, None, set()
        with open(path, encoding="utf-8", errors="replace") as profile:
            for line in profile:
                line = line.rstrip("\n")
                match = PROGRAM_OBJECT.match(line)
                if match:
                    kind, number, name = match.groups()
                    if name:
                        objects[number] = name
                    if kind == "ob":
                        current = objects.get(number)
                    continue
                match = FUNCTION.match(line)
                if match:
                    kind, number, name = match.groups()
                    if name:
                        functions[number] = name
                    if kind == "fn" and current and os.path.realpath(current) == program:
                        ran.add(number)
        names |= {functions[number] for number in ran if number in functions}
    return names


def symbol_addresses(program):
    addresses = {}
    listing = subprocess.run(["nm", "--defined-only", program], capture_output=True, text=True,
                             check=True).stdout
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1] in "tTwW":
            addresses.setdefault(fields[2], int(fields[0], 16))
    return addresses


def code_sections(link_map):
    """(address, size, section, file) of every code input section the map places."""
    sections, pending = [], None
    with open(link_map, encoding="utf-8", errors="replace") as lines:
        for line in lines:
            match = SECTION_ALONE.match(line)
            if match:
                pending = match.group(1)
                continue
            match = SECTION_PLACED.match(line)
            name = (match.group(1) or pending) if match else None
            pending = None
            if match and name:
                sections.append((int(match.group(2), 16), int(match.group(3), 16), name,
                                 match.group(4)))
    return sorted(sections)


def main():
    program, link_map, callgrind_dir, output = sys.argv[1:5]
    program = os.path.realpath(program)
    names = functions_run(callgrind_dir, program)
    addresses = symbol_addresses(program)
    sections = code_sections(link_map)
    starts = [section[0] for section in sections]
    patterns, unplaced = set(), 0
    for name in names:
        # Code without a symbol (the C runtime's) is named by its address.
        address = int(name, 16) if name.startswith("0x") else addresses.get(name)
        at = bisect.bisect_right(starts, address) - 1 if address is not None else -1
        if at < 0 or address >= sections[at][0] + sections[at][1]:
            unplaced += 1
            continue
        section, source = sections[at][2], sections[at][3]
        if section == ".text":
            # The C runtime's start code has no section of its own: it is named by its file.
            # (a member of an archive is written archive:member).
            member = re.sub(r"^(.*\.a)\((.*)\)$", r"\1:\2", os.path.basename(source))
            patterns.add("*%s(.text)" % member)
        else:
            base = COPY_SUFFIX.sub("", section)
            patterns.add("*(%s %s.*)" % (base, base))
    with open(output, "w", encoding="utf-8") as script:
        script.write("/* Written by bench/start_order.py (make start-order): the code sections a\n"
                     "   caller's start runs, laid out first. Regenerate it when start-up changes;\n"
                     "   a section it names that is gone is passed over. */\n")
        script.write("SECTIONS\n{\n  .text.start :\n  {\n")
        for pattern in sorted(patterns):
            script.write("    %s\n" % pattern)
        script.write("  }\n}\nINSERT BEFORE .text;\n")
    print("%d functions ran, %d sections named, %d without a section" %
          (len(names), len(patterns), unplaced))


if __name__ == "__main__":
    main()
