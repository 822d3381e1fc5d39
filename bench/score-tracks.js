// Writes ten-hour IGC flights of one fix a second in the shapes a scorer finds hardest, for
// bench/score: a triangle flown with thermal climbs, an out-and-return, a random walk and a
// near-straight line. Positions carry a slowly wandering error of a few metres, as a GNSS
// receiver's do. Usage: node score-tracks.js FOLDER [SECONDS]
"use strict";
const fs = require("fs");
const path = require("path");

const folder = process.argv[2];
const seconds = Number(process.argv[3] || 36000);
let seed = 1;
const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
const gauss = () => Math.sqrt(-2 * Math.log(random() + 1e-12)) * Math.cos(2 * Math.PI * random());

function igc(name, position) {
  const lines = ["AXBN001 bench track", "HFDTEDATE:150722,01", "I023636LAD3737LOD"];
  let ex = 0, ey = 0;
  for (let i = 0; i < seconds; i++) {
    ex = 0.98 * ex + 0.4 * gauss();  // metres
    ey = 0.98 * ey + 0.4 * gauss();
    const [x, y] = position(i);      // km east and north of 46N 11E
    const lat = 46 + (y + ey / 1000) / 111.195;
    const lon = 11 + (x + ex / 1000) / (111.195 * Math.cos(46 * Math.PI / 180));
    const t = 28800 + i;
    const dm = (v, w) => {
      const a = Math.abs(v), d = Math.floor(a), m = Math.round((a - d) * 600000);
      return String(d).padStart(w, "0") + String(Math.floor(m / 10)).padStart(5, "0") + (m % 10);
    };
    const la = dm(lat, 2), lo = dm(lon, 3);
    lines.push("B" + [t / 3600, (t / 60) % 60, t % 60].map((v) => String(Math.floor(v)).padStart(2, "0")).join("") +
               la.slice(0, 7) + "N" + lo.slice(0, 8) + "EA0150001500" + la.slice(7) + lo.slice(8));
  }
  fs.writeFileSync(path.join(folder, name), lines.join("\r\n") + "\r\n");
}

// Along the corners, a fix a second; every tenth minute a climb: five minutes of circles.
function along(corners, circling) {
  const legs = [];
  let total = 0;
  for (let k = 0; k + 1 < corners.length; k++) {
    const d = Math.hypot(corners[k + 1][0] - corners[k][0], corners[k + 1][1] - corners[k][1]);
    legs.push(d);
    total += d;
  }
  const moving = circling ? seconds / 2 : seconds;
  return (i) => {
    let climb = [0, 0], t = i;
    if (circling) {
      const cycle = Math.floor(i / 600), inCycle = i % 600;
      t = cycle * 300 + Math.max(0, inCycle - 300);
      if (inCycle < 300) {
        const a = (2 * Math.PI * inCycle) / 25;
        climb = [0.06 * Math.cos(a), 0.06 * Math.sin(a)];
      }
    }
    let s = (Math.min(t, moving) / moving) * total, k = 0;
    while (k < legs.length - 1 && s > legs[k]) s -= legs[k++];
    const f = Math.min(1, s / legs[k]);
    return [corners[k][0] + (corners[k + 1][0] - corners[k][0]) * f + climb[0],
            corners[k][1] + (corners[k + 1][1] - corners[k][1]) * f + climb[1]];
  };
}

igc("triangle.igc", along([[0, 0], [80, 10], [30, 75], [1, 1]], true));
igc("out-and-return.igc", along([[0, 0], [150, 20], [1, 0.5]], true));
{
  let x = 0, y = 0, h = 0;
  const walk = [];
  for (let i = 0; i < seconds; i++) {
    h += 0.05 * gauss();
    x += 0.012 * Math.cos(h);
    y += 0.012 * Math.sin(h);
    walk.push([x, y]);
  }
  igc("random-walk.igc", (i) => walk[i]);
}
igc("straight.igc", along([[0, 0], [400, 30]], false));
