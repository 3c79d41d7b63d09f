"""Outside readers and writers of MIDI files for the reader and writer tests.

deliver FILE: the lines of FILE.expected for any FILE, as mido reads it.

make DIR: writes files with mido (and one with running status written by
hand) and beside each FILE.expected: the events as our reader delivers them,
one line per event: track, absolute tick, status, three data bytes.

dump FILE: prints the events of FILE as mido reads it and as midicsv dumps
it, each under its own heading, one line per event: track, absolute tick,
then "meta TYPE HEX" or "event HEX".
"""

import os
import subprocess
import sys

import mido


def delivery_lines(midi):
    """Our reader's form of what mido read: tempo as status 0, a sysex as a
    run of status-F0 bytes from F0 to F7, other meta events left out."""
    lines = []
    for index, track in enumerate(midi.tracks):
        tick = 0
        for msg in track:
            tick += msg.time
            if msg.is_meta:
                if msg.type == "set_tempo":
                    t = msg.tempo
                    lines.append((index, tick, 0, (t >> 16) & 0xFF, (t >> 8) & 0xFF, t & 0xFF))
                continue
            if msg.type == "sysex":
                lines.append((index, tick, 0xF0, 0xF0, 0, 0))
                for b in msg.data:
                    lines.append((index, tick, 0xF0, b, 0, 0))
                lines.append((index, tick, 0xF0, 0xF7, 0, 0))
                continue
            raw = msg.bytes() + [0, 0, 0]
            lines.append((index, tick, raw[0], raw[1], raw[2], 0))
    return lines


def write_expected(path, midi):
    with open(path + ".expected", "w") as out:
        for line in delivery_lines(midi):
            out.write(" ".join(str(v) for v in line) + "\n")


def varlen(value):
    groups = [value & 0x7F]
    value >>= 7
    while value:
        groups.append((value & 0x7F) | 0x80)
        value >>= 7
    return bytes(reversed(groups))


def make(folder):
    files = []

    song = mido.MidiFile(type=1, ticks_per_beat=480)
    conductor = mido.MidiTrack()
    conductor.append(mido.MetaMessage("track_name", name="Conductor", time=0))
    conductor.append(mido.MetaMessage("set_tempo", tempo=500000, time=0))
    conductor.append(mido.MetaMessage("time_signature", numerator=3, denominator=4, time=0))
    conductor.append(mido.MetaMessage("text", text="tempo change", time=960))
    conductor.append(mido.MetaMessage("set_tempo", tempo=400000, time=0))
    song.tracks.append(conductor)
    for n in range(39):
        track = mido.MidiTrack()
        channel = n % 16
        track.append(mido.MetaMessage("track_name", name="part %d" % n, time=0))
        track.append(mido.Message("program_change", channel=channel, program=n, time=n))
        for k in range(6):
            note = 36 + (n * 7 + k * 5) % 60
            track.append(mido.Message("note_on", channel=channel, note=note, velocity=20 + k * 10,
                                      time=(k * 37 + n) % 200))
            track.append(mido.Message("pitchwheel", channel=channel, pitch=(k * 1111 + n * 97) % 16000 - 8000,
                                      time=3))
            track.append(mido.Message("control_change", channel=channel, control=7, value=k * 20,
                                      time=0))
            track.append(mido.Message("note_off", channel=channel, note=note, velocity=0, time=120))
        if n % 5 == 0:
            track.append(mido.Message("sysex", data=[0x43, 0x10, n, 0x7F], time=7))
        track.append(mido.Message("aftertouch", channel=channel, value=n, time=2))
        track.append(mido.Message("polytouch", channel=channel, note=60, value=n, time=1))
        song.tracks.append(track)
    files.append(("forty_tracks.mid", song))

    single = mido.MidiFile(type=0, ticks_per_beat=96)
    track = mido.MidiTrack()
    track.append(mido.MetaMessage("set_tempo", tempo=600000, time=0))
    track.append(mido.MetaMessage("copyright", text="c", time=5))
    for k in range(20):
        track.append(mido.Message("note_on", channel=9, note=35 + k, velocity=100, time=24))
        track.append(mido.Message("note_on", channel=9, note=35 + k, velocity=0, time=24))
    track.append(mido.Message("sysex", data=[0x7E, 0x7F, 0x09, 0x01], time=0))
    single.tracks.append(track)
    files.append(("format0.mid", single))

    patterns = mido.MidiFile(type=2, ticks_per_beat=240)
    for n in range(3):
        track = mido.MidiTrack()
        track.append(mido.MetaMessage("set_tempo", tempo=500000 + n * 1000, time=0))
        for k in range(8):
            track.append(mido.Message("note_on", note=60 + n + k, velocity=90, time=60))
            track.append(mido.Message("note_off", note=60 + n + k, velocity=64, time=60))
        patterns.tracks.append(track)
    files.append(("format2.mid", patterns))

    for name, midi in files:
        path = os.path.join(folder, name)
        midi.save(path)
        write_expected(path, midi)

    # Running status by hand: one status byte, then data pairs only.
    data = bytearray()
    data += varlen(0) + bytes([0x90, 60, 100])
    for k in range(1, 12):
        data += varlen(10 * k) + bytes([60 + k, 100 - k])
    data += varlen(200) + bytes([0xB0, 7, 90]) + varlen(1) + bytes([10, 64])
    data += varlen(0) + bytes([0xFF, 0x2F, 0x00])
    raw = b"MThd" + (6).to_bytes(4, "big") + (0).to_bytes(2, "big") + (1).to_bytes(2, "big")
    raw += (96).to_bytes(2, "big") + b"MTrk" + len(data).to_bytes(4, "big") + bytes(data)
    path = os.path.join(folder, "running_status.mid")
    with open(path, "wb") as out:
        out.write(raw)
    write_expected(path, mido.MidiFile(path))


