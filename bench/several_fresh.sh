#!/bin/sh
# Runs each case of vexo_several_bench in a process of its own, so that no
# case's figures (its memory above all) depend on what ran before it in the
# same process: bench/several_fresh.sh build/bench/bench/vexo_several_bench
set -e
bench=${1:?usage: several_fresh.sh PATH/TO/vexo_several_bench}
for count in 1 2 4 8 16; do
  "$bench" --benchmark_filter="BM_WriteAllAtOnce/${count}(/|\$)" --benchmark_format=console
done
