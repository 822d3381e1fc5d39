// Prints, per IGC file given, what the outside parser read: fix count, then time, latitude
// and longitude of the first and of the last fix. Strict parsing: any rejected line fails.
"use strict";
const fs = require("fs");
const IGCParser = require("igc-parser");

let failed = false;
for (const path of process.argv.slice(2)) {
  try {
    const igc = IGCParser.parse(fs.readFileSync(path, "utf8"));
    const f = igc.fixes;
    if (f.length === 0) throw new Error("no fixes");
    const a = f[0], b = f[f.length - 1];
    console.log([path, f.length, a.time, a.latitude.toFixed(9), a.longitude.toFixed(9),
                 b.time, b.latitude.toFixed(9), b.longitude.toFixed(9)].join(" "));
  } catch (e) {
    console.log(path + " REJECTED " + e.message);
    failed = true;
  }
}
process.exit(failed ? 1 : 0);
