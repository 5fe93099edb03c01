#!/usr/bin/python3
"""Writes animation clip ("ani") and bank ("anb") files from their layouts
alone, for the clip and bank tests: python3 anim_files.py HOME.

Files go to HOME/Resources/AnimClips and HOME/Resources/AnimBanks. Prints one
line "name crc32" per channel name of the version 1 clip (zlib's CRC-32)."""
import math
import os
import struct
import sys
import zlib

STRIDE = {1: 16, 2: 20, 3: 8, 4: 12, 5: 20}
COMPONENTS = {1: 3, 2: 4, 3: 1, 4: 2, 5: 4}


def u8(v): return struct.pack('<B', v)
def u16(v): return struct.pack('<H', v)
def u32(v): return struct.pack('<I', v)
def floats(vs): return b''.join(struct.pack('<f', v) for v in vs)
def string(s): return u32(len(s)) + s.encode()
def section(body): return u32(len(body)) + body
def header(version): return string('RkX') + u8(version)


def keys_bytes(kind, keys, version, flags):
    """The key bytes of a curve: 16-bit frames before version 4, raw 32-bit
    keys for flags 0, else the compressed form of those flags."""
    out = b''
    for frame, value in keys:
        if version < 4:
            out += u16(frame) + floats(value)
        elif flags == 0:
            out += u32(frame) + floats(value)
        else:
            width = 1 if flags & 1 else (2 if flags & 2 else 4)
            out += {1: u8, 2: u16, 4: u32}[width](frame)
            if kind == 2 and flags & 4:
                # Mode 0: x, y, z of the rotation turned to a non-negative w.
                sign = -1.0 if value[3] < 0 else 1.0
                out += b''.join(struct.pack('<h', int(c * sign * 32767)) for c in value[:3])
            else:
                out += floats(value)
    return out


def curve(kind, keys, version, flags=0):
    data = keys_bytes(kind, keys, version, flags)
    body = u8(kind) + u32(len(data))
    if data:
        if version >= 6:
            body += u8(flags)
        body += data
    return section(body)


def channel(tracks, version, count=None):
    """tracks: (id, curve section bytes) pairs."""
    body = u32(len(tracks) if count is None else count)
    for track_id, data in tracks:
        body += u32(track_id) + data
    return section(body)


def clip(version, channels, count=None):
    """channels: (id, name, channel section bytes)."""
    out = header(version) + u32(len(channels) if count is None else count)
    for cid, name, data in channels:
        if version != 1:
            out += u32(cid)
        if version != 2:
            out += string(name)
        out += data
    return out


def bank(version, entries, count=None):
    out = header(version) + u32(len(entries) if count is None else count)
    for index, name in entries:
        if version >= 2:
            out += u32(index)
        out += string(name)
    return out


def translation(version, frames, flags=0):
    return curve(1, [(f, (f * 1.0, 2.0, -f * 0.5)) for f in frames], version, flags)


A, B = (1.0, 2.0, 3.0), (4.0, 5.0, 6.0)
HALF_TURN_Z = (0.0, 0.0, math.sqrt(0.5), math.sqrt(0.5))


