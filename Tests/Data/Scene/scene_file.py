#!/usr/bin/python3
"""A scene file of the newest version decoded from its stored layout alone,
for the scene file tests.

  scene_file.py FILE   walks the 25 sections in order, checks that each
                       payload has exactly the size its fields take, and
                       prints one "field value" line per field; exits with
                       status 1 (and the reason) when the file does not
                       decode
"""
import struct
import sys


class Reader:
    def __init__(self, data, name):
        self.data, self.pos, self.name = data, 0, name

    def take(self, fmt):
        size = struct.calcsize('<' + fmt)
        if self.pos + size > len(self.data):
            raise ValueError('%s: cut at %d' % (self.name, self.pos))
        values = struct.unpack_from('<' + fmt, self.data, self.pos)
        self.pos += size
        return values if len(values) > 1 else values[0]

    def string(self):
        n = self.take('I')
        if self.pos + n > len(self.data):
            raise ValueError('%s: string past the end' % self.name)
        text = self.data[self.pos:self.pos + n]
        self.pos += n
        return text.decode('latin-1')

    def section(self, name):
        n = self.take('I')
        body = self.data[self.pos:self.pos + n]
        if len(body) != n:
            raise ValueError('%s: section past the end' % name)
        self.pos += n
        return Reader(body, name)

    def done(self):
        if self.pos != len(self.data):
            raise ValueError('%s: %d bytes left over' % (self.name, len(self.data) - self.pos))


def fmt(values):
    return ' '.join('%g' % v for v in values) if isinstance(values, tuple) else '%g' % values


def decode(data):
    lines = []
    def out(name, value): lines.append(name + ' ' + value)
    r = Reader(data, 'file')
    out('tag', r.string())
    out('version', str(r.take('B')))

    s = r.section('resources')
    count = s.take('I')
    out('resources', ' '.join([str(count)] + ['%d:%s' % (s.take('B'), s.string()) for _ in range(count)]))
    s.done()
    floats_sections = [('quality', 11), ('fog', None), ('levels', 4), ('saturation', 4), ('contrast', 3),
                       ('gamma', 1), ('bloom', 5), ('monochrome', 4), ('occlusion', 9), ('second', 8)]
    for name, count in floats_sections:
        s = r.section(name)
        if name == 'fog':
            density, colour, flags = s.take('f'), s.take('I'), s.take('B')
            out('fog', '%g %#010x %d %s' % (density, colour, flags, fmt(s.take('3f'))))
        else:
            out(name, fmt(s.take('%df' % count)))
        s.done()
    s = r.section('ambient')
    out('ambient', '%#010x' % s.take('I'))
    s.done()
    s = r.section('background')
    out('background', '%#010x %s %s' % (s.take('I'), "'" + s.string() + "'", fmt(s.take('4f'))))
    s.done()
    s = r.section('skybox')
    out('skybox', '%#010x ' % s.take('I') + ' '.join("'" + s.string() + "'" for _ in range(6)))
    s.done()
    s = r.section('ocean')
    fields = [s.take('B'), fmt(s.take('3f')), s.take('H'), fmt(s.take('4f')), fmt(s.take('2f')),
              '%#010x' % s.take('I'), '%#010x' % s.take('I'), fmt(s.take('8f')), "'" + s.string() + "'",
              fmt(s.take('2f')), s.take('H')]
    out('ocean', ' '.join(str(f) for f in fields))
    s.done()
    s = r.section('shadow')
    out('shadow', '%#010x %d' % (s.take('I'), s.take('B')))
    s.done()
    s = r.section('objects')
    count = s.take('I')
    ids = []
    for i in range(count):
        entry = s.section('object %d' % i)
        if len(entry.data) >= 12:
            ids.append(str(struct.unpack_from('<I', entry.data, 8)[0]))
        else:
            ids.append('-')
    s.done()
    out('objects', ' '.join([str(count)] + ids))
    out('camera', '%#010x' % r.take('I'))
    s = r.section('tags')
    count = s.take('I')
    out('tags', ' '.join([str(count)] + ['%s:%d' % (s.string(), s.take('I')) for _ in range(count)]))
    s.done()
    s = r.section('navigation')
    out('navigation', '%d %g %d %d %d' % (s.take('B'), s.take('f'), s.take('I'), s.take('I'), s.take('I')))
    s.done()
    for name in ('music', 'lightmaps'):
        s = r.section(name)
        out(name, '%d %d' % (s.take('B'), s.take('I')))
        s.done()
    s = r.section('terrain')
    out('terrain', str(len(s.data)))
    s = r.section('sectors')
    head = [s.take('I'), s.take('H'), s.take('H'), fmt(s.take('3f')), s.take('H'), s.take('H'), fmt(s.take('6f'))]
    count = s.take('I')
    records = []
    for _ in range(count):
        parent, upper, lower, axis, split, set_size = s.take('iiiBfI')
        s.take('%ds' % set_size) if set_size else None
        records.append('%d:%d,%d,%d,%d,%g,%d,%s' % (len(records), parent, upper, lower, axis, split, set_size,
                                                     fmt(s.take('6f'))))
    out('sectors', ' '.join(str(v) for v in head + [count, fmt(s.take('6f'))]))
    out('sector_records', ' '.join(records))
    s.done()
    s = r.section('trailing')
    out('trailing', str(len(s.data)))
    r.done()
    return lines


def main():
    with open(sys.argv[1], 'rb') as f:
        data = f.read()
    try:
        print('\n'.join(decode(data)))
    except (ValueError, struct.error) as error:
        print(error)
        sys.exit(1)


if __name__ == '__main__':
    main()
