#!/usr/bin/env python3
"""Vertex and index buffer records written from their layouts alone, with
numpy float32 arithmetic for the quantised forms. Tests only.

  buffer_records.py fixtures DIR
      writes the records below into DIR; each NAME.rec that a test checks
      value by value has a NAME.expect beside it holding the vertex bytes
      the record must load to.
  buffer_records.py quantise IN OUT
      IN holds a format byte, a uint32 vertex count and the raw vertices of
      format 1 or 9; OUT gets the record that saving them must write.
"""
import struct
import sys

import numpy as np

F = np.float32
MARKER = 0xFFFFFFFF
STEP16 = F(1.0) / F(65535.0)
STEP_NORMAL = F(1.0) / F(32767.0)
# Per format: stride, position, normal, texture coordinate offsets (None: absent).
LAYOUTS = {1: (32, 0, 12, [24]), 9: (40, 0, 12, [24, 32])}


def round_half_down(s):
    q = np.floor(s)
    return q + (s - q > F(0.5))


def decode_normal(n):
    v = np.array([F(c) * STEP_NORMAL for c in n], dtype=F)
    squared = v[0] * v[0] + v[1] * v[1] + v[2] * v[2]
    if squared <= F(1e-10):
        return np.zeros(3, dtype=F)
    return v * (F(1.0) / np.sqrt(squared))


def dequantise(minimum, extent, q):
    return F(minimum) + F(extent) * (F(q) * STEP16)


def vertex_bytes(stride, fields):
    """fields: list of (offset, float32 values)."""
    out = bytearray(stride)
    for offset, values in fields:
        for i, value in enumerate(values):
            out[offset + 4 * i:offset + 4 * i + 4] = struct.pack('<f', F(value))
    return bytes(out)


def write(path, data):
    with open(path, 'wb') as f:
        f.write(data)


def fixtures(folder):
    # Version 2, format 1, quantised: the record carries a position range.
    pos_min, pos_ext = (F(-1.0), F(0.0), F(2.0)), (F(4.0), F(2.0), F(0.5))
    uv_min, uv_ext = (F(0.25), F(-1.0)), (F(0.5), F(3.0))
    vertices = [((0, 65535, 32768), (32767, 0, 0), (0, 65535)),
                ((65535, 1, 12345), (100, -200, 300), (40000, 7)),
                ((7, 7, 7), (0, 0, 0), (65535, 0))]
    record = struct.pack('<IBIBBB', MARKER, 2, len(vertices), 32, 1, 1)
    record += struct.pack('<6f', *pos_min, *pos_ext) + struct.pack('<4f', *uv_min, *uv_ext)
    expect = b''
    for p, n, t in vertices:
        record += struct.pack('<3H3h2H', *p, *n, *t)
        position = [dequantise(pos_min[c], pos_ext[c], p[c]) for c in range(3)]
        uv = [dequantise(uv_min[c], uv_ext[c], t[c]) for c in range(2)]
        expect += vertex_bytes(32, [(0, position), (12, decode_normal(n)), (24, uv)])
    write(folder + '/vertex_v2_quantised.rec', record)
    write(folder + '/vertex_v2_quantised.expect', expect)

    # Version 3, format 9, quantised: raw float positions, no position range.
    uv0_min, uv0_ext = (F(0.0), F(0.0)), (F(1.0), F(1.0))
    uv1_min, uv1_ext = (F(-2.0), F(10.0)), (F(0.125), F(0.0))
    vertices = [((1.5, -2.25, 1e30), (0, 0, -32767), (1, 2), (3, 4)),
                ((0.0, 0.0, 0.0), (30000, 30000, 0), (65535, 65535), (65535, 0))]
    record = struct.pack('<IBIBBB', MARKER, 3, len(vertices), 40, 9, 1)
    record += struct.pack('<4f', *uv0_min, *uv0_ext) + struct.pack('<4f', *uv1_min, *uv1_ext)
    expect = b''
    for p, n, t0, t1 in vertices:
        record += struct.pack('<3f3h4H', *p, *n, *t0, *t1)
        uv0 = [dequantise(uv0_min[c], uv0_ext[c], t0[c]) for c in range(2)]
        uv1 = [dequantise(uv1_min[c], uv1_ext[c], t1[c]) for c in range(2)]
        expect += vertex_bytes(40, [(0, p), (12, decode_normal(n)), (24, uv0), (32, uv1)])
    write(folder + '/vertex_v3_quantised.rec', record)
    write(folder + '/vertex_v3_quantised.expect', expect)

    # The record without marker: stride 4 is the colour buffer whatever the
    # format byte says.
    colours = bytes([1, 2, 3, 4, 250, 251, 252, 253])
    write(folder + '/vertex_markerless.rec', struct.pack('<IBB', 2, 4, 9) + colours)
    write(folder + '/vertex_markerless.expect', colours)

    # An index record in both forms.
    indices = [0, 1, 2, 2, 1, 65535]
    body = struct.pack('<6H', *indices)
    write(folder + '/index_marked.rec', struct.pack('<IBIB', MARKER, 1, len(indices), 2) + body)
    write(folder + '/index_plain.rec', struct.pack('<IB', len(indices), 2) + body)


def quantise(source, target):
    with open(source, 'rb') as f:
        data = f.read()
    fmt, count = struct.unpack_from('<BI', data, 0)
    stride, pos, nrm, uvs = LAYOUTS[fmt]
    raw = data[5:5 + count * stride]
    table = np.frombuffer(raw, dtype='<f4').reshape(count, stride // 4)
    header = struct.pack('<IBIBB', MARKER, 3, count, stride, fmt)
    ranges, codes = [], []
    for offset in uvs:
        for c in range(2):
            column = table[:, offset // 4 + c].astype(F)
            minimum = min(F(3.4028235e38), column.min())
            maximum = max(F(1.17549435e-38), column.max())
            with np.errstate(all='ignore'):
                extent = F(maximum - minimum)
                scale = F(1.0) / extent if abs(extent) >= F(1e-6) else F(0.0)
                q = round_half_down((column - minimum) * scale * F(65535.0))
                rebuilt = q * (extent * STEP16) + minimum
                error = np.abs(column - rebuilt) * scale
            if not np.all(error <= F(1e-5)):
                write(target, header + b'\x00' + raw)
                return
            ranges.append((minimum, extent))
            codes.append(np.clip(q, 0, 65535).astype(np.uint16))
    out = header + b'\x01'
    for s in range(len(uvs)):
        (mx, ex), (my, ey) = ranges[2 * s], ranges[2 * s + 1]
        out += struct.pack('<4f', mx, my, ex, ey)
    for v in range(count):
        out += struct.pack('<3f', *table[v, pos // 4:pos // 4 + 3])
        for c in range(3):
            q = round_half_down(table[v, nrm // 4 + c] * F(32767.0))
            out += struct.pack('<h', int(min(max(q, -32767), 32767)))
        for s in range(len(uvs)):
            out += struct.pack('<2H', int(codes[2 * s][v]), int(codes[2 * s + 1][v]))
    write(target, out)


if __name__ == '__main__':
    if sys.argv[1] == 'fixtures':
        fixtures(sys.argv[2])
    else:
        quantise(sys.argv[2], sys.argv[3])
