#!/usr/bin/python3
# A panel's side of the menu, through libdbusmenu's own GLib client, exactly as Xfce's panel
# and the other libdbusmenu hosts read and click a StatusNotifierItem's menu.
#
#   dbusmenu_panel.py BUS_NAME OBJECT_PATH
#
# Says on standard output, one line each:
#   menu ENTRY|ENTRY|...   the menu as the client holds it, whenever it changes ("-" for a
#                          separator, "LABEL (disabled)" for an entry that cannot be chosen)
#   result LABEL ok|error  the program's answer to the click on LABEL (EventGroup)
# libdbusmenu reports a refused call as a warning on standard error, with its reason; that is
# all there is to see of the about-to-show's answer (its callback cannot be reached from here).
# Takes on standard input, one line each:
#   click LABEL            clicks the entry, as a panel does when the user picks it
#   show                   tells the program the menu is about to be shown (AboutToShowGroup,
#                          sent with the next events; their answers come in order)
import os
import sys

import gi

gi.require_version("Dbusmenu", "0.4")
from gi.repository import Dbusmenu, GLib  # noqa: E402

service, path = sys.argv[1], sys.argv[2]
client = Dbusmenu.Client.new(service, path)
loop = GLib.MainLoop()
last = None
watched = set()


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def entries():
    root = client.get_root()
    return root.get_children() if root else []


def describe(item):
    if item.property_get("type") == "separator":
        return "-"
    label = item.property_get("label") or ""
    # An entry without the property is enabled, as the protocol has it.
    if item.property_exist("enabled") and not item.property_get_bool("enabled"):
        label += " (disabled)"
    return label


def report(*_):
    global last
    for item in entries():
        if item.get_id() not in watched:
            watched.add(item.get_id())
            item.connect("property-changed", report)
    text = "menu " + "|".join(describe(item) for item in entries())
    if client.get_root() is not None and text != last:
        last = text
        say(text)


def on_event_result(_client, item, _name, _data, _timestamp, error):
    # The error comes as a bare pointer here: set or not is all that can be told.
    label = item.property_get("label") or str(item.get_id())
    say("result %s %s" % (label, "error" if error else "ok"))


pending = b""


def on_input(_source, _condition):
    # Unbuffered: a line left in a reader's buffer would never wake the watch again.
    global pending
    data = os.read(sys.stdin.fileno(), 4096)
    if not data:
        loop.quit()
        return False
    pending += data
    while b"\n" in pending:
        line, pending = pending.split(b"\n", 1)
        run(line.decode())
    return True


def run(line):
    command, _, argument = line.strip().partition(" ")
    if command == "click":
        for item in entries():
            if item.property_get("label") == argument:
                item.handle_event("clicked", GLib.Variant("i", 0), 0)
                break
        else:
            say("result %s error no such entry" % argument)
    elif command == "show":
        root = client.get_root()
        if root is None:
            say("no menu yet")
        else:
            root.send_about_to_show(None, None)


client.connect("layout-updated", report)
client.connect("root-changed", report)
client.connect("event-result", on_event_result)
GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
loop.run()
