#!/usr/bin/env python3
"""The harness's own pieces on small inputs: what the icon classifier keeps, what the text
stripper removes, how table rows are read and how figures are judged."""

import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import classify_icons  # noqa: E402
import strip_text  # noqa: E402
import svg_peers  # noqa: E402

SVG = '<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16">{}</svg>'


class ClassifierTest(unittest.TestCase):
    CASES = [
        ('<path d="M1 1 H15 V15 Z" fill="#2e3436"/>', None),
        ('<path d="M1 1 C2 2 3 3 4 4 S5 5 6 6 Q7 7 8 8 T9 9 Z"/>', None),
        ('<path d="M1 1 a 2 2 0 0 1 4 0"/>', "elliptical arc"),
        ('<path d="M1 1 A 2 2 0 0 1 4 0"/>', "elliptical arc"),
        ('<path class="warning" d="M1 1 H4"/>', "class attribute"),
        ('<style>.a { fill: red }</style>', "style element"),
        ('<filter id="f"/><path d="M1 1 H4" filter="url(#f)"/>', "filter element"),
        ('<path d="M1 1 H4" style="filter: url(#f)"/>', "filter property"),
        ('<mask id="m"/>', "mask element"),
        ('<path d="M1 1 H4" marker-end="url(#m)"/>', "marker-end property"),
        ('<pattern id="p"/>', "pattern element"),
        ('<path d="M1 1 H4" clip-path="url(#c)"/>', "clip-path property"),
        ('<path d="M1 1 H4" clip-path="none"/>', None),
        ('<g opacity="0.35"><path d="M1 1 H4"/></g>', "group opacity"),
        ('<g style="opacity:0.5"><path d="M1 1 H4"/></g>', "group opacity"),
        ('<g opacity="1"><path d="M1 1 H4"/></g>', None),
        ('<path d="M1 1 H4" opacity="0.35"/>', None),
    ]

    def test_reasons(self):
        with tempfile.TemporaryDirectory() as folder:
            for body, expected in self.CASES:
                path = pathlib.Path(folder) / "icon.svg"
                path.write_text(SVG.format(body))
                with self.subTest(body=body):
                    self.assertEqual(classify_icons.reason_out(path), expected)

    def test_malformed_icon_is_out(self):
        with tempfile.TemporaryDirectory() as folder:
            path = pathlib.Path(folder) / "icon.svg"
            path.write_text("<svg><path></svg>")
            self.assertTrue(classify_icons.reason_out(path).startswith("not well-formed"))


class StripTextTest(unittest.TestCase):
    CASES = [
        (b'<g><text x="1">a<tspan>b</tspan></text><rect/></g>', b"<g><rect/></g>"),
        (b'<text x="1"/><rect/>', b"<rect/>"),
        (b'<text>a</text>\n<rect/>\n<text\n  y="2">b</text >', b"\n<rect/>\n"),
        (b'<textArea>a</textArea><text>b</text>', b"<textArea>a</textArea>"),
        (b'<texts/><rect/>', b"<texts/><rect/>"),
    ]

    def test_cases(self):
        for document, expected in self.CASES:
            with self.subTest(document=document):
                self.assertEqual(strip_text.strip_text(document), expected)


class TableTest(unittest.TestCase):
    def read(self, text):
        with tempfile.TemporaryDirectory() as folder:
            path = pathlib.Path(folder) / "table.txt"
            path.write_text(text)
            return svg_peers.read_table(path)

    def test_rows(self):
        table = self.read("# comment\n"
                          "own/a structure 200x200 0.5\n"
                          "own/b strokes 200x200 1.5 over 2.25 thin-stroke  # why\n"
                          "tiny/c structure 480x360 0.5 pending - use\n")
        self.assertEqual((table["own/a"].klass, table["own/a"].size, table["own/a"].bound),
                         ("structure", (200, 200), 0.5))
        self.assertEqual((table["own/b"].result, table["own/b"].figure, table["own/b"].reason),
                         ("over", 2.25, "thin-stroke"))
        self.assertEqual((table["tiny/c"].result, table["tiny/c"].reason), ("pending", "use"))

    def test_refused_rows(self):
        for row in ("own/a strokes 200x200", "own/a colours 200x200 0.5", "own/a fills 200 0.5",
                    "own/a fills 200x200 0.5 over 2.0", "own/a fills 200x200 0.5 pending - css",
                    "own/a fills 200x200 0.5 maybe"):
            with self.subTest(row=row), self.assertRaises(SystemExit):
                self.read(row + "\n")


class VerdictTest(unittest.TestCase):
    def test_table(self):
        plain = svg_peers.Entry("own/a", "fills", (200, 200), 0.5)
        deviation = svg_peers.Entry("own/b", "fills", (200, 200), 0.5, "over", 40.0, "opacity-shapes")
        fault = svg_peers.Entry("own/c", "fills", (200, 200), 0.5, "over", 4.0, "a fault")
        pending = svg_peers.Entry("own/d", "fills", (200, 200), 0.5, "pending", None, "use")
        undrawn = svg_peers.Entry("own/e", "fills", (200, 200), 0.5, "over", 100.0, "a fault")
        cases = [
            (plain, 0.5, "pass"),
            (plain, 0.51, "fail"),
            (plain, "svgframe: the document does not load", "fail"),
            (deviation, 0.2, "pass"),
            (deviation, 90.0, "deviation"),
            (fault, 4.3, "known"),
            (fault, 4.5, "fail"),
            (pending, 30.0, "pending"),
            (pending, "svgframe: the frame did not render", "pending"),
            (undrawn, "svgframe: the frame did not render", "known"),
            (fault, "svgframe: the frame did not render", "fail"),
            (undrawn, 0.0, "pass"),
        ]
        for entry, figure, kind in cases:
            with self.subTest(entry=entry.name, figure=figure):
                self.assertEqual(svg_peers.verdict(entry, figure)[0], kind)


if __name__ == "__main__":
    unittest.main()
