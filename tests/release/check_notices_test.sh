#!/usr/bin/env bash
# check_notices_test.sh CHECK_NOTICES: scripts/check-notices against small
# link maps: what comes from outside the project must be named in the
# notices, as a word of its own; the project's own archives and archives of
# which nothing was taken are not asked for.
set -uo pipefail
check=$1
place=$(mktemp -d)
trap 'rm -rf "$place"' EXIT
failures=0

# A map in the linker's form: the archives' members taken, then what was loaded.
write_map() {
  {
    echo "Archive member included to satisfy reference by file (symbol)"
    echo
    echo "src/libvexo_core.a(own.o)"
    echo "                              main.o (Own)"
    for member in "$@"; do
      echo "$member"
      echo "                              src/libvexo_core.a(own.o) (symbol)"
    done
    echo
    echo "Discarded input sections"
    echo
    echo "Memory Configuration"
    echo
    echo "LOAD /usr/lib/crt1.o"
    echo "LOAD main.o"
    echo "LOAD /usr/lib/libunused.a"
    echo "LOAD /usr/lib/libfoo.a"
  } >"$place/prog.map"
}

# name | notices (\n for line ends) | members taken | status | what it says
cases=(
  "all named|crt1.o libfoo.a\n|/usr/lib/libfoo.a(a.o)|0|"
  "named among words and brackets|Files: crt1.o, (libfoo.a)\n|/usr/lib/libfoo.a(a.o)|0|"
  "named with Windows line ends|crt1.o\r\nlibfoo.a\r\n|/usr/lib/libfoo.a(a.o)|0|"
  "an archive not named|crt1.o libbar.a\n|/usr/lib/libfoo.a(a.o)|1|prog links libfoo.a (/usr/lib/libfoo.a)"
  "a start-up file not named|libfoo.a\n|/usr/lib/libfoo.a(a.o)|1|prog links crt1.o"
  "a name only inside a longer word|crt1.o mylibfoo.a libfoo.a.txt\n|/usr/lib/libfoo.a(a.o)|1|prog links libfoo.a"
  "a path with a + in it|crt1.o libstdc++.a\n|/usr/lib/gcc/libstdc++.a(ios.o)|0|"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r name notices member status says <<<"$entry"
  printf "$notices" >"$place/NOTICES"
  write_map "$member"
  output=$("$check" "$place/NOTICES" "$place/prog.map" 2>&1)
  got=$?
  if [ "$got" != "$status" ] || [[ "$output" != *"$says"* ]]; then
    echo "FAIL $name: status $got (wanted $status), said: $output"
    failures=1
  fi
done

# A missing map is an error of its own, never a pass.
"$check" "$place/NOTICES" "$place/absent.map" >/dev/null 2>&1
[ $? = 2 ] || { echo "FAIL a missing map did not exit 2"; failures=1; }

[ $failures = 0 ] && echo "check-notices: every case holds"
exit $failures
