#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (one per fuzz/<name>.cc) with clang-16 and runs each,
# one after the other, seeded from fuzz/seeds/<name> and the test fixtures of its parser. New
# inputs that libFuzzer finds go to build/fuzz/corpus/<name>; a crash, a leak, a time-out or
# too much memory leaves its input in build/fuzz/findings and makes the script fail.
#
# Time: FUZZ_SECONDS per target (default 30); FUZZ_BUDGET, when set, is the time for all of
# them instead, shared equally (at least 5 s each), so CI's time stays bounded as targets are
# added.
# Usage: scripts/fuzz.sh [name...]   (default: every target)
set -euo pipefail
cd "$(dirname "$0")/.."

# Only fuzzing needs clang, so it is installed here rather than with everything else. Debian
# 12's clang-16 (clang 14 cannot compile libstdc++ 12's <expected>); libclang-rt-16-dev holds
# libFuzzer and the sanitizer runtimes.
scripts/install-deps.sh clang-16 libclang-rt-16-dev

# Test fixtures that seed a target besides fuzz/seeds/<name> (folders only: libFuzzer reads
# a corpus folder with everything below it).
declare -A fixtures=(
  [scan_json]="tests/data"
  [template]="src/templates/builtin"
  [rule_pack]="src/rules/builtin"
  [arp_table]="tests/data/arp"
  [dhclient_lease]="tests/data/dhcp"
  [networkd_lease]="tests/data/dhcp"
  [ipconfig]="tests/data/dhcp"
)

targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  for source in fuzz/*.cc; do
    name=${source#fuzz/}
    targets+=("${name%.cc}")
  done
fi
for t in "${targets[@]}"; do
  if [[ ! -f fuzz/$t.cc ]]; then
    echo "fuzz: no target $t (fuzz/$t.cc)" >&2
    exit 2
  fi
done

if [[ -n ${FUZZ_BUDGET:-} ]]; then
  seconds=$((FUZZ_BUDGET / ${#targets[@]}))
  ((seconds >= 5)) || seconds=5
else
  seconds=${FUZZ_SECONDS:-30}
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]/#/fuzz_}"

mkdir -p build/fuzz/findings
status=0
for t in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$t
  mkdir -p "$corpus"
  seeds=()
  for dir in fuzz/seeds/$t ${fixtures[$t]:-}; do
    [[ -d $dir ]] && seeds+=("$dir")
  done
  echo "== fuzz_$t for ${seconds}s"
  # Inputs are at most 1 MiB, so more than 2 GiB of memory or 10 s for one input is a finding.
  if ! build/fuzz/fuzz/fuzz_$t "$corpus" "${seeds[@]}" \
    -max_total_time="$seconds" -max_len=1048576 -rss_limit_mb=2048 -timeout=10 \
    -artifact_prefix="build/fuzz/findings/$t-" -print_final_stats=1 2>"build/fuzz/$t.log"; then
    status=1
    echo "fuzz_$t: FINDING (see build/fuzz/$t.log and build/fuzz/findings/)"
    tail -40 "build/fuzz/$t.log"
  fi
  grep -E '^stat::number_of_executed_units|^Done ' "build/fuzz/$t.log" || true
done
exit $status
