#!/usr/bin/env bash
# mivo-probe --test-format on a manifest archive with hostile names: the
# listing shows the safe entries only, keys resolve (a missing entry as not
# existing, a missing archive as nil), and usage errors exit 2.
set -euo pipefail
probe="$1"
top="$(mktemp -d)"
trap 'rm -rf "$top"' EXIT
export HOME="$top/home" XDG_CONFIG_HOME="$top/home/.config" XDG_DATA_HOME="$top/home/.local/share"
export XDG_STATE_HOME="$top/home/.local/state" XDG_CACHE_HOME="$top/home/.cache" XDG_RUNTIME_DIR="$top/run"
mkdir -p "$HOME" "$top/dir!/in"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
archive="$top/dir!/in/a.mtest"
{
  printf 'MIVO-MANIFEST 1\n'
  printf 'docs/x.txt\t100644\t5\t\n'
  printf '.hidden\t100644\t1\t\n'
  printf 'to-docs\t120777\t0\tdocs\n'
  printf 'loop\t120777\t0\tloop\n'
  printf '../evil\t100644\t1\t\n'
  printf 'bad\\nname\t100644\t1\t\n'
  printf 'nul\\0name\t100644\t1\t\n'
  printf '\t100644\t1\t\n'
  printf 'tab\\tname\t100644\t2\t\n'
} > "$archive"

fail() { echo "FAIL: $*" >&2; exit 1; }
expect() {
  local want="$1"; shift
  local got
  got="$("$probe" --test-format "$@")" || fail "exit $? for $*"
  [ "$got" = "$want" ] || fail "$*: got [$got] want [$want]"
}

expect $'docs\td\t0\t0\nloop\tl\t0\t120777\ntab\\tname\tf\t2\t100644\nto-docs\tl\t0\t120777' archive-ls "$archive"
expect $'.hidden\tf\t1\t100644\ndocs\td\t0\t0\nloop\tl\t0\t120777\ntab\\tname\tf\t2\t100644\nto-docs\tl\t0\t120777' \
  archive-ls "$archive" --hidden
key="mtest:/${top}/dir%21/in/a.mtest"
expect $'x.txt\tf\t5\t100644' archive-ls "$key!/to-docs"
expect "mtest:/${top}/dir%21/in/a.mtest!/docs/x.txt"$'\t1' archive-key "$key!/docs/x.txt"
expect "mtest:/${top}/dir%21/in/a.mtest!/"$'\t1' archive-key "$key"
expect "mtest:/${top}/dir%21/in/a.mtest!/docs/none"$'\t0' archive-key "$key!/docs/none"
expect 'nil' archive-key "mtest:/${top}/gone.mtest!/x"
set +e
"$probe" archive-ls >/dev/null 2>&1
[ $? -eq 2 ] || fail "usage error"
set -e
echo ok
