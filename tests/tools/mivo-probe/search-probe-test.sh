#!/usr/bin/env bash
# mivo-probe search on a temporary tree: contents inside zips (made by the
# zip program) with archive keys, the archives' own bytes skipped, a FIFO
# that does not hold the search, and a stop that keeps the status line.
set -euo pipefail
probe="$1"
top="$(mktemp -d)"
trap 'rm -rf "$top"' EXIT
export HOME="$top/home" XDG_CONFIG_HOME="$top/home/.config" XDG_DATA_HOME="$top/home/.local/share"
export XDG_STATE_HOME="$top/home/.local/state" XDG_CACHE_HOME="$top/home/.cache" XDG_RUNTIME_DIR="$top/run"
mkdir -p "$HOME" "$top/t/sub" "$top/z"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
printf 'a needle here' > "$top/t/plain.txt"
printf 'nothing' > "$top/t/sub/other.txt"
printf 'the NEEDLE inside' > "$top/z/in.txt"
printf 'none' > "$top/z/out.txt"
(cd "$top/z" && zip -q -0 "$top/t/sub/pack.zip" in.txt out.txt)
mkfifo "$top/t/pipe.txt"

fail() { echo "FAIL: $*" >&2; exit 1; }
expect() {
  local want="$1"; shift
  local got
  got="$(timeout 60 "$probe" search "$@")" || fail "exit $? for $*"
  [ "$got" = "$want" ] || fail "$*: got [$got] want [$want]"
}

key="zip:/${top}/t/sub/pack.zip!"
# The zip holds its entries uncompressed: without --archives its own bytes
# hold the text; with it, its entry does instead.
expect "$top/t/plain.txt"$'\n'"$top/t/sub/pack.zip"$'\n[2 files and 0 directories found]' \
  --start "$top/t" --pattern '' --text needle
expect "$top/t/plain.txt"$'\n'"$key/in.txt"$'\n[2 files and 0 directories found]' \
  --start "$top/t" --pattern '' --text needle --archives
expect "$top/t/pipe.txt"$'\n'"$top/t/sub/other.txt"$'\n'"$key/out.txt"$'\n[3 files and 0 directories found]' \
  --start "$top/t" --pattern '*.txt' --text needle --not --archives
# Stopped at once: what was found so far, and the status line all the same.
got="$(timeout 60 "$probe" search --start "$top/t" --pattern '' --stop-after 0)" || fail "stop-after exit $?"
[[ "$(tail -n1 <<<"$got")" =~ ^\[[0-9]+\ files\ and\ [0-9]+\ directories\ found\]$ ]] || fail "stop-after: [$got]"
echo ok
