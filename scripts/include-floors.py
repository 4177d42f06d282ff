#!/usr/bin/env python3
"""Check that the SVG engine's files include only headers of their own floor or lower ones.

The floors file gives each floor a number and the file name patterns (shell style, matched
against the file's name without its folder) that sit on it:

    # comment
    0: SvgArena.* SvgString.*
    1: SvgContext.*

A file may include any header on its own floor or a lower one. An include of a header on a
higher floor is an upward arrow; each one is listed and the exit status is 1. A file of the
engine that no pattern places, or a name placed on two floors, is also an error (status 2),
so a new file has to be given a floor. Included headers found neither in the engine nor in
the floors file (the C++ library, other modules) are not checked.

An upward arrow still waiting to be removed can be recorded in the floors file as

    known: SvgNode.cpp -> SvgListeners.h

It is then reported but does not fail the check; a known arrow that no longer exists (or no
longer points upward) does, so the list only shrinks.

--dot prints the include graph as Graphviz dot instead, one cluster per floor and upward
arrows in red.
"""

import argparse
import fnmatch
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.cc')


def read_floors(path):
    """Returns ([(floor, [patterns])] in file order, {(file, header)} known arrows); raises
    ValueError on a malformed line."""
    floors = []
    known = set()
    with open(path, encoding='utf-8') as handle:
        for number, raw in enumerate(handle, 1):
            line = raw.split('#', 1)[0].strip()
            if not line:
                continue
            head, sep, rest = line.partition(':')
            if head.strip() == 'known':
                source, arrow, header = rest.partition('->')
                if not arrow or not source.strip() or not header.strip():
                    raise ValueError(f'{path}:{number}: expected "known: FILE -> HEADER"')
                known.add((source.strip(), header.strip()))
                continue
            if not sep or not head.strip().isdigit() or not rest.split():
                raise ValueError(f'{path}:{number}: expected "FLOOR: PATTERN ..."')
            floors.append((int(head), rest.split()))
    return floors, known


def floor_of(name, floors):
    """The floors whose patterns match name (more than one is an error of the floors file)."""
    return sorted({floor for floor, patterns in floors if any(fnmatch.fnmatchcase(name, p) for p in patterns)})


def scan(root, folders):
    """{file name: [included names]} for every source and header under the folders."""
    files = {}
    for folder in folders:
        base = os.path.join(root, folder)
        for directory, _, names in sorted(os.walk(base)):
            for name in sorted(names):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(directory, name)
                includes = []
                with open(path, encoding='utf-8', errors='replace') as handle:
                    for line in handle:
                        match = INCLUDE.match(line)
                        if match:
                            includes.append(os.path.basename(match.group(1)))
                files[name] = includes
    return files


def build(root, floors_path, folders):
    floors, known = read_floors(floors_path)
    files = scan(root, folders)
    problems = []
    placed = {}
    for name in files:
        found = floor_of(name, floors)
        if not found:
            problems.append(f'{name}: on no floor')
        elif len(found) > 1:
            problems.append(f'{name}: on floors {", ".join(map(str, found))}')
        else:
            placed[name] = found[0]
    edges = []
    for name, includes in sorted(files.items()):
        if name not in placed:
            continue
        for header in includes:
            if header == name:
                continue
            if header in placed:
                edges.append((name, header, placed[name], placed[header]))
                continue
            found = floor_of(header, floors)  # a generated header has a floor but no file here
            if len(found) == 1:
                edges.append((name, header, placed[name], found[0]))
    return placed, edges, problems, known


def dot(placed, edges):
    def node(name):
        return '"' + name + '"'

    # A source and its own header draw as one node: the header's name.
    def unit(name):
        stem, suffix = os.path.splitext(name)
        return stem + '.h' if suffix != '.h' and stem + '.h' in placed else name

    # Higher floors on top; arrows point from the including file down to the header.
    lines = ['digraph svg_floors {', '  newrank=true; ranksep=0.6; nodesep=0.15;',
             '  node [shape=box, fontsize=10, height=0.25];', '  edge [color=gray50, arrowsize=0.5];']
    units = {}
    for name, floor in placed.items():
        units.setdefault(floor, set()).add(unit(name))
    for floor in sorted(units):
        lines.append(f'  subgraph cluster_floor{floor} {{')
        lines.append(f'    label="floor {floor}"; labeljust=l; style=filled; fillcolor=gray95;')
        for name in sorted(units[floor]):
            lines.append(f'    {node(name)};')
        lines.append('  }')
    seen = set()
    for source, header, source_floor, header_floor in edges:
        key = (unit(source), unit(header))
        if key[0] == key[1] or key in seen:
            continue
        seen.add(key)
        style = ' [color=red, penwidth=2]' if header_floor > source_floor else ''
        lines.append(f'  {node(key[0])} -> {node(key[1])}{style};')
    lines.append('}')
    return '\n'.join(lines) + '\n'


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--root', default=os.path.join(here, '..', 'svg'), help='the engine folder')
    parser.add_argument('--floors', help='the floors file (default: ROOT/floors.txt)')
    parser.add_argument('--dot', action='store_true', help='print the include graph as Graphviz dot')
    args = parser.parse_args()
    floors_path = args.floors or os.path.join(args.root, 'floors.txt')
    try:
        placed, edges, problems, known = build(args.root, floors_path, ('src', 'include'))
    except (OSError, ValueError) as error:
        print(f'include-floors: {error}', file=sys.stderr)
        return 2
    if args.dot:
        sys.stdout.write(dot(placed, edges))
        return 0
    for problem in problems:
        print(f'include-floors: {problem}', file=sys.stderr)
    upward = [e for e in edges if e[3] > e[2]]
    new = [e for e in upward if (e[0], e[1]) not in known]
    stale = sorted(known - {(e[0], e[1]) for e in upward})
    for source, header, source_floor, header_floor in new:
        print(f'{source} (floor {source_floor}) -> {header} (floor {header_floor})')
    for source, header in stale:
        print(f'known: {source} -> {header} no longer reaches a higher floor; remove it from the floors file')
    if problems:
        return 2
    summary = f'{len(placed)} files, {len(edges)} includes, {len(upward) - len(new)} known upward'
    if new or stale:
        print(f'include-floors: {summary}, {len(new)} new upward, {len(stale)} stale known', file=sys.stderr)
        return 1
    print(f'include-floors: {summary}, none new')
    return 0


if __name__ == '__main__':
    sys.exit(main())
