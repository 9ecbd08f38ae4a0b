#!/usr/bin/python3
"""Reads one window of a running program through AT-SPI, as a screen reader does, and checks what it finds.

Usage: screen_reader_check.py PROGRAM WINDOW_TITLE EXPECTATIONS_JSON

Every control in the window that is on screen (an object whose role is a control's), and every image (a decorative
one is hidden), must have a name that is not empty, not a toolkit class name ("GtkEntry") and not a lone glyph ("☐").
Nothing in the window is named after its toolkit class, whatever its role (the toolkit's own scroll bars aside), and
what has the focus has a name.
EXPECTATIONS is a list of objects that must be there, each {"name", "role"} with, optionally, "states" it must have,
"absent" states it must not have, and its "description". It prints every control it found and each fault, and exits
0 when all holds, 1 when something does not, 2 when the window never appeared.

Run it with the system Python (its gi bindings) while the program keeps its main loop turning.
"""
import json
import re
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

CONTROL_ROLES = {
    "push button", "toggle button", "check box", "radio button", "text", "entry", "password text", "combo box",
    "spin button", "link", "menu item", "list item", "slider",
}
# What must be named whenever it is on screen: controls, and images (a decorative image is hidden instead).
NAMED_ROLES = CONTROL_ROLES | {"image"}
# The toolkit's own scroll bars are named after their class, and so are their parts: not read here.
TOOLKIT_PARTS = {"scroll bar"}
# A class of the toolkit or of its web engine ("GtkSpinner", "WebKitWebView").
CLASS_NAME = re.compile(r"^(Gtk|WebKit)[A-Z][A-Za-z]*$")
WAIT_SECONDS = 60


def find_window(program, title):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None or app.get_name() != program:
            continue
        for j in range(app.get_child_count()):
            window = app.get_child_at_index(j)
            if window is not None and window.get_name() == title:
                return window
    return None


# Toolkits differ in which of AT-SPI's two invalid states an invalid value gets; both read as "invalid" here.
SAME_STATE = {"invalid-entry": "invalid"}


def states_of(accessible):
    state_set = accessible.get_state_set()
    return sorted({SAME_STATE.get(s.value_nick, s.value_nick) for s in state_set.get_states()})


def walk(accessible, found):
    states = states_of(accessible)
    if "showing" not in states and "visible" not in states:
        return
    found.append({
        "role": accessible.get_role_name(),
        "name": accessible.get_name() or "",
        "description": accessible.get_description() or "",
        "states": states,
    })
    if accessible.get_role_name() in TOOLKIT_PARTS:
        return
    for i in range(accessible.get_child_count()):
        child = accessible.get_child_at_index(i)
        if child is not None:
            walk(child, found)


def bad_name(name):
    if not name.strip():
        return "no name"
    if CLASS_NAME.match(name):
        return "a toolkit class name"
    if len(name.strip()) <= 2 and not any(c.isalnum() for c in name):
        return "a lone glyph"
    return None


