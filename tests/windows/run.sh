#!/usr/bin/env bash
# The tests labelled windows, after scripts/windows.sh built the cross build folder
# (first argument, else build-windows): the unit tests cross-built for Windows under
# Wine, then zu.exe as the zip holds it, unpacked, under Wine on a private X server,
# driven by the Linux build's end-to-end fixture (its folder: ZU_LINUX_BUILD, else build).
set -euo pipefail
cd "$(dirname "$0")/../.."
cross=$(realpath "${1:-build-windows}")
linux=${ZU_LINUX_BUILD:-build}

# A new Wine prefix takes a while: set it up before the first test's clock starts, with
# one server for every test.
tests/windows/wine.sh --server
trap 'tests/windows/wine.sh --stop' EXIT
# Every unit test in one Wine process: each new one costs Wine about a second. Under Wine
# a run fails now and then with no word of its own, before a test or around a child
# process (4 of 85 runs once, never on Linux): a failed run goes once more, its failure
# kept in the log.
wine=$PWD/tests/windows/wine.sh
for attempt in 1 2; do
    if (cd "$cross/tests" && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy JACK_NO_START_SERVER=1 \
        timeout 600 "$wine" ./unit_tests.exe); then
        break
    fi
    [ "$attempt" = 1 ] || exit 1
    echo "run.sh: the unit tests failed under Wine; once more"
done

zip=$(ls "$cross"/zu-*-windows-x64.zip)
unpacked=$cross/unpacked
rm -rf "$unpacked"
mkdir -p "$unpacked"
unzip -q "$zip" -d "$unpacked"
exe=$(ls "$unpacked"/*/zu.exe)
cmake -S . -B "$linux" -DZU_WINDOWS_EXE="$exe" >/dev/null
cmake --build "$linux" -j 2 --target windows_tests
(cd "$linux" && ctest --output-on-failure --timeout 120 -L windows)
