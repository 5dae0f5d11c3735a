#!/bin/bash
# Block devices: one that restarts on its own when asked (1-1), and one that
# refuses every restart, so that the user re-plugs it by hand (1-2), kept
# unplugged until its case.
# Servers: block="--kind block --serial BX", refuser="--kind block --restart refuse".
source "$(dirname "$(readlink -f "$0")")/lib.sh"
setup_guest
control refuser unplug 1 && gone_from 1-2 || log "the refusing device did not leave"
node_at 1-1 > /dev/null || { log "no device on 1-1"; finish; }

case_begin "block write: restart, re-enumeration, verify"
first=$(location_at 1-1)
tool write "$IMAGES/vexo-bench-block-1.1.0.bin"
second=$(location_at 1-1)
want_status 0
# It restarts by itself: the tool does not ask to plug it in.
want_said "The device restarts by itself; waiting for it to come back."
want_not_said "Plug the device now."
want_err "Verifying: 100% (16384 of 16384 bytes)"
want_said "Update to 1.1.0(k4) successful."
want_said "The device is back at $second."
check test "$second" != "$first"
want_record_at 1 '"procedure":"write"' '"result":"success"' '"deviceKind":"block"' \
  '"versionOld":"1.0.0(k4)"' '"versionNew":"1.1.0(k4)"' '"fileName":"vexo-bench-block-1.1.0.bin"'
want_records 2 '"procedure":"restart"' '"result":"success"'
tool list
want_out "$second  port 1-1  serial BX1  block, 4096-byte blocks"
want_out "firmware 1.1.0(k4)"
case_end

case_begin "a block device that refuses its restart, re-plugged by hand"
check control block unplug 1
check gone_from 1-1
check control refuser plug 1
node_at 1-2 > /dev/null
tool_background write "$IMAGES/vexo-bench-block-1.1.0.bin"
check when_said "Unplug the device now."
check control refuser unplug 1
check when_said "Plug the device now."
check control refuser plug 1
# After "Quit Firmware Updater now ? Yes" the device refuses the exit's
# restart too: the tool waits for it to be unplugged and plugged in once
# more, and the write ends when it is back.
check when_said "Unplug the updated device now."
check control refuser unplug 1
check when_said "Plug the device in again now."
check control refuser plug 1
tool_wait
back=$(location_at 1-2)
want_status 0
want_said "Update to 1.1.0(k4) successful." "The device is back at $back."
want_record_at 1 '"procedure":"write"' '"result":"success"' '"versionNew":"1.1.0(k4)"'
want_records 2 '"procedure":"restart"' '"result":"success"' '"versionOld":"1.1.0(k4)"'
tool list
want_out "port 1-2  block, 4096-byte blocks"
want_out "firmware 1.1.0(k4)"
case_end

finish
