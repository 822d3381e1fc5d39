// Prints, per IGC file given, one line: the path, a tab, what the npm package igc-parser reads
// from it as JSON (header fields, task, fixes, K data; not the security record, whose text the
// verifiers check themselves) or "REJECTED <reason>", a tab, and the same view without the
// flight number, which no CRC register covers.
"use strict";
const fs = require("fs");
const IGCParser = require("igc-parser");

const kept = ["date", "numFlight", "pilot", "copilot", "gliderType", "registration", "callsign",
              "competitionClass", "site", "timezone", "loggerId", "loggerManufacturer",
              "loggerType", "firmwareVersion", "hardwareVersion", "geoDatum",
              "geoDatumAlgorithm", "geoPressureAlgorithm", "task", "fixes", "dataRecords"];
for (const path of process.argv.slice(2)) {
  let view, without;
  try {
    const igc = IGCParser.parse(fs.readFileSync(path, "latin1"));
    const values = kept.map((k) => igc[k] === undefined ? null : igc[k]);
    view = JSON.stringify(values);
    values[kept.indexOf("numFlight")] = null;
    without = JSON.stringify(values);
  } catch (e) {
    view = without = "REJECTED " + e.message;
  }
  console.log(path + "\t" + view + "\t" + without);
}
