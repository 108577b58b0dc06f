#!/usr/bin/env bash
# mivo-probe tool: the process of every run mode, desktop entries included,
# from marked names and the cursor; names full of shell syntax reach a bash
# tool beside its command text, each one word, and run nothing else; a
# placeholder in arithmetic, a name bash would evaluate in a subscript and
# arguments beyond the kernel's limit start nothing; a bash tool's path that
# names no file is command text.
set -euo pipefail
probe="$1"
top="$(mktemp -d)"
trap 'rm -rf "$top"' EXIT
export HOME="$top/home" XDG_CONFIG_HOME="$top/home/.config" XDG_DATA_HOME="$top/home/.local/share"
export XDG_STATE_HOME="$top/home/.local/state" XDG_CACHE_HOME="$top/home/.cache" XDG_RUNTIME_DIR="$top/run"
mkdir -p "$HOME" "$top/src" "$top/dst" "$top/apps"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
printf 'one' > "$top/src/a b"
printf 'two' > "$top/src/it's"
printf 'three' > "$top/src/f.txt"
nl=$'\n'
hostile=("-n" "\$(touch pwned)" "q\"uote" "new${nl}line")
for name in "${hostile[@]}"; do printf 'h' > "$top/src/$name"; done
printf '[Desktop Entry]\nType=Application\nName=Many\nExec=/bin/echo %%F\n' > "$top/apps/many.desktop"
printf '[Desktop Entry]\nType=Application\nName=Each\nExec=/bin/echo one %%f\n' > "$top/apps/each.desktop"
printf '[Desktop Entry]\nType=Application\nName=Touch\nExec=touch %%f\n' > "$top/apps/touch.desktop"

fail() { echo "FAIL: $*" >&2; exit 1; }
panels=(--source-dir "$top/src" --target-dir "$top/dst")
expect() {
  local want="$1"; shift
  local got
  got="$(cd "$top/dst" && timeout 60 "$probe" tool "$@")" || fail "exit $? for $*"
  [ "$got" = "$want" ] || fail "$*: got [$got] want [$want]"
}
lines() { printf '%s\n' "$@"; }

# Simple command: each expansion one argument, blanks and quotes untouched.
expect "$(lines $'argv\t/bin/echo' $'argv\t'"$top/src/a b $top/src/it's" $'argv\t'"$top/dst" $'argv\ta b it\'s')" \
  --mode 1 --path /bin/echo --param '${source selected paths}' --param '${target context path}' \
  --param '${source selected names}' "${panels[@]}" --source-marked 'a b' --source-marked "it's"
# Without marks the cursor's item; on ".." none, yet the argument is passed.
expect "$(lines $'argv\t/bin/echo' $'argv\tf.txt' $'argv\t'"$top/src")" \
  --mode 1 --path /bin/echo --param '${source selected names}' --param '${source context path}' \
  "${panels[@]}" --source-cursor f.txt
expect "$(lines $'argv\t/bin/echo' $'argv\t')" \
  --mode 1 --path /bin/echo --param '${source selected names}' "${panels[@]}" --source-cursor ..
# The target panel's placeholders, twice in one parameter.
expect "$(lines $'argv\t/bin/echo' $'argv\t'"$top/dst:$top/dst")" \
  --mode 0 --path /bin/echo --param '${target context path}:${target context path}' "${panels[@]}"

# Bash: one command line, the prefix that keeps the values in a read-only
# array, the program (its path as typed, naming no file here) and the
# parameters joined by blanks, in which the placeholders refer to the
# array; the program's path and the values follow as $0 and the positional
# parameters; "ls" alone keeps its blank. Run, the names are copied and
# nothing else happens.
keep='readonly -a mivo_tool_values=("$@") || exit 126; set --; '
expect "$(lines $'argv\t/bin/bash' $'argv\t-l' $'argv\t-c' $'argv\t'"${keep}ls " $'argv\tls')" --mode 2 --path ls "${panels[@]}"
args=(--mode 2 --path cp --param -- --param '${source selected paths}' --param '${target context path}' "${panels[@]}")
for name in "${hostile[@]}"; do args+=(--source-marked "$name"); done
s="$top/src"
expect "$(lines $'argv\t/bin/bash' $'argv\t-l' $'argv\t-c' \
  $'argv\t'"${keep}"'cp -- "${mivo_tool_values[@]:0:4}" "${mivo_tool_values[@]:4:1}"' $'argv\tcp' \
  $'argv\t'"$s/-n" $'argv\t'"$s/\$(touch pwned)" $'argv\t'"$s/q\"uote" $'argv\t'"$s/new\\nline" $'argv\t'"$top/dst")" \
  "${args[@]}"
out="$(cd "$top" && timeout 60 "$probe" tool "${args[@]}" --run)" || fail "run exit $?"
[ "$(tail -n1 <<<"$out")" = $'exit\t0' ] || fail "bash run: [$out]"
for name in "${hostile[@]}"; do [ -f "$top/dst/$name" ] || fail "not copied: [$name]"; done
[ "$(find "$top/dst" -mindepth 1 -printf x | wc -c)" -eq 4 ] || fail "more than the copies: $(ls -A "$top/dst")"
[ ! -e "$top/pwned" ] && [ ! -e "$top/dst/pwned" ] && [ ! -e "$HOME/pwned" ] || fail "a name ran as a command"

