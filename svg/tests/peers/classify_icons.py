#!/usr/bin/env python3
"""Picks the symbolic icons that stay inside what the engine draws without later parts.

An icon is out when it has an elliptical arc in a path, a class attribute or a style
sheet, a filter, mask, marker, pattern or clip path (element, attribute or style
property), or opacity on a group. Prints the kept icons' paths relative to the theme
folder, one a line, sorted; with --why, prints every icon and the first reason it is out.
"""

import argparse
import pathlib
import re
import sys
import xml.etree.ElementTree as ElementTree

SVG = "{http://www.w3.org/2000/svg}"
OUT_ELEMENTS = {"filter", "mask", "marker", "pattern", "clipPath", "style"}
OUT_PROPERTIES = {"filter", "mask", "marker", "marker-start", "marker-mid", "marker-end", "clip-path"}
GROUPS = {"g", "svg", "a", "switch"}
ARC = re.compile(r"[Aa]")


def local(name):
    return name.rsplit("}", 1)[-1]


def properties(element):
    """Presentation attributes and style declarations of one element, by name."""
    found = {local(key): value for key, value in element.attrib.items()}
    for declaration in element.get("style", "").split(";"):
        name, colon, value = declaration.partition(":")
        if colon:
            found[name.strip()] = value.strip()
    return found


def reason_out(path):
    """The first reason an icon is outside the subset, or None when it is inside."""
    try:
        root = ElementTree.parse(path).getroot()
    except ElementTree.ParseError as error:
        return f"not well-formed ({error})"
    for element in root.iter():
        if not isinstance(element.tag, str):
            continue
        name = local(element.tag)
        if name in OUT_ELEMENTS:
            return f"{name} element"
        found = properties(element)
        if "class" in found:
            return "class attribute"
        for key in OUT_PROPERTIES & found.keys():
            if found[key] not in ("", "none"):
                return f"{key} property"
        if name in GROUPS and "opacity" in found:
            try:
                if float(found["opacity"]) < 1:
                    return "group opacity"
            except ValueError:
                return "group opacity"
        if name == "path" and ARC.search(found.get("d", "")):
            return "elliptical arc"
    return None


def symbolic_icons(theme):
    return sorted(p for p in pathlib.Path(theme).rglob("*-symbolic*.svg") if p.is_file())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("theme", help="icon theme folder, e.g. /usr/share/icons/Adwaita")
    parser.add_argument("--why", action="store_true", help="list every icon with its reason")
    args = parser.parse_args()
    icons = symbolic_icons(args.theme)
    if not icons:
        print(f"classify_icons: no symbolic icons under {args.theme}", file=sys.stderr)
        return 1
    kept = 0
    for icon in icons:
        why = reason_out(icon)
        name = icon.relative_to(args.theme).as_posix()
        if why is None:
            kept += 1
            if not args.why:
                print(name)
        elif args.why:
            print(f"{name}\t{why}")
    print(f"classify_icons: {kept} of {len(icons)} inside", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
