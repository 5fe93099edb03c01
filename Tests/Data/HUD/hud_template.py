#!/usr/bin/env python3
"""Writes HUD template files ("hud") from the format's tables alone, with
Python's struct module, so that the reader's tests do not lean on our writer.

    hud_template.py FIXTURE OUT

FIXTURE is one of the names in FIXTURES below.
"""
import struct
import sys


def u8(v): return struct.pack('<B', v)
def u16(v): return struct.pack('<H', v)
def i16(v): return struct.pack('<h', v)
def u32(v): return struct.pack('<I', v)
def f32(v): return struct.pack('<f', v)
def vec2(v): return f32(v[0]) + f32(v[1])
def text(t):
    b = t.encode('latin-1') if isinstance(t, str) else t
    return u32(len(b)) + b
# A packed colour (red in the high byte) stored little-endian: alpha first.
def colour(v): return u32(v)
def section(body): return u32(len(body)) + body


# Height, spacings, case, encoding and direction: the text block's middle,
# which lists share.
def text_settings(v, e):
    out = f32(e.get('height', 0.5)) + f32(e.get('spacing', 0.1))
    if v >= 8:
        out += f32(e.get('line', 0.3))
    out += u8(e.get('case', 1))
    if v >= 11:
        out += u8(e.get('encoding', 1))
    if v >= 12:
        out += u8(e.get('direction', 1))
    return out


def text_block(v, e):
    return text(e.get('text', '')) + text_settings(v, e) + u8(e.get('halign', 2)) + u8(e.get('valign', 4))


def element(v, e):
    kind = e['kind']
    out = text(e['tag']) + u8(kind) + text(e.get('parent', '')) + u32(e.get('flags', 3))
    if v >= 5:
        out += u8(e.get('origin', 5))
    out += vec2(e.get('pos', (0.25, -0.5))) + vec2(e.get('size', (0.5, 0.75)))
    out += f32(e.get('rotation', 0.0)) + f32(0.0)
    out += u8(e.get('opacity', 200)) + u8(e.get('fill', 1))
    if v >= 7:
        out += u8(e.get('blend', 2))
    out += u8(e.get('shape', 1)) + u8(e.get('z', 10))
    if v >= 4:
        out += f32(e.get('radius', 0.2))
    out += e.get('bgraw', colour(e.get('bg', 0x11223344)))
    out += colour(e.get('fg', 0x55667788)) + colour(e.get('border', 0x99AABBCC))
    out += text(e.get('image', ''))
    if v >= 11:
        out += vec2(e.get('uvoffset', (0.5, 0.25))) + vec2(e.get('uvscale', (2.0, 3.0)))
        out += u8(e.get('addru', 0)) + u8(e.get('addrv', 0))
    if v >= 2:
        for key in ('gain', 'lose', 'enter', 'leave'):
            out += text(e.get(key, ''))
    if kind == 2:  # button
        out += text_block(v, e)
        if v >= 1:
            out += text(e.get('font', ''))
        if v >= 3:
            out += text(e.get('click', ''))
        if v >= 1:
            out += text(e.get('clicked', ''))
    elif kind == 3:  # list
        out += u8(e.get('listflags', 0x29)) + text_settings(v, e)
        out += f32(e.get('left', 0.01)) + f32(e.get('right', 0.02)) + text(e.get('font', ''))
        out += text(e.get('selection', '')) + f32(e.get('items', 0.2))
        if v >= 6:
            out += text(e.get('itemsimage', '')) + text(e.get('selectedimage', ''))
            for c in e.get('listcolours', [0x01010101 * (i + 1) for i in range(7)]):
                out += colour(c)
            for name in e.get('scrollimages', [''] * 8):
                out += text(name)
            if v >= 10:
                out += f32(e.get('scrollwidth', 0.125)) + f32(e.get('arrowheight', 0.25))
    elif kind == 4:  # label
        out += text_block(v, e)
        if v >= 1:
            out += text(e.get('font', ''))
    elif kind == 6:  # edit
        if v >= 12:
            out += u8(e.get('editflags', 1))
        out += text_block(v, e)
        if v >= 1:
            out += text(e.get('font', '')) + text(e.get('changed', ''))
    elif kind == 7:
        out += text(e.get('movie', ''))
    elif kind == 8:
        out += u8(e.get('progress', 128)) + u8(e.get('progresstype', 2))
    elif kind == 11:  # slider
        out += u8(e.get('slidertype', 1)) + i16(e.get('min', -10)) + i16(e.get('max', 10))
        out += i16(e.get('value', 5)) + text(e.get('changed', '')) + text(e.get('thumb', ''))
    elif kind == 12:
        out += text(e.get('rendermap', ''))
    elif kind == 14:
        out += text(e.get('pixelmap', ''))
    elif kind == 15:  # check box
        if v >= 12:
            out += u8(e.get('checkflags', 1))
        out += text_block(v, e) + text(e.get('font', '')) + text(e.get('checked', ''))
        out += text(e.get('unchecked', '')) + text(e.get('on', '')) + text(e.get('off', ''))
    return out


