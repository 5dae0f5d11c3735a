# Sourced by the guest scripts, which run as the guest's first program
# (tests/kernel/init hands over to them): the guest's setup, the control of
# the emulated devices, and the cases' checks.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/root LANG=C.UTF-8 TERM=dumb
# shellcheck disable=SC1091
source "$benchwork/bench.env"
FWTOOL=$BUILD/src/cli/linux/vexo-fwtool
IMAGES=$BENCH_IMAGES
SCRATCH=/tmp/bench
mkdir -p "$SCRATCH"
[ -e /dev/fd ] || ln -s /proc/self/fd /dev/fd  # for >(...) in the first program
exec > >(tee "$WORK/guest.log" > /dev/console) 2>&1
uptime_s() { cut -d' ' -f1 /proc/uptime; }
log() { echo "[guest $(uptime_s)] $*"; }

# Ends the guest: the result for the host, then power off. PID 1 never
# waits without a bound.
finish() {
  local result=passed
  grep -q '^FAIL' "$WORK/cases" 2>/dev/null && result=failed
  [ -f "$WORK/cases" ] || result=failed
  log "result: $result"
  for who in root member outsider; do
    cp "$(history_of $who)" "$WORK/history-$who.jsonl" 2>/dev/null
  done
  dmesg > "$WORK/dmesg.log" 2>&1
  echo "$result" > "$WORK/result"
  sync
  sleep 0.5
  echo o > /proc/sysrq-trigger
  sleep 30
}

# The file systems user space expects, then udevd with the project's rules
# (from /run/udev/rules.d, read besides /etc/udev and /lib/udev), and the
# devices already there replayed to it.
setup_guest() {
  mkdir -p /dev/pts /dev/shm /run/udev/rules.d
  mount -t devpts devpts /dev/pts
  mount -t tmpfs tmpfs /dev/shm
  cp "$SOURCE"/res/linux/70-vexo-updater.rules "$SOURCE"/res/linux/70-vexo-updater-plugdev.rules \
    /run/udev/rules.d/
  /lib/systemd/systemd-udevd --daemon --resolve-names=early
  udevadm trigger --type=devices --action=add --subsystem-match=usb --subsystem-match=virtio-ports
  udevadm settle --timeout=120
  log "udevd runs; kernel $(uname -r)"
}

# control SERVER LINE: one command to a redirsim ("unplug 1", "plug 1",
# "unplug 1 after 40", "stall 1"), through its virtio-serial port; fails
# unless it answers ok.
control() {
  local port=/dev/virtio-ports/vexo.$1 answer=""
  shift
  exec 8<> "$port" || return 1
  echo "$*" >&8
  read -r -t 60 answer <&8
  exec 8<&-
  [ "$answer" = ok ] || { log "control $*: ${answer:-no answer}"; return 1; }
}

# The usbfs node of the device on PORT (1-1, ...), once udev has made it.
node_at() {
  local port=$1 i
  for ((i = 0; i < 600; i++)); do
    local sys=/sys/bus/usb/devices/$port
    if [ -f "$sys/devnum" ]; then
      local node
      node=$(printf '/dev/bus/usb/%03d/%03d' "$(cat "$sys/busnum")" "$(cat "$sys/devnum")")
      udevadm settle --timeout=30
      [ -c "$node" ] && { echo "$node"; return 0; }
    fi
    sleep 0.1
  done
  return 1
}
location_at() { node_at "$1" | sed -E 's|/dev/bus/usb/([0-9]+)/([0-9]+)|\1:\2|'; }
# Waits until no device is on PORT.
gone_from() {
  local i
  for ((i = 0; i < 600; i++)); do
    [ -e "/sys/bus/usb/devices/$1" ] || { udevadm settle --timeout=30; return 0; }
    sleep 0.1
  done
  return 1
}

# Users: root; "member", nobody in group plugdev; "outsider", nobody in no
# group. Each has a history of its own.
for who in root member outsider; do
  mkdir -p "$SCRATCH/state-$who" && chmod 700 "$SCRATCH/state-$who"
done
chown 65534:65534 "$SCRATCH/state-member" "$SCRATCH/state-outsider"
as() {
  local who=$1
  shift
  case $who in
    root) env XDG_STATE_HOME="$SCRATCH/state-root" "$@" ;;
    member) setpriv --reuid=65534 --regid=65534 --groups=46 \
      env HOME="$SCRATCH/state-member" XDG_STATE_HOME="$SCRATCH/state-member" "$@" ;;
    outsider) setpriv --reuid=65534 --regid=65534 --clear-groups \
      env HOME="$SCRATCH/state-outsider" XDG_STATE_HOME="$SCRATCH/state-outsider" "$@" ;;
  esac
}
history_of() { echo "$SCRATCH/state-$1/vexo-updater/history.jsonl"; }

