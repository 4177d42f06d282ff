// resvg's side of the frame benchmark: the same documents (documents.txt of the prepared
// folder), each parsed once, then drawn on white at each frame size, fitted to the frame
// with its aspect kept. Prints one JSON object a line: name (as svg_frame_bench names its
// runs, renderer resvg) and the mean time per frame in microseconds.
// Usage: node frames.mjs DOCUMENT-FOLDER [seconds per run]
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { Resvg } from "@resvg/resvg-js";

const folder = process.argv[2];
const seconds = Number(process.argv[3] ?? "0.05");
const sizes = [[240, 320], [640, 480]];

for (const line of readFileSync(join(folder, "documents.txt"), "utf8").split("\n")) {
    const [name, file] = line.split("\t");
    if (!file) continue;
    const svg = readFileSync(join(folder, file));
    for (const [width, height] of sizes) {
        const probe = new Resvg(svg, { font: { loadSystemFonts: false } });
        const fitTo = probe.width / probe.height > width / height ? { mode: "width", value: width }
                                                                  : { mode: "height", value: height };
        const document = new Resvg(svg, { fitTo, background: "white", font: { loadSystemFonts: false } });
        let frames = 0;
        const start = process.hrtime.bigint();
        let elapsed = 0n;
        do {
            document.render();
            ++frames;
            elapsed = process.hrtime.bigint() - start;
        } while (Number(elapsed) < seconds * 1e9);
        const micros = Number(elapsed) / 1e3 / frames;
        console.log(JSON.stringify({ name: `Frame/resvg/${width}x${height}/${name}`, us: micros }));
    }
}
