#!/bin/bash
# Four paged devices on ports 1-1 to 1-4 (serials RX1 to RX4): one command on
# all of them, a device followed by its port path across its restart, two
# tool runs at once, and wait for several devices as they are plugged in.
# Server: racks="--count 4 --serial RX".
source "$(dirname "$(readlink -f "$0")")/lib.sh"
setup_guest
for port in 1-1 1-2 1-3 1-4; do node_at $port > /dev/null || { log "no device on $port"; finish; }; done

case_begin "write --all on four devices"
tool write --all "$IMAGES/vexo-bench-1.2.0.bin"
want_status 0
want_said "write on 4 devices at once:"
want_out "4 of 4 devices done."
for port in 1-1 1-2 1-3 1-4; do
  grep -qE "^001:[0-9]{3} +$port +1\.0\.0\(k4\) +1\.2\.0\(k4\) +done \(0\)" "$SCRATCH/out" ||
    missed "no done row for $port"
done
# A write and the restart after it for each device.
want_records 8
for port in 1-1 1-2 1-3 1-4; do
  grep -c "\"procedure\":\"write\".*\"devicePort\":\"$port\".*\"result\":\"success\"" \
    "$(history_of root)" | grep -qx 1 || missed "no write record for $port"
done
tool list
for port in 1-1 1-2 1-3 1-4; do
  want_out "$(location_at $port)  port $port  serial RX${port#1-}  paged, 512-byte pages, 0x1E000 bytes  firmware 1.2.0(k4)"
done
case_end

case_begin "a device chosen by its port path across its restart"
before=$(location_at 1-2)
tool restart -d 1-2
after=$(location_at 1-2)
want_status 0
want_said "The device is back at $after."
check test "$after" != "$before"
want_records 1 '"procedure":"restart"' '"devicePort":"1-2"' '"result":"success"'
tool verify -d 1-2 "$IMAGES/vexo-bench-1.2.0.bin"
want_status 0
want_said "Verify success."
want_records 1 '"procedure":"verify"' "\"deviceLocation\":\"$after\"" '"devicePort":"1-2"'
case_end

case_begin "two tool runs at once on two devices"
records=$(wc -l < "$(history_of root)")
for port in 1-3 1-4; do
  as root timeout -k 5 300 "$FWTOOL" write --allow-reinstall -d $port "$IMAGES/vexo-bench-1.2.0.bin" \
    > "$SCRATCH/out-$port" 2> "$SCRATCH/err-$port" &
  eval "pid_${port/-/_}=\$!"
done
for port in 1-3 1-4; do
  eval "wait \$pid_${port/-/_}"
  status=$?
  [ "$status" = 0 ] || missed "the run on $port ended with status $status: $(tail -3 "$SCRATCH/err-$port")"
  grep -qF "Update successful." "$SCRATCH/out-$port" "$SCRATCH/err-$port" ||
    missed "the run on $port did not say Update successful."
  { echo "\$ vexo-fwtool write --allow-reinstall -d $port (at once with the other): status $status"
    sed 's/^/  out: /' "$SCRATCH/out-$port"; grep -v 'Writing: ' "$SCRATCH/err-$port" | sed 's/^/  err: /'; } >> "$WORK/transcript"
done
now=$(wc -l < "$(history_of root)")
[ $((now - records)) = 4 ] || missed "$((now - records)) history records, not 4"
for port in 1-3 1-4; do
  tail -4 "$(history_of root)" | grep -q "\"procedure\":\"write\".*\"devicePort\":\"$port\".*\"result\":\"success\"" ||
    missed "no write record for $port"
done
case_end

case_begin "wait for four devices as they are plugged in"
for n in 1 2 3 4; do check control racks unplug $n; done
for port in 1-1 1-2 1-3 1-4; do check gone_from $port; done
tool_background wait --count 4 --timeout 180
for n in 1 2 3 4; do check control racks plug $n; done
tool_wait
want_status 0
for port in 1-1 1-2 1-3 1-4; do want_out "port $port  serial RX${port#1-}"; done
case_end

finish