# ---- cases ------------------------------------------------------------------
# case_begin NAME; tool ARGS...; want_* ...; case_end. A case fails at the
# end with every expectation it missed.
case_begin() {
  CASE=$1 MISSED=() WHO=root RECORDS_BEFORE=0
  log "case $CASE"
  CASE_START=$(uptime_s)
}
# tool [as WHO] ARGS...: vexo-fwtool, bounded; STATUS, $SCRATCH/out, $SCRATCH/err.
tool() {
  if [ "$1" = as ]; then WHO=$2; shift 2; fi
  local history
  history=$(history_of "$WHO")
  RECORDS_BEFORE=$( [ -f "$history" ] && wc -l < "$history" || echo 0)
  as "$WHO" timeout -k 5 300 "$FWTOOL" "$@" > "$SCRATCH/out" 2> "$SCRATCH/err"
  STATUS=$?
  { echo "\$ vexo-fwtool $* (as $WHO): status $STATUS"; sed 's/^/  out: /' "$SCRATCH/out"
    grep -v -E '^(|.*: )(Writing|Verifying|Reading): ' "$SCRATCH/err" | sed 's/^/  err: /'; } >> "$WORK/transcript"
}
# The same in the background (the case reacts to what it says); tool_wait
# then collects its status. "deaf" runs it in a network namespace of its own,
# which udevd's netlink events do not reach: its device monitors (libudev's
# and libusb's, both listening to udevd) hear nothing, and only its own looks
# find devices.
tool_background() {
  if [ "$1" = as ]; then WHO=$2; shift 2; fi
  local history wrap=()
  if [ "$1" = deaf ]; then wrap=(unshare --net --); shift; fi
  history=$(history_of "$WHO")
  RECORDS_BEFORE=$( [ -f "$history" ] && wc -l < "$history" || echo 0)
  : > "$SCRATCH/err"
  TOOL_ARGS="$*${wrap:+ (deaf)}"
  as "$WHO" "${wrap[@]}" timeout -k 5 300 "$FWTOOL" "$@" > "$SCRATCH/out" 2> "$SCRATCH/err" &
  TOOL_PID=$!
}
tool_wait() {
  wait "$TOOL_PID"
  STATUS=$?
  { echo "\$ vexo-fwtool $TOOL_ARGS (as $WHO, in the background): status $STATUS"; sed 's/^/  out: /' "$SCRATCH/out"
    grep -v -E '^(|.*: )(Writing|Verifying|Reading): ' "$SCRATCH/err" | sed 's/^/  err: /'; } >> "$WORK/transcript"
}
# Waits (bounded) until the background tool has said TEXT on standard error.
when_said() {
  local i
  for ((i = 0; i < 1200; i++)); do
    grep -qF -- "$1" "$SCRATCH/err" && return 0
    kill -0 "$TOOL_PID" 2>/dev/null || { grep -qF -- "$1" "$SCRATCH/err"; return; }
    sleep 0.1
  done
  return 1
}
missed() { MISSED+=("$*"); }
want_status() { [ "$STATUS" = "$1" ] || missed "status $STATUS, not $1"; }
want_out() { local t; for t; do grep -qF -- "$t" "$SCRATCH/out" || missed "stdout lacks \"$t\""; done; }
# The updater's messages (its questions and answers, "Verify success.") go to
# standard error; results to standard output. Either stream will do here.
want_said() { local t; for t; do grep -qF -- "$t" "$SCRATCH/out" "$SCRATCH/err" || missed "neither stream says \"$t\""; done; }
want_said_re() { grep -qE -- "$1" "$SCRATCH/out" "$SCRATCH/err" || missed "neither stream says /$1/"; }
want_not_said() { grep -qF -- "$1" "$SCRATCH/out" "$SCRATCH/err" && missed "a stream says \"$1\""; return 0; }
# Progress ("Writing: 100% ...") goes to standard error only.
want_err() { local t; for t; do grep -qF -- "$t" "$SCRATCH/err" || missed "stderr lacks \"$t\""; done; }
# want_records N FRAGMENT...: the tool appended N records to its user's
# history; the last one holds every FRAGMENT.
want_records() {
  local count=$1 history now last
  shift
  history=$(history_of "$WHO")
  now=$( [ -f "$history" ] && wc -l < "$history" || echo 0)
  [ $((now - RECORDS_BEFORE)) = "$count" ] || missed "$((now - RECORDS_BEFORE)) history records, not $count"
  [ "$count" = 0 ] && return
  last=$(tail -1 "$history" 2>/dev/null)
  local t
  for t; do [[ "$last" == *"$t"* ]] || missed "the history record lacks $t: $last"; done
}
# record_at N FRAGMENT...: the N-th record (1 = the first) the tool appended.
want_record_at() {
  local at=$1 record
  shift
  record=$(sed -n "$((RECORDS_BEFORE + at))p" "$(history_of "$WHO")" 2>/dev/null)
  local t
  for t; do [[ "$record" == *"$t"* ]] || missed "history record $at lacks $t: $record"; done
}
check() { "$@" || missed "$* failed"; }
case_end() {
  local seconds
  seconds=$(awk -v a="$(uptime_s)" -v b="$CASE_START" 'BEGIN { printf "%.1f", a - b }')
  if [ ${#MISSED[@]} -eq 0 ]; then
    echo "PASS $CASE ($seconds s)" >> "$WORK/cases"
  else
    { echo "FAIL $CASE ($seconds s):"; printf '    %s\n' "${MISSED[@]}"; } >> "$WORK/cases"
  fi
  log "$(grep -E "^(PASS|FAIL) $CASE " "$WORK/cases" | tail -1)"
}
