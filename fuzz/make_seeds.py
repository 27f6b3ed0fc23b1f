#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Writes the generated seeds of one fuzz target into a folder.

    make_seeds.py TARGET DIR

These are the inputs that reach the large-count paths of each format (slot
arrays that grow many times, limits on modules, controller values, chunks,
records and picture sizes, long clone chains, link tables of repeats, chunk
tables declared far larger than their chunks, huge Huffman tables), several
of them far larger than the committed seeds, so they are built when the
fuzzers run instead of being kept in the repository. Every generated file is
the same on every run.
"""
import math
import os
import random
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def i32(v):
    return struct.pack('<i', v)


def block(name, payload=b''):
    assert len(name) == 4
    return name.encode('ascii') + struct.pack('<I', len(payload)) + payload


def int_block(name, v):
    return block(name, i32(v))


def text_block(name, text):
    return block(name, text.encode('latin-1') + b'\0')


def name_block(text):
    return block('SNAM', text.encode('latin-1')[:31].ljust(32, b'\0'))


def cell(note=0, velocity=0, module=0, ctl_effect=0, value=0):
    return struct.pack('<BBBBHH', note, velocity, module, 0, ctl_effect, value)


SONG_HEAD = block('ZARN') + int_block('VERS', 0x103)
SYNTH_HEAD = block('ZSYN') + int_block('VERS', 1)
OUTPUT_RECORD = block('SEND')
TYPES = ['FM', 'Generator', 'Sampler', 'ZuzevavIvuve', 'Kicker', 'Delay', 'Distortion', 'Echo', 'Filter',
         'Vocal filter', 'Flanger', 'LFO', 'Loop', 'Reverb']
EFFECT_TEMPO = 15


def pattern_record(cells, channels, lines, x=0, icon=b''):
    return (block('PDTA', b''.join(cells)) + int_block('PCHN', channels) + int_block('PLIN', lines) +
            int_block('PXXX', x) + block('PICO', icon) + block('PEND'))


def module_record(type_name, name, links=(), ctl_values=(), chunks=None, x=0, y=0):
    out = int_block('SFFF', 1) + name_block(name) + text_block('STYP', type_name)
    out += int_block('SXXX', x) + int_block('SYYY', y)
    out += block('SLNK', b''.join(i32(l) for l in links))
    out += b''.join(int_block('CVAL', v) for v in ctl_values)
    if chunks is not None:
        count, entries = chunks
        out += int_block('CHNK', count)
        for index, data in entries:
            out += int_block('CHNM', index) + block('CHDT', data)
    return out + block('SEND')


# ---- song files ----

def many_patterns():
    # 100000 records of an empty icon and an end: slot arrays grown 6250 times.
    return SONG_HEAD + int_block('PCHN', 1) + (block('PICO') + block('PEND')) * 100000


def reverse_clone_chain():
    # 100000 clones, each of the next slot; the last one an ordinary pattern.
    n = 100000
    records = [int_block('PPAR', i + 1) + int_block('PXXX', i * 4) + block('PEND') for i in range(n - 1)]
    records.append(pattern_record([cell(61, 0, 2)] + [cell()] * 3, 1, 4))
    return SONG_HEAD + b''.join(records) + OUTPUT_RECORD + module_record('Generator', 'Lead')


def clone_shapes():
    # 5000 records of joined chains, cycles, chains out of the file and into
    # dropped slots, mixed with ordinary patterns.
    rng = random.Random(12)
    n = 5000
    records = []
    for i in range(n):
        kind = rng.randrange(10)
        if kind < 3:
            records.append(pattern_record([cell(rng.randrange(1, 128), 0, 2)], 1, 1, x=rng.randrange(64)))
        elif kind == 3:
            records.append(int_block('PPAR', rng.randrange(n + 50)) + block('PEND'))
        elif kind == 4:
            records.append(block('PEND'))
        else:
            records.append(int_block('PPAR', min(n - 1, i + rng.randrange(1, 4))) + block('PEND'))
    return SONG_HEAD + b''.join(records) + OUTPUT_RECORD + module_record('Generator', 'Lead')


def many_modules():
    # 300 module records: the loader keeps slots up to 255 and ignores the rest.
    records = [block('SLNK', b''.join(i32(m) for m in range(1, 300)))]
    records.append(OUTPUT_RECORD)
    for m in range(1, 300):
        records.append(module_record(TYPES[m % len(TYPES)], 'M%d' % m, links=(m - 1,), x=m, y=m))
    cells = [cell(61 + t, 100, 1 + (t * 37) % 255) for t in range(8)]
    return SONG_HEAD + pattern_record(cells, 8, 1) + b''.join(records)


def big_pattern():
    # One pattern of 8 tracks x 8192 lines: notes, note offs, every effect
    # code and controller columns, so the renderer and the length walk see
    # half a megabyte of cells.
    rng = random.Random(7)
    cells = []
    for line in range(8192):
        for track in range(8):
            r = rng.randrange(8)
            if r == 0:
                cells.append(cell(rng.randrange(1, 128), rng.randrange(130), 2 + track % 2))
            elif r == 1:
                cells.append(cell(128))
            elif r == 2:
                cells.append(cell(0, 0, 0, rng.randrange(16), rng.randrange(65536)))
            elif r == 3:
                cells.append(cell(0, 0, 2, (rng.randrange(1, 18) << 8), rng.randrange(65536)))
            else:
                cells.append(cell())
    return (SONG_HEAD + pattern_record(cells, 8, 8192) + block('SLNK', i32(1) + i32(2)) + OUTPUT_RECORD +
            module_record('Echo', 'Echo', links=(2,)) + module_record('Generator', 'Lead') +
            module_record('FM', 'Bass'))


def tempo_changes():
    # 64 tracks x 1024 lines, every cell a tempo or speed change: 65536
    # changes for the song length to order.
    rng = random.Random(3)
    cells = [cell(0, 0, 0, EFFECT_TEMPO, rng.choice([0, 1, 5, 31, 32, 125, 255, 65535])) for _ in range(64 * 1024)]
    return SONG_HEAD + pattern_record(cells, 64, 1024) + OUTPUT_RECORD


def chunk_limits():
    # A chunk table of the largest count taken (65536) with entries at both
    # ends and one past it, then one count over the limit.
    entries = [(0, bytes(range(256)) * 4), (1, b'\x01' * 44), (65535, b'\xff' * 16), (65536, b'past')]
    return (SONG_HEAD + OUTPUT_RECORD + module_record('Sampler', 'Big table', chunks=(65536, entries)) +
            module_record('ZuzevavIvuve', 'Over', chunks=(65537, [(0, b'x')])) +
            module_record('Kicker', 'Many values', ctl_values=range(-5, 25)))


def one_note(output_links, records=None):
    """A Generator note of 8 lines into the output module, whose links are
    given; records: the module records after the output's (a Generator)."""
    cells = [cell(61, 0, 2)] + [cell()] * 7
    if records is None:
        records = module_record('Generator', 'Lead')
    return (SONG_HEAD + pattern_record(cells, 1, 8) + block('SLNK', b''.join(i32(l) for l in output_links)) +
            OUTPUT_RECORD + records)