def mido_lines(path):
    lines = []
    midi = mido.MidiFile(path)
    for index, track in enumerate(midi.tracks):
        tick = 0
        for msg in track:
            tick += msg.time
            raw = msg.bytes()
            if msg.is_meta:
                if msg.type == "end_of_track":
                    continue
                lines.append("%d %d meta %d %s" % (index, tick, raw[1], bytes(raw[3:]).hex()))
            else:
                lines.append("%d %d event %s" % (index, tick, bytes(raw).hex()))
    return lines


TEXTS = {"Text_t": 1, "Copyright_t": 2, "Title_t": 3, "Instrument_name_t": 4, "Lyric_t": 5,
         "Marker_t": 6, "Cue_point_t": 7}
CHANNEL = {"Note_off_c": 0x80, "Note_on_c": 0x90, "Poly_aftertouch_c": 0xA0, "Control_c": 0xB0,
           "Program_c": 0xC0, "Channel_aftertouch_c": 0xD0}


def csv_fields(line):
    fields, text, quoted, i = [], "", False, 0
    while i < len(line):
        c = line[i]
        if quoted:
            if c == '"' and i + 1 < len(line) and line[i + 1] == '"':
                text += '"'
                i += 1
            elif c == '"':
                quoted = False
            else:
                text += c
        elif c == '"':
            quoted = True
        elif c == ",":
            fields.append(text.strip())
            text = ""
        else:
            text += c
        i += 1
    fields.append(text.strip())
    return fields


def midicsv_lines(path):
    out = subprocess.run(["midicsv", path], check=True, capture_output=True).stdout
    lines = []
    for raw in out.decode("latin-1").splitlines():
        f = csv_fields(raw)
        track, tick, kind = int(f[0]) - 1, int(f[1]), f[2]
        if kind in ("Header", "Start_track", "End_track", "End_of_file"):
            continue
        if kind in TEXTS:
            data = f[3].encode("latin-1")
            lines.append("%d %d meta %d %s" % (track, tick, TEXTS[kind], data.hex()))
        elif kind == "Sequence_number":
            lines.append("%d %d meta 0 %s" % (track, tick, int(f[3]).to_bytes(2, "big").hex()))
        elif kind == "Channel_prefix":
            lines.append("%d %d meta 32 %02x" % (track, tick, int(f[3])))
        elif kind == "Tempo":
            lines.append("%d %d meta 81 %s" % (track, tick, int(f[3]).to_bytes(3, "big").hex()))
        elif kind == "SMPTE_offset":
            lines.append("%d %d meta 84 %s" % (track, tick, bytes(int(v) for v in f[3:8]).hex()))
        elif kind == "Time_signature":
            lines.append("%d %d meta 88 %s" % (track, tick, bytes(int(v) for v in f[3:7]).hex()))
        elif kind == "Key_signature":
            key = int(f[3]) & 0xFF
            mode = 1 if f[4].strip('"') == "minor" else 0
            lines.append("%d %d meta 89 %02x%02x" % (track, tick, key, mode))
        elif kind == "Sequencer_specific":
            lines.append("%d %d meta 127 %s" % (track, tick, bytes(int(v) for v in f[4:]).hex()))
        elif kind == "Unknown_meta_event":
            lines.append("%d %d meta %d %s" % (track, tick, int(f[3]), bytes(int(v) for v in f[5:]).hex()))
        elif kind in CHANNEL:
            values = [CHANNEL[kind] | int(f[3])] + [int(v) for v in f[4:]]
            lines.append("%d %d event %s" % (track, tick, bytes(values).hex()))
        elif kind == "System_exclusive":
            lines.append("%d %d event %s" % (track, tick, bytes([0xF0] + [int(v) for v in f[4:]]).hex()))
        elif kind == "Pitch_bend_c":
            value = int(f[4])
            lines.append("%d %d event %s" % (track, tick, bytes([0xE0 | int(f[3]), value & 0x7F, value >> 7]).hex()))
        else:
            lines.append("%d %d unknown %s" % (track, tick, kind))
    return lines


def dump(path):
    print("mido")
    for line in mido_lines(path):
        print(line)
    print("midicsv")
    for line in midicsv_lines(path):
        print(line)


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    elif sys.argv[1] == "deliver":
        for line in delivery_lines(mido.MidiFile(sys.argv[2])):
            print(" ".join(str(v) for v in line))
    else:
        dump(sys.argv[2])
