#!/usr/bin/env bash
# Plants one fault at a time in the sources, rebuilds the unit tests, runs them and reports which
# plants the tests caught. Every planted file is put back afterwards, also on failure or Ctrl-C.
#
#   tools/plant-faults.sh PLANTS [GTEST_FILTER]
#
# PLANTS has one plant a line: file | sed script | description. Blank lines and lines starting
# with # are skipped. The sed script runs once over the file (sed -e SCRIPT); a plant that changes
# nothing is reported as "no match" and not run. GTEST_FILTER (default: every unit test) narrows
# the run. The build directory is build/ unless BUILD_DIR says otherwise; it must be configured.
#
# Example line:
#   plugin/ProcessorChain.cpp | s/(-1.0f, 31.0f/(-2.0f, 31.0f/ | limiter threshold -1 dB to -2 dB
set -u

root=$(cd "$(dirname "$0")/.." && pwd)
plants=${1:?usage: tools/plant-faults.sh PLANTS [GTEST_FILTER]}
filter=${2:-*}
build=${BUILD_DIR:-$root/build}
tests=$build/tests/BrelvaTests
log=$(mktemp -d)

current=""
restore()
{
    if [ -n "$current" ] && [ -f "$log/original" ]; then
        # A fresh time stamp, so the build sees the file changed back.
        cp "$log/original" "$root/$current"
        touch "$root/$current"
        current=""
    fi
}
trap 'restore; exit 130' INT TERM
trap 'restore' EXIT

build_tests()
{
    cmake --build "$build" --parallel "${JOBS:-4}" --target BrelvaTests >"$log/build.txt" 2>&1
}

if ! build_tests; then
    echo "the unplanted sources do not build; see $log/build.txt" >&2
    exit 2
fi

caught=0 missed=0 other=0 n=0
while IFS= read -r line || [ -n "$line" ]; do
    case "$line" in ''|'#'*) continue ;; esac
    file=$(echo "${line%%|*}" | xargs)
    rest=${line#*|}
    script=$(echo "${rest%|*}" | sed -e 's/^ *//' -e 's/ *$//')
    what=$(echo "${rest##*|}" | xargs)
    n=$((n + 1))

    if [ ! -f "$root/$file" ]; then
        printf '%-9s %s (%s not found)\n' "ERROR" "$what" "$file"
        other=$((other + 1))
        continue
    fi

    cp "$root/$file" "$log/original"
    current=$file
    sed -e "$script" "$log/original" >"$root/$file"
    if cmp -s "$log/original" "$root/$file"; then
        printf '%-9s %s\n' "NO MATCH" "$what"
        restore
        other=$((other + 1))
        continue
    fi

    if ! build_tests; then
        printf '%-9s %s (does not build)\n' "ERROR" "$what"
        cp "$log/build.txt" "$log/build-$n.txt"
        restore
        other=$((other + 1))
        continue
    fi

    if (cd "$build" && "$root/tools/with-display.sh" "$tests" --gtest_filter="$filter" --gtest_brief=1) >"$log/run-$n.txt" 2>&1; then
        printf '%-9s %s\n' "MISSED" "$what"
        missed=$((missed + 1))
    else
        failed=$(grep -E '^\[  FAILED  \] [A-Za-z]' "$log/run-$n.txt" | sed -e 's/^\[  FAILED  \] //' -e 's/ (.*//' | sort -u | tr '\n' ' ')
        printf '%-9s %s: %s\n' "CAUGHT" "$what" "$failed"
        caught=$((caught + 1))
    fi
    restore
done <"$plants"

build_tests
echo "$n plants: $caught caught, $missed missed, $other not run (logs in $log)"
[ "$missed" -eq 0 ] && [ "$other" -eq 0 ]