def action(v, a):
    out = text(a['tag']) + u16(len(a['commands']))
    for c in a['commands']:
        out += text(c)
    if v >= 9:
        out += text(a.get('extra', ''))
    return out


def template(v, initial, elements, actions=(), timers=(), counts=None):
    counts = counts or {}
    out = text('RkX') + u8(v)
    out += section(text(initial))
    out += section(u32(counts.get('elements', len(elements))) + b''.join(element(v, e) for e in elements))
    out += section(u16(counts.get('actions', len(actions))) + b''.join(action(v, a) for a in actions))
    body = u16(counts.get('timers', len(timers)))
    for t in timers:
        body += text(t['tag']) + u32(t['ms']) + text(t.get('action', ''))
    return out + section(body)


def versions(v):
    # A button and a list naming resources that do not exist.
    return template(v, '', [
        {'tag': 'b', 'kind': 2, 'text': 'Go', 'font': 'nofont', 'click': 'c', 'clicked': 'cd', 'gain': 'g'},
        {'tag': 'l', 'kind': 3, 'font': 'nofont'},
    ])


def tagged_twice():
    return template(12, '', [
        {'tag': 'a', 'kind': 4, 'bgraw': b'\xff\x00\x00\x80'},
        {'tag': 'a', 'kind': 4},
        {'tag': '', 'kind': 5},
    ])


def order(tags):
    # The table order: shorter tags first, then by bytes.
    return sorted(tags, key=lambda t: (len(t), t.encode('latin-1')))


def full():
    # One element of each kind with a block, in table order, as a save writes them.
    elements = {
        'box': {'kind': 1, 'gain': 'go', 'leave': 'go'},
        'btn': {'kind': 2, 'parent': 'box', 'text': 'Press', 'font': 'nofont', 'click': 'go', 'clicked': 'go'},
        'lst': {'kind': 3, 'font': 'nofont', 'selection': 'go', 'itemsimage': 'ghost',
                'scrollimages': ['s%d' % i for i in range(8)]},
        'lbl': {'kind': 4, 'parent': 'box', 'text': 'Hello', 'font': 'nofont'},
        'pic': {'kind': 5, 'image': 'ghost'},
        'edt': {'kind': 6, 'text': 'edit me', 'changed': 'go'},
        'mov': {'kind': 7, 'movie': 'nomovie'},
        'bar': {'kind': 8},
        'sld': {'kind': 11, 'changed': 'go', 'thumb': 'thumb'},
        'rmp': {'kind': 12, 'rendermap': 'normp'},
        'pmp': {'kind': 14, 'pixelmap': 'nopmp'},
        'chk': {'kind': 15, 'checked': 'go', 'unchecked': 'stop', 'on': 'on', 'off': 'off'},
    }
    ordered = []
    for tag in order(elements):
        e = dict(elements[tag])
        e['tag'] = tag
        ordered.append(e)
    actions = [{'tag': 'go', 'commands': ['<7><4,3>btn<1,2>50<1,2>25', '<2>'], 'extra': 'x'},
               {'tag': 'stop', 'commands': [], 'extra': ''}]
    timers = [{'tag': 't', 'ms': 1500, 'action': 'go'}]
    return template(12, 'go', ordered, actions, timers)


def panel():
    # Names nothing the game lacks: a box holding a label, an action that
    # moves the label, a timer that runs it.
    return template(12, 'go', [
        {'tag': 'box', 'kind': 1},
        {'tag': 'lbl', 'kind': 4, 'parent': 'box', 'text': 'Ready'},
    ], [{'tag': 'go', 'commands': ['<7><4,3>lbl<1,2>50<1,2>25']}], [{'tag': 't', 'ms': 500, 'action': 'go'}])


def huge_section():
    # The elements section claims nearly 4 GiB.
    good = template(12, 'start', [{'tag': 'a', 'kind': 4}])
    header_end = 4 + 3 + 1 + 4 + 4 + 5
    return good[:header_end] + u32(0xFFFFFFF0) + good[header_end + 4:]


def huge_counts():
    return template(12, '', [{'tag': 'a', 'kind': 1}], [{'tag': 'go', 'commands': ['<2>']}],
                    [{'tag': 't', 'ms': 10}], counts={'elements': 0xFFFFFFFF, 'actions': 0xFFFF, 'timers': 0xFFFF})


FIXTURES = {
    'tagged-twice': tagged_twice,
    'full': full,
    'panel': panel,
    'huge-section': huge_section,
    'huge-counts': huge_counts,
}
for version in (0, 2, 4, 6, 10, 12):
    FIXTURES['versions-%d' % version] = (lambda v: lambda: versions(v))(version)


if __name__ == '__main__':
    if len(sys.argv) != 3 or sys.argv[1] not in FIXTURES:
        sys.stderr.write('usage: hud_template.py {%s} OUT\n' % ','.join(sorted(FIXTURES)))
        sys.exit(2)
    with open(sys.argv[2], 'wb') as out:
        out.write(FIXTURES[sys.argv[1]]())
