#!/bin/sh
# Repeats the rack's two hardest cases through devsim with a build's real
# programs, and stops at the first run that goes wrong:
#   wrong-device  another tool restarts three of four devices over and over
#                 while `write -d 1-4` and `verify -d 1-4` run: the device on
#                 1-4 is the one written and checked, and no other;
#   rack          `write --all` on COUNT devices: every device is restarted
#                 into the new firmware and found again.
# usage: bench/rack_loops.sh BUILD [RUNS] [COUNT]   (BUILD e.g. build/release)
set -u
build=${1:?usage: rack_loops.sh BUILD [RUNS] [COUNT]}
runs=${2:-50}
count=${3:-8}
devsim=$build/src/sim/devsim/devsim
fwtool=$build/src/cli/linux/vexo-fwtool
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/src/sim/demo/vexo-demo-images" "$work/images" >/dev/null || exit 1
image=$work/images/vexo-demo-1.2.0.bin

under_devsim() {  # COUNT SCRIPT: runs SCRIPT in sh under devsim, in a fresh state folder
  rm -rf "$work/run" && mkdir -m 700 "$work/run"
  XDG_RUNTIME_DIR=$work/run XDG_STATE_HOME=$work/run FWTOOL=$fwtool IMAGE=$image T=$work/run \
    "$devsim" --count "$1" -- sh -c "$2" 2>&1
}

wrong_device() {
  under_devsim 4 '
    (while [ ! -e $T/stop ]; do $FWTOOL restart -d 1-1 -d 1-2 -d 1-3 >/dev/null 2>&1; done) & r=$!
    $FWTOOL write -d 1-4 --no-restart --allow-older $IMAGE >$T/write.out 2>&1; echo write=$?
    $FWTOOL verify -d 1-4 $IMAGE >$T/verify.out 2>&1; echo verify=$?
    touch $T/stop; wait $r; $FWTOOL list'
}

rack() {
  under_devsim "$count" '
    $FWTOOL write --all --json $IMAGE >$T/out 2>$T/err; echo status=$?
    echo restarted=$(grep -o newLocation $T/out | wc -l); $FWTOOL list'
}

check() {  # NAME OUTPUT: whether the run went right
  case $1 in
    wrong-device)
      echo "$2" | grep -q '^write=0$' && echo "$2" | grep -q '^verify=0$' &&
        echo "$2" | grep -q 'port 1-4  paged.*firmware 1.2.0(k4)' &&
        [ "$(echo "$2" | grep -c 'paged.*firmware 1.0.0(k4)')" -eq 3 ] ;;
    rack)
      echo "$2" | grep -q '^status=0$' && echo "$2" | grep -q "^restarted=$count$" &&
        [ "$(echo "$2" | grep -c 'paged.*firmware 1.2.0(k4)')" -eq "$count" ] ;;
  esac
}

for name in wrong-device rack; do
  passed=0
  while [ "$passed" -lt "$runs" ]; do
    if [ "$name" = rack ]; then output=$(rack); else output=$(wrong_device); fi
    if ! check "$name" "$output"; then
      echo "$name: run $((passed + 1)) went wrong:"
      echo "$output"
      exit 1
    fi
    passed=$((passed + 1))
  done
  echo "$name: $passed of $runs runs in a row went right"
done
