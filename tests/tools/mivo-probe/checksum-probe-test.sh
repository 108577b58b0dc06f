#!/usr/bin/env bash
# mivo-probe checksum, sumfile and verify on shell-made files: every
# algorithm agrees with the coreutils tools and with gzip's trailer CRC-32,
# a sha256sum list verifies, names outside the folder are not looked up.
set -euo pipefail
probe="$1"
top="$(mktemp -d)"
trap 'rm -rf "$top"' EXIT
export HOME="$top/home" XDG_CONFIG_HOME="$top/home/.config" XDG_DATA_HOME="$top/home/.local/share"
export XDG_STATE_HOME="$top/home/.local/state" XDG_CACHE_HOME="$top/home/.cache" XDG_RUNTIME_DIR="$top/run"
mkdir -p "$HOME" "$top/tree/sub" "$top/lists"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
head -c 300001 /dev/urandom > "$top/tree/sub/data.bin"
printf 'alpha\n' > "$top/tree/a b.txt"
: > "$top/tree/empty"
printf 'secret\n' > "$top/outside"

fail() { echo "FAIL: $*" >&2; exit 1; }
expect() {
  local want="$1"; shift
  local got
  got="$("$probe" "$@")" || fail "exit $? for $*"
  [ "$got" = "$want" ] || fail "$*: got [$got] want [$want]"
}

tools=(md5sum sha1sum sha256sum sha512sum)
for file in "$top/tree/sub/data.bin" "$top/tree/a b.txt" "$top/tree/empty"; do
  for tag in 1 2 3 4; do
    expect "$("${tools[$((tag - 1))]}" "$file" | cut -d' ' -f1)" checksum --type "$tag" "$file"
  done
  # gzip's trailer: the CRC-32 (little-endian), then the size.
  crc="$(gzip -c "$file" | tail -c 8 | head -c 4 | od -An -tx4 | tr -d ' \n' | tr a-f A-F)"
  expect "$crc" checksum --type 5 "$file"
done
set +e
"$probe" checksum --type 1 "$top/missing" >/dev/null 2>&1
[ $? -eq 1 ] || fail "a missing file gives no checksum"
set -e

(cd "$top/tree" && sha256sum "a b.txt" sub/data.bin empty) > "$top/lists/sums.sha256"
printf '%s *../outside\n' "$(sha256sum "$top/outside" | cut -d' ' -f1)" >> "$top/lists/sums.sha256"
a="$(sha256sum "$top/tree/a b.txt" | cut -d' ' -f1)"
d="$(sha256sum "$top/tree/sub/data.bin" | cut -d' ' -f1)"
e="$(sha256sum "$top/tree/empty" | cut -d' ' -f1)"
o="$(sha256sum "$top/outside" | cut -d' ' -f1)"
expect $'tag\t3\n'"a b.txt"$'\t'"$a"$'\nsub/data.bin\t'"$d"$'\nempty\t'"$e"$'\n*../outside\t'"$o" sumfile "$top/lists/sums.sha256"
expect "a b.txt"$'\t'"$a"$'\tCRC OK\nsub/data.bin\t'"$d"$'\tCRC OK\nempty\t'"$e"$'\tCRC OK\n*../outside\t'"$o"$'\tFile not found' \
  verify --folder "$top/tree" "$top/lists/sums.sha256"

# An SFV list (CR LF ends, a backslash for the folder) read by its extension.
printf 'sub\\data.bin %s\r\n' "$("$probe" checksum --type 5 "$top/tree/sub/data.bin" | tr A-F a-f)" > "$top/lists/x.sfv"
expect $'sub/data.bin\t'"$("$probe" checksum --type 5 "$top/tree/sub/data.bin" | tr A-F a-f)"$'\tCRC OK' \
  verify --folder "$top/tree" "$top/lists/x.sfv"

set +e
"$probe" verify "$top/lists/x.sfv" >/dev/null 2>&1
[ $? -eq 2 ] || fail "usage error"
set -e
echo ok
