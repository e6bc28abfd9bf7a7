#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""What a screen reader finds of one running program, through AT-SPI.

    atspi_view.py PID                      the program's windows as JSON
    atspi_view.py PID press ROLE NAME      runs the first action ("press", "click",
                                           "activate", ...) of the first control of
                                           that role and name

Prints the JSON on standard output. Exit status 3: the program is not (yet)
registered with the accessibility bus, or no such control; 0 otherwise.
The contents of web documents are left out (only the document itself is listed).
"""
import json
import sys

import pyatspi

PRESS_ACTIONS = ("press", "click", "activate", "jump", "toggle", "Press", "SetFocus")


def states(acc):
    out = []
    for s in acc.getState().getStates():
        out.append(getattr(s, "value_nick", str(s)).lower().replace("state_", ""))
    return out


def actions(acc):
    try:
        a = acc.queryAction()
    except NotImplementedError:
        return []
    return [a.getName(i) for i in range(a.nActions)]


def node(acc, depth):
    role = acc.getRoleName()
    d = {"role": role, "name": acc.name or "", "states": states(acc), "actions": actions(acc),
         "children": []}
    if "document" in role or depth > 80:
        return d
    for i in range(acc.childCount):
        c = acc.getChildAtIndex(i)
        if c is not None:
            d["children"].append(node(c, depth + 1))
    return d


def find_app(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:  # an application that went away meanwhile
            continue
    return None


def find(acc, role, name):
    if acc.getRoleName() == role and (acc.name or "") == name:
        return acc
    if "document" in acc.getRoleName():
        return None
    for i in range(acc.childCount):
        c = acc.getChildAtIndex(i)
        if c is not None:
            hit = find(c, role, name)
            if hit is not None:
                return hit
    return None


def main():
    pid = int(sys.argv[1])
    app = find_app(pid)
    if app is None:
        print("no application with process id %d" % pid, file=sys.stderr)
        return 3
    if len(sys.argv) > 2 and sys.argv[2] == "press":
        target = find(app, sys.argv[3], sys.argv[4])
        if target is None:
            print("no %s named %r" % (sys.argv[3], sys.argv[4]), file=sys.stderr)
            return 3
        a = target.queryAction()
        names = [a.getName(i) for i in range(a.nActions)]
        for wanted in PRESS_ACTIONS:
            if wanted in names:
                a.doAction(names.index(wanted))
                print(json.dumps({"pressed": wanted, "actions": names}))
                return 0
        print("no press action among %r" % names, file=sys.stderr)
        return 3
    print(json.dumps(node(app, 0), ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
