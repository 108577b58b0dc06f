#!/usr/bin/env bash
# mivo-probe saved-search on a temporary tree: a name and size query in
# name order, hidden entries and excluded places left out, a query it
# cannot search told as an error, and the usage error.
set -euo pipefail
probe="$1"
top="$(mktemp -d)"
trap 'rm -rf "$top"' EXIT
export HOME="$top/home" XDG_CONFIG_HOME="$top/home/.config" XDG_DATA_HOME="$top/home/.local/share"
export XDG_STATE_HOME="$top/home/.local/state" XDG_CACHE_HOME="$top/home/.cache" XDG_RUNTIME_DIR="$top/run"
mkdir -p "$HOME/docs/sub" "$HOME/.hidden" "$top/elsewhere"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
printf 'x' > "$HOME/docs/Report-b.txt"
printf 'xxxxxxxxxx' > "$HOME/docs/sub/report-a.TXT"
printf 'x' > "$HOME/docs/other.txt"
printf 'x' > "$HOME/.hidden/report-c.txt"
printf 'x' > "$top/elsewhere/report-d.txt"

fail() { echo "FAIL: $*" >&2; exit 1; }
saved() { # FILE QUERY SCOPES...
  local file="$1" query="$2"; shift 2
  {
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0"><dict>\n'
    printf '<key>RawQuery</key><string>%s</string>\n' "$query"
    printf '<key>RawQueryDict</key><dict><key>SearchScopes</key><array>'
    for scope in "$@"; do printf '<string>%s</string>' "$scope"; done
    printf '</array></dict>\n</dict></plist>\n'
  } > "$file"
}
expect() {
  local want="$1" file="$2" got
  got="$(timeout 60 "$probe" saved-search "$file")" || fail "exit $? for $file"
  [ "$got" = "$want" ] || fail "$file: got [$got] want [$want]"
}

saved "$top/names.savedSearch" '(kMDItemFSName == "report*"c)' kMDQueryScopeHome
expect "$HOME/docs/sub/report-a.TXT"$'\n'"$HOME/docs/Report-b.txt" "$top/names.savedSearch"
saved "$top/sized.savedSearch" 'kMDItemDisplayName == "*report*"cd &amp;&amp; kMDItemFSSize &gt; 5' kMDQueryScopeComputer "$top/elsewhere"
expect "$HOME/docs/sub/report-a.TXT" "$top/sized.savedSearch"
saved "$top/paths.savedSearch" 'kMDItemFSName == "report*"c' "$top/elsewhere"
expect "$top/elsewhere/report-d.txt" "$top/paths.savedSearch"
saved "$top/authors.savedSearch" 'kMDItemAuthors == "me"' kMDQueryScopeHome
expect $'error\tThis saved search uses the attribute kMDItemAuthors which cannot be searched here.' "$top/authors.savedSearch"
expect $'error\t'"The saved search “$top/missing.savedSearch” cannot be read." "$top/missing.savedSearch"
status=0
"$probe" saved-search >/dev/null 2>&1 || status=$?
[ "$status" = 2 ] || fail "usage: exit $status"
echo ok
