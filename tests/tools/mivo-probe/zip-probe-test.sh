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

# Entering by name or by content, and the prefix of the root.
cp "$archive" "$top/plain.bin"
printf 'not a zip' > "$top/text.txt"
expect zip archive-open "$archive" --navigate
expect zip archive-open "$archive" --open
expect zip archive-open "$top/plain.bin" --navigate
expect nil archive-open "$top/plain.bin" --open
expect nil archive-open "$top/text.txt" --navigate

# Unpacking gives the tree back, links inside it as links; a link leaving
# the archive is an error (the archive above holds one).
mkdir -p "$top/tree/top/docs" "$top/out" "$top/out2"
printf 'hello' > "$top/tree/top/docs/x.txt"
ln -s docs "$top/tree/top/to-docs"
(cd "$top/tree" && zip -q -y -r "$top/tree.zip" top)
"$probe" archive-extract "$top/tree.zip" "$top/out" >/dev/null || fail "archive-extract"
[ "$(cat "$top/out/top/docs/x.txt")" = hello ] || fail "extracted content"
[ -L "$top/out/top/to-docs" ] && [ "$(cat "$top/out/top/to-docs/x.txt")" = hello ] || fail "extracted link"
if "$probe" archive-extract "$archive" "$top/out2" >/dev/null; then fail "a link leaving the archive passed"; fi
[ "$(cat "$top/out2/docs/x.txt")" = hello ] || fail "the rest of the archive"
[ ! -e "$top/out2/to-etc" ] && [ ! -L "$top/out2/to-etc" ] || fail "the link leaving the archive was written"

# Packing: new and existing archives, read back by the zip tools.
mkdir -p "$top/pack/dir"
printf 'one' > "$top/pack/dir/naïve.txt"
chmod 0600 "$top/pack/dir/naïve.txt"
ln -s naïve.txt "$top/pack/dir/ln"
"$probe" archive-add "$top/new.zip" "$top/pack/dir" >/dev/null || fail "archive-add new"
printf 'two' > "$top/pack/more.txt"
"$probe" archive-add "$top/new.zip" "$top/pack/more.txt" >/dev/null || fail "archive-add existing"
info="$(zipinfo "$top/new.zip")" || fail "zipinfo refused the archive"
grep -q -- '-rw------- .* dir/naïve.txt$' <<<"$info" || fail "mode or name: $info"
grep -q -- '^l.* dir/ln$' <<<"$info" || fail "link: $info"
grep -q -- ' more.txt$' <<<"$info" || fail "second add: $info"
[ "$(unzip -p "$top/new.zip" more.txt)" = two ] || fail "content"

# A hostile zip puts nothing outside the folder it is unpacked into.
python3 - "$top/hostile.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("a-ok.txt", "ok")
    z.writestr("../evil.txt", "evil")
    info = zipfile.ZipInfo("h/out")
    info.external_attr = 0o120777 << 16
    z.writestr(info, "../../../escaped")
    z.writestr("h/out/below.txt", "below")
PY
mkdir "$top/dest"
"$probe" archive-extract "$top/hostile.zip" "$top/dest" >/dev/null || true
[ "$(cat "$top/dest/a-ok.txt")" = ok ] || fail "the safe entry"
[ ! -e "$top/evil.txt" ] && [ ! -e "$top/escaped" ] && [ ! -e "$top/dest/h/out" ] && [ ! -L "$top/dest/h/out" ] \
  || fail "something was written outside or through a link"

# Links the destination already holds are replaced, never written through;
# the entries left out are told in one line.
mkdir -p "$top/linked/elsewhere/d" "$top/linked/dest" "$top/linked/src/sub"
printf mine > "$top/linked/elsewhere/f"
printf 'mine too' > "$top/linked/elsewhere/d/x.txt"
ln -s "$top/linked/elsewhere/f" "$top/linked/dest/ok.txt"
ln -s "$top/linked/elsewhere/d" "$top/linked/dest/sub"
printf 'from the archive' > "$top/linked/src/ok.txt"
printf 'x from the archive' > "$top/linked/src/sub/x.txt"
(cd "$top/linked/src" && zip -q -r "$top/linked/a.zip" ok.txt sub)
"$probe" archive-extract "$top/linked/a.zip" "$top/linked/dest" >/dev/null || fail "extract over links"
[ "$(cat "$top/linked/elsewhere/f")" = mine ] && [ "$(cat "$top/linked/elsewhere/d/x.txt")" = 'mine too' ] \
  || fail "written through a link the destination held"
[ ! -L "$top/linked/dest/ok.txt" ] && [ "$(cat "$top/linked/dest/ok.txt")" = 'from the archive' ] || fail "ok.txt"
[ ! -L "$top/linked/dest/sub" ] && [ "$(cat "$top/linked/dest/sub/x.txt")" = 'x from the archive' ] || fail "sub"
out="$("$probe" archive-extract "$top/hostile.zip" "$top/dest" || true)"
[ "$(grep -c '^alert' <<<"$out")" = 1 ] && grep -q 'entries were left out' <<<"$out" \
  || fail "one line for the entries left out: $out"

# More than the destination's disk holds: the probe is asked and answers no.
if [ "$(id -u)" = 0 ] && mkdir "$top/small" && mount -t tmpfs -o size=1M tmpfs "$top/small" 2>/dev/null; then
  trap 'umount "$top/small" 2>/dev/null; rm -rf "$top"' EXIT
  python3 - "$top/bomb.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("zeros.bin", b"\0" * (8 * 1024 * 1024))
PY
  out="$("$probe" archive-extract "$top/bomb.zip" "$top/small")" || fail "a declined unpack is no failure"
  grep -q "“bomb.zip” unpacks to" <<<"$out" || fail "the question: $out"
  [ -z "$(ls -A "$top/small")" ] || fail "written after no"
fi
echo ok
