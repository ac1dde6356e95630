'''A UDisks2 that knows one optical drive, for python3-dbusmock (-t this file).

Parameters (JSON, all optional):
  device       kernel name of the drive's block device ("sr7")
  medium       whether a disc is in the drive (true)
  filesystem   whether the disc holds a file system UDisks2 can mount (true)
  mounted      where the disc is mounted already ("" for nowhere)
  mount_root   what Mount answers, having "mounted" the disc there
  refuse       Mount refuses as polkit would for a user without the right (false)
  record       a file that each Mount call overwrites with its options, one "key=value" a line
  calls        a file that each Mount call adds a line to
  delay        seconds each Mount call takes before it answers (0)
'''

import dbus
import dbusmock

BUS_NAME = 'org.freedesktop.UDisks2'
MAIN_OBJ = '/org/freedesktop/UDisks2'
MAIN_IFACE = 'org.freedesktop.UDisks2.Manager'
SYSTEM_BUS = True

FILESYSTEM_IFACE = 'org.freedesktop.UDisks2.Filesystem'


def path_bytes(path):
    return dbus.ByteArray(path.encode() + b'\0')


def load(mock, parameters):
    device = parameters.get('device', 'sr7')
    drive_path = '/org/freedesktop/UDisks2/drives/Fake_DVD_RW'
    block_path = '/org/freedesktop/UDisks2/block_devices/' + device

    mock.AddProperties(MAIN_IFACE, {'Version': '2.9.4'})
    mock.AddObject(drive_path, 'org.freedesktop.UDisks2.Drive', {
        'MediaAvailable': dbus.Boolean(parameters.get('medium', True)),
        'MediaRemovable': dbus.Boolean(True),
        'Optical': dbus.Boolean(parameters.get('medium', True)),
    }, [])
    mock.AddObject(block_path, 'org.freedesktop.UDisks2.Block', {
        'Device': path_bytes('/dev/' + device),
        'Drive': dbus.ObjectPath(drive_path),
        'ReadOnly': dbus.Boolean(True),
    }, [])
    if not parameters.get('filesystem', True):
        return

    block = dbusmock.get_object(block_path)
    mounted = parameters.get('mounted', '')
    block.AddProperties(FILESYSTEM_IFACE, {
        'MountPoints': dbus.Array([path_bytes(mounted)] if mounted else [], signature='ay'),
    })
    if parameters.get('refuse', False):
        code = ("raise dbus.exceptions.DBusException('Not authorized to perform operation', "
                "name='org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain')")
    else:
        root = parameters.get('mount_root', '/nonexistent')
        record = parameters.get('record', '/dev/null')
        calls = parameters.get('calls', '/dev/null')
        delay = float(parameters.get('delay', 0))
        code = ("import time\n"
                f"open({calls!r}, 'a').write('Mount\\n')\n"
                f"time.sleep({delay!r})\n"
                f"open({record!r}, 'w').write(''.join(f'{{k}}={{v}}\\n' for k, v in args[0].items()))\n"
                f"self.Set({FILESYSTEM_IFACE!r}, 'MountPoints', "
                f"dbus.Array([dbus.ByteArray({root!r}.encode() + b'\\0')], signature='ay'))\n"
                f"ret = {root!r}")
    block.AddMethod(FILESYSTEM_IFACE, 'Mount', 'a{sv}', 's', code)