def repeated_links():
    # The output names the Generator a million times among empty entries and
    # numbers no slot has (5 MB): every entry was mixed in every block.
    links = [1] * 1000000 + [-1, 7000, 1, -5] * 50000
    return one_note(links)


def declared_chunk_tables():
    # 254 Samplers each declaring 65536 chunk entries, one of them far out
    # with 4 bytes of data (37 kB): 200 MB of tables at every load.
    records = b''.join(module_record('Sampler', 'S%d' % m, chunks=(65536, [(65535, b'farx')]))
                       for m in range(254))
    return one_note([1], records)


def chunk_declarations():
    # 100000 "CHNK" blocks of 65536 entries in one record (1.2 MB): each
    # once allocated and cleared 786 kB.
    record = (int_block('SFFF', 1) + text_block('STYP', 'Sampler') + int_block('CHNK', 65536) * 100000 +
              int_block('CHNM', 1000) + block('CHDT', b'\x01' * ((1000 + 1 - 256) * 16)) + block('SEND'))
    return one_note([1], record)


def growing_slots():
    # 40 pattern records with empty ones between: the slot arrays grow from 16
    # to 48 and the saver writes the empty slots back.
    records = []
    for i in range(40):
        if i % 7 == 3:
            records.append(block('PEND'))
        else:
            records.append(pattern_record([cell(40 + i, 0, 2)] * 4, 2, 2, x=i * 2))
    return SONG_HEAD + b''.join(records) + OUTPUT_RECORD + module_record('Generator', 'Lead')


