#!/usr/bin/python3
"""Writes the small TIFF files whose pieces ask far more of a decoder than their bytes (bench_TiffReadBench).

  deflate-620-empty-blocks.tif  16-bit grey 16 x 2800, 2,800 strips of one row, every strip at one Deflate
                                stream of 620 empty dynamic blocks and the row (offsets and counts one array)
  lzma-reset-chunks.tif         16 x 22400 in 2,800 strips of 8 rows over one .xz stream of 256 LZMA2 chunks
                                of one byte that each reset the coder
  deflate-8bit-620-empty-blocks.tif  the first in 8-bit grey
  tiles-490000-no-counts.tif    700 x 700 16-bit grey in 490,000 Deflate tiles of 1 x 1, no byte counts
  tiles-490000.tif              the same with its byte counts (SHORT arrays)
  tiles-larger-than-picture.tif 100 x 100 8-bit grey in one Deflate tile of 4096 x 4096

usage: tiff_crafted.py <folder>
"""

import lzma
import os
import struct
import sys
import zlib


class Bits:
    """A Deflate bit stream: fields least significant bit first, Huffman codes most significant first."""

    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def field(self, value, count):
        self.acc |= value << self.n
        self.n += count
        while self.n >= 8:
            self.out.append(self.acc & 0xFF)
            self.acc >>= 8
            self.n -= 8

    def code(self, code, length):
        for i in range(length - 1, -1, -1):
            self.field((code >> i) & 1, 1)

    def done(self):
        if self.n:
            self.out.append(self.acc & 0xFF)
        return bytes(self.out)


def empty_dynamic_block(bits):
    # Literal/length codes: 0 and 256 (end of block) of one bit each; no distance codes.
    bits.field(0, 1)  # not final
    bits.field(2, 2)  # dynamic
    bits.field(0, 5)  # 257 literal/length codes
    bits.field(0, 5)  # 1 distance code
    bits.field(14, 4)  # 18 code length codes
    order = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1]
    lengths = {18: 1, 0: 2, 1: 2}  # codes: 18 -> 0, 0 -> 10, 1 -> 11
    for symbol in order:
        bits.field(lengths.get(symbol, 0), 3)
    bits.code(0b11, 2)  # literal 0: length 1
    bits.code(0, 1)
    bits.field(138 - 11, 7)  # 138 zeros
    bits.code(0, 1)
    bits.field(117 - 11, 7)  # 117 zeros: 255 in all
    bits.code(0b11, 2)  # 256: length 1
    bits.code(0b10, 2)  # the distance code: length 0
    bits.code(1, 1)  # end of block (codes: 0 -> 0, 256 -> 1)


def deflate_with_empty_blocks(data, blocks):
    bits = Bits()
    for _ in range(blocks):
        empty_dynamic_block(bits)
    # The data in a final stored block.
    bits.field(1, 1)
    bits.field(0, 2)
    body = bits.done()
    stored = struct.pack("<HH", len(data), len(data) ^ 0xFFFF) + data
    return b"\x78\x9c" + body + stored + struct.pack(">I", zlib.adler32(data))


def xz_of_reset_chunks(chunks):
    """An .xz stream of `chunks` LZMA2 chunks of one byte each, every one resetting dictionary, state
    and properties."""
    # Control 0xE0 (reset all), one byte out, six in, properties lc=3 lp=0 pb=2; a range coder of
    # zeros is the literal 0.
    chunk = bytes([0xE0, 0, 0, 0, 5, 0x5D]) + b"\0" * 6
    raw = chunk * chunks + b"\0"
    decoded = b"\0" * chunks
    assert lzma.decompress(raw, format=lzma.FORMAT_RAW, filters=[{"id": lzma.FILTER_LZMA2}]) == decoded
    xz = wrap_xz(raw, len(decoded))
    assert lzma.decompress(xz) == decoded
    return xz


