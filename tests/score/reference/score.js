// Scores IGC files with the open contest scorer (XContest rules, WGS84 distances, hp=true) and
// prints a tab-separated line per file: name, code (od, tri, fai), points, distance in km,
// "optimal" or "not-optimal" (stopped by the time limit), seconds, resident memory in MB at
// the end, and the type's name.
// Usage: node score.js SECONDS FILE...
import fs from "fs";
import path from "path";
import IGCParser from "igc-parser";
import { solver, scoringRules } from "igc-xc-score";

const limit = Number(process.argv[2]) * 1000;
for (const file of process.argv.slice(3)) {
  const name = path.basename(file);
  try {
    const flight = IGCParser.parse(fs.readFileSync(file, "utf8"), { lenient: true });
    const start = Date.now();
    const it = solver(flight, scoringRules.XContest, { hp: true, maxcycle: 1000 });
    let step = it.next();
    let best = step.value;
    while (!step.done && Date.now() - start <= limit) {
      step = it.next();
      best = step.value;
    }
    const seconds = (Date.now() - start) / 1000;
    const heap = process.memoryUsage().rss / 1e6;
    console.log([name, best.opt.scoring.code, best.score.toFixed(2),
                 (best.scoreInfo ? best.scoreInfo.distance : 0).toFixed(2),
                 best.optimal ? "optimal" : "not-optimal", seconds.toFixed(2),
                 heap.toFixed(0), best.opt.scoring.name].join("\t"));
  } catch (e) {
    console.log([name, "error", "0", "0", "error", "0", "0", e.message.replace(/\s+/g, " ")].join("\t"));
  }
}