# ---- module files ----

def song_module_records(data):
    """The module records of a song file (after the output's), as bytes."""
    records, current, pos, seen_output = [], b'', 0, False
    module_ids = {b'SFFF', b'SNAM', b'STYP', b'SFIN', b'SREL', b'SXXX', b'SYYY', b'SLNK', b'CVAL', b'CHNK', b'CHNM',
                  b'CHDT', b'CHFF'}
    while pos + 8 <= len(data):
        name, size = data[pos:pos + 4], struct.unpack('<I', data[pos + 4:pos + 8])[0]
        whole = data[pos:pos + 8 + size]
        pos += 8 + size
        if name in module_ids:
            current += whole
        elif name == b'SEND':
            if seen_output and current:
                records.append(current + whole)
            seen_output, current = True, b''
    return records


def modules_from_songs():
    seeds = {}
    folder = os.path.join(HERE, 'loader', 'seeds')
    for song in sorted(os.listdir(folder)):
        with open(os.path.join(folder, song), 'rb') as f:
            for n, record in enumerate(song_module_records(f.read())):
                seeds['%s_%d.zsyn' % (os.path.splitext(song)[0], n)] = SYNTH_HEAD + record
    return seeds


def synth_many_records():
    # 300 module records in one module file, every type in turn.
    return SYNTH_HEAD + b''.join(module_record(TYPES[m % len(TYPES)], 'M%d' % m) for m in range(300))


def sampler_chunks(samples):
    """A Sampler instrument chunk and a header and data chunk per sample
    (frames, type byte, data)."""
    instrument = bytearray(2364)
    struct.pack_into('<H', instrument, 28, len(samples))
    for key in range(96):
        instrument[36 + key] = key % len(samples)
    instrument[244] = 64   # volume
    instrument[236] = 0    # no envelope
    entries = [(0, bytes(instrument))]
    for s, (frames, kind, data) in enumerate(samples):
        header = bytearray(44)
        struct.pack_into('<III', header, 0, frames, 0, frames)
        header[12], header[14], header[15] = 64, kind | 1, 128
        entries += [(2 * s + 1, bytes(header)), (2 * s + 2, data)]
    return 2 * len(samples) + 1, entries


def synth_big_samples():
    # Sixteen samples (the Sampler's most), one of them 256k frames of 16 bits.
    samples = [(262144, 0x10, b''.join(struct.pack('<h', int(20000 * math.sin(i / 9.0))) for i in range(262144)))]
    samples.append((4096, 0x60, b''.join(struct.pack('<ff', math.sin(i / 5.0), math.cos(i / 7.0)) for i in range(4096))))
    samples += [(1000 + s, 0x00, bytes((i * s) & 0xFF for i in range(1000 + s))) for s in range(14)]
    return SYNTH_HEAD + module_record('Sampler', 'Big', chunks=sampler_chunks(samples))


def synth_chunk_declarations():
    # 50000 declarations of 65536 entries, chunks far out: one holding
    # enough data for the entries it needs, one that does not.
    chunks = int_block('CHNK', 65536) * 50000
    chunks += int_block('CHNM', 0) + block('CHDT', b'\0' * 2364)
    chunks += int_block('CHNM', 300) + block('CHDT', b'\x05' * ((300 + 1 - 256) * 16))
    chunks += int_block('CHNM', 65535) + block('CHDT', b'far')
    return (SYNTH_HEAD + int_block('SFFF', 1) + name_block('Declared') + text_block('STYP', 'Sampler') + chunks +
            block('SEND'))


def synth_limits():
    return SYNTH_HEAD + module_record('Sampler', 'Table', ctl_values=range(-3, 27),
                                      chunks=(65536, [(0, b'\0' * 2364), (65535, b'\x7f' * 8), (70000, b'x')]))


# ---- JPEG pictures ----

