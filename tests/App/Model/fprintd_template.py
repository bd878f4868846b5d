'''A fake fingerprint daemon (net.reactivated.Fprint) for python3-dbusmock.

Parameters (JSON, all optional):
  "fingers": the enrolled fingers of the default reader (an empty list makes ListEnrolledFingers fail as
             the daemon does when nothing is enrolled)
  "result":  what VerifyStart answers through VerifyStatus ("verify-match", "verify-no-match", ...), or
             "wait" to answer nothing
  "device":  false for a daemon without a reader
'''

import dbus

from dbusmock import mockobject

BUS_NAME = 'net.reactivated.Fprint'
MAIN_OBJ = '/net/reactivated/Fprint/Manager'
MAIN_IFACE = 'net.reactivated.Fprint.Manager'
SYSTEM_BUS = True

DEVICE_PATH = '/net/reactivated/Fprint/Device/0'
DEVICE_IFACE = 'net.reactivated.Fprint.Device'


def load(mock, parameters):
    if parameters.get('device', True):
        mock.AddMethod(MAIN_IFACE, 'GetDefaultDevice', '', 'o', f'ret = "{DEVICE_PATH}"')
    else:
        mock.AddMethod(MAIN_IFACE, 'GetDefaultDevice', '', 'o',
                       'raise dbus.exceptions.DBusException("No devices available", '
                       'name="net.reactivated.Fprint.Error.NoSuchDevice")')

    fingers = parameters.get('fingers', ['right-index-finger'])
    if fingers:
        list_code = f'ret = {fingers!r}'
    else:
        list_code = ('raise dbus.exceptions.DBusException("No fingers enrolled", '
                     'name="net.reactivated.Fprint.Error.NoEnrolledPrints")')

    result = parameters.get('result', 'verify-match')
    if result == 'wait':
        verify_code = ''
    else:
        verify_code = f'self.EmitSignal("{DEVICE_IFACE}", "VerifyStatus", "sb", ["{result}", True])'

    mock.AddObject(DEVICE_PATH, DEVICE_IFACE, {}, [
        ('ListEnrolledFingers', 's', 'as', list_code),
        ('Claim', 's', '', ''),
        ('Release', '', '', ''),
        ('VerifyStart', 's', '', verify_code),
        ('VerifyStop', '', '', ''),
    ])
