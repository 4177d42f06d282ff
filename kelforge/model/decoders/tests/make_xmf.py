#!/usr/bin/env python3
"""Writes XMF 1.00 and Mobile XMF (2.00) files for the XMF reader's tests and fuzz seeds.

    make_xmf.py SPEC.json OUT.xmf

SPEC is a JSON object:
    version     "1.00" or "2.00" (default), or any 4 characters for refused headers
    file_type   file type id of a 2.00 header (default 2), revision  its revision id (default 1)
    mdt         entries of the metadata types table: [[field number, [bytes]], ...] (default none)
    root        the root node

A node is an object:
    children    a list of nodes: the node is a folder
    file        path of the leaf's contents (or "bytes": a list of byte values)
    format      resource format of field 3 (0, 1 SMF; 2 DLS 1, 3 DLS 2, 4 DLS 2.1, 5 Mobile DLS)
    names       {"1": "...", "4": "...", "8": "..."}: string fields in format 0 (ASCII)
    string_format   the string format id written before each name (default 0)
    text_fields     [[identifier text, [bytes]], ...]: fields named by a text
    international   [[field number, [bytes]], ...]: fields with one international version
    file_type_field true: a field 0 of three bytes first
    reference   reference type (default 1: contents in line)
    unpackers   [bytes] of the unpackers block (default none)

Lengths are written as the layout of the XMF 1.0 and Mobile XMF 1.0 specifications has them:
a node's length covers the whole node, its header length everything before the reference type.
"""

import json
import struct
import sys


def vlq(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def field(number, contents):
    return vlq(0) + vlq(number) + vlq(0) + vlq(len(contents)) + contents


def metadata(node):
    out = b""
    if node.get("file_type_field"):
        out += field(0, bytes([0, 2, 0]))
    if "format" in node:
        out += field(3, vlq(0) + vlq(node["format"]))
    string_format = node.get("string_format", 0)
    for number, text in sorted(node.get("names", {}).items()):
        out += field(int(number), vlq(string_format) + text.encode("latin-1") + b"\0")
    for ident, contents in node.get("text_fields", []):
        ident = ident.encode("latin-1")
        out += vlq(len(ident)) + ident + vlq(0) + vlq(len(contents)) + bytes(contents)
    for number, contents in node.get("international", []):
        out += vlq(0) + vlq(number) + vlq(1) + vlq(len(contents)) + bytes(contents)
    return out


def node_bytes(node):
    if "children" in node:
        contents = b"".join(node_bytes(child) for child in node["children"])
        count = len(node["children"])
    elif "file" in node:
        with open(node["file"], "rb") as f:
            contents = f.read()
        count = 0
    else:
        contents = bytes(node.get("bytes", []))
        count = 0
    meta = metadata(node)
    unpackers = bytes(node.get("unpackers", []))
    rest = vlq(len(meta)) + meta + vlq(len(unpackers)) + unpackers
    body = vlq(node.get("reference", 1)) + contents
    # The lengths count themselves: grow them until they stand.
    header_length = node_length = 0
    while True:
        head = vlq(node_length) + vlq(count) + vlq(header_length)
        new_header = len(head) + len(rest)
        new_node = new_header + len(body)
        if (new_header, new_node) == (header_length, node_length):
            return head + rest + body
        header_length, node_length = new_header, new_node


def xmf(spec):
    version = spec.get("version", "2.00").encode("latin-1")
    head = b"XMF_" + version
    if version.startswith(b"2"):
        head += struct.pack(">II", spec.get("file_type", 2), spec.get("revision", 1))
    table = b""
    entries = spec.get("mdt", [])
    if entries:
        body = vlq(len(entries))
        for number, contents in entries:
            body += bytes([0]) + vlq(number) + vlq(len(contents)) + bytes(contents)
        table = vlq(len(body)) + body
    else:
        table = vlq(0)
    tree = node_bytes(spec["root"])
    # File length, tree start and tree end count the header they are in.
    length = start = 0
    while True:
        fields = lambda: vlq(length) + table + vlq(start) + vlq(length)
        new_start = len(head) + len(fields())
        new_length = new_start + len(tree)
        if (new_start, new_length) == (start, length):
            return head + fields() + tree
        start, length = new_start, new_length


def main():
    if len(sys.argv) != 3:
        sys.stderr.write("usage: make_xmf.py SPEC.json OUT.xmf\n")
        return 2
    with open(sys.argv[1]) as f:
        spec = json.load(f)
    with open(sys.argv[2], "wb") as f:
        f.write(xmf(spec))
    return 0


if __name__ == "__main__":
    sys.exit(main())
