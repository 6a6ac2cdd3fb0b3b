#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets (fuzz/corpus/<target>/).

The byte layouts are described at the top of each target's source. Run it
again after changing a layout; the seeds are committed.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def f32(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def with_bit(value, bit, modulus):
    """A value with `bit` set whose remainder by `modulus` is `value`."""
    base = 1 << bit
    return base + (value - base) % modulus


def apply_request(frame_width, x, w, y, h, progress_bits, corner, direction, colour,
                  placement=0, pictures=b''):
    if frame_width > 48:
        width_bits = with_bit(frame_width - 1, 15, 1024)
    else:
        width_bits = frame_width - 1
    if h >= 40:
        h = with_bit(h, 30, 257)
    return struct.pack('<BHHHHiIIII', placement, width_bits, x, w, y, h, progress_bits,
                       corner, direction, colour) + pictures


def render_call(width, height, pixel, padding, percent_bits, curl_bits, corner, colour,
                options=0, pictures=b''):
    def extent(v):
        assert v >= -32, 'only small negative extents are written here'
        if v > 32:
            return with_bit(v, 14, 513)
        return v & 0xFFFF
    return struct.pack('<BHHBBIIi', options, extent(width), extent(height), pixel, padding,
                       percent_bits, curl_bits, corner) + colour + pictures


def identity_call(width, height, padding, percent_bits, curl_bits, corner, colour, options=0,
                  pictures=b''):
    return struct.pack('<BHHBIIB', options, width - 1, height - 1, padding, percent_bits,
                       curl_bits, corner - 1) + colour + pictures


NOISE = bytes((k * 37 + 11) & 0xFF for k in range(97))

APPLY = {
    'road-160x120-p03': apply_request(160, 0, 160, 0, 120, f32(0.3), 0x10, 0, 0x0000FF,
                                      pictures=NOISE),
    'nan-reverse': apply_request(7, 2, 5, 3, 4, 0x7FC00000, 0x80, 1, 0x123456, 0b111, NOISE),
    'below-one-width0': apply_request(33, 10, 0, 1, 9, 0x3F7FFFFF, 0x20, 0, 0xFF00FF),
    'subnormal-negheight': apply_request(20, 1, 19, 0, -5, 0x00000001, 0x40, 0, 0),
    'end-frame-flag0': apply_request(12, 0, 12, 2, 6, 0x3F800000, 0x10, 1, 0, 0b1000),
    'minus-zero': apply_request(9, 4, 5, 0, 3, 0x80000000, 0x80, 1, 0xFFFFFFFF, 0b010),
    'above-one-nocorner': apply_request(640, 17, 300, 5, 64, 0x3F800001, 0x0F, 1,
                                        0xFFFFFFFF, 0b101, NOISE),
}

RENDER = {
    'fringe-64x40': render_call(64, 40, 0, 0, f32(20.0), f32(90.0), 0, b'\xff\x00\x00',
                                pictures=NOISE),
    'rgba-64x48-corner3': render_call(64, 48, 1, 2, f32(36.6), f32(106.6), 2,
                                      b'\x10\x80\xf0', 0b101),
    'negative-width': render_call(-3, 10, 0, 0, f32(50.0), f32(120.0), 0, b'\x01\x02\x03'),
    'no-column-box': render_call(30, 20, 0, 1, f32(1e-16), f32(70.0), 1, b'\x00\x00\xff'),
    'nan-raw-corner': render_call(17, 9, 0, 0, 0x7FC00000, 0x7F800000, 7, b'\x05\x06\x07',
                                  0b10000),
    'full-300x200': render_call(300, 200, 0, 3, f32(100.0), f32(170.0), 3, b'\x80\x80\x80',
                                0b011),
    'raw-pixel-bytes': render_call(12, 12, 5, 0, f32(40.0), f32(110.0), 0, b'\x00\xff\x00',
                                   0b1000),
}

# Percent as a fraction of 2^32 of 100 unless options bit 1 asks for raw bits.
IDENTITY = {
    'p30-160x120': identity_call(160, 120, 0, int(0.3 * 2**32), 0, 1, b'\xff\xff\xff',
                                 pictures=NOISE),
    'p55-rgba-odd': identity_call(333, 97, 1, int(0.55 * 2**32), 0, 3, b'\x10\x80\xf0', 0b001,
                                  NOISE),
    'below-one-700x2': identity_call(700, 2, 2, 0x42C7FFFF, 0, 2, b'\x00\x00\xff', 0b010),
    'fused-trap-corner4': identity_call(64, 40, 0, 0x4148002C, 0x42A50006, 4, b'\x40\x80\xc0',
                                        0b110, NOISE),
    'one-pixel': identity_call(1, 1, 0, int(0.5 * 2**32), 0, 1, b'\x01\x02\x03'),
}

for target, seeds in (('apply_effect', APPLY), ('render_peel', RENDER),
                      ('render_identity', IDENTITY)):
    folder = os.path.join(HERE, 'corpus', target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
