#!/usr/bin/env bash
# completion_test.sh COMPLETION VEXO_FWTOOL DEVSIM: the bash completion of
# vexo-fwtool in a scripted bash: commands, options (the command's own too),
# images and folders for write and verify, and -d from `list --json` with an
# emulated device attached (devsim, serial numbers SN1...).
set -uo pipefail
self=$(realpath "$0") completion=$(realpath "$1") fwtool=$(realpath "$2") devsim=$(realpath "$3")

if [ -z "${UMOCKDEV_DIR:-}" ]; then
  place=$(mktemp -d)
  trap 'rm -rf "$place"' EXIT
  mkdir -p "$place/bin" "$place/state" "$place/run" "$place/images/sub"
  chmod 0700 "$place/run"
  ln -s "$fwtool" "$place/bin/vexo-fwtool"
  touch "$place/images/a.bin" "$place/images/b.bin" "$place/images/notes.txt"
  cd "$place/images"
  PATH=$place/bin:$PATH XDG_STATE_HOME=$place/state XDG_RUNTIME_DIR=$place/run \
    "$devsim" --serial SN -- bash "$self" "$completion" "$fwtool" "$devsim"
  exit
fi

# Under devsim, in the folder of images.
source "$completion"
failures=0
fail() { echo "FAIL $*"; failures=1; }

complete -p vexo-fwtool | grep -q -- '-F _vexo_fwtool' || fail "vexo-fwtool has no completion"

# complete WORDS...: what the completion offers for the last word, sorted, on one line.
offers() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _vexo_fwtool
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

location=$(vexo-fwtool list --json | grep -o '"location":"[^"]*"' | cut -d'"' -f4)
[ -n "$location" ] || fail "the emulated device is not listed"

# words (separated by ,) | what is offered (exactly, or *in* for a part of it)
cases=(
  "vexo-fwtool,|backup help history images info list restart verify wait write"
  "vexo-fwtool,w|wait write"
  "vexo-fwtool,--j|--json"
  "vexo-fwtool,-|*in*--device"
  "vexo-fwtool,-|*in*-q"
  "vexo-fwtool,write,--no|--no-restart"
  "vexo-fwtool,write,--allow-|--allow-older --allow-reinstall"
  "vexo-fwtool,backup,--f|--force"
  "vexo-fwtool,verify,--no|"
  "vexo-fwtool,wait,--c|--count"
  "vexo-fwtool,wait,--count,|"
  "vexo-fwtool,write,|a.bin b.bin sub"
  "vexo-fwtool,verify,a|a.bin"
  "vexo-fwtool,-d,1-1,write,|a.bin b.bin sub"
  "vexo-fwtool,images,|sub"
  "vexo-fwtool,help,wr|write"
  "vexo-fwtool,list,-d,|$location 1-1 SN1"
  "vexo-fwtool,write,--device,S|SN1"
  "vexo-fwtool,list,--,|"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r words wanted <<<"$entry"
  # The comma added keeps an empty last word: the word being completed.
  IFS=',' read -r -a list <<<"$words,"
  got=$(offers "${list[@]}")
  if [[ $wanted == '*in*'* ]]; then
    [[ " $got " == *" ${wanted#\*in\*} "* ]] || fail "$words: ${wanted#\*in\*} is not among: $got"
  else
    [ "$got" = "$(tr ' ' '\n' <<<"$wanted" | sort | tr '\n' ' ' | sed 's/ $//')" ] ||
      fail "$words: offered \"$got\", wanted \"$wanted\""
  fi
done

[ $failures = 0 ] && echo "the completion of vexo-fwtool offers what it should"
exit $failures
