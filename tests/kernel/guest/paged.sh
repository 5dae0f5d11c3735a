#!/bin/bash
# One paged device (serial VX1) on port 1-1, and a mute one kept unplugged
# until its case: the tool's main paths, the access the project's udev rules
# give, and the faults a real kernel reports (unplugged mid-write, a stall,
# no answer).
# Servers: main="--serial VX", mute="--mute-after 0".
source "$(dirname "$(readlink -f "$0")")/lib.sh"
setup_guest
control mute unplug 1 && gone_from 1-2 || log "the mute device did not leave"
node=$(node_at 1-1) || { log "no device on 1-1"; finish; }
first=$(location_at 1-1)
log "device at $first, node $node: $(stat -c '%a %G' "$node")"

case_begin "udev rules: node 0660 plugdev, listed as root"
check test "$(stat -c '%a %G' "$node")" = "660 plugdev"
tool list
want_status 0
want_out "$first  port 1-1  serial VX1  paged, 512-byte pages, 0x1E000 bytes  firmware 1.0.0(k4)"
case_end

case_begin "plugdev member opens the device"
tool as member list
want_status 0
want_out "$first  port 1-1  serial VX1  paged, 512-byte pages, 0x1E000 bytes  firmware 1.0.0(k4)"
want_not_said "70-vexo-updater"
tool as member verify "$IMAGES/vexo-bench-1.1.0.bin"
want_status 1
want_said "Verify failed at address 0x"
want_records 1 '"procedure":"verify"' '"result":"failed"' "\"devicePath\":\"$node\"" '"versionOld":"1.0.0(k4)"'
case_end

case_begin "outside plugdev: listed with the hint, refused with status 5"
tool as outsider list
want_status 0
want_out "$first"
# The node is 0660 plugdev: the plugdev rule is in force and the user is
# not in the group, so the hint tells to join it, not to install the rule.
want_said "no permission to open it." \
  "Its device node belongs to the group plugdev (mode 660), and nobody is not a member of plugdev." \
  "sudo usermod -aG plugdev nobody"
want_not_said "belongs to root"
want_not_said "is not in force"
tool as outsider verify "$IMAGES/vexo-bench-1.1.0.bin"
want_status 5
want_said "no permission to open the device at $first"
want_records 0
case_end

case_begin "a demo image is refused: the device is not known to be emulated"
tool write "$IMAGES/vexo-demo-1.2.0.bin"
want_status 2
want_said "vexo-demo-1.2.0.bin is one of the demo's images"
want_not_said "Writing: "
want_records 0
case_end

case_begin "paged write, restart into the new firmware at a new address"
tool write "$IMAGES/vexo-bench-1.2.0.bin"
second=$(location_at 1-1)
want_status 0
want_err "Writing: 100% (122880 of 122880 bytes)"
want_said "Written and read back: 122880 bytes." "Update successful." "Quit Firmware Updater now ? Yes"
want_said "The device is back at $second."
check test "$second" != "$first"
want_records 2 '"procedure":"restart"' '"result":"success"'
want_record_at 1 '"procedure":"write"' '"result":"success"' '"versionOld":"1.0.0(k4)"' \
  '"versionNew":"1.2.0(k4)"' '"fileName":"vexo-bench-1.2.0.bin"' '"deviceKind":"paged"'
tool list
want_out "$second  port 1-1  serial VX1  paged, 512-byte pages, 0x1E000 bytes  firmware 1.2.0(k4)"
case_end

case_begin "verify: equal and different"
tool verify "$IMAGES/vexo-bench-1.2.0.bin"
want_status 0
want_said "Verify success."
want_records 1 '"procedure":"verify"' '"result":"success"' '"versionOld":"1.2.0(k4)"'
tool verify "$IMAGES/vexo-bench-1.1.0.bin"
want_status 1
want_said "Verify failed at address 0x"
want_records 1 '"procedure":"verify"' '"result":"failed"' '"failureOffset":'
case_end

