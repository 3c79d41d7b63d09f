#!/usr/bin/python3
# A stand-in chat program for trying the online mode: started by the
# arranger (Internet/ChatProgram) with BRIVIO_LINK_DIR, BRIVIO_LINK_NAME and
# BRIVIO_LINK_TOKEN, it joins the arranger's link, names the room of
# the file $CHAT_CONF (url, user, password, name and relay lines "key=value",
# and a username line for the chat name, sent before the room),
# and relays the online messages to the other chat program through the
# Unix socket "relay" names (each side listens on relay.<name> and sends to
# every other relay.* socket beside it). It prints what it does.
import glob, os, select, socket, struct, sys, time

conf = {}
with open(os.environ["CHAT_CONF"]) as f:
    for line in f:
        if "=" in line:
            k, v = line.rstrip("\n").split("=", 1)
            conf[k] = v
folder = os.environ["BRIVIO_LINK_DIR"]
arranger = os.environ["BRIVIO_LINK_NAME"]
token = os.environ["BRIVIO_LINK_TOKEN"]
me = "chat-%d" % os.getpid()
log = open(os.path.join(os.environ["HOME"], "chat.log"), "a", buffering=1)


def say(*a):
    print(*a, file=log)


def record(kind, w, l, text):
    return struct.pack("<IiiH", kind, w, l, len(text)) + text


lst = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
lst.bind(os.path.join(folder, me))
lst.listen(8)
relay_me = conf["relay"] + "." + conf["name"]
if os.path.exists(relay_me):
    os.unlink(relay_me)
relay = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
relay.bind(relay_me)
clients = {}
out = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
out.connect(os.path.join(folder, arranger))
pending = []


def serve(timeout):
    ready, _, _ = select.select([lst, relay] + list(clients), [], [], timeout)
    for s in ready:
        if s is lst:
            c, _ = lst.accept()
            clients[c] = b""
        elif s is relay:
            data = relay.recv(1024)
            w = struct.unpack("<i", data[:4])[0]
            say("relayed in", w, data[4:])
            pending.append((w, data[4:]))
        else:
            data = s.recv(4096)
            if not data:
                del clients[s]
                continue
            buf = clients[s] + data
            while len(buf) >= 14:
                kind, w, l, n = struct.unpack("<IiiH", buf[:14])
                if len(buf) < 14 + n:
                    break
                text = buf[14:14 + n]
                buf = buf[14 + n:]
                say("from arranger", kind, w, l, text)
                s.sendall(record(4, 0, 1, b""))
                if kind == 3 and w in (400, 403, 404, 405):
                    # What one user sends, the others fetch or answer.
                    fwd = 401 if w == 400 else w
                    for peer in glob.glob(conf["relay"] + ".*"):
                        if peer != relay_me:
                            relay.sendto(struct.pack("<i", fwd) + text, peer)
            clients[s] = buf


def send(kind, w, l, text):
    out.sendall(record(kind, w, l, text))
    buf = b""
    end = time.monotonic() + 30
    while time.monotonic() < end:
        ready, _, _ = select.select([out], [], [], 0.02)
        if ready:
            buf += out.recv(4096)
            if len(buf) >= 14:
                answer = struct.unpack("<IiiH", buf[:14])[2]
                say("answer", w, answer)
                return answer
        serve(0)
    return 0


send(1, 0, 0, (me + "\x01" + token).encode())
if "username" in conf:
    send(3, 406, 0, conf["username"].encode())
send(3, 402, 0, (conf["url"] + "\x01" + conf["user"] + "\x01" + conf["password"]).encode())
while True:
    serve(0.05)
    while pending:
        w, text = pending.pop(0)
        send(3, w, 0, text)