def main():
    program, title, expected = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])
    window = None
    deadline = time.monotonic() + WAIT_SECONDS
    while window is None and time.monotonic() < deadline:
        window = find_window(program, title)
        if window is None:
            time.sleep(0.1)
    if window is None:
        desktop = Atspi.get_desktop(0)
        apps = [desktop.get_child_at_index(i) for i in range(desktop.get_child_count())]
        seen = {a.get_name(): [a.get_child_at_index(j).get_name() for j in range(a.get_child_count())]
                for a in apps if a is not None}
        print(f"no window named {title!r} in {program!r}; programs and windows: {seen}")
        return 2
    found = []
    walk(window, found)
    faults = []
    for item in found:
        if item["role"] in TOOLKIT_PARTS:
            continue
        if item["role"] not in NAMED_ROLES and "focused" not in item["states"]:
            if CLASS_NAME.match(item["name"]):
                faults.append(f"a {item['role']} is named after its toolkit class: {item['name']!r}")
            continue
        print(f"control: {item['role']!r} {item['name']!r} states={item['states']} description={item['description']!r}")
        why = bad_name(item["name"])
        if why:
            focus = " (it has the focus)" if "focused" in item["states"] else ""
            faults.append(f"a {item['role']} has {why}: {item['name']!r}{focus}")
    for want in expected:
        matches = [i for i in found if i["name"] == want["name"] and i["role"] == want["role"]]
        if not matches:
            faults.append(f"no {want['role']} named {want['name']!r}")
            continue
        item = matches[0]
        for state in want.get("states", []):
            if state not in item["states"]:
                faults.append(f"{want['name']!r} lacks the state {state!r} (has {item['states']})")
        for state in want.get("absent", []):
            if state in item["states"]:
                faults.append(f"{want['name']!r} has the state {state!r}")
        if "description" in want and item["description"] != want["description"]:
            faults.append(f"{want['name']!r} is described as {item['description']!r}, not {want['description']!r}")
    for fault in faults:
        print("FAULT: " + fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())


# The page of a web view. On this toolkit the page is not in the window's tree (the web view shows no children): its
# objects live in the web engine's own process, and a screen reader meets them by following the focus there.
#
# hear_page_focus(ROLE, EXPECTATIONS_JSON, SECONDS) prints "listening" once it listens to the focus, then waits for an
# object of ROLE inside a web document to take it. From there it reads the document as a screen reader does and checks
# that each of EXPECTATIONS ({"name", "role"}) is in it. It prints every focus it heard and each fault, and returns 0
# when all holds, 1 when something does not, 2 when no such focus came within SECONDS. Called from Python with this
# folder on the path: python3 -c 'import sys; sys.path.insert(0, DIR); import screen_reader_check as c;
# sys.exit(c.hear_page_focus(*sys.argv[1:]))' ROLE EXPECTATIONS_JSON SECONDS
def hear_page_focus(role, expected_json, seconds):
    from gi.repository import GLib  # noqa: E402

    expected = json.loads(expected_json)
    heard = []
    outcome = {"status": 2, "faults": []}

    def document_of(accessible):
        while accessible is not None and accessible.get_role_name() != "document web":
            accessible = accessible.get_parent()
        return accessible

    def on_focus(event):
        if not event.detail1 or outcome["status"] != 2:
            return
        try:
            source = event.source
            heard.append(f"{source.get_role_name()!r} {source.get_name()!r}")
            document = document_of(source) if source.get_role_name() == role else None
            if document is None:
                return
            found = []
            walk(document, found)
        except GLib.Error as error:  # an object gone before it was read
            heard.append(f"(gone: {error.message})")
            return
        for item in found:
            print(f"in the page: {item['role']!r} {item['name']!r}")
        for want in expected:
            if not any(i["name"] == want["name"] and i["role"] == want["role"] for i in found):
                outcome["faults"].append(f"no {want['role']} named {want['name']!r} in the page")
        outcome["status"] = 1 if outcome["faults"] else 0
        Atspi.event_quit()

    listener = Atspi.EventListener.new(on_focus)
    listener.register("object:state-changed:focused")
    print("listening", flush=True)
    GLib.timeout_add_seconds(int(seconds), lambda: Atspi.event_quit() or False)
    Atspi.event_main()
    listener.deregister("object:state-changed:focused")
    print("focus heard: " + (" > ".join(heard) if heard else "none"))
    if outcome["status"] == 2:
        print(f"FAULT: no {role} inside a web page took the focus")
    for fault in outcome["faults"]:
        print("FAULT: " + fault)
    return outcome["status"]


