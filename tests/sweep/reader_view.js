// Prints, per IGC file given, one line: the path, a tab, what the npm package igc-parser reads
// from it as JSON (header fields, task, fixes, K data; not the security record, whose text the
// verifiers check themselves) or "REJECTED <reason>".
"use strict";
const fs = require("fs");
const IGCParser = require("igc-parser");

const kept = ["date", "numFlight", "pilot", "copilot", "gliderType", "registration", "callsign",
              "competitionClass", "site", "timezone", "loggerId", "loggerManufacturer",
              "loggerType", "firmwareVersion", "hardwareVersion", "geoDatum",
              "geoDatumAlgorithm", "geoPressureAlgorithm", "task", "fixes", "dataRecords"];
for (const path of process.argv.slice(2)) {
  let view;
  try {
    const igc = IGCParser.parse(fs.readFileSync(path, "latin1"));
    view = JSON.stringify(kept.map((k) => igc[k] === undefined ? null : igc[k]));
  } catch (e) {
    view = "REJECTED " + e.message;
  }
  console.log(path + "\t" + view);
}
