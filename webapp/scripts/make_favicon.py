"""Draws the application icon (a blue monitor on a stand) and writes
public/favicon.ico holding 16, 32 and 48 pixel PNG images. Standard library only."""
import struct
import zlib
from pathlib import Path

BLUE = (0x0E, 0x93, 0xEC, 255)
DARK = (0x1F, 0x2A, 0x36, 255)
CLEAR = (0, 0, 0, 0)


def pixel(x: float, y: float) -> tuple:
    # Coordinates are fractions of the icon size (0..1).
    if 0.06 <= x <= 0.94 and 0.12 <= y <= 0.72:
        if 0.13 <= x <= 0.87 and 0.19 <= y <= 0.65:
            return DARK
        return BLUE
    if 0.44 <= x <= 0.56 and 0.72 < y <= 0.84:
        return BLUE
    if 0.26 <= x <= 0.74 and 0.84 < y <= 0.92:
        return BLUE
    return CLEAR


def png(size: int) -> bytes:
    rows = b''
    for j in range(size):
        row = bytearray([0])
        for i in range(size):
            row.extend(pixel((i + 0.5) / size, (j + 0.5) / size))
        rows += bytes(row)

    def chunk(kind: bytes, data: bytes) -> bytes:
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))

    header = struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b'')


def ico(sizes: list) -> bytes:
    images = [png(s) for s in sizes]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, img in zip(sizes, images):
        out += struct.pack('<BBBBHHII', s % 256, s % 256, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    return out + b''.join(images)


if __name__ == '__main__':
    target = Path(__file__).resolve().parent.parent / 'public' / 'favicon.ico'
    target.write_bytes(ico([16, 32, 48]))
    print(target)
