#!/usr/bin/python3
"""Fakes of desktop services on the test's own session bus (python3-gi).

  fake_services.py watcher RECORD
      org.kde.StatusNotifierWatcher with a host registered, so the program's
      tray icon becomes a StatusNotifierItem; each registered item is
      appended to RECORD as one JSON line {"service": ..., "sender": ...}.
  fake_services.py notifications RECORD [CAPABILITY ...]
      org.freedesktop.Notifications advertising the capabilities given; each
      Notify call is appended to RECORD as one JSON line.

A line "ready" on standard output says the name is owned. The fake ends
when its bus does or on SIGTERM.
"""
import json
import signal
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""

NOTIFICATIONS_XML = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>
"""


def append(record, entry):
    with open(record, "a", encoding="utf-8") as out:
        out.write(json.dumps(entry) + "\n")


class Watcher:
    bus_name = "org.kde.StatusNotifierWatcher"
    path = "/StatusNotifierWatcher"
    xml = WATCHER_XML

    def __init__(self, record):
        self.record = record
        self.items = []

    def call(self, connection, sender, method, params):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            self.items.append(service)
            append(self.record, {"service": service, "sender": sender})
            connection.emit_signal(None, self.path, self.bus_name, "StatusNotifierItemRegistered",
                                   GLib.Variant("(s)", (service,)))
        return None

    def get(self, name):
        return {
            "RegisteredStatusNotifierItems": GLib.Variant("as", self.items),
            "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
            "ProtocolVersion": GLib.Variant("i", 0),
        }.get(name)


class Notifications:
    bus_name = "org.freedesktop.Notifications"
    path = "/org/freedesktop/Notifications"
    xml = NOTIFICATIONS_XML

    def __init__(self, record, capabilities):
        self.record = record
        self.capabilities = capabilities
        self.last_id = 0

    def call(self, connection, sender, method, params):
        if method == "GetCapabilities":
            return GLib.Variant("(as)", (self.capabilities,))
        if method == "GetServerInformation":
            return GLib.Variant("(ssss)", ("fake", "quorvex-tests", "1", "1.2"))
        if method == "Notify":
            app, replaces, icon, summary, body, actions, hints, timeout = params.unpack()
            self.last_id += 1
            append(self.record, {"app_name": app, "replaces_id": replaces, "app_icon": icon, "summary": summary,
                                 "body": body, "actions": actions, "expire_timeout": timeout})
            return GLib.Variant("(u)", (self.last_id,))
        return None

    def get(self, name):
        return None


def serve(fake):
    loop = GLib.MainLoop()
    node = Gio.DBusNodeInfo.new_for_xml(fake.xml)

    def on_call(connection, sender, path, interface, method, params, invocation):
        invocation.return_value(fake.call(connection, sender, method, params))

    def on_get(connection, sender, path, interface, name):
        return fake.get(name)

    def on_bus(connection, name):
        connection.register_object(fake.path, node.interfaces[0], on_call, on_get, None)

    def on_name(connection, name):
        print("ready", flush=True)

    def on_lost(connection, name):
        loop.quit()

    Gio.bus_own_name(Gio.BusType.SESSION, fake.bus_name, Gio.BusNameOwnerFlags.NONE, on_bus, on_name, on_lost)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)
    loop.run()


def main(argv):
    if len(argv) >= 3 and argv[1] == "watcher":
        serve(Watcher(argv[2]))
    elif len(argv) >= 3 and argv[1] == "notifications":
        serve(Notifications(argv[2], argv[3:]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
