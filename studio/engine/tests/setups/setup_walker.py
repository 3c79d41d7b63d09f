"""Walks a setup file (.tvs) from the layout tables alone and prints "ok",
or the first thing that is not as the tables say.

RIFF TOLV: PROJ (4), then LIST STUP: 24 times SPLT 1612, AVII 300, AVIF
160, WAVI 72; 16 TRCK 128; SCTL 33020 (optional); STNF 48; then SMID: the
sequence file's size and CRC-32 and its name, zero-terminated, which must
describe the file of that name beside the setup. Chunks are little-endian
with a zero pad byte after an odd size. Pointer words and the runtime list
head are 0.
"""

import os
import struct
import sys
import zlib


def chunks(data, start, end):
    at = start
    while at < end:
        if at + 8 > end:
            raise ValueError("chunk header cut at %d" % at)
        cid = data[at:at + 4].decode("latin-1")
        size = struct.unpack_from("<I", data, at + 4)[0]
        if at + 8 + size > end:
            raise ValueError("%s at %d runs past its parent" % (cid, at))
        yield cid, at + 8, size
        at += 8 + size
        if size & 1:
            if data[at] != 0:
                raise ValueError("pad byte after %s is not 0" % cid)
            at += 1


def zero(data, offset, count, what):
    if any(data[offset:offset + count]):
        raise ValueError("%s is not 0" % what)


def check_link(data, at, size, folder):
    if size < 9 or data[at + size - 1] != 0:
        raise ValueError("SMID holds no name")
    length, crc = struct.unpack_from("<II", data, at)
    name = data[at + 8:at + size - 1].decode("latin-1")
    if "/" in name or not name:
        raise ValueError("SMID name %r" % name)
    with open(os.path.join(folder, name.encode("latin-1").decode("cp1252")), "rb") as f:
        sequence = f.read()
    if len(sequence) != length or zlib.crc32(sequence) != crc:
        raise ValueError("SMID does not describe %s" % name)


def walk(data, folder):
    if data[0:4] != b"RIFF" or data[8:12] != b"TOLV":
        raise ValueError("not a RIFF TOLV form")
    size = struct.unpack_from("<I", data, 4)[0]
    if 8 + size + (size & 1) != len(data):
        raise ValueError("form size %d for a file of %d bytes" % (size, len(data)))
    top = list(chunks(data, 12, 8 + size))
    if [c[0] for c in top] != ["PROJ", "LIST", "SMID"] or top[0][2] != 4:
        raise ValueError("form children %s" % [c[0] for c in top])
    check_link(data, top[2][1], top[2][2], folder)
    _, list_at, list_size = top[1]
    if data[list_at:list_at + 4] != b"STUP":
        raise ValueError("list type")
    inner = list(chunks(data, list_at + 4, list_at + list_size))
    expected = []
    for _ in range(24):
        expected += [("SPLT", 1612), ("AVII", 300), ("AVIF", 160), ("WAVI", 72)]
    expected += [("TRCK", 128)] * 16
    names = [(c[0], c[2]) for c in inner]
    if names and names[-2][0] == "SCTL":
        expected.append(("SCTL", 33020))
    expected.append(("STNF", 48))
    if names != expected:
        raise ValueError("list children differ from the tables")
    for cid, at, _ in inner:
        if cid == "SPLT":
            zero(data, at + 208, 20, "the SPLT list head")
            zero(data, at + 1084, 4, "the wave part's sample pointer")
            zero(data, at + 1084 + 8, 4, "the wave part's format pointer")
            zero(data, at + 1084 + 68, 4, "the wave part's stream pointer")
            if struct.unpack_from("<I", data, at + 620)[0] != 0:
                raise ValueError("recording is stored")
        elif cid == "WAVI":
            zero(data, at, 4, "WAVI sample pointer")
            zero(data, at + 8, 4, "WAVI format pointer")
            zero(data, at + 68, 4, "WAVI stream pointer")
        elif cid == "AVIF":
            for k in range(8):
                if struct.unpack_from("<I", data, at + 20 * k)[0] != 4:
                    raise ValueError("effect set %d count" % k)
        elif cid == "TRCK":
            zero(data, at, 4, "TRCK ring pointer")
            zero(data, at + 8, 12, "TRCK positions and active flag")
            zero(data, at + 24, 4, "TRCK voice count")
    return "ok"


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        content = f.read()
    try:
        print(walk(content, os.path.dirname(os.path.abspath(sys.argv[1]))))
    except (ValueError, IndexError, struct.error) as e:
        print(e)
