// Compares kvt-score with the open contest scorer's table (reference_scores.tsv): for every
// flight of the table found in the given folders, the type code must be the table's and the
// points never below its score; where the table's score is marked optimal, at most 0.1 %
// above it, or 0.02 above on short flights: the open scorer bounds a free flight by its
// rounded total, which four legs rounded up one by one can pass by up to 0.02.
// Usage: node agreement.js KVT-SCORE TABLE FOLDER...
"use strict";
const fs = require("fs");
const path = require("path");
const { execFileSync } = require("child_process");

const [program, table, ...folders] = process.argv.slice(2);
const rows = fs.readFileSync(table, "utf8").split("\n").filter((l) => l && !l.startsWith("#"));
const files = [];
const want = new Map();
for (const row of rows) {
  const [name, code, points, , optimal] = row.split("\t");
  for (const folder of folders) {
    const f = path.join(folder, name);
    if (fs.existsSync(f)) {
      files.push(f);
      want.set(f, { code, points: Number(points), optimal: optimal === "optimal" });
      break;
    }
  }
}
if (files.length === 0) {
  console.log("SKIP: none of the table's flights found");
  process.exit(77);
}
const out = execFileSync(program, ["--json", ...files], { encoding: "utf8", maxBuffer: 1 << 26 });
let failed = 0, slowest = 0;
for (const line of out.trim().split("\n")) {
  const got = JSON.parse(line);
  const w = want.get(got.file);
  const most = w.optimal ? Math.max(w.points * 1.001, w.points + 0.02) : Infinity;
  const ok = got.code === w.code && got.points >= w.points - 1e-9 && got.points <= most + 1e-9;
  slowest = Math.max(slowest, got.seconds);
  if (!ok) failed++;
  console.log(`${ok ? "ok  " : "FAIL"} ${path.basename(got.file)}: ${got.code} ${got.points} ` +
              `(table ${w.code} ${w.points}${w.optimal ? "" : ", not optimal"}) ${got.seconds} s`);
}
console.log(`${files.length} flights, ${failed} failed, slowest ${slowest} s`);
process.exit(failed ? 1 : 0);
