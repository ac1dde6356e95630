#!/usr/bin/env python3
"""Reads the window as a screen reader would, through AT-SPI (pyatspi), and checks what it gets.

Usage: atspi_tree.py wait-done | check EXPECTED_LOG_FILE SAYINGS_FILE
  wait-done  waits (up to 30 s) until the log's text ends with the done line; status 1 if not
  check      the log's text, each readout's name and value, the progress bar, the frame, and
             that no text of the hidden sayings panel is exposed
"""
import re
import sys
import time

import pyatspi

DONE = "**** Готово ****"


def window():
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None:
            continue
        for child in app:
            if child is not None and child.name == "Quorbin 32":
                return child
    return None


def walk(node, depth=0):
    if node is None or depth > 30:
        return
    yield node
    for child in node:
        yield from walk(child, depth + 1)


def text_of(node):
    try:
        text = node.queryText()
    except NotImplementedError:
        return None
    return text.getText(0, text.characterCount)


def log_of(frame):
    for node in walk(frame):
        if node.getRole() == pyatspi.ROLE_TEXT:
            return node
    return None


def wait_done():
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        frame = window()
        log = log_of(frame) if frame is not None else None
        text = text_of(log) if log is not None else None
        if text is not None and text.endswith(DONE):
            return 0
        time.sleep(0.5)
    print("FAILED: the log never showed the done line through AT-SPI")
    return 1


failures = []


def expect(condition, message):
    if not condition:
        failures.append(message)


def check(expected_log_file, sayings_file):
    frame = window()
    if frame is None:
        print("FAILED: no window named 'Quorbin 32' on the accessibility bus")
        return 1
    expect(frame.getRole() == pyatspi.ROLE_FRAME, f"the window is a {frame.getRoleName()}")

    log = log_of(frame)
    expect(log is not None, "no text object for the log")
    if log is not None:
        text = text_of(log)
        with open(expected_log_file, encoding="utf-8") as f:
            expected = f.read().rstrip("\n")
        expect(text == expected, f"the log reads {text!r}, expected {expected!r}")
        states = log.getState()
        expect(states.contains(pyatspi.STATE_MULTI_LINE), "the log is not multi-line")
        expect(not states.contains(pyatspi.STATE_EDITABLE), "the log is editable")
        # The closing line by line, as a reader walks it.
        iface = log.queryText()
        line, start, end = iface.getTextAtOffset(iface.characterCount - 1,
                                                 pyatspi.TEXT_BOUNDARY_LINE_START)
        expect(line == DONE, f"the last line reads {line!r}")

    # Each readout: named by its caption, its shown text as text, labelled by the caption.
    readouts = {
        "Таймер:": re.compile(r"\d\d:\d\d"),
        "Файлов:": re.compile(r"1"),
        "Ошибок:": re.compile(r"0"),
        "Килобайт:": re.compile(r"[12]"),
    }
    nodes = list(walk(frame))
    for caption, value in readouts.items():
        # The caption itself is a label of that name too; the readout is the one that reads
        # something else.
        named = [n for n in nodes
                 if n.name == caption and text_of(n) not in (None, caption)]
        expect(len(named) == 1, f"{len(named)} readouts named {caption}")
        for node in named:
            shown = text_of(node)
            expect(shown is not None and value.fullmatch(shown),
                   f"the readout {caption} reads {shown!r}")
            labels = [target.name
                      for relation in node.getRelationSet()
                      if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY
                      for target in (relation.getTarget(i)
                                     for i in range(relation.getNTargets()))]
            expect(labels == [caption], f"the readout {caption} is labelled by {labels}")

    bars = [n for n in nodes if n.getRole() == pyatspi.ROLE_PROGRESS_BAR]
    expect(len(bars) == 1, f"{len(bars)} progress bars")
    for bar in bars:
        value = bar.queryValue()
        expect(value.maximumValue > 0 and 0 <= value.currentValue <= value.maximumValue,
               f"the progress bar's value {value.currentValue} of {value.maximumValue}")

    # The sayings panel is hidden: none of its lines may be exposed, showing or not.
    with open(sayings_file, encoding="utf-8") as f:
        sayings = [line.strip() for line in f if len(line.strip()) >= 12]
    for node in nodes:
        for text in (node.name, node.description, text_of(node) or ""):
            leaked = [s for s in sayings if s in text]
            expect(not leaked, f"a {node.getRoleName()} exposes the saying {leaked[:1]}")

    for failure in failures:
        print("FAILED:", failure)
    if failures:
        return 1
    print(f"passed: the frame, the log ({len(text_of(log) or '')} characters), "
          f"{len(readouts)} readouts, the progress bar; nothing of the hidden panel "
          f"({len(nodes)} objects)")
    return 0


if __name__ == "__main__":
    if sys.argv[1] == "wait-done":
        sys.exit(wait_done())
    sys.exit(check(sys.argv[2], sys.argv[3]))