def wrap_xz(raw, decoded_size):
    flags = b"\x00\x00"  # no check
    header = b"\xfd7zXZ\x00" + flags + struct.pack("<I", zlib.crc32(flags))
    block_body = b"\x00" + b"\x21\x01\x16"  # one filter: LZMA2, 1 byte of properties (dictionary 8 MiB)
    size = (len(block_body) + 1 + 4 + 3) // 4 * 4
    block_header = bytes([size // 4 - 1]) + block_body
    block_header += b"\0" * (size - 4 - len(block_header))
    block_header += struct.pack("<I", zlib.crc32(block_header))
    unpadded = len(block_header) + len(raw)
    block = block_header + raw + b"\0" * (-len(raw) % 4)

    def vli(n):
        out = bytearray()
        while n >= 0x80:
            out.append(n & 0x7F | 0x80)
            n >>= 7
        out.append(n)
        return bytes(out)

    index = b"\x00" + vli(1) + vli(unpadded) + vli(decoded_size)
    index += b"\0" * (-len(index) % 4)
    index += struct.pack("<I", zlib.crc32(index))
    backward = struct.pack("<I", len(index) // 4 - 1) + flags
    footer = struct.pack("<I", zlib.crc32(backward)) + backward + b"YZ"
    return header + block + index + footer


def tiff(entries, tail_at, tail):
    """A little-endian TIFF: header, one directory of (tag, type, count, value) sorted by tag, then the
    tail bytes, which the caller placed at tail_at."""
    out = b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", len(entries))
    for tag, kind, count, value in sorted(entries):
        if kind == 3 and count == 1:
            out += struct.pack("<HHIHH", tag, kind, count, value, 0)
        else:
            out += struct.pack("<HHII", tag, kind, count, value)
    out += struct.pack("<I", 0)
    assert len(out) == tail_at
    return out + tail


def shared_strips(stream, bits, compression, rows=1):
    """16 x 2800 rows grey in 2,800 strips of `rows` rows, every strip at the stream: the offsets' array
    is also the counts' array, each value the stream's offset and its length alike (the stream sits
    there)."""
    strips = 2800
    directory = 8 + 2 + 11 * 12 + 4
    array_at = directory
    stream_at = array_at + 2 * strips
    # The offset must equal the count: pad the stream's front with the gap.
    assert len(stream) <= stream_at or True
    value = max(stream_at, len(stream))
    pad = value - stream_at
    body = struct.pack("<%dH" % strips, *([value] * strips)) + b"\0" * pad + stream
    # The stream is read as `value` bytes from `value`: it must be at least that long.
    body += b"\0" * max(0, value + value - (array_at + len(body)))
    return tiff([(256, 3, 1, 16), (257, 3, 1, strips * rows), (258, 3, 1, bits), (259, 3, 1, compression),
                 (262, 3, 1, 1), (273, 3, strips, array_at), (277, 3, 1, 1), (278, 3, 1, rows),
                 (279, 3, strips, array_at), (284, 3, 1, 1), (317, 3, 1, 1)], directory, body)


def tiles_490000(counts):
    side = 700
    tiles = side * side
    stream = zlib.compress(b"\x34\x12")
    entries = 10 if not counts else 11
    directory = 8 + 2 + entries * 12 + 4
    stream_at = directory
    offsets_at = stream_at + len(stream)
    e = [(256, 4, 1, side), (257, 4, 1, side), (258, 3, 1, 16), (259, 3, 1, 8), (262, 3, 1, 1),
         (277, 3, 1, 1), (284, 3, 1, 1), (322, 4, 1, 1), (323, 4, 1, 1), (324, 3, tiles, offsets_at)]
    body = stream + struct.pack("<%dH" % tiles, *([stream_at] * tiles))
    if counts:
        e.append((325, 3, tiles, offsets_at + 2 * tiles))
        body += struct.pack("<%dH" % tiles, *([len(stream)] * tiles))
    return tiff(e, directory, body)


def tiles_larger_than_picture():
    tile = 4096
    stream = zlib.compress(b"\x80" * tile * 100, 9)
    directory = 8 + 2 + 11 * 12 + 4
    e = [(256, 3, 1, 100), (257, 3, 1, 100), (258, 3, 1, 8), (259, 3, 1, 8), (262, 3, 1, 1), (277, 3, 1, 1),
         (284, 3, 1, 1), (322, 4, 1, tile), (323, 4, 1, tile), (324, 4, 1, directory), (325, 4, 1, len(stream))]
    return tiff(e, directory, stream)


def main():
    folder = sys.argv[1]
    row16 = bytes(range(32))
    files = {
        "deflate-620-empty-blocks.tif": shared_strips(deflate_with_empty_blocks(row16, 620), 16, 8),
        "deflate-8bit-620-empty-blocks.tif": shared_strips(deflate_with_empty_blocks(row16[:16], 620), 8, 8),
        "lzma-reset-chunks.tif": None,
        "tiles-490000-no-counts.tif": tiles_490000(False),
        "tiles-490000.tif": tiles_490000(True),
        "tiles-larger-than-picture.tif": tiles_larger_than_picture(),
    }
    # Strips of 8 rows of 32 bytes: every strip goes through 256 chunks.
    files["lzma-reset-chunks.tif"] = shared_strips(xz_of_reset_chunks(256), 16, 34925, rows=8)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
