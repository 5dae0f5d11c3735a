#!/usr/bin/env bash
# version_texts_test.sh SOURCE_FOLDER COMMIT VEXO_FWTOOL VEXO_UPDATER: both
# programs' --version name the version and the commit they were built from
# (the one CMake took from the sources), the copyright, the MIT licence and
# the no-warranty line; --json gives the commit on its own.
set -uo pipefail
source_folder=$1 commit=$2 fwtool=$3 updater=$4
failures=0
fail() { echo "FAIL $*"; failures=1; }

version=$(sed -n 's/^project(vexo_updater VERSION \([0-9.]*\) .*/\1/p' "$source_folder/CMakeLists.txt")
[[ $commit =~ ^([0-9a-f]{7}|unknown)$ ]] || fail "the configured commit is \"$commit\""
if head=$(git -C "$source_folder" rev-parse --short=7 HEAD 2>/dev/null); then
  [ "$commit" = "$head" ] || fail "configured from commit $commit, the sources are at $head"
fi

for program in "$fwtool" "$updater"; do
  for option in --version -V; do
    name=$(basename "$program")
    text=$(QT_QPA_PLATFORM=offscreen "$program" "$option" 2>&1)
    status=$?
    [ $status = 0 ] || fail "$name $option exited $status"
    [ "$(head -n 1 <<<"$text")" = "$name $version ($commit)" ] || fail "$name $option: $text"
    grep -qx "Copyright (c) the vexo-updater authors." <<<"$text" || fail "$name $option: no copyright"
    grep -q "MIT licence" <<<"$text" || fail "$name $option: no licence"
    grep -qx "There is NO WARRANTY, to the extent permitted by law." <<<"$text" ||
      fail "$name $option: no no-warranty line"
  done
done
json=$("$fwtool" --version --json)
[[ $json == *"\"version\":\"$version\",\"commit\":\"$commit\""* ]] || fail "vexo-fwtool --version --json: $json"

[ $failures = 0 ] && echo "the version texts name $version ($commit)"
exit $failures
