#!/usr/bin/python3
"""Object records and model files laid out from their stored form alone, for
the record tests.

  object_records.py write HOME   writes HOME/v7.rec, v20.rec, v22.rec, v26.rec,
                                 v44.rec and HOME/Models/Old.mdo (version 2)
  object_records.py record FILE  decodes a newest-version record, one
                                 "field value" line per field
  object_records.py model FILE   decodes a newest-version model file and the
                                 record of its default object
"""
import os
import struct
import sys


def u8(v): return struct.pack('<B', v)
def u16(v): return struct.pack('<H', v)
def u32(v): return struct.pack('<I', v)
def floats(*vs): return b''.join(struct.pack('<f', v) for v in vs)
def string(s): return u32(len(s)) + s.encode()
def section(body): return u32(len(body)) + body


def old_record(version, type_value, object_id, near=30.0, far=150.0):
    """A record of that version with the fields its version stores."""
    out = u32(type_value) + u8(version) + u8(0) + u16(0) + u32(object_id) + u32(0x1)
    if version <= 16:
        out += string('obsolete')
    if version >= 21:
        out += floats(80.0)
    if version >= 22:
        out += floats(near)
    if version >= 26:
        out += floats(far, 0.25)
    if version >= 10:
        out += u32(0x20000 | 0x40000)  # rotation and matrix inherited
    out += floats(1.0, 2.0, 3.0) + floats(0.0, 0.0, 0.0, 1.0) + floats(2.0, 2.0, 2.0)
    if version >= 35:
        out += floats(0.5, 0.0, 0.0)
    out += string('') + section(b'')
    if type_value == 2:  # an old shape: an empty attribute section
        out += section(b'')
    if version >= 44:
        out += section(u32(1) + u8(1) + string('Rock'))
    return out


def write(home):
    records = {7: old_record(7, 2, 7), 20: old_record(20, 0, 20), 22: old_record(22, 0, 22),
               26: old_record(26, 0, 26, near=200.0, far=150.0), 44: old_record(44, 0, 44)}
    for version, data in records.items():
        with open(os.path.join(home, 'v%d.rec' % version), 'wb') as f:
            f.write(data)
    model = string('RkI') + u32(0) + u8(2) + u8(0) + u16(0)
    model += u32(99)                      # obsolete value, versions 1 to 5
    model += u32(5)                       # model flags
    model += string('obsolete')           # versions 3 and earlier
    model += floats(1.0, 2.0, 3.0, 4.0)   # versions 4 and earlier
    model += section(old_record(26, 0, 26))
    os.makedirs(os.path.join(home, 'Models'), exist_ok=True)
    with open(os.path.join(home, 'Models', 'Old.mdo'), 'wb') as f:
        f.write(model)


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, fmt):
        size = struct.calcsize(fmt)
        if self.pos + size > len(self.data):
            raise ValueError('cut at %d' % self.pos)
        values = struct.unpack_from('<' + fmt, self.data, self.pos)
        self.pos += size
        return values if len(values) > 1 else values[0]

    def string(self):
        n = self.take('I')
        text = self.data[self.pos:self.pos + n]
        self.pos += n
        return text.decode()

    def section(self):
        n = self.take('I')
        body = self.data[self.pos:self.pos + n]
        if len(body) != n:
            raise ValueError('section past the end')
        self.pos += n
        return body


def fmt(values):
    return ' '.join('%g' % v for v in values) if isinstance(values, tuple) else '%g' % values


def decode_record(data, prefix=''):
    r = Reader(data)
    lines = []
    def out(name, value): lines.append(prefix + name + ' ' + value)
    out('type', '%#x' % r.take('I'))
    version = r.take('B')
    out('version', str(version))
    out('reserved', '%d %d' % (r.take('B'), r.take('H')))
    out('id', str(r.take('I')))
    out('flags', '%#x' % r.take('I'))
    for name in ('activation', 'near', 'far', 'fade'):
        out(name, fmt(r.take('f')))
    out('transform', '%#x' % r.take('I'))
    out('translation', fmt(r.take('3f')))
    out('rotation', fmt(r.take('4f')))
    out('scale', fmt(r.take('3f')))
    out('shear', fmt(r.take('3f')))
    out('model', "'%s'" % r.string())
    out('reserved-section', str(len(r.section())))
    sections = []
    while len(data) - r.pos > 0:
        sections.append(r.section())
    resources = Reader(sections.pop()) if sections else Reader(u32(0))
    out('sections', ' '.join(str(len(s)) for s in sections) or '-')
    count = resources.take('I')
    entries = ['%d:%s' % (resources.take('B'), resources.string()) for _ in range(count)]
    out('resources', ' '.join([str(count)] + entries))
    return lines


def decode_model(data):
    r = Reader(data)
    lines = ['tag ' + r.string(), 'reserved %d' % r.take('I'), 'version %d' % r.take('B')]
    r.take('B')
    r.take('H')
    listed = Reader(r.section())
    count = listed.take('I')
    lines.append('listed ' + ' '.join([str(count)] +
                                      ['%d:%s' % (listed.take('B'), listed.string()) for _ in range(count)]))
    lines.append('model-flags %d' % r.take('I'))
    lines += decode_record(r.section(), 'default.')
    if r.pos != len(data):
        raise ValueError('trailing bytes')
    return lines


def main():
    command, path = sys.argv[1], sys.argv[2]
    if command == 'write':
        write(path)
        return
    with open(path, 'rb') as f:
        data = f.read()
    print('\n'.join(decode_record(data) if command == 'record' else decode_model(data)))


if __name__ == '__main__':
    main()