# The object that has the keyboard's focus in a running program, as a screen reader follows it: by the focus events
# the program sends, asked for again and again while the program runs.
#
# follow_focus(PROGRAM) answers each line "focus" read from its input with one line of JSON: the focused object's
# "role", "name", "states" and "box" (x, y, width, height in its window), and "page": the box of the area it is seen
# in (the scrolled area around it, else its window) with that area's "page_role"; "heard" says how it was found ("event"
# when by the latest focus event, "search" when by a look through the windows for what holds the focused state), and
# "trail" the latest focus events. {"role": null, ...} when nothing has the focus. It ends at the end of its input.
# Called as hear_page_focus is: ... sys.exit(c.follow_focus(*sys.argv[1:]))' PROGRAM
def follow_focus(program):
    from gi.repository import GLib  # noqa: E402

    app = None
    deadline = time.monotonic() + WAIT_SECONDS
    while app is None and time.monotonic() < deadline:
        desktop = Atspi.get_desktop(0)
        for i in range(desktop.get_child_count()):
            candidate = desktop.get_child_at_index(i)
            if candidate is not None and candidate.get_name() == program:
                app = candidate
        if app is None:
            time.sleep(0.1)
    if app is None:
        print(json.dumps({"error": f"no program named {program!r} on the accessibility bus"}), flush=True)
        return 2
    # Every question goes to the program: nothing it said earlier stands in for what holds now.
    app.set_cache_mask(Atspi.Cache.NONE)
    latest = {"source": None}
    trail = []

    def describe(accessible):
        return f"{accessible.get_role_name()!r} {accessible.get_name() or ''!r}"

    def on_focus(event):
        try:
            if event.detail1:
                latest["source"] = event.source
                trail.append(describe(event.source))
            elif latest["source"] is not None and event.source == latest["source"]:
                latest["source"] = None
                trail.append("(left)")
        except GLib.Error as error:  # an object gone before it was read
            trail.append(f"(gone: {error.message})")
        del trail[:-6]

    def box(accessible):
        r = accessible.get_extents(Atspi.CoordType.WINDOW)
        return [r.x, r.y, r.width, r.height]

    def has_focus(accessible):
        try:
            return accessible is not None and "focused" in states_of(accessible)
        except GLib.Error:
            return False

    def search(accessible):
        try:
            states = states_of(accessible)
            if "focused" in states:
                return accessible
            if ("showing" not in states and "visible" not in states) or accessible.get_role_name() in TOOLKIT_PARTS:
                return None
            for i in range(accessible.get_child_count()):
                child = accessible.get_child_at_index(i)
                found = search(child) if child is not None else None
                if found is not None:
                    return found
        except GLib.Error:
            pass
        return None

    def answer():
        # A question to the program goes behind the events it sent before it: once answered, those are in.
        app.get_child_count()
        context = GLib.MainContext.default()
        while context.iteration(False):
            pass
        focused, heard = latest["source"], "event"
        if not has_focus(focused):
            focused, heard = None, "search"
            for i in range(app.get_child_count()):
                window = app.get_child_at_index(i)
                if window is not None and "active" in states_of(window):
                    focused = search(window)
                    break
        out = {"role": None, "name": None, "states": [], "box": None, "page": None, "page_role": None,
               "heard": heard, "trail": " > ".join(trail)}
        if focused is None:
            return out
        out.update(role=focused.get_role_name(), name=focused.get_name() or "", states=states_of(focused),
                   box=box(focused))
        around = focused.get_parent()
        while around is not None and around.get_role_name() not in ("scroll pane", "frame", "window", "dialog"):
            around = around.get_parent()
        if around is not None:
            out.update(page=box(around), page_role=around.get_role_name())
        return out

    def on_input(source, condition):
        line = sys.stdin.readline()
        if not line:
            Atspi.event_quit()
            return False
        if line.strip() == "focus":
            try:
                reply = answer()
            except GLib.Error as error:
                reply = {"error": error.message}
            print(json.dumps(reply), flush=True)
        return True

    listener = Atspi.EventListener.new(on_focus)
    listener.register("object:state-changed:focused")
    GLib.io_add_watch(sys.stdin, GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, on_input)
    print(json.dumps({"ready": True}), flush=True)
    Atspi.event_main()
    listener.deregister("object:state-changed:focused")
    return 0
