#!/usr/bin/env bash
# Layout check: every tracked .cpp and .h file of src/, tools/, tests/ and bench/ must be as
# clang-format lays it out (.clang-format at the top of the tree).
#
# Usage: scripts/format-check.sh [--fix] [SOURCE_DIR]     (default: the tree of this script)
#   --fix  rewrite the files that differ instead of only naming them.
# Prints the files that differ; exit status 0 when none does, 1 when some do, 77 (a skipped
# test) when clang-format is not installed. CLANG_FORMAT names the program to use; without
# it clang-format-14 (the version the tree is laid out with) or else clang-format.
set -euo pipefail
fix=0
if [[ ${1-} == --fix ]]; then
  fix=1
  shift
fi
src=${1:-$(cd "$(dirname "$0")/.." && pwd)}
tool=${CLANG_FORMAT:-$(command -v clang-format-14 || command -v clang-format || true)}
if [[ -z $tool ]]; then
  echo "clang-format not found: layout not checked"
  exit 77
fi
cd "$src"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- 'src/*.cpp' 'src/*.h' 'tools/*.cpp' 'tools/*.h' \
                                       'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h')
else
  mapfile -t files < <(find src tools tests bench -name '*.cpp' -o -name '*.h' | sort)
fi
bad=()
for f in "${files[@]}"; do
  [[ -f $f ]] || continue  # deleted in the work tree, not yet in the index
  if ! "$tool" --dry-run -Werror "$f" >/dev/null 2>&1; then
    bad+=("$f")
    if ((fix)); then "$tool" -i "$f"; fi
  fi
done
if ((${#bad[@]} == 0)); then
  echo "${#files[@]} files laid out as .clang-format says"
  exit 0
fi
if ((fix)); then
  echo "reformatted ${#bad[@]} of ${#files[@]} files:"
  printf '  %s\n' "${bad[@]}"
  exit 0
fi
echo "${#bad[@]} of ${#files[@]} files differ from the layout of .clang-format" \
     "(scripts/format-check.sh --fix rewrites them):"
printf '  %s\n' "${bad[@]}"
exit 1
