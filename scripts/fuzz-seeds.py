#!/usr/bin/env python3
"""Writes seed inputs: framed requests of every method for fuzz_request (DIR), and with a
second folder, connection streams for fuzz_parser (a transport/cut byte, then the bytes)."""
import struct
import sys
from pathlib import Path


def head(major, n):
    if n < 24:
        return bytes([major << 5 | n])
    for add, fmt in ((24, ">B"), (25, ">H"), (26, ">I"), (27, ">Q")):
        if n < 1 << (8 * struct.calcsize(fmt)):
            return bytes([major << 5 | add]) + struct.pack(fmt, n)
    raise ValueError(n)


def enc(v):
    if v is None:
        return b"\xf6"
    if v is True:
        return b"\xf5"
    if v is False:
        return b"\xf4"
    if isinstance(v, int):
        return head(0, v) if v >= 0 else head(1, -1 - v)
    if isinstance(v, float):
        return b"\xfb" + struct.pack(">d", v)
    if isinstance(v, bytes):
        return head(2, len(v)) + v
    if isinstance(v, str):
        b = v.encode()
        return head(3, len(b)) + b
    if isinstance(v, list):
        return head(4, len(v)) + b"".join(enc(x) for x in v)
    if isinstance(v, dict):
        return head(5, len(v)) + b"".join(enc(k) + enc(x) for k, x in v.items())
    raise TypeError(v)


def frame(payload):
    return struct.pack(">I", len(payload)) + payload


def request(method, args, server="Brennic.Queue"):
    return frame(enc({"server": server, "method": method, "args": args}))


fields = [{"name": "RegionID", "type": "string"}, {"name": "RegionNM", "type": "string"},
          {"name": "ModifyDTM", "type": "datetime"}, {"name": "N", "type": "integer"}]
delta = enc({"fields": fields, "changes": [
    {"kind": "insert", "original": [], "current": ["000001", "O'Brien'); DELETE FROM Queue --", "2026-03-10 09:35:12.000", 1]},
    {"kind": "modify", "original": ["000002", "a", None, 2], "current": ["000002", "b", None, 3]},
    {"kind": "delete", "original": ["000003", "c", None, -4], "current": []}]})
packet = enc({"fields": fields, "rows": [["000001", "东区", "2026-03-10 09:35:12.250", 7], [None, "", None, 1.5]]})
seeds = {
    "scalar": request("getSqlValueField", ["Exec sp_getQueueNum '20261212','A','000001'", "0"]),
    "exec": request("GetExecuteSql", ["Update WindowFlag Set CallFlag='1' Where LocateID='000001'", "0"]),
    "search": request("GetSearchData", ["select Top 5 [ID], Convert(varchar(10),getDate(),120) from Queue", "0"]),
    "save": request("SaveData", [delta, "Region", "RegionID", "0"]),
    "saveone": request("SaveOneTable", [delta, "QueueSys", "LocateID,TheName", ""]),
    "pellow": request("GetPellowData", [" and LocateID='000001'", ""]),
    "savepellow": request("SavePellowData", [enc({"master": delta, "AdoPellowDetail": delta}), ""]),
    "top": request("GetSearchDataTop", ["select * from Queue order by InDateTime", "0", 8], "Saldrin.Ondrell"),
    "controller": request("GetSearchData", ["select * from VPellow", "0"], "Saldrin.Ondrell"),
    "two": request("GetExecuteSql", ["select 1", "0"]) + request("getSqlValueField", ["select N'x'", ""]),
    "packet": packet,
    "delta": delta,
    # Deep nesting once overflowed the stack of the statement rewrite: seeds at, just
    # past and far past the bound, plain and inside a function's arguments.
    "nest-64": request("GetSearchData", ["select " + "(" * 64 + "1" + ")" * 64, "0"]),
    "nest-65": request("GetSearchData", ["select " + "(" * 65 + "1" + ")" * 65, "0"]),
    "nest-deep": request("getSqlValueField", ["select " + "(" * 20000 + "1" + ")" * 20000, "0"]),
    "nest-100k": request("getSqlValueField", ["select " + "(" * 100000 + "1" + ")" * 100000, "0"]),
    "nest-convert": request("GetSearchData", ["select Convert(varchar(10)," + "(" * 70 + "1" + ")" * 71, "0"]),
    "nest-open": request("GetExecuteSql", ["select " + "(" * 5000, "0"]),
}


def http(body, extra=b""):
    return b"POST / HTTP/1.1\r\nContent-Length: " + str(len(body)).encode() + b"\r\n" + extra + b"\r\n" + body


keyed = enc({"key": "fuzz-key", "server": "Brennic.Queue", "method": "GetExecuteSql", "args": ["x" * 70000, "0"]})
unkeyed = enc({"server": "Brennic.Queue", "method": "GetExecuteSql", "args": ["x" * 70000, "0"]})
wrong = enc({"key": "other", "server": "Brennic.Queue", "method": "GetExecuteSql", "args": ["x" * 70000, "0"]})
small = enc({"key": "fuzz-key", "server": "Brennic.Queue", "method": "GetExecuteSql", "args": ["select 1", "0"]})
# First byte: bit 0 HTTP, the rest how the stream is cut.
streams = {
    "frames": b"\x00" + frame(small) + seeds["two"],
    "frames-cut": b"\x16" + frame(small) * 3,
    "frame-large-keyed": b"\x08" + frame(keyed) + frame(small),
    "frame-large-unkeyed": b"\x08" + frame(unkeyed),
    "frame-large-wrong": b"\x40" + frame(wrong),
    "frame-over-limit": b"\x00" + struct.pack(">I", 0x7FFFFFFF) + b"x" * 64,
    "http": b"\x01" + http(small) + http(small, b"Connection: close\r\n"),
    "http-cut": b"\x03" + http(small) * 2,
    "http-large-keyed": b"\x21" + http(keyed),
    "http-large-unkeyed": b"\x21" + http(unkeyed),
    "http-two-lengths": b"\x01" + http(small, b"Content-Length: 3\r\n"),
    "http-chunked": b"\x01" + http(small, b"Transfer-Encoding: chunked\r\n"),
    "http-get": b"\x01GET / HTTP/1.1\r\n\r\n",
    "http-long-header": b"\xff" + b"POST / HTTP/1.1\r\nX: " + b"a" * 20000 + b"\r\n\r\n",
}
for folder, items in ((sys.argv[1], seeds), (sys.argv[2] if len(sys.argv) > 2 else None, streams)):
    if folder is None:
        continue
    out = Path(folder)
    out.mkdir(parents=True, exist_ok=True)
    for name, data in items.items():
        (out / f"seed-{name}").write_bytes(data)
