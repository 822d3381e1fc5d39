#!/bin/sh
# Runs VALI-KVT --json over IGC files recorded by other makers' recorders, as they are: each
# is another maker's IGC file (kind "igc", maker the up to three characters after its A, the
# reason that says so), none passes, and the run ends with E.
# Usage: vali_foreign_corpus.sh VALI-KVT CORPUS-DIR
set -u
vali=$1
corpus=$2
base=$(mktemp -d)
trap 'rm -rf "$base"' EXIT
mkdir "$base/files"
for f in "$corpus"/*; do
  [ -f "$f" ] && cp "$f" "$base/files/"
done
cd "$base/files" || exit 1
timeout 120 "$vali" --json '*' >"$base/out.jsonl" 2>"$base/err.txt"
status=$?
[ "$status" -eq 69 ] || { echo "exit status $status, expected 69"; cat "$base/err.txt"; exit 1; }
python3 - "$base/out.jsonl" "$base/files" <<'PY'
import json, os, sys
objects = [json.loads(l) for l in open(sys.argv[1], "rb").read().split(b"\n") if l]
files = sorted(os.listdir(sys.argv[2]), key=lambda n: n.encode())
assert [o["file"] for o in objects[:-1]] == files, [o["file"] for o in objects[:-1]]
for o in objects[:-1]:
    first = open(os.path.join(sys.argv[2], o["file"]), "rb").readline()
    maker = first[1:].rstrip(b"\r\n")[:3].decode("utf-8", "replace")
    want = {"kind": "igc", "maker": maker, "signature": None, "pass": False,
            "verdict": "Bad file specification",
            "reason": "another maker's IGC file (A record %s): this program checks KVT, PMW and "
                      "WUZ files" % maker}
    got = {k: o[k] for k in want}
    assert got == want, (o["file"], got, want)
summary = objects[-1]["summary"]
assert summary["not_recognised"] == len(files) and summary["exit"] == "E", summary
print("files: %d, all another maker's IGC files" % len(files))
PY
