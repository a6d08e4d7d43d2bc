#!/usr/bin/env bash
# The reach report: which engine functions no host path runs.
#
# Builds the engine with clang's source-based coverage (build/reach), runs the demo host's short
# run and the tests that go through IRender and the public interfaces (labels host, demo and
# package), and prints, per folder under Engine/, every function none of them entered, with its
# file and line, then the totals. A report, not a gate: it fails only when it cannot build or run.
#
#   tools/reach.sh            the report on stdout (also build/reach/reach.txt)
#   tools/reach.sh --totals   the per-folder totals only
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/setup.sh

totals_only=0
[ "${1:-}" = "--totals" ] && totals_only=1

dir=build/reach
jobs=${ZEL_REACH_JOBS:-$(nproc)}
llvm_version=$(clang++ --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
profdata=$(command -v "llvm-profdata-$llvm_version" || command -v llvm-profdata)
cov=$(command -v "llvm-cov-$llvm_version" || command -v llvm-cov)

coverage="-fprofile-instr-generate -fcoverage-mapping"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DZEL_BUILD_BENCH=OFF -DZEL_BUILD_FUZZ=OFF \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g0" -DCMAKE_C_FLAGS_DEBUG="-O1 -g0" \
  -DCMAKE_CXX_FLAGS="$coverage" -DCMAKE_C_FLAGS="$coverage" \
  -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" \
  -DCMAKE_SHARED_LINKER_FLAGS="-fprofile-instr-generate" >/dev/null
cmake --build "$dir" -j "$jobs" --target ZelEngine zel_demo tests_host test_demo_frames >/dev/null

# Every instrumented module (the test programs, the demo, the shared library it loads, the package
# test's host) writes its own raw profile per process.
rm -rf "$dir/profiles" && mkdir -p "$dir/profiles"
export LLVM_PROFILE_FILE="$PWD/$dir/profiles/%p-%m.profraw"
echo "reach: running the demo's short run and the host, demo and package tests" >&2
(mkdir -p "$dir/demo_out" && cd "$dir/demo_out" && ZEL_FIXED_STEP_MS=16 ../tools/demo/zel_demo --quick --out .) \
  >"$dir/demo.log" 2>&1 || { tail -n 40 "$dir/demo.log"; echo "reach: the demo failed" >&2; exit 1; }
# A failing test still ran its code: the report stands, and says so.
if ! ctest --test-dir "$dir" -j "$jobs" -L '^(host|demo|package)$' --timeout 600 >"$dir/ctest.log" 2>&1; then
  echo "reach: some tests failed (see $dir/ctest.log); the report counts what they ran" >&2
fi

raws=("$dir"/profiles/*.profraw)
[ -e "${raws[0]}" ] || { echo "reach: no profile was written" >&2; exit 1; }
"$profdata" merge -sparse "${raws[@]}" -o "$dir/reach.profdata"

# The library holds every engine function; the test programs link the same sources statically,
# and the merged profile counts a function's entries from whichever module ran it.
objects=(-object "$dir/lib/libZelEngine.so")
while IFS= read -r program; do
  objects+=(-object "$program")
done < <(find "$dir/tests" -maxdepth 3 -type f -name 'test_*' -perm -u+x)
"$cov" export -format=text -skip-expansions -instr-profile "$dir/reach.profdata" \
  "${objects[@]}" >"$dir/reach.json"

python3 - "$dir/reach.json" "$PWD" "$totals_only" >"$dir/reach.txt" <<'EOF'
import json, os, subprocess, sys
from collections import defaultdict

path, root, totals_only = sys.argv[1], sys.argv[2] + "/", sys.argv[3] == "1"
entered = {}   # (file, line, name) -> entered at least once in any module
for export in json.load(open(path))["data"]:
    for fn in export["functions"]:
        files = fn.get("filenames") or []
        regions = fn.get("regions") or []
        if not files or not regions:
            continue
        main = files[regions[0][5]]
        if not main.startswith(root + "Engine/"):
            continue
        key = (main[len(root):], regions[0][0], fn["name"])
        entered[key] = entered.get(key, False) or fn["count"] > 0

# Names come mangled (a static function's carries its file as a prefix): demangle them together.
names = sorted({name.split(":")[-1] for (_, _, name), hit in entered.items() if not hit})
demangled = {}
if names:
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True).stdout
    short = [("std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >",
              "std::string"),
             ("std::basic_string_view<char, std::char_traits<char> >", "std::string_view")]
    lines = out.splitlines()
    for long_name, short_name in short:
        lines = [line.replace(long_name, short_name) for line in lines]
    demangled = dict(zip(names, lines))

def folder(file):
    return os.path.dirname(file)

per_folder = defaultdict(list)
counted = defaultdict(lambda: [0, 0])
seen = set()
for (file, line, name), hit in sorted(entered.items()):
    shown = demangled.get(name.split(":")[-1], name)
    key = (file, line, shown)
    if key in seen:
        continue
    seen.add(key)
    f = folder(file)
    counted[f][0] += 1
    if not hit:
        counted[f][1] += 1
        per_folder[f].append(f"  {file}:{line}  {shown}")

if not totals_only:
    for f in sorted(per_folder):
        print(f"{f}: {len(per_folder[f])} functions no host path runs")
        print("\n".join(per_folder[f]))
        print()
print("folder                         functions   not run")
all_fns = all_missed = 0
for f in sorted(counted):
    n, missed = counted[f]
    all_fns += n
    all_missed += missed
    print(f"{f:<30} {n:>9}   {missed:>7}")
print(f"{'total':<30} {all_fns:>9}   {all_missed:>7}")
EOF
cat "$dir/reach.txt"
