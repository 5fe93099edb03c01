#!/usr/bin/env python3
"""A stand-in for the GeoClue2 location service on a test's private bus.

Usage: geoclue-stand-in.py BUS_ADDRESS

Owns org.freedesktop.GeoClue2 and answers as the service does: the manager
hands out one client; the client needs its DesktopId before Start, and on
Start reports its first fix. Lines on standard input drive it:
  move   a second fix without heading or altitude
  quit   leave the bus (the service goes away)
Lines on standard output say what happened: ready, started, stopped.
"""
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.GeoClue2"
CLIENT_IFACE = "org.freedesktop.GeoClue2.Client"
LOCATION_IFACE = "org.freedesktop.GeoClue2.Location"
PROPS_IFACE = "org.freedesktop.DBus.Properties"
UNKNOWN_ALTITUDE = -1.7976931348623157e308

FIXES = [
    # latitude, longitude, altitude (m), accuracy (m), heading (degrees)
    (48.858370, 2.294481, 35.5, 12.0, 271.5),
    (-33.856784, 151.215297, UNKNOWN_ALTITUDE, 40.0, -1.0),
]


def say(line):
    print(line, flush=True)


class Location(dbus.service.Object):
    def __init__(self, bus, path, fix):
        super().__init__(bus, path)
        latitude, longitude, altitude, accuracy, heading = fix
        self.props = {
            "Latitude": dbus.Double(latitude),
            "Longitude": dbus.Double(longitude),
            "Altitude": dbus.Double(altitude),
            "Accuracy": dbus.Double(accuracy),
            "Speed": dbus.Double(-1.0),
            "Heading": dbus.Double(heading),
            "Description": dbus.String(""),
            "Timestamp": dbus.Struct((dbus.UInt64(1), dbus.UInt64(0)), signature="tt"),
        }

    @dbus.service.method(PROPS_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.props if interface == LOCATION_IFACE else {}

    @dbus.service.method(PROPS_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.props[name]


class Client(dbus.service.Object):
    PATH = "/org/freedesktop/GeoClue2/Client/1"

    def __init__(self, bus):
        super().__init__(bus, self.PATH)
        self.bus = bus
        self.props = {"DesktopId": "", "RequestedAccuracyLevel": dbus.UInt32(0),
                      "Location": dbus.ObjectPath("/"), "Active": False}
        self.fixes = 0

    @dbus.service.method(PROPS_IFACE, in_signature="ssv", out_signature="")
    def Set(self, interface, name, value):
        self.props[name] = value

    @dbus.service.method(PROPS_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.props[name]

    @dbus.service.method(CLIENT_IFACE, in_signature="", out_signature="")
    def Start(self):
        # The service refuses clients that do not say who they are.
        if not self.props["DesktopId"]:
            raise dbus.exceptions.DBusException("DesktopId not set",
                                                name="org.freedesktop.DBus.Error.AccessDenied")
        self.props["Active"] = True
        say("started accuracy=%d" % int(self.props["RequestedAccuracyLevel"]))
        GLib.idle_add(self.report)

    @dbus.service.method(CLIENT_IFACE, in_signature="", out_signature="")
    def Stop(self):
        self.props["Active"] = False
        say("stopped")

    @dbus.service.signal(CLIENT_IFACE, signature="oo")
    def LocationUpdated(self, old, new):
        pass

    def report(self):
        if self.props["Active"] and self.fixes < len(FIXES):
            path = "/org/freedesktop/GeoClue2/Location/%d" % (self.fixes + 1)
            Location(self.bus, path, FIXES[self.fixes])
            old = self.props["Location"]
            self.props["Location"] = dbus.ObjectPath(path)
            self.fixes += 1
            self.LocationUpdated(old, dbus.ObjectPath(path))
        return False


class Manager(dbus.service.Object):
    def __init__(self, bus, client):
        super().__init__(bus, "/org/freedesktop/GeoClue2/Manager")
        self.client = client

    @dbus.service.method("org.freedesktop.GeoClue2.Manager", in_signature="", out_signature="o")
    def GetClient(self):
        return dbus.ObjectPath(Client.PATH)


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(sys.argv[1])
    loop = GLib.MainLoop()
    client = Client(bus)
    manager = Manager(bus, client)
    name = dbus.service.BusName(NAME, bus)

    def on_input(source, condition):
        line = sys.stdin.readline().strip()
        if line == "move":
            client.report()
        elif line in ("quit", ""):
            loop.quit()
            return False
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
    say("ready")
    loop.run()
    del name, manager
    bus.close()


if __name__ == "__main__":
    main()
