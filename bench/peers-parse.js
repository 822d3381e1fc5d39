// Parses each IGC file named on the command line with the npm package igc-parser, as a
// reader of IGC files would, and prints the total number of fixes (so that the work cannot
// be skipped). Run from the folder where the package is installed.
"use strict";
const fs = require("fs");
const IGCParser = require("igc-parser");

let fixes = 0;
for (const path of process.argv.slice(2)) {
  fixes += IGCParser.parse(fs.readFileSync(path, "utf8")).fixes.length;
}
console.log(fixes);
