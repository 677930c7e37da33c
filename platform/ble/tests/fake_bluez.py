#!/usr/bin/python3
# A fake BlueZ for tests: org.bluez on a private bus, with one adapter, and
# one peripheral that appears when a scan starts. Its two characteristics
# take writes; every write is recorded and echoed as a notification of the
# first one with 0xEE in front. /test offers controls for the test.
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

OM = "org.freedesktop.DBus.ObjectManager"
PROPS = "org.freedesktop.DBus.Properties"
ADAPTER = "org.bluez.Adapter1"
DEVICE = "org.bluez.Device1"
SERVICE = "org.bluez.GattService1"
CHAR = "org.bluez.GattCharacteristic1"
CONTROL = "org.example.FakeBluez"

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(sys.argv[1])
objects = {}
writes = []


class Obj(dbus.service.Object):
    def __init__(self, path, iface, props):
        super().__init__(bus, path)
        self.path = path
        self.iface = iface
        self.props = props
        objects[path] = self

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, iface, name):
        if name not in self.props:
            raise dbus.exceptions.DBusException("no such property", name="org.freedesktop.DBus.Error.InvalidArgs")
        return self.props[name]

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, iface):
        return self.props

    @dbus.service.signal(PROPS, signature="sa{sv}as")
    def PropertiesChanged(self, iface, changed, invalidated):
        pass

    def set(self, name, value):
        self.props[name] = value
        self.PropertiesChanged(self.iface, {name: value}, dbus.Array([], signature="s"))


class Root(dbus.service.Object):
    def __init__(self):
        super().__init__(bus, "/")

    @dbus.service.method(OM, out_signature="a{oa{sa{sv}}}")
    def GetManagedObjects(self):
        return {dbus.ObjectPath(p): {o.iface: o.props} for p, o in objects.items()}

    @dbus.service.signal(OM, signature="oa{sa{sv}}")
    def InterfacesAdded(self, path, ifaces):
        pass


root = Root()
ADAPTER_PATH = "/org/bluez/hci0"
DEV_PATH = ADAPTER_PATH + "/dev_C0_FF_EE_00_00_10"
SVC_PATH = DEV_PATH + "/service0010"
NOTIFY_UUID = "6a4e2810-667b-11e3-949a-0800200c9a66"
WRITE_UUID = "6a4e2820-667b-11e3-949a-0800200c9a66"


class Characteristic(Obj):
    def __init__(self, path, uuid, flags):
        super().__init__(path, CHAR, {
            "UUID": uuid,
            "Service": dbus.ObjectPath(SVC_PATH),
            "Flags": dbus.Array(flags, signature="s"),
            "Value": dbus.Array([], signature="y"),
            "Notifying": False,
        })

    @dbus.service.method(CHAR, in_signature="a{sv}", out_signature="ay")
    def ReadValue(self, options):
        return dbus.Array([0x52, 0x31, 0x30], signature="y")

    @dbus.service.method(CHAR, in_signature="aya{sv}")
    def WriteValue(self, value, options):
        if not device.props["Connected"]:
            raise dbus.exceptions.DBusException("Not connected", name="org.bluez.Error.NotConnected")
        kind = str(options.get("type", "request"))
        writes.append((str(self.props["UUID"]), kind, bytes(value)))
        notify = objects[DEV_PATH + "/service0010/char0011"]
        if notify.props["Notifying"]:
            GLib.idle_add(lambda: notify.set("Value", dbus.Array([0xEE] + list(value), signature="y")) and False)

    @dbus.service.method(CHAR)
    def StartNotify(self):
        self.set("Notifying", True)

    @dbus.service.method(CHAR)
    def StopNotify(self):
        self.set("Notifying", False)


class Device(Obj):
    def __init__(self):
        super().__init__(DEV_PATH, DEVICE, {
            "Address": "C0:FF:EE:00:00:10",
            "Name": "Approach R10",
            "Adapter": dbus.ObjectPath(ADAPTER_PATH),
            "ManufacturerData": dbus.Dictionary({dbus.UInt16(0x0087): dbus.Array([1, 2], signature="y")},
                                                signature="qv"),
            "Connected": False,
            "ServicesResolved": False,
            "RSSI": dbus.Int16(-60),
        })

    @dbus.service.method(DEVICE)
    def Connect(self):
        self.set("Connected", True)
        GLib.idle_add(lambda: self.set("ServicesResolved", True) and False)

    @dbus.service.method(DEVICE)
    def Disconnect(self):
        self.set("ServicesResolved", False)
        self.set("Connected", False)


device = None


class AdapterObj(Obj):
    def __init__(self):
        super().__init__(ADAPTER_PATH, ADAPTER, {"Powered": True, "Discovering": False, "Address": "00:11:22:33:44:55"})

    @dbus.service.method(ADAPTER)
    def StartDiscovery(self):
        global device
        self.set("Discovering", True)
        if device is None:
            device = Device()
            Obj(SVC_PATH, SERVICE, {"UUID": "6a4e2800-667b-11e3-949a-0800200c9a66",
                                    "Device": dbus.ObjectPath(DEV_PATH), "Primary": True})
            Characteristic(SVC_PATH + "/char0011", NOTIFY_UUID, ["write", "notify"])
            Characteristic(SVC_PATH + "/char0014", WRITE_UUID, ["write-without-response"])
            root.InterfacesAdded(dbus.ObjectPath(DEV_PATH), {DEVICE: device.props})

    @dbus.service.method(ADAPTER)
    def StopDiscovery(self):
        if not self.props["Discovering"]:
            raise dbus.exceptions.DBusException("No discovery started", name="org.bluez.Error.Failed")
        self.set("Discovering", False)


class Control(dbus.service.Object):
    def __init__(self):
        super().__init__(bus, "/test")

    @dbus.service.method(CONTROL, out_signature="a(ssay)")
    def Writes(self):
        return [(u, k, dbus.Array(list(v), signature="y")) for (u, k, v) in writes]

    @dbus.service.method(CONTROL)
    def DropConnection(self):
        device.set("ServicesResolved", False)
        device.set("Connected", False)

    @dbus.service.method(CONTROL, in_signature="ay")
    def Notify(self, value):
        objects[SVC_PATH + "/char0011"].set("Value", dbus.Array(list(value), signature="y"))


AdapterObj()
Control()
name = dbus.service.BusName("org.bluez", bus)
print("ready", flush=True)
GLib.MainLoop().run()
