#!/usr/bin/env bash
# include_floors_test.sh CHECK SOURCE_FOLDER: the core's sources include no
# room above their own, and the check finds an include that runs uphill from
# any floor (while it lets each downhill or same-room include pass).
set -uo pipefail
check=$1 source_folder=$2
failures=0
fail() { echo "FAIL $*"; failures=1; }

out=$("$check" "$source_folder" 2>&1) || fail "the sources: $out"

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
# Each row: the including file, what it includes, whether the check refuses it.
while read -r file include refused; do
  rm -rf "$tree/src" && mkdir -p "$tree/src"/{image,device,update,history,app}
  printf '#include <vector>\n#include "%s"\n' "$include" >"$tree/src/$file"
  out=$("$check" "$tree/src" 2>&1)
  status=$?
  if [ "$refused" = yes ]; then
    [ $status = 1 ] || fail "$file including $include: status $status"
    grep -q "^$file:2:" <<<"$out" || fail "$file including $include is not named: $out"
  else
    [ $status = 0 ] || fail "$file including $include refused: $out"
  fi
done <<'ROWS'
device/usb_device.cpp update/boot_requests.h yes
device/usb_device.cpp app/fw_updater_dlg.h yes
update/verify.cpp app/fw_updater_dlg.h yes
update/verify.cpp history/update_history.h yes
history/history_recorder.cpp app/fw_updater_dlg.h yes
image/image_loader.cpp device/usb_device.h yes
update/verify.cpp device/usb_device.h no
app/startup_exit.cpp update/update_procedures.h no
app/startup_exit.cpp history/history_recorder.h no
history/history_line.cpp image/json_text.h no
update/verify.cpp update/procedure_texts.h no
ROWS

rm -rf "$tree/src/app"
"$check" "$tree/src" >/dev/null 2>&1
[ $? = 2 ] || fail "a missing room is not an error"

[ $failures = 0 ] && echo "include floors: all passed"
exit $failures
