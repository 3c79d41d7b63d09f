# Reads a track (.ITR) or universal (.IUN) file at the offsets of its
# layout and prints its fields, one "name=value" a line.
import struct, sys

data = open(sys.argv[1], "rb").read()
riff, size, form = struct.unpack_from("<4sI4s", data, 0)
print("riff=%s size=%d rest=%d form=%s" % (riff.decode(), size, len(data) - 8, form.decode()))
chunk, length = struct.unpack_from("<4sI", data, 12)
print("chunk=%s length=%d" % (chunk.decode(), length))
if chunk == b"INTR":
    frames, tracks, row, rate, version = struct.unpack_from("<qIIII", data, 20)
    print("frames=%d tracks=%d rate=%d version=%d" % (frames, tracks, rate, version))
    town, townlen, owner = struct.unpack_from("<4sII", data, 44)
    name = data[56:316].split(b"\0")[0].decode("latin-1")
    print("town=%s length=%d owner=%d name=%s" % (town.decode(), townlen, owner, name))
    print("next=%s" % data[316:320].decode())
elif chunk == b"INUN":
    sub, sublen, tempo = struct.unpack_from("<4sId", data, 20)
    print("sub=%s length=%d tempo=%g" % (sub.decode(), sublen, tempo))
