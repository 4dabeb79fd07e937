#!/bin/bash
# Applies each deliberate fault (tests/mutants/*.patch) to a copy of the tree, builds it,
# runs the cases its "# ctest:" line names and says whether they caught it.
# Usage: tests/mutants/run.sh [patch name ...]   (ZU_MUTANT_DIR: where the copy lives)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=${ZU_MUTANT_DIR:-/tmp/zu-mutants}
jobs=$(nproc)

say() { printf '%s\n' "$*"; }

# A copy of the tracked files as they are now, built once; each fault then rebuilds only
# what it touches.
mkdir -p "$work/tree"
(cd "$root" && git ls-files -z --cached --others --exclude-standard | tar -c --null -T - -f -) | tar -x -C "$work/tree" || exit 2
cmake -S "$work/tree" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$work/cmake.log" 2>&1 ||
    { say "configure failed: $work/cmake.log"; exit 2; }
timeout 1800 cmake --build "$work/build" -j"$jobs" >"$work/build.log" 2>&1 ||
    { say "the unchanged tree does not build: $work/build.log"; exit 2; }

patches=()
if [ $# -gt 0 ]; then
    for name in "$@"; do patches+=("$here/${name%.patch}.patch"); done
else
    patches=("$here"/*.patch)
fi

caught=0
for patch in "${patches[@]}"; do
    name=$(basename "$patch" .patch)
    read -ra select <<<"$(sed -n 's/^# ctest: //p' "$patch")"
    log="$work/$name.log"
    if ! patch -s -d "$work/tree" -p1 <"$patch" >"$log" 2>&1; then
        say "broken  $name (does not apply: $log)"
        continue
    fi
    if ! timeout 1800 cmake --build "$work/build" -j"$jobs" >>"$log" 2>&1; then
        say "broken  $name (does not build: $log)"
    elif (cd "$work/build" && timeout 2400 ctest -j"$jobs" --no-tests=error "${select[@]}" >>"$log" 2>&1); then
        say "missed  $name (${select[*]})"
    elif grep -q 'tests passed, 0 tests failed' "$log"; then
        say "broken  $name (no case ran: $log)"
    else
        caught=$((caught + 1))
        say "caught  $name by $(grep -c '\*\*\*Failed\|\*\*\*Timeout\|\*\*\*Exception' "$log") case(s)"
    fi
    patch -s -R -d "$work/tree" -p1 <"$patch" >>"$log" 2>&1
done
say "$caught of ${#patches[@]} faults caught"
[ "$caught" -eq "${#patches[@]}" ]