def clips():
    walk = lambda v: channel([(1, translation(v, [0, 10, 20]))], v)
    redundant = lambda v: channel([(1, curve(1, [(0, A), (1, A), (2, A), (3, B)], v))], v)
    files = {
        'v1': clip(1, [(0, 'Hips', walk(1)), (0, 'Spine', walk(1))]),
        'v2': clip(2, [(7, '', walk(2)), (9, '', walk(2))]),
        'v3': clip(3, [(1, 'Root', channel([(1, translation(3, [0, 300, 65535]))], 3))]),
        'v4': clip(4, [(1, 'Root', redundant(4))]),
        'v5': clip(5, [(1, 'Root', redundant(5))]),
        'v6': clip(6, [(1, 'Root', channel([
            (1, translation(6, [0, 10, 20], flags=1)),
            (2, curve(2, [(0, (0, 0, 0, 1)), (40, HALF_TURN_Z)], 6, flags=2 | 4)),
            (3, curve(1, [(0, (1, 1, 1)), (30, (2, 2, 2))], 6))], 6))]),
        'range': clip(6, [(1, 'A', channel([(1, translation(6, [10, 25, 40]))], 6)),
                          (2, 'B', channel([(3, translation(6, [0, 25]))], 6))]),
        'keyless': clip(6, [(1, 'A', channel([(1, curve(1, [], 6)), (2, curve(2, [], 6))], 6))]),
        'repeated_channel': clip(6, [(5, 'A', walk(6)), (5, 'B', walk(6)), (6, 'C', walk(6))]),
        'repeated_track': clip(6, [(1, 'A', channel([(1, translation(6, [0, 1, 2])),
                                                     (1, translation(6, [5, 6, 7, 8]))], 6))]),
        'track_id_16': clip(6, [(1, 'A', channel([(16, translation(6, [0, 1, 2])),
                                                  (1, translation(6, [3, 4, 5]))], 6))]),
        # Hostile files: each must fail or load cleanly.
        'kind0': clip(3, [(1, 'A', channel([(1, section(u8(0) + u32(28) + b'\0' * 28)),
                                            (3, translation(3, [0, 1, 2]))], 3))]),
        'kind9': clip(6, [(1, 'A', channel([(1, section(u8(9) + u32(20) + u8(0) + b'\1' * 20)),
                                            (3, translation(6, [0, 1, 2]))], 6))]),
        'partial_key': clip(3, [(1, 'A', channel([(1, section(u8(1) + u32(20) + u16(4) + floats(A) + b'\7' * 6)),
                                                  (3, translation(3, [0, 1, 2]))], 3))]),
        'frames_full_range': clip(5, [(1, 'A', channel([(1, translation(5, [0, 5, 0xFFFFFFFF]))], 5))]),
        'frames_backwards': clip(5, [(1, 'A', channel([(1, translation(5, [100, 50, 0]))], 5))]),
        'frames_over_bound': clip(6, [(1, 'A', channel([(1, translation(6, [0, 1, 1000000]))], 6))]),
        'frames_at_bound': clip(6, [(1, 'A', channel([(1, translation(6, [0, 1, 999999]))], 6))]),
        'channel_count': clip(6, [(1, 'A', channel([(1, translation(6, [0, 1, 2]))], 6))], count=0xFFFFFFFF),
        'track_count': clip(6, [(1, 'A', channel([(1, translation(6, [0, 1, 2]))], 6, count=0xFFFFFFFF))]),
        'key_size': clip(6, [(1, 'A', channel([(1, section(u8(1) + u32(0xFFFFFFFF) + u8(0) + u32(3) + floats(A)))], 6))]),
        'truncated': clip(6, [(1, 'A', walk(6)), (2, 'B', walk(6))])[:-9],
    }
    return files


def banks():
    return {
        'v1': bank(1, [(0, 'v1'), (0, 'v2'), (0, 'v6')]),
        'v2': bank(2, [(5, 'v1'), (2, 'v2')]),
        'gaps': bank(2, [(0, 'v1'), (1, ''), (2, 'missing'), (3, 'v2')]),
        'clip_count': bank(2, [(0, 'v1')], count=0xFFFFFFFF),
        'truncated': bank(2, [(0, 'v1'), (1, 'v2')])[:-1],
    }


def main():
    home = sys.argv[1]
    for folder, extension, files in (('AnimClips', 'ani', clips()), ('AnimBanks', 'anb', banks())):
        path = os.path.join(home, 'Resources', folder)
        os.makedirs(path, exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(path, name + '.' + extension), 'wb') as f:
                f.write(data)
    for name in ('Hips', 'Spine'):
        print(name, zlib.crc32(name.encode()))


main()
