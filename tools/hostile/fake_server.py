#!/usr/bin/env python3
"""A misbehaving data service on loopback for the hostile battery.

    fake_server.py MODE CERT KEY PORT_FILE [ROOT]

Listens on 127.0.0.1 (an ephemeral port, written to PORT_FILE) and answers every connection
the MODE's way: silent (TCP, never a byte), silent_tls (handshake, then nothing), trickle
(a real answer from ROOT, one byte a second), short (Content-Length larger than the body,
then close), long (more body than Content-Length), redirect_http (302 to plain http),
garbage (bytes that are not HTTP), status500, huge_nolength (an endless body without a
length, for every request but the version query), trickle_manifests (the version query at
once, every other answer's head at once and its body one byte a second), silent_manifests (the version query at once,
nothing else ever answered).
"""
import os
import socket
import ssl
import sys
import threading
import time

mode, cert, key, port_file = sys.argv[1:5]
root = sys.argv[5] if len(sys.argv) > 5 else None

ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
ctx.load_cert_chain(cert, key)
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(64)
with open(port_file + ".tmp", "w") as f:
    f.write(str(listener.getsockname()[1]))
os.rename(port_file + ".tmp", port_file)


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            return None
        data += chunk
    line = data.split(b"\r\n", 1)[0].decode("latin-1")
    return line.split(" ")[1] if len(line.split(" ")) > 1 else "/"


def file_for(path):
    rel = path.split("?", 1)[0].lstrip("/")
    if rel.endswith("/") or rel == "v7":
        rel = rel.rstrip("/") + "/index.json"
    full = os.path.join(root or ".", rel)
    try:
        with open(full, "rb") as f:
            return f.read()
    except OSError:
        return None


def answer(body, status="200 OK", extra=b"", length=None):
    length = len(body) if length is None else length
    return (b"HTTP/1.1 " + status.encode() + b"\r\nContent-Type: application/octet-stream\r\n" +
            b"Content-Length: " + str(length).encode() + b"\r\n" + extra + b"\r\n")


def serve(raw):
    try:
        if mode == "silent":
            time.sleep(3600)
            return
        conn = ctx.wrap_socket(raw, server_side=True)
        if mode == "silent_tls":
            time.sleep(3600)
            return
        if mode == "garbage":
            read_request(conn)
            conn.sendall(b"\x00\xffNOT HTTP AT ALL\r\n\r\n" * 100)
            return
        while True:
            path = read_request(conn)
            if path is None:
                return
            body = file_for(path)
            if body is None:
                conn.sendall(answer(b"not found\n", "404 Not Found"))
                continue
            if mode == "status500":
                conn.sendall(answer(b"oops\n", "500 Internal Server Error"))
            elif mode == "redirect_http":
                port = listener.getsockname()[1]
                conn.sendall(answer(b"", "302 Found", b"Location: http://127.0.0.1:%d%s\r\n" % (port, path.encode())))
            elif mode == "short":
                conn.sendall(answer(body, length=len(body) + 1000) + body)
                return
            elif mode == "long":
                conn.sendall(answer(body, length=max(0, len(body) // 2)) + body)
                return
            elif mode == "huge_nolength":
                if path.rstrip("/").endswith("v7"):
                    conn.sendall(answer(body) + body)
                    continue
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n")
                block = b"\x01" * 65536
                while True:
                    conn.sendall(block)
            elif mode in ("trickle_manifests", "silent_manifests") and not path.rstrip("/").endswith("v7"):
                if mode == "silent_manifests":
                    time.sleep(3600)
                    return
                conn.sendall(answer(body))
                for b in body:
                    conn.sendall(bytes([b]))
                    time.sleep(1)
            elif mode == "trickle":
                for b in answer(body) + body:
                    conn.sendall(bytes([b]))
                    time.sleep(1)
            else:
                conn.sendall(answer(body) + body)
    except Exception:
        pass
    finally:
        try:
            raw.close()
        except Exception:
            pass


while True:
    c, _ = listener.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
