# A program of the link for the tests: listens on DIR/NAME, then runs its
# commands against the socket TARGET of the same folder, printing what it
# got. Commands: open:TEXT, sync:W:L:HEX, raw:HEX, reconnect, serve:MS,
# silent, answer:N. Every sent record waits up to 3 s for its answer while
# serving records that arrive on its own socket.
import os, select, socket, struct, sys, time

folder, name, target = sys.argv[1:4]
path = os.path.join(folder, name)
if os.path.exists(path):
    os.unlink(path)
listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
listener.bind(path)
listener.listen(8)
clients = {}
answer_value = 1
silent = False


def record(kind, w, l, text):
    return struct.pack("<IiiH", kind, w, l, len(text)) + text


def serve_once(timeout, extra=None):
    socks = [listener] + list(clients) + ([extra] if extra else [])
    ready, _, _ = select.select(socks, [], [], timeout)
    got_extra = False
    for s in ready:
        if s is listener:
            c, _ = listener.accept()
            clients[c] = b""
        elif s is extra:
            got_extra = True
        else:
            data = s.recv(4096)
            if not data:
                del clients[s]
                continue
            clients[s] += data
            buf = clients[s]
            while len(buf) >= 14:
                kind, w, l, n = struct.unpack("<IiiH", buf[:14])
                if len(buf) < 14 + n:
                    break
                text = buf[14:14 + n]
                buf = buf[14 + n:]
                print("got %d %d %d %s" % (kind, w, l, text.hex()), flush=True)
                if not silent:
                    s.sendall(record(4, 0, answer_value, b""))
            clients[s] = buf
    return got_extra


def connect():
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(os.path.join(folder, target))
    return s


out = connect()


def send(data):
    out.sendall(data)
    end = time.monotonic() + 3
    buf = b""
    while time.monotonic() < end:
        if serve_once(0.05, out):
            chunk = out.recv(4096)
            if not chunk:
                print("closed", flush=True)
                return
            buf += chunk
            if len(buf) >= 14:
                kind, w, l, n = struct.unpack("<IiiH", buf[:14])
                print("answer %d" % l, flush=True)
                return
    print("noanswer", flush=True)


for command in sys.argv[4:]:
    op, _, rest = command.partition(":")
    if op == "open":
        send(record(1, 0, 0, bytes.fromhex(rest)))
    elif op == "sync":
        w, l, text = rest.split(":")
        send(record(3, int(w), int(l), bytes.fromhex(text)))
    elif op == "raw":
        out.sendall(bytes.fromhex(rest))
    elif op == "reconnect":
        out.close()
        out = connect()
    elif op == "serve":
        end = time.monotonic() + int(rest) / 1000
        while time.monotonic() < end:
            serve_once(0.02)
    elif op == "silent":
        silent = True
    elif op == "answer":
        answer_value = int(rest)
out.close()
os.unlink(path)