# A placeholder where bash evaluates arithmetic starts nothing: a name
# there would run.
got="$(timeout 60 "$probe" tool --mode 2 --path echo --param '$((${source selected names}))' "${panels[@]}" \
  --source-cursor f.txt)"
[[ "$got" == not-started$'\n'reason$'\t'*"could run as a command"*'$((…))'* ]] || fail "arithmetic: [$got]"

# A name with a command substitution is handed to no shell where the text
# has bash evaluate it as a variable's name.
printf 'h' > "$top/src/a[\$(touch pwned)]"
got="$(cd "$top/src" && timeout 60 "$probe" tool --mode 2 --path test --param '-v ${source selected names}' \
  "${panels[@]}" --source-cursor 'a[$(touch pwned)]' --run)"
[[ "$got" == not-started$'\n'reason$'\t'*'"a[$(touch pwned)]"'*"Nothing was started"* ]] || fail "subscript: [$got]"
[ ! -e "$top/src/pwned" ] || fail "a name ran in a subscript"
rm "$top/src/a[\$(touch pwned)]"

# A path that names no file is command text: "~" and "$HOME" expand.
mkdir -p "$HOME/bin"
printf '#!/bin/sh\nprintf "%%s|" "$@" > "$HOME/ran"\n' > "$HOME/bin/x.sh"
chmod +x "$HOME/bin/x.sh"
for program in '~/bin/x.sh' '$HOME/bin/x.sh' "$HOME/bin/x.sh"; do
  rm -f "$HOME/ran"
  out="$(timeout 60 "$probe" tool --mode 2 --path "$program" --param '${source selected names}' "${panels[@]}" \
    --source-cursor 'a b' --run)" || fail "run $program: exit $?"
  [ "$(tail -n1 <<<"$out")" = $'exit\t0' ] && [ "$(cat "$HOME/ran")" = 'a b|' ] || fail "$program: [$out]"
done

# Desktop entries: opened as an application by their Exec line, in mode 0
# (a desktop entry file) and 3; %f runs once per file.
expect "$(lines $'argv\t/bin/echo' $'argv\t'"$top/src/a b" $'argv\t'"$top/src/f.txt")" \
  --mode 0 --path "$top/apps/many.desktop" --param '${source selected paths}' "${panels[@]}" \
  --source-marked 'a b' --param "$top/src/f.txt"
expect "$(lines $'argv\t/bin/echo' $'argv\tone' $'argv\t'"$top/src/a b" next $'argv\t/bin/echo' $'argv\tone' $'argv\t'"$top/src/f.txt")" \
  --mode 3 --path "$top/apps/each.desktop" --param '${source selected paths}' --param "$top/src/f.txt" \
  "${panels[@]}" --source-marked 'a b'
# In mode 1 the entry is the program itself.
expect "$(lines $'argv\t'"$top/apps/many.desktop")" --mode 1 --path "$top/apps/many.desktop" "${panels[@]}"

# Nothing to start: a missing program, no program, a parameter beyond the
# kernel's limit for one argument.
got="$(timeout 60 "$probe" tool --mode 1 --path "$top/missing" "${panels[@]}")"
[ "$(head -n1 <<<"$got")" = not-started ] && grep -q "^reason	.*missing" <<<"$got" || fail "missing: [$got]"
got="$(timeout 60 "$probe" tool --mode 1 --path '' "${panels[@]}")"
[ "$(head -n1 <<<"$got")" = not-started ] || fail "no program: [$got]"
# 1,500 marked paths of over 100 bytes make one argument above 128 KiB.
mkdir "$top/many"
marks=()
for i in $(seq -w 1 1500); do
  name="a-rather-long-name-so-that-the-joined-paths-pass-the-limit-for-one-argument-$i"
  : > "$top/many/$name"
  marks+=(--source-marked "$name")
done
many=(--source-dir "$top/many" --target-dir "$top/dst" "${marks[@]}")
got="$(timeout 60 "$probe" tool --mode 1 --path /bin/echo --param '${source selected paths}' "${many[@]}")"
[[ "$got" == not-started$'\n'reason$'\t'*"Argument list too long"* ]] || fail "E2BIG: [${got:0:200}]"
# An entry that runs once per file: the first file's run does not start
# either when the second's argument is too long.
got="$(timeout 60 "$probe" tool --mode 3 --path "$top/apps/touch.desktop" --param "$top/marker" \
  --param '${source selected paths}' "${many[@]}" --run)"
[[ "$got" == not-started$'\n'reason$'\t'*"Argument list too long"*$'\n'alert$'\t'*"Cannot execute tool"* ]] \
  || fail "E2BIG run: [${got:0:300}]"
[ ! -e "$top/marker" ] || fail "half started"

# Usage errors.
set +e
"$probe" tool --mode 1 --path /bin/echo --source-dir "$top/src" >/dev/null 2>&1; [ $? -eq 2 ] || fail "no target: not a usage error"
"$probe" tool --mode x --path /bin/echo "${panels[@]}" >/dev/null 2>&1; [ $? -eq 2 ] || fail "bad mode: not a usage error"
set -e
echo ok
