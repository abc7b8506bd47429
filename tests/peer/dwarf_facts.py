"""The DIE walk of `zup -dD` and of llvm-dwarfdump output, for the DWARF peer checks: each line
of a dump comes back as an event that knows the DIE it belongs to, and the checks pick their
facts out of the events."""
import collections
import re

import peer_tools as pt

# kind: "section" (text: the section name), "unit", "die" (text: the tag, level: the nesting
# level), "null" (the peer's end of a sibling list) or "line" (text: the line); offset: the
# DIE the line belongs to, None before the first one (and, in the peer's dump, after a NULL).
Event = collections.namedtuple("Event", "kind offset text level")

ZUP_TYPES = "*** Compilation Units: .debug_types ***"
ZUP_UNIT = "Header length  :"
ZUP_DIE = re.compile(r"^\s*(DW_TAG_\S+)\s+<(\d+) \(CU")

PEER_SECTION = re.compile(r"^(\.debug_\w+) contents:")
# llvm-dwarfdump indents a DIE two blanks a level.
PEER_DIE = re.compile(r"^0x([0-9a-f]+): ( *)(DW_TAG_\S+)")
PEER_NULL = re.compile(r"^0x[0-9a-f]+:\s+NULL")


def dwarfdump():
    """The path of llvm-dwarfdump; the check is skipped without it."""
    return pt.require("llvm-dwarfdump")


def zup_events(text):
    """The events of a `zup -dD` dump: a DIE's offset counts from the section start."""
    current = None
    for line in text.splitlines():
        if line.startswith(ZUP_TYPES):
            yield Event("section", current, ".debug_types", None)
            continue
        if line.startswith(ZUP_UNIT):
            yield Event("unit", current, line, None)
            continue
        m = ZUP_DIE.match(line)
        if m:
            current = int(m.group(2))
            yield Event("die", current, m.group(1), None)
            continue
        yield Event("line", current, line, None)


def unit_dies(events, on_line):
    """The unit count and the DIEs ({offset: {"tag": tag}}) of .debug_info. on_line(die, line) is
    given every other line with the facts of the DIE it belongs to (None outside one) to add to."""
    units, dies = 0, {}
    for e in events:
        if e.kind == "section" and e.text == ".debug_types":
            break
        if e.kind == "unit":
            units += 1
        elif e.kind == "die":
            dies[e.offset] = {"tag": e.text}
        elif e.kind == "line":
            on_line(None if e.offset is None else dies[e.offset], e.text)
    return units, dies


def attribute_reader(patterns, prefix=None):
    """A line reader for unit_dies: patterns is [(regex, fact name or None, conversion)], where a
    fact name of None takes the name from the first group and the value from the second."""
    def on_line(die, line):
        if die is None:
            return
        if prefix is not None:
            line = re.sub(prefix, "", line)
        for pattern, fact, convert in patterns:
            m = re.match(pattern, line)
            if m:
                if fact is None:
                    die[m.group(1)] = convert(m.group(2))
                else:
                    die[fact] = convert(m.group(1))
    return on_line


def hex_number(text):
    return int(text, 16)


def zup_die_offsets(text):
    return {e.offset for e in zup_events(text) if e.kind == "die"}


def peer_events(text, unit=r"Compile Unit:"):
    """The events of llvm-dwarfdump output; unit is the pattern of the unit headings counted."""
    unit = re.compile(r"^0x[0-9a-f]+: " + unit)
    current = None
    for line in text.splitlines():
        m = PEER_SECTION.match(line)
        if m:
            current = None
            yield Event("section", None, m.group(1), None)
            continue
        if unit.match(line):
            yield Event("unit", current, line, None)
            continue
        m = PEER_DIE.match(line)
        if m:
            current = int(m.group(1), 16)
            yield Event("die", current, m.group(3), len(m.group(2)) // 2)
            continue
        if PEER_NULL.match(line):
            current = None
            yield Event("null", None, line, None)
            continue
        yield Event("line", current, line, None)
