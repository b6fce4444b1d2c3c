#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each in turn.
#   tools/fuzz.sh [SECONDS]            each target for SECONDS (default 20)
#   tools/fuzz.sh --runs N [TARGET...]  each target (or the ones named) for N executions
# The seeds in tests/fuzz/corpus stay as they are; what a run learns is kept in
# build/fuzz/corpus for the next run. A finding stops the script with the input in
# build/fuzz/findings.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(reply_dispatcher settings_file config_file script_file step_codec history_line)
limit=(-max_total_time="${1:-20}")
# vantor-cli's readers and the network port's Telnet codec.
targets+=(inventory)
targets+=(ports_file)
targets+=(cli_options)
targets+=(telnet_codec)
if [[ "${1:-}" == "--runs" ]]; then
  limit=(-runs="${2:?--runs needs a count}")
  shift 2
  (($#)) && targets=("$@")
fi

cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVANTOR_FUZZ=ON -DVANTOR_BUILD_TESTS=OFF -DVANTOR_BUILD_BENCH=OFF >/dev/null
cmake --build build/fuzz -j "$(nproc)" -t "${targets[@]/#/fuzz_}"
# The test command builds the targets beside another stage and runs them later.
[[ -n "${VANTOR_FUZZ_BUILD_ONLY:-}" ]] && exit 0

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p build/fuzz/findings
for t in "${targets[@]}"; do
  work=build/fuzz/corpus/$t
  mkdir -p "$work"
  echo "== fuzz_$t ${limit[*]}"
  # One process at a time: the machines this runs on are small.
  status=0
  # A settings file is a few hundred bytes; longer inputs only slow the run down.
  max_len=4096
  [[ $t == settings_file ]] && max_len=1024
  build/fuzz/tests/fuzz/fuzz_"$t" "${limit[@]}" -max_len=$max_len -print_final_stats=1 \
    -artifact_prefix=build/fuzz/findings/"$t"- "$work" tests/fuzz/corpus/"$t" >build/fuzz/"$t".log 2>&1 || status=$?
  if ((status != 0)); then
    tail -n 60 build/fuzz/"$t".log
    echo "fuzz_$t found a fault; the input is in build/fuzz/findings"
    exit 1
  fi
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' build/fuzz/"$t".log
done
