#!/usr/bin/env bash
# mivo-probe on a zip made by the zip program (links kept as links): the
# listing, a link to a folder listing the folder, keys into the zip, and a
# link leaving the archive listing nothing.
set -euo pipefail
probe="$1"
top="$(mktemp -d)"
trap 'rm -rf "$top"' EXIT
export HOME="$top/home" XDG_CONFIG_HOME="$top/home/.config" XDG_DATA_HOME="$top/home/.local/share"
export XDG_STATE_HOME="$top/home/.local/state" XDG_CACHE_HOME="$top/home/.cache" XDG_RUNTIME_DIR="$top/run"
mkdir -p "$HOME" "$top/src/docs" "$top/dir!"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
printf 'hello' > "$top/src/docs/x.txt"
chmod 0640 "$top/src/docs/x.txt"
printf 'h' > "$top/src/.hidden"
ln -s docs "$top/src/to-docs"
ln -s /etc "$top/src/to-etc"
(cd "$top/src" && zip -q -y -r "$top/dir!/a.zip" .)
archive="$top/dir!/a.zip"

fail() { echo "FAIL: $*" >&2; exit 1; }
expect() {
  local want="$1"; shift
  local got
  got="$("$probe" "$@")" || fail "exit $? for $*"
  [ "$got" = "$want" ] || fail "$*: got [$got] want [$want]"
}

expect $'docs\td\t0\t40755\nto-docs\tl\t0\t120777\nto-etc\tl\t4\t120777' archive-ls "$archive"
expect $'.hidden\tf\t1\t100644\ndocs\td\t0\t40755\nto-docs\tl\t0\t120777\nto-etc\tl\t4\t120777' archive-ls "$archive" --hidden
key="zip:/${top}/dir%21/a.zip"
expect $'x.txt\tf\t5\t100640' archive-ls "$key!/to-docs"
expect $'x.txt\tf\t5\t100640' archive-ls "$key!/docs"
expect '' archive-ls "$key!/to-etc"
expect "zip:/${top}/dir%21/a.zip!/docs/x.txt"$'\t1' archive-key "$key!/docs/x.txt"
expect "zip:/${top}/dir%21/a.zip!/docs/none"$'\t0' archive-key "$key!/docs/none"
echo ok
