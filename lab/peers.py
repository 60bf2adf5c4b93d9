#!/usr/bin/python3
"""Small lab peers for which Debian has no ready server, one subcommand each.

  tcp-hold ADDR:PORT...           accept TCP connections and keep them open until the client
                                  closes (the SBCs' Starbridge 2160 and TLS 5061 listeners)
  web [--cert C --key K] ADDR:PORT:ROLE...
                                  HTTP(S): ROLE "provisioning" answers 200 to anything,
                                  "myip" answers the client's address as plain text,
                                  "backend" records each request as a JSON line in --record
  sntp --offset S ADDR...         an SNTP server on UDP 123 whose clock is S seconds off
  delay --delay-ms D --in TUN --out TUN
                                  reads IP packets from one tun device, holds each D ms and
                                  writes it to the other
  sip-rewrite ADDR                a SIP responder on UDP/TCP 5060 that answers OPTIONS with 200
                                  but rewrites the top Via's sent-by to the packet's source, as
                                  a rewriting middlebox does

Each runs in the foreground until killed; the lab stops it.
"""

import argparse
import fcntl
import heapq
import http.server
import json
import os
import re
import select
import socket
import socketserver
import ssl
import struct
import sys
import threading
import time


def split_hostport(text):
    host, _, port = text.rpartition(":")
    return host, int(port)


# --- tcp-hold -----------------------------------------------------------------------------------

def tcp_hold(args):
    def serve(sock):
        while True:
            conn, _ = sock.accept()
            threading.Thread(target=drain, args=(conn,), daemon=True).start()

    def drain(conn):
        with conn:
            while conn.recv(4096):
                pass

    for spec in args.listen:
        sock = socket.create_server(split_hostport(spec), backlog=64)
        threading.Thread(target=serve, args=(sock,), daemon=True).start()
    threading.Event().wait()


# --- web ----------------------------------------------------------------------------------------

class Handler(http.server.BaseHTTPRequestHandler):
    role = "provisioning"
    record = None
    lock = threading.Lock()

    def log_message(self, fmt, *a):
        sys.stdout.write("%s %s\n" % (self.client_address[0], fmt % a))
        sys.stdout.flush()

    def answer(self, body):
        data = body.encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/plain" if self.role == "myip" else
                         "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        if self.role == "myip":
            self.answer(self.client_address[0] + "\n")
            return
        if self.role == "backend" and self.record:
            entry = {"method": self.command, "path": self.path,
                     "authorization": bool(self.headers.get("Authorization")),
                     "bytes": len(body)}
            with self.lock, open(self.record, "a") as f:
                f.write(json.dumps(entry) + "\n")
            self.answer('{"status":"ok"}')
            return
        self.answer("{}")

    do_GET = do_HEAD = do_POST = do_PUT = handle_any


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def web(args):
    for spec in args.listen:
        addr, port, role = spec.rsplit(":", 2)
        handler = type(f"Handler_{role}", (Handler,), {"role": role, "record": args.record})
        server = Server((addr, int(port)), handler)
        if port != "80":
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            ctx.load_cert_chain(args.cert, args.key)
            server.socket = ctx.wrap_socket(server.socket, server_side=True)
        threading.Thread(target=server.serve_forever, daemon=True).start()
    threading.Event().wait()


# --- sntp ---------------------------------------------------------------------------------------

NTP_EPOCH_DELTA = 2208988800  # seconds from 1900-01-01 to 1970-01-01


def ntp_stamp(t):
    secs = int(t) + NTP_EPOCH_DELTA
    frac = int((t - int(t)) * (1 << 32)) & 0xFFFFFFFF
    return struct.pack("!II", secs & 0xFFFFFFFF, frac)


def sntp(args):
    socks = [socket.socket(socket.AF_INET, socket.SOCK_DGRAM) for _ in args.addr]
    for s, addr in zip(socks, args.addr):
        s.bind((addr, 123))
    while True:
        ready, _, _ = select.select(socks, [], [])
        for s in ready:
            data, peer = s.recvfrom(512)
            if len(data) < 48:
                continue
            received = time.time() + args.offset
            version = (data[0] >> 3) & 0x7
            # leap 0, the client's version, mode 4 (server); stratum 2; poll and precision copied
            head = bytes([(version << 3) | 4, 2, data[2], 0xEC])
            reply = (head + struct.pack("!II", 0, 0) + b"LAB\0" + ntp_stamp(received - 30) +
                     data[40:48] + ntp_stamp(received))
            reply += ntp_stamp(time.time() + args.offset)
            s.sendto(reply, peer)


