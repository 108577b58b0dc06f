#!/usr/bin/env bash
# mivo-probe --test-format on a manifest archive with hostile names: the
# listing shows the safe entries only, keys resolve (a missing entry as not
# existing, a missing archive as nil), and usage errors exit 2. Then a
# tar.gz and a tar.bz2 damaged halfway: the listing prints what came before
# the damage and the error, and fails.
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

# The tar.gz is written as stored blocks of 16 KiB with the lengths of the
# block at 64 KiB flipped, so inflating stops there for certain: c.bin's
# header comes before it, d.txt after. The tar.bz2 (blocks of 100 kB of
# bytes that do not compress) has a byte flipped in its third block.
python3 - "$top" <<'PY'
import bz2, io, random, struct, sys, tarfile, zlib
def tar(files):
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.USTAR_FORMAT) as t:
        for name, data in files:
            info = tarfile.TarInfo(name)
            info.size, info.mode, info.mtime = len(data), 0o644, 0
            t.addfile(info, io.BytesIO(data))
    return out.getvalue()
noise = random.Random(7)
plain = tar([("a.txt", b"alpha"), ("b.bin", noise.randbytes(60000)), ("c.bin", noise.randbytes(60000)),
             ("d.txt", b"delta")])
out = bytearray(b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03")
for at in range(0, len(plain), 16384):
    chunk = plain[at:at + 16384]
    lengths = bytearray(struct.pack("<HH", len(chunk), len(chunk) ^ 0xFFFF))
    if at == 65536:
        lengths[2] ^= 0x20
    out += bytes([1 if at + 16384 >= len(plain) else 0]) + lengths + chunk
out += struct.pack("<II", zlib.crc32(plain), len(plain))
open(sys.argv[1] + "/bad.tar.gz", "wb").write(out)
packed = bytearray(bz2.compress(tar([("f%d.bin" % i, noise.randbytes(60000)) for i in range(6)]), 1))
packed[len(packed) * 5 // 8] ^= 0x20
open(sys.argv[1] + "/bad.tar.bz2", "wb").write(packed)
PY
damaged() {
  local archive="$1" want="$2" missing="$3" got status
  set +e
  got="$("$probe" archive-ls "$top/$archive")"
  status=$?
  set -e
  [ "$status" -eq 1 ] || fail "$archive: exit $status, want 1: [$got]"
  case "$got" in
    "$want"*) ;;
    *) fail "$archive: got [$got] want it to start with [$want]" ;;
  esac
  [ "$(printf '%s\n' "$got" | grep -c '^alert	Archive error: ')" -eq 1 ] || fail "$archive: one alert wanted: [$got]"
  case "$(printf '%s\n' "$got" | tail -n 1)" in
    "alert	Archive error: “$top/$archive” "*[Dd]amaged*) ;;
    *) fail "$archive: the alert naming the damage comes last: [$got]" ;;
  esac
  case "$got" in *"$missing"*) fail "$archive: $missing is past the damage: [$got]" ;; esac
}
damaged bad.tar.gz $'a.txt\tf\t5\t100644\nb.bin\tf\t60000\t100644\nc.bin\tf\t60000\t100644\nalert\t' d.txt
damaged bad.tar.bz2 $'f0.bin\tf\t60000\t100644\nf1.bin\tf\t60000\t100644\n' f5.bin
echo ok