case_begin "backup equals the image written"
tool backup "$SCRATCH/backup.bin"
want_status 0
want_said "Backup saved to $SCRATCH/backup.bin"
want_records 1 '"procedure":"backup"' '"result":"success"' '"message":"Download success."'
# The backup is the flash behind the image header of the firmware the
# device runs: after the write above, the header "vexv1.204" and the
# image's data.
check test "$(head -c 9 "$SCRATCH/backup.bin")" = vexv1.204
tail -c +10 "$IMAGES/vexo-bench-1.2.0.bin" > "$SCRATCH/image.data"
tail -c +10 "$SCRATCH/backup.bin" > "$SCRATCH/backup.data"
check cmp "$SCRATCH/image.data" "$SCRATCH/backup.data"
case_end

case_begin "restart and wait"
before=$(location_at 1-1)
tool restart
after=$(location_at 1-1)
want_status 0
want_said "The device is back at $after."
check test "$after" != "$before"
want_records 1 '"procedure":"restart"' '"result":"success"' "\"deviceLocation\":\"$before\""
# wait sees the device come in through the netlink monitors: it is
# unplugged before the tool starts and plugged in while the tool waits.
check control main unplug 1
check gone_from 1-1
tool_background wait --timeout 120
check control main plug 1
tool_wait
third=$(location_at 1-1)
want_status 0
want_out "$third  port 1-1  serial VX1  paged"
want_records 0
case_end

case_begin "wait with deaf monitors: its 500 ms look sees the device plugged in"
check control main unplug 1
check gone_from 1-1
# Two monitors of udevd's events beside it show that the namespace is deaf:
# the one outside it hears the device come, the one inside does not (the
# kernel's own events reach every namespace; the tool does not listen to
# them).
udevadm monitor --udev --subsystem-match=usb > "$SCRATCH/heard" 2>&1 &
heard=$!
unshare --net -- udevadm monitor --udev --subsystem-match=usb > "$SCRATCH/deaf" 2>&1 &
deaf=$!
tool_background deaf wait --timeout 120
# Plugged in once the tool waits (its first look most likely done: a
# later one only makes the case weaker, never wrong).
check when_said "Waiting for 1 VEXO device"
sleep 2
check control main plug 1
tool_wait
node_at 1-1 > /dev/null
kill "$heard" "$deaf"
wait "$heard" "$deaf" || true
fourth=$(location_at 1-1)
want_status 0
want_out "$fourth  port 1-1  serial VX1  paged"
want_records 0
grep -q "add .*(usb)" "$SCRATCH/heard" || missed "the monitor outside the namespace heard no add: $(tail -3 "$SCRATCH/heard")"
grep -q "(usb)" "$SCRATCH/deaf" && missed "the monitor in the namespace heard: $(grep "(usb)" "$SCRATCH/deaf" | head -3)"
case_end

case_begin "unplugged in the middle of a write"
check control main unplug 1 after 60
tool write --allow-reinstall "$IMAGES/vexo-bench-1.2.0.bin"
want_status 1
want_said_re "(Write|Read) failed at address 0x[0-9A-F]{4}\."
want_said "was unplugged during the write: the write stopped part-way"
want_records 1 '"procedure":"write"' '"result":"failed"' '"failureOffset":'
check control main plug 1
tool list
# The paged device runs what it ran before the write that stopped short.
want_out "port 1-1  serial VX1  paged, 512-byte pages, 0x1E000 bytes  firmware 1.2.0(k4)"
case_end

case_begin "a page write stalls"
check control main stall 1
tool write --allow-reinstall "$IMAGES/vexo-bench-1.2.0.bin"
want_status 1
want_said "Write failed at address 0x"
want_records 1 '"procedure":"write"' '"result":"failed"' '"failureOffset":'
tool verify "$IMAGES/vexo-bench-1.2.0.bin"
want_status 0
case_end

case_begin "a device that does not answer"
check control main unplug 1
check gone_from 1-1
check control mute plug 1
mute=$(location_at 1-2)
tool list
# A device's state never makes list fail.
want_status 0
want_out "$mute  port 1-2  not answering"
want_said "the device does not answer: a request to the device at $mute ran out of time."
tool verify "$IMAGES/vexo-bench-1.2.0.bin"
want_status 3
want_said "the device does not answer"
want_records 0
case_end

finish
