#!/usr/bin/env bash
# Line and branch coverage of the product code by the unit tests, per
# folder: a build with --coverage (gcovr installed by scripts/setup.sh),
# the unit test programs run through ctest, gcovr's per-file figures summed
# for each folder. Not part of CI; run by hand or beside the mutation
# campaign (scripts/mutate.py).
#
#   bash scripts/coverage.sh [BUILD_DIR] [ctest -R regex]
#
# The unit tests only by default (the end-to-end scripts drive the programs
# and take minutes); give a regex, "." for all, to run more. EXCLUDE (a
# ctest -E regex) leaves tests out: the figures without them. REPORT_ONLY=1
# only prints the figures of the last run again.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-coverage}
tests=${2:-}

bash "$root/scripts/setup.sh" coverage

if [[ -z ${REPORT_ONLY:-} ]]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DKESTROVA_WINDOW=OFF -DKESTROVA_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="--coverage -O0" -DCMAKE_EXE_LINKER_FLAGS=--coverage \
    "${launcher[@]}" >/dev/null
  programs=(reader_tests events_tests outputs_tests journal_tests sources_tests platform_tests serial_tests)
  nice cmake --build "$build" -j "${JOBS:-2}" --target "${programs[@]}" >/dev/null

  # Counts from an earlier run would add up.
  find "$build" -name '*.gcda' -delete
  if [[ -z $tests ]]; then
    # Every case of the unit test programs (gtest_discover_tests names them
    # Suite.Case): the suites each program lists.
    suites=$(for p in "${programs[@]}"; do "$build/tests/$p" --gtest_list_tests | grep -v '^ '; done |
      sed 's/\.$//' | sort -u | paste -sd'|')
    tests="^($suites)\\."
  fi
  exclude=()
  [[ -n ${EXCLUDE:-} ]] && exclude=(-E "$EXCLUDE")
  nice ctest --test-dir "$build" -R "$tests" "${exclude[@]}" -j "${JOBS:-2}" --timeout 600 --output-on-failure \
    >"$build/coverage-ctest.log" ||
    echo "coverage: some tests failed (see $build/coverage-ctest.log); the figures count what ran" >&2
fi

# gcov runs where each folder's objects were compiled (ccache's base folder
# leaves the sources' paths relative to it); the folders' traces are then
# added up.
traces=()
: >"$build/coverage-gcovr.log"
rm -rf "$build/coverage-traces" && mkdir -p "$build/coverage-traces"
while IFS= read -r dir; do
  name=$(echo "${dir#"$build"/}" | tr / _)
  gcovr -r "$root" --object-directory "$dir" "$dir/CMakeFiles" --exclude-unreachable-branches --exclude-throw-branches \
    --filter "$root/(reader|events|journal|outputs|sources|platform|tools)/" \
    --json "$build/coverage-traces/$name.json" >/dev/null 2>>"$build/coverage-gcovr.log"
  traces+=(-a "$build/coverage-traces/$name.json")
done < <(find "$build" -name '*.gcda' -path '*/CMakeFiles/*' | sed 's|/CMakeFiles/.*||' | sort -u)
gcovr -r "$root" "${traces[@]}" --json-summary "$build/coverage.json" >/dev/null
python3 - "$build/coverage.json" <<'EOF'
import json, sys, collections
files = json.load(open(sys.argv[1]))["files"]
folders = collections.OrderedDict()
for f in sorted(files, key=lambda f: f["filename"]):
    parts = f["filename"].split("/")
    # platform/ and outputs/ by their subfolders, the rest by the top one.
    name = "/".join(parts[:2]) if parts[0] in ("platform", "outputs", "sources") and len(parts) > 2 else parts[0]
    s = folders.setdefault(name, [0, 0, 0, 0])
    s[0] += f["line_covered"]; s[1] += f["line_total"]
    s[2] += f["branch_covered"]; s[3] += f["branch_total"]
pct = lambda a, b: f"{100.0 * a / b:5.1f}%" if b else "    -"
print(f"{'folder':18} {'lines':>18} {'branches':>18}")
total = [0, 0, 0, 0]
for name, s in folders.items():
    total = [t + x for t, x in zip(total, s)]
    print(f"{name:18} {pct(s[0], s[1])} {s[0]:5}/{s[1]:<5} {pct(s[2], s[3])} {s[2]:5}/{s[3]:<5}")
print(f"{'all':18} {pct(total[0], total[1])} {total[0]:5}/{total[1]:<5} {pct(total[2], total[3])} {total[2]:5}/{total[3]:<5}")
EOF