# --- delay --------------------------------------------------------------------------------------

TUNSETIFF = 0x400454CA
IFF_TUN = 0x0001
IFF_NO_PI = 0x1000


def open_tun(name):
    fd = os.open("/dev/net/tun", os.O_RDWR)
    fcntl.ioctl(fd, TUNSETIFF, struct.pack("16sH", name.encode(), IFF_TUN | IFF_NO_PI))
    return fd


def delay(args):
    fd_in, fd_out = open_tun(args.inp), open_tun(args.out)
    held = []  # heap of (release time, sequence, packet)
    seq = 0
    wait = args.delay_ms / 1000.0
    while True:
        timeout = max(0.0, held[0][0] - time.monotonic()) if held else None
        ready, _, _ = select.select([fd_in], [], [], timeout)
        if ready:
            try:
                packet = os.read(fd_in, 65535)
                heapq.heappush(held, (time.monotonic() + wait, seq, packet))
                seq += 1
            except OSError:
                pass  # the device is not up yet
        now = time.monotonic()
        while held and held[0][0] <= now:
            try:
                os.write(fd_out, heapq.heappop(held)[2])
            except OSError:
                pass  # a device that is down drops the packet, as a link would


# --- sip-rewrite --------------------------------------------------------------------------------

VIA = re.compile(rb"^(Via|v)[ \t]*:[ \t]*(SIP/2\.0/[A-Za-z]+)[ \t]+([^;\r\n]+)", re.I | re.M)


def sip_reply(request, source):
    head, _, _ = request.partition(b"\r\n\r\n")
    lines = head.split(b"\r\n")
    if not lines or not lines[0].startswith(b"OPTIONS "):
        return None
    keep = []
    rewritten = False
    for line in lines[1:]:
        name = line.split(b":", 1)[0].strip().lower()
        if name in (b"via", b"v") and not rewritten:
            # The sent-by becomes the address and port the request came from.
            line = VIA.sub(lambda m: m.group(1) + b": " + m.group(2) + b" " +
                           f"{source[0]}:{source[1]}".encode(), line, count=1)
            rewritten = True
        if name in (b"via", b"v", b"from", b"f", b"to", b"t", b"call-id", b"i", b"cseq"):
            keep.append(line)
    return (b"SIP/2.0 200 OK\r\n" + b"\r\n".join(keep) +
            b"\r\nServer: lab-rewriting-responder\r\nContent-Length: 0\r\n\r\n")


def sip_rewrite(args):
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind((args.addr, 5060))
    tcp = socket.create_server((args.addr, 5060), backlog=16)

    def serve_tcp():
        while True:
            conn, peer = tcp.accept()
            threading.Thread(target=tcp_session, args=(conn, peer), daemon=True).start()

    def tcp_session(conn, peer):
        with conn:
            buf = b""
            while True:
                data = conn.recv(65535)
                if not data:
                    return
                buf += data
                while b"\r\n\r\n" in buf:
                    msg, _, buf = buf.partition(b"\r\n\r\n")
                    reply = sip_reply(msg + b"\r\n\r\n", peer)
                    if reply:
                        conn.sendall(reply)

    threading.Thread(target=serve_tcp, daemon=True).start()
    while True:
        data, peer = udp.recvfrom(65535)
        reply = sip_reply(data, peer)
        if reply:
            udp.sendto(reply, peer)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    sub = p.add_subparsers(dest="cmd", required=True)
    s = sub.add_parser("tcp-hold")
    s.add_argument("listen", nargs="+")
    s.set_defaults(func=tcp_hold)
    s = sub.add_parser("web")
    s.add_argument("--cert")
    s.add_argument("--key")
    s.add_argument("--record")
    s.add_argument("listen", nargs="+")
    s.set_defaults(func=web)
    s = sub.add_parser("sntp")
    s.add_argument("--offset", type=float, default=0.0)
    s.add_argument("addr", nargs="+")
    s.set_defaults(func=sntp)
    s = sub.add_parser("delay")
    s.add_argument("--delay-ms", type=float, required=True)
    s.add_argument("--in", dest="inp", required=True)
    s.add_argument("--out", required=True)
    s.set_defaults(func=delay)
    s = sub.add_parser("sip-rewrite")
    s.add_argument("addr")
    s.set_defaults(func=sip_rewrite)
    args = p.parse_args()
    args.func(args)


if __name__ == "__main__":
    main()
