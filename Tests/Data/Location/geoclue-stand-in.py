#!/usr/bin/env python3
"""A stand-in for the GeoClue2 location service on a test's private bus.

Usage: geoclue-stand-in.py BUS_ADDRESS [--flood MS] [--late MS]

Owns org.freedesktop.GeoClue2 and answers as the service does: the manager
hands out one client; the client needs its DesktopId before Start, and on
Start reports its first fix. Lines on standard input drive it:
  move   a second fix without heading or altitude
  fix LATITUDE LONGITUDE ALTITUDE HEADING
         a fix of these numbers (Python's float: nan and inf read too)
  quit   leave the bus (the service goes away)
Lines on standard output say what happened: ready, started, stopped, and
"read N" when the properties of fix N are read (not while flooding).

A hostile service: --flood MS announces a fix every MS milliseconds from
Start to Stop (catching up in bursts when it falls behind, so that the rate
holds on a loaded machine); --late MS answers every read of a fix MS
milliseconds late.
"""
import argparse
import sys
import time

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
    def __init__(self, bus, path, fix, number, options):
        super().__init__(bus, path)
        self.number = number
        self.options = options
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

    @dbus.service.method(PROPS_IFACE, in_signature="s", out_signature="a{sv}",
                         async_callbacks=("reply", "error"))
    def GetAll(self, interface, reply, error):
        props = self.props if interface == LOCATION_IFACE else {}
        if not self.options.flood:
            say("read %d" % self.number)
        if not self.options.late:
            reply(props)
            return

        def answer():
            reply(props)
            return False

        GLib.timeout_add(self.options.late, answer)

    @dbus.service.method(PROPS_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.props[name]


class Client(dbus.service.Object):
    PATH = "/org/freedesktop/GeoClue2/Client/1"

    def __init__(self, bus, options):
        super().__init__(bus, self.PATH)
        self.bus = bus
        self.options = options
        self.props = {"DesktopId": "", "RequestedAccuracyLevel": dbus.UInt32(0),
                      "Location": dbus.ObjectPath("/"), "Active": False}
        self.fixes = 0
        self.flooded = []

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
        if self.options.flood:
            self.start_flood()
        else:
            GLib.idle_add(self.report)

    @dbus.service.method(CLIENT_IFACE, in_signature="", out_signature="")
    def Stop(self):
        self.props["Active"] = False
        say("stopped")

    @dbus.service.signal(CLIENT_IFACE, signature="oo")
    def LocationUpdated(self, old, new):
        pass

    def report(self, fix=None):
        if fix is None and self.fixes < len(FIXES):
            fix = FIXES[self.fixes]
        if self.props["Active"] and fix is not None:
            self.fixes += 1
            path = "/org/freedesktop/GeoClue2/Location/%d" % self.fixes
            Location(self.bus, path, fix, self.fixes, self.options)
            self.announce(path)
        return False

    def announce(self, path):
        old = self.props["Location"]
        self.props["Location"] = dbus.ObjectPath(path)
        self.LocationUpdated(old, dbus.ObjectPath(path))

    # The flood takes turns between the two fixes' objects, made once.
    def start_flood(self):
        for fix in FIXES:
            self.fixes += 1
            path = "/org/freedesktop/GeoClue2/Location/%d" % self.fixes
            Location(self.bus, path, fix, self.fixes, self.options)
            self.flooded.append(path)
        begun = time.monotonic()
        sent = [0]

        def tick():
            if not self.props["Active"]:
                return False
            due = int((time.monotonic() - begun) * 1000 / self.options.flood)
            for _ in range(min(due - sent[0], 100)):
                self.announce(self.flooded[sent[0] % len(self.flooded)])
                sent[0] += 1
            return True

        GLib.timeout_add(self.options.flood, tick)


class Manager(dbus.service.Object):
    def __init__(self, bus, client):
        super().__init__(bus, "/org/freedesktop/GeoClue2/Manager")
        self.client = client

    @dbus.service.method("org.freedesktop.GeoClue2.Manager", in_signature="", out_signature="o")
    def GetClient(self):
        return dbus.ObjectPath(Client.PATH)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("address")
    parser.add_argument("--flood", type=int, default=0)
    parser.add_argument("--late", type=int, default=0)
    options = parser.parse_args()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(options.address)
    loop = GLib.MainLoop()
    client = Client(bus, options)
    manager = Manager(bus, client)
    name = dbus.service.BusName(NAME, bus)

    def on_input(source, condition):
        line = sys.stdin.readline().strip()
        words = line.split()
        if line == "move":
            client.report()
        elif words[:1] == ["fix"] and len(words) == 5:
            latitude, longitude, altitude, heading = (float(word) for word in words[1:])
            client.report((latitude, longitude, altitude, 10.0, heading))
        elif line in ("quit", ""):
            loop.quit()
            return False
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
    say("ready")
    loop.run()
    del name, manager
    # What was answered reaches its callers before the service leaves.
    bus.flush()
    bus.close()


if __name__ == "__main__":
    main()
