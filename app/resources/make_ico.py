#!/usr/bin/env python3
"""Writes a Windows icon file holding the given PNG images as they are (one entry each), the
compact form that Windows since Vista reads. Usage: make_ico.py OUTPUT.ico IMAGE.png..."""
import struct
import sys


def png_size(data):
    if data[:8] != b'\x89PNG\r\n\x1a\n' or data[12:16] != b'IHDR':
        raise SystemExit('not a PNG file')
    return struct.unpack('>II', data[16:24])


def main(output, *images):
    blobs = [open(image, 'rb').read() for image in images]
    header = struct.pack('<HHH', 0, 1, len(blobs))
    offset = len(header) + 16 * len(blobs)
    entries = b''
    for blob in blobs:
        width, height = png_size(blob)
        # 0 stands for 256; 32 bits per pixel, as PNG images are shown with their alpha.
        entries += struct.pack('<BBBBHHII', width % 256, height % 256, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    with open(output, 'wb') as ico:
        ico.write(header + entries + b''.join(blobs))


if __name__ == '__main__':
    main(*sys.argv[1:])
