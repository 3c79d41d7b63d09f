"""Writes older arrangement files, field by field, for the older readers' tests.

older_projects.py OUTDIR HDFOLDER writes into OUTDIR:
  VIP106.VIP, VIP114.VIP, VIP262.VIP: "VIP " files of entry versions 106, 114
  and 262; BRV262.VIP: the same as a "BRV1" file. Each has two tracks
  "Track 0" and "Track 1" (volumes 10000 and 10001), one object per track on
  the HD project A.HDP in HDFOLDER, a range "Verse" and the information
  record (3 beats per bar, 4 divisions, tempo 90, 192 ticks per beat).
  SONG.PLY: a "PLAY" file at 32000 Hz of two tracks, one object per track on
  A.HDP in HDFOLDER, the second object playing the project's second track.

The layouts are written here on their own, not taken from the readers.
"""

import os
import struct
import sys

INFO_BYTES = 488


def text(value, width):
    raw = value.encode("utf-8")[: width - 1]
    return raw + b"\0" * (width - len(raw))


def info_record(beats, divisions, tempo, ticks):
    r = bytearray(INFO_BYTES)
    struct.pack_into("<iifi", r, 24, beats, divisions, tempo, ticks)
    return bytes(r)


def older_entry(version, name, file_number, track, source, span, fades, volume):
    """One entry record of a "VIP " or "BRV1" file, cut to its version's length."""
    r = bytearray(262)
    r[0:30] = text(name, 30)
    struct.pack_into("<HHiiii", r, 30, file_number, track, source[0], source[1], span[0], span[1])
    struct.pack_into("<iIII", r, 52, 0, 0, 0x112233, 0)  # snap, flags, colours
    struct.pack_into("<HH", r, 68, 0, 0)  # group ids
    struct.pack_into("<iii", r, 72, fades[0], fades[1], volume)
    struct.pack_into("<ii", r, 88, 0, 0)  # loop
    struct.pack_into("<i", r, 100, 0)  # crossfade
    struct.pack_into("<fi", r, 106, 98.5, 3)  # tempo, transpose
    struct.pack_into("<IiI", r, 114, 0, 0, 0)  # video effects, special, filters
    struct.pack_into("<iiii", r, 126, 500, 250, -1, 1000)  # rect in thousandths
    struct.pack_into("<f", r, 178, 1.0)  # stretch
    length = 106 if version <= 106 else 114 if version <= 114 else 262
    return bytes(r[:length])


def older_arrangement(tag, version, hd_folder):
    extra_bytes = 12
    rate = 44100
    out = bytearray(b"ZORP" + tag.encode("ascii"))
    out += struct.pack("<i", 0)  # not used
    # Header: two unused words, extra size, version, mixer row, tracks,
    # length, files, rate.
    out += struct.pack("<iiiiiiiii", 0, 0, extra_bytes, version, 2, 2, 100000, 1, rate)
    out += text(hd_folder, 130) + text("A.HDP", 98) + text("", 30) + struct.pack("<h", 0)
    for t in range(2):
        extras = 1
        out += struct.pack("<iiiI", 1, extras, 10000 + t, 0) + text("Track %d" % t, 30)
        out += b"\0" * 4
        start = 1000 * (t + 1)
        out += older_entry(version, "Obj%d" % t, 0, 0, (0, 1000), (start, start + 500),
                           (100, 600), 30000)
        out += b"\xee" * (extras * extra_bytes)
    # Ranges: start, end, two values, 16 bytes, name in 30.
    out += struct.pack("<i", 1) + struct.pack("<iiii", 100, 900, 0, 0) + b"\0" * 16 + text("Verse", 30)
    out += struct.pack("<i", 0)  # second list
    out += struct.pack("<i", 0)  # cursors
    out += info_record(3, 4, 90.0, 192)
    return bytes(out)


def play_entry(source, span, volume, fade_in, source_track, name, folder, project):
    r = bytearray(344)
    struct.pack_into("<iiiiI", r, 0, source[0], source[1], span[0], span[1], 0x8000)
    struct.pack_into("<iIIHHI", r, 20, 0, 0, 0x445566, 0, 0, 0)
    struct.pack_into("<iiiH", r, 40, fade_in, 0, volume, source_track)
    r[54:84] = text(name, 30)
    r[84:214] = text(folder, 130)
    r[214:344] = text(project, 130)
    return bytes(r)


def play_list(hd_folder):
    out = bytearray(b"ZORPPLAY")
    out += struct.pack("<ii", 2, 100000)
    objects = [("Drum", (10, 4000), (2000, 5990), 40000, 100, 0),
               ("Bass", (0, 3000), (500, 3500), 20000, 0, 1)]
    for name, source, span, volume, fade_in, track in objects:
        out += struct.pack("<i", 1)
        out += play_entry(source, span, volume, fade_in, track, name, hd_folder, "A.HDP")
    out += struct.pack("<i", 32000)
    # The writer's own lists: a range of 64 bytes, no third-list entry, a
    # cursor of 52 bytes; the reader does not read them.
    rng = bytearray(64)
    struct.pack_into("<iiii", rng, 0, 100, 900, 0, 0)
    rng[32:64] = text("Verse", 32)
    out += struct.pack("<i", 1) + rng + struct.pack("<i", 0)
    cursor = bytearray(52)
    struct.pack_into("<i", cursor, 0, 700)
    cursor[20:52] = text("1", 32)
    out += struct.pack("<i", 1) + cursor
    out += info_record(3, 4, 90.0, 192)
    return bytes(out)


def main():
    out_dir, hd_folder = sys.argv[1], sys.argv[2]
    files = {
        "VIP106.VIP": older_arrangement("VIP ", 106, hd_folder),
        "VIP114.VIP": older_arrangement("VIP ", 114, hd_folder),
        "VIP262.VIP": older_arrangement("VIP ", 262, hd_folder),
        "BRV262.VIP": older_arrangement("BRV1", 262, hd_folder),
        "SONG.PLY": play_list(hd_folder),
    }
    for name, data in files.items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