def segment(marker, payload):
    return bytes([0xFF, marker]) + struct.pack('>H', len(payload) + 2) + payload


class BitWriter:
    def __init__(self):
        self.out, self.acc, self.used = bytearray(), 0, 0

    def put(self, value, count):
        for i in range(count - 1, -1, -1):
            self.acc = (self.acc << 1) | ((value >> i) & 1)
            self.used += 1
            if self.used == 8:
                self.out.append(self.acc)
                if self.acc == 0xFF:
                    self.out.append(0)
                self.acc = self.used = 0

    def pad(self):
        while self.used:
            self.put(1, 1)


# DC table: category S has the 4-bit code S; AC table: only the end of
# block, with the 1-bit code 0. Every block is then a DC value alone.
DC_TABLE = bytes([0x00, 0, 0, 0, 16] + [0] * 12 + list(range(16)))
AC_TABLE = bytes([0x10, 1] + [0] * 15 + [0x00])


def category(v):
    return abs(v).bit_length()


def dc_picture(width, height, components, restart=0, dc=lambda c, n: (n * 37 % 200) - 100, cut=None):
    """A baseline picture of DC-only blocks. components: (id, h, v) per
    component; restart: MCUs per restart interval; cut: keep only so many
    bytes of the entropy data."""
    out = bytes([0xFF, 0xD8]) + segment(0xDB, bytes([0]) + bytes([1] * 64))
    sof = bytes([8]) + struct.pack('>HH', height, width) + bytes([len(components)])
    for cid, h, v in components:
        sof += bytes([cid, h << 4 | v, 0])
    out += segment(0xC0, sof) + segment(0xC4, DC_TABLE + AC_TABLE)
    if restart:
        out += segment(0xDD, struct.pack('>H', restart))
    sos = bytes([len(components)]) + b''.join(bytes([cid, 0]) for cid, _, _ in components) + bytes([0, 63, 0])
    out += segment(0xDA, sos)
    single = len(components) == 1
    h0, v0 = (1, 1) if single else components[0][1:]
    mcus = ((width + 8 * h0 - 1) // (8 * h0)) * ((height + 8 * v0 - 1) // (8 * v0))
    w = BitWriter()
    prediction = [0] * len(components)
    count = [0] * len(components)
    for mcu in range(mcus):
        if restart and mcu and mcu % restart == 0:
            w.pad()
            w.out += bytes([0xFF, 0xD0 + (mcu // restart - 1) % 8])
            prediction = [0] * len(components)
        for c, (_, h, v) in enumerate(components):
            for _ in range(1 if single else h * v):
                value = dc(c, count[c])
                count[c] += 1
                diff = value - prediction[c]
                prediction[c] = value
                size = category(diff)
                w.put(size, 4)
                if size:
                    w.put(diff + (1 << size) - 1 if diff < 0 else diff, size)
                w.put(0, 1)
    w.pad()
    data = bytes(w.out if cut is None else w.out[:cut])
    return out + data + (b'' if cut is not None else bytes([0xFF, 0xD9]))


def huffman_tables_picture():
    # Full tables: 256 AC symbols spread over the lengths 1..16 (counts that
    # no real encoder makes), 16-bit quantisation values in all four tables,
    # then random entropy bytes.
    rng = random.Random(5)
    counts = [1, 1, 2, 4, 8, 16, 32, 32, 32, 32, 32, 32, 16, 8, 6, 2]
    assert sum(counts) == 256
    ac = bytes([0x11] + counts + [rng.randrange(256) for _ in range(256)])
    dqt = b''.join(bytes([0x10 | t]) + b''.join(struct.pack('>H', rng.randrange(1, 65536)) for _ in range(64))
                   for t in range(4))
    out = bytes([0xFF, 0xD8]) + segment(0xDB, dqt)
    sof = bytes([8]) + struct.pack('>HH', 300, 200) + bytes([3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 2])
    out += segment(0xC0, sof) + segment(0xC4, DC_TABLE + AC_TABLE + bytes([0x01]) + DC_TABLE[1:] + ac)
    out += segment(0xDD, struct.pack('>H', 3))
    out += segment(0xDA, bytes([3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0]))
    return out + bytes(rng.randrange(256) for _ in range(20000)) + bytes([0xFF, 0xD9])


# ---- configuration files ----

def many_pairs():
    # 100000 pairs: the profile's slot arrays grow 25000 times.
    return b''.join(b'key%d value %d\n' % (i, i) for i in range(100000))


def long_tokens():
    lines = []
    for n in (127, 128, 129, 1000, 5000):
        lines.append(b'k' * n + b' ' + b'v' * n)
        lines.append(b'windowname' + b' \t' * n + b'x' * n + b'\r\n')
    lines.append(b'/' * 3000)
    lines.append(b'frequency ' + b'4' * 200)
    return b'\n'.join(lines) + b'\n'


def comments_and_repeats():
    out = []
    for i in range(5000):
        out.append(b'/ comment %d with a key 1' % i)
        out.append(b'width %d' % i)
        out.append(b'  key-only-%d' % i)
        out.append(b'height\t%d/not a comment\r' % i)
    return b'\n'.join(out)


# ---- file dialog settings ----

DISKS = ['/'] + ['%c:' % c for c in 'ABCDEFGHIJKLMNOPQRSTUVWXYZ'] + ['net', 'usb', 'cd', 'ram', 'tmp', 'sd']


def settings(current, records):
    out = current.encode('latin-1') + b'\0'
    for disk, path, line in records:
        out += disk.encode('latin-1') + b'\0' + path.encode('latin-1') + b'\0' + struct.pack('<i', line)
    return out


def settings_full():
    # A record for each of 33 disks (one more than the dialog keeps), with
    # paths of 1023 characters, the longest taken.
    return settings('Z:', [(d, ('dir%d/' % i * 300)[:1023], i * 1000) for i, d in enumerate(DISKS)])


def settings_long_texts():
    rng = random.Random(9)
    records = []
    for n in (1022, 1023, 1024, 5000):
        records.append(('A:', 'p' * n, n))
        records.append(('B' * n, 'x/', -n))
    records += [(rng.choice(DISKS), 'd%d/' % i, rng.randrange(-10, 10 ** 6)) for i in range(200)]
    return settings('Q' * 1030, records)


GENERATED = {
    'loader': {
        'many_patterns.zarnow': many_patterns,
        'reverse_clone_chain.zarnow': reverse_clone_chain,
        'clone_shapes.zarnow': clone_shapes,
        'many_modules.zarnow': many_modules,
        'big_pattern.zarnow': big_pattern,
        'tempo_changes.zarnow': tempo_changes,
        'chunk_limits.zarnow': chunk_limits,
        'growing_slots.zarnow': growing_slots,
        'repeated_links.zarnow': repeated_links,
        'declared_chunk_tables.zarnow': declared_chunk_tables,
        'chunk_declarations.zarnow': chunk_declarations,
    },
    'synth': {
        'many_records.zsyn': synth_many_records,
        'big_samples.zsyn': synth_big_samples,
        'limits.zsyn': synth_limits,
        'chunk_declarations.zsyn': synth_chunk_declarations,
    },
    'jpeg': {
        'grey_4096.jpg': lambda: dc_picture(4096, 4096, [(1, 1, 1)]),
        'colour_420_restarts_4096.jpg': lambda: dc_picture(4096, 4096, [(1, 2, 2), (2, 1, 1), (3, 1, 1)], restart=1),
        'colour_411_odd_size.jpg': lambda: dc_picture(1001, 333, [(1, 4, 1), (2, 1, 1), (3, 1, 1)], restart=7),
        'truncated_4096.jpg': lambda: dc_picture(4096, 4096, [(1, 1, 1)], cut=5),
        'full_tables.jpg': huffman_tables_picture,
    },
    'profile': {
        'many_pairs.ini': many_pairs,
        'long_tokens.ini': long_tokens,
        'comments_and_repeats.ini': comments_and_repeats,
    },
    'settings': {
        'full.settings': settings_full,
        'long_texts.settings': settings_long_texts,
    },
}


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    target, folder = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    seeds = {name: make() for name, make in GENERATED.get(target, {}).items()}
    if target == 'synth':
        seeds.update(modules_from_songs())
    for name, data in seeds.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
