#!/usr/bin/env bash
# A live report's cost with 10, 100 and 400 host threads that spin, sleep or block every signal,
# against eu-stack's stacks of the same process (aim: bounded by the suspension's quarter-second
# deadline whatever the threads do). Where ptrace is not allowed, only our figures are printed.
set -euo pipefail
"$1/bench/bench_live_report" "${BENCH_RUNS:-5}"
