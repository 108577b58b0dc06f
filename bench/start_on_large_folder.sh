#!/usr/bin/env bash
# Starts the program under Xvfb and prints, side by side, on all processors
# and pinned to two (taskset -c 0,1):
#   - both panels on a folder of many files (fresh settings, the folder as
#     the home): when the first panel's names are arranged (its
#     "[Benchmark] Listing and arranging" line; the rows are on screen a
#     few milliseconds later), when the second's are, and when the process
#     is idle (from then on it used under 5% of a processor for 0.3 s);
#   - the same start on an empty folder, and `ls -U -l` of the large folder;
#   - resident memory at idle: the empty folder in both panels (the
#     baseline), one panel on the large folder (the other on the empty
#     home), both panels on it, and after 20 clicks on column headers
#     (re-sorts), each over the baseline. The clicks go to the middle of
#     the Date, Size, Ext and Name titles of the left panel, where the
#     program's log says they are ("[Benchmark] Column titles at ..."),
#     once both panels' rows are in; each waits for the program's line
#     saying its rows are re-sorted on show, whose times are printed too;
#     then the Size title clicked 19 times, all but the first click only
#     turning its order round, and those reversals' times apart (aim: at
#     most 40 ms each).
# With a baseline program (BASELINE=path to an earlier build's mivo), every
# start is measured with it too, in the same run, and the ratio printed.
# With a larger count (the fourth argument, say 1000000), the start on a
# folder of that many files is measured as well, and its idle time and
# memory printed as multiples of the first folder's.
# Then the machine's load average (other work on the machine moves every
# figure: read them with it).
# Aims: idle within 0.4 s on two processors; memory at most 40 MiB over the
# baseline for one panel of 100,000 rows, at most 10 MiB more for the second
# panel on the same folder, and flat across re-sorts; ten times the files
# at most 10.5 times the idle time and memory.
# Usage: bench/start_on_large_folder.sh [build folder] [count] [runs] [larger count]
# (defaults: build, 100000 files, 5 runs, none; times are the median of the runs).
# With CLICKS_ONLY=1, only the header clicks are measured (no starts, no
# memory).
# Needs Xvfb, xdotool and python3.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$top/build}" && pwd)"
count="${2:-100000}"
runs="${3:-5}"
larger="${4:-}"
program="$build/mivo"
baseline_program="${BASELINE:-}"
[ -x "$program" ] || { echo "no program at $program" >&2; exit 1; }
[ -z "$baseline_program" ] || [ -x "$baseline_program" ] || { echo "no baseline at $baseline_program" >&2; exit 1; }
for tool in Xvfb xdotool python3; do
  command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 1; }
done

work="$(mktemp -d /tmp/mivo-start-bench-XXXXXX)"
large="$work/large"
empty="$work/empty"
huge="$work/huge"
mkdir -p "$large" "$empty"
display=""
xvfb_pid=""
program_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

make_files() {
  python3 - "$1" "$2" <<'PY'
import os, sys
home, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    name = ("Report-%d.txt" if i % 3 == 0 else "file-%d.dat") % i
    with open(os.path.join(home, name), "w") as f:
        f.write("0123456789"[: i % 10])
PY
}
make_files "$large" "$count"
if [ -n "$larger" ]; then
  mkdir -p "$huge"
  make_files "$huge" "$larger"
fi

# Xvfb picks a free display itself and writes its number when it accepts
# connections: a fixed or guessed number clashed with other runs on the
# machine, whose server then went away under this run's program.
Xvfb -displayfd 3 -screen 0 1300x800x24 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
display=":$(head -n1 "$work/display")"

# One start: the program with `home` as its home (and further arguments),
# watched until idle once every panel on a non-empty folder has logged its
# rows (a start waiting for the disk is quiet before its rows are in). Prints "first second idle rss_kb rest_kb" (seconds
# from the launch; "-" for a panel line that did not come): the resident
# memory when it went idle, and with REST=1 two seconds later, at rest (the
# program keeps the large arrays a re-sort frees for a second and a half,
# for the next one), else "-".
start_once() {
  local program="$1" pin="$2" home="$3"
  shift 3
  rm -rf "$home/.local" "$home/.config" "$home/.cache"
  local launch=(env HOME="$home" DISPLAY="$display" "$program" "$@")
  [ -n "$pin" ] && launch=(taskset -c "$pin" "${launch[@]}")
  # The panels that list many rows: a folder given opens in one panel,
  # beside the home in the other; a home alone opens in both.
  local listings=0
  [ -n "$(find "$home" -mindepth 1 -maxdepth 1 -not -name '.*' -print -quit)" ] && listings=2
  [ $# -gt 0 ] && listings=1
  BENCH_PROGRAM="$program" python3 - "$home/.local/state/MIVO/logs/mivo.log" "${REST:-0}" "$listings" "${launch[@]}" <<'PY'
import datetime, os, re, subprocess, sys, time
log, rest, listings, command = sys.argv[1], sys.argv[2] == "1", int(sys.argv[3]), sys.argv[4:]
tick = os.sysconf("SC_CLK_TCK")
start = time.time()
process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
def ended():
    # A program that ended has no figures: say why, for the summary.
    code = process.wait()
    sys.stderr.write("%s ended with status %s after %.1f s\n" % (" ".join(command[-3:]), code, time.time() - start))
    print("- - - - -")
    sys.exit(0)
def cpu():
    with open("/proc/%d/stat" % process.pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    if fields[0] == "Z":
        raise OSError("ended")
    return (int(fields[11]) + int(fields[12])) / tick
def listing_times():
    # Seconds from the launch to each panel's "rows arranged" line.
    times = []
    try:
        for line in open(log, errors="replace"):
            match = re.match(r"(\d+-\d+-\d+ \d+:\d+:\d+\.\d+);.*Listing and arranging (\d+) rows", line)
            if match and int(match.group(2)) > 1:
                stamp = datetime.datetime.strptime(match.group(1), "%Y-%m-%d %H:%M:%S.%f")
                times.append(stamp.timestamp() - start)  # the log writes local time
    except OSError:
        pass
    return times
samples = []
quiet, window = 0.05, 0.3
idle = None
# When the last panel's rows were in; None until its line is in the log.
listed = 0.0 if listings == 0 else None
read_at = 0.0
# The first moment after which the next 0.3 s used under 5% of a processor.
# Both ends of the window only move on, so each check costs little: the
# watcher shares the processors with the program it watches.
first, later = 0, 0
while idle is None and time.time() - start < 60:
    try:
        samples.append((time.time() - start, cpu()))
    except OSError:
        ended()
    while first < len(samples) and samples[-1][0] - samples[first][0] >= window:
        t, c = samples[first]
        later = max(later, first)
        while samples[later][0] - t < window:
            later += 1
        if samples[later][1] - c < quiet * (samples[later][0] - t) and t > 0.05:
            if listed is None and time.time() - read_at >= 0.05:
                read_at = time.time()
                logged = listing_times()
                if len(logged) >= listings:
                    listed = logged[listings - 1]
            if listed is None:
                break  # the rows are not in yet: the same moment is asked again later
            if t >= listed:
                idle = t
                break
        first += 1
    time.sleep(0.005)
def resident():
    try:
        with open("/proc/%d/status" % process.pid) as f:
            return next(int(line.split()[1]) for line in f if line.startswith("VmRSS"))
    except (OSError, StopIteration):
        ended()
def write_breakdown(path):
    # Resident memory at idle by what holds it: the program's own file, its
    # heap and other anonymous memory, the X server's shared image, and each
    # library and data file, largest first.
    sizes = {}
    name = None
    try:
        for line in open("/proc/%d/smaps" % process.pid):
            fields = line.split()
            if not fields[0].endswith(":") and "-" in fields[0]:
                name = fields[5] if len(fields) > 5 else "[anonymous]"
                if name == os.path.realpath(os.environ["BENCH_PROGRAM"]):
                    name = "[the program]"
            elif fields[0] == "Rss:":
                sizes[name] = sizes.get(name, 0) + int(fields[1])
    except OSError:
        return
    with open(path, "w") as out:
        for held, kb in sorted(sizes.items(), key=lambda item: -item[1]):
            out.write("%d %s\n" % (kb, held))
if idle is None:
    sys.stderr.write("%s was not idle within 60 s\n" % " ".join(command[-3:]))
rss = resident()
breakdown = os.environ.get("BREAKDOWN")
if breakdown:
    write_breakdown(breakdown)
at_rest = "-"
if rest:
    time.sleep(2)
    at_rest = resident()
times = listing_times()
times += ["-"] * (2 - len(times))
shown = ["%.3f" % t if t != "-" else t for t in times[:2]]
# The program is gone before the figures are printed: the caller reads
# them and starts the next program at once, which would otherwise meet this
# one still quitting (its single-instance socket still open: the new one
# handed its request over and quit, and no figures came).
process.terminate()
process.wait()
print(shown[0], shown[1], "%.3f" % idle if idle is not None else "-", rss, at_rest)
PY
}

median() { python3 -c 'import sys,statistics; v=[float(x) for x in sys.argv[1:] if x not in ("-", "")]; print("%.3f" % statistics.median(v) if v else "-")' "$@"; }
ratio() { python3 -c '
import sys
try: print("%.2fx" % (float(sys.argv[1]) / float(sys.argv[2])))
except (ValueError, ZeroDivisionError): print("-")' "$1" "$2"; }

# The start figures, median of the runs: "first second idle rss_kb".
starts() {
  local program="$1" pin="$2" home="$3"
  shift 3
  local firsts=() seconds=() idles=() rsss=()
  for _ in $(seq 1 "$runs"); do
    first=- second=- idle=- rss=-
    read -r first second idle rss _ < <(start_once "$program" "$pin" "$home" "$@" 2>>"$work/errors") || true
    firsts+=("$first"); seconds+=("$second"); idles+=("$idle"); rsss+=("$rss")
  done
  echo "$(median "${firsts[@]}") $(median "${seconds[@]}") $(median "${idles[@]}") $(median "${rsss[@]}")"
}

ls_time() {
  local pin="$1" folder="$2"
  local cmd=(ls -U -l "$folder")
  [ -n "$pin" ] && cmd=(taskset -c "$pin" "${cmd[@]}")
  "${cmd[@]}" >/dev/null  # warm
  python3 - "${cmd[@]}" <<'PY'
import statistics, subprocess, sys, time
took = []
for _ in range(5):
    start = time.time()
    subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL)
    took.append(time.time() - start)
print("%.3f" % statistics.median(took))
PY
}

# "-" when a figure is missing.
mib() { python3 -c "
try: print('%.1f' % (($1) / 1024))
except Exception: print('-')"; }

# What the figures were taken under, as every benchmark prints it.
echo "command: $0 $*"
echo "processors: $(awk '/^Cpus_allowed_list/ {print $2}' /proc/self/status) ($(nproc) of $(getconf _NPROCESSORS_ONLN) online)"
echo "load (/proc/loadavg): $(cat /proc/loadavg)"
echo "start on $count files, median of $runs runs, $(nproc) processors"
if [ -z "${CLICKS_ONLY:-}" ]; then
printf "%-16s %-9s %-11s %-11s %-10s %-10s %-10s %-8s\n" "" "" "two panels on $count files" "" "" "empty" "" "ls -U -l"
printf "%-16s %-9s %-11s %-11s %-10s %-10s %-10s %-8s\n" "" "" "1st names" "2nd names" "idle" "idle" "RSS MiB" ""
for pin in "" "0,1"; do
  label="all processors"
  [ -n "$pin" ] && label="two (taskset)"
  programs=("$program")
  [ -n "$baseline_program" ] && programs+=("$baseline_program")
  idles=()
  empties=()
  for each in "${programs[@]}"; do
    name="this"
    [ "$each" != "$program" ] && name="baseline"
    first=- second=- idle=- empty_idle=- empty_rss=-
    read -r first second idle _ < <(starts "$each" "$pin" "$large") || true
    read -r _ _ empty_idle empty_rss < <(starts "$each" "$pin" "$empty") || true
    idles+=("$idle")
    empties+=("$empty_idle")
    printf "%-16s %-9s %-11s %-11s %-10s %-10s %-10s %-8s\n" "$label" "$name" "$first s" "$second s" "$idle s" \
      "$empty_idle s" "$(mib "$empty_rss")" "$(ls_time "$pin" "$large") s"
  done
  if [ -n "$baseline_program" ]; then
    printf "%-16s %-9s idle on $count files %s of the baseline, on the empty folder %s\n" "" "" \
      "$(ratio "${idles[0]}" "${idles[1]}")" "$(ratio "${empties[0]}" "${empties[1]}")"
  fi
done
echo "  aim: idle within 0.400 s on two processors"

# Memory: resident at idle and at rest, over the baseline.
rss_of() { REST=1 start_once "$program" "" "$@" 2>>"$work/errors" | awk '{print $4, $5}'; }
read -r baseline baseline_rest < <(BREAKDOWN="$work/breakdown" rss_of "$empty")
read -r one one_rest < <(rss_of "$empty" "$large")
read -r two two_rest < <(rss_of "$large")
else
  baseline=0 baseline_rest=0
fi

# Re-sorts: clicks on the left panel's Date, Size, Ext and Name titles,
# where the program's log says they are once both panels' rows are in. The
# program logs "[Benchmark] Sorting N rows by KEY ... took S s" when a
# re-sort's rows are on show: each click waits for that line (a click that
# brings none within 30 s is counted as missed), so the figures are the
# re-sorts' own, and a click that misses its title shows as such.
rm -rf "$large/.local" "$large/.config" "$large/.cache"
HOME="$large" DISPLAY="$display" "$program" >/dev/null 2>&1 &
program_pid=$!
log="$large/.local/state/MIVO/logs/mivo.log"
rss_now() { awk '/VmRSS/ {print $2}' "/proc/$program_pid/status"; }
# The number of log lines matching a pattern (0 before the log exists).
log_count() {
  local found
  found=$(grep -a -c -E "$1" "$log" 2>/dev/null) || true
  echo "${found:-0}"
}
# Waits until the log holds at least count lines matching pattern; fails
# after seconds, or when the program has ended.
wait_for_log() {
  local pattern="$1" count="$2" seconds="$3"
  local deadline=$((SECONDS + seconds))
  while [ "$(log_count "$pattern")" -lt "$count" ]; do
    [ "$SECONDS" -ge "$deadline" ] && return 1
    kill -0 "$program_pid" 2>/dev/null || return 1
    sleep 0.1
  done
}
rows_pattern='Listing and arranging [0-9]{2,} rows'
sort_pattern='\[Benchmark\] Sorting [0-9]+ rows by'
if ! wait_for_log "$rows_pattern" 2 60 || ! wait_for_log 'Column titles at' 2 10; then
  echo "the panels' rows or column titles were not logged within a minute" >&2
  exit 1
fi
# "x y" of the middle of a title of the left panel, as last logged.
title_at() {
  python3 - "$log" "$1" <<'PY'
import re, sys
placements = []
for line in open(sys.argv[1], errors="replace"):
    match = re.search(r"\[Benchmark\] Column titles at y (-?\d+)-(-?\d+):(.*)", line)
    if match:
        columns = {m[0]: (int(m[1]), int(m[2])) for m in re.findall(r"(\S+) (-?\d+)-(-?\d+)", match.group(3))}
        if columns:
            placements.append(((int(match.group(1)) + int(match.group(2))) // 2, columns))
def span(columns):
    return min(a for a, _ in columns.values()), max(b for _, b in columns.values())
# Each header logs its titles whenever they move: the last line is one
# panel's as it stands, and the last line beside it (no overlap) the other
# panel's. An earlier line may hold a layout that no longer stands, so the
# leftmost line of all need not be the left panel's.
last = placements[-1]
low, high = span(last[1])
other = next((p for p in reversed(placements) if span(p[1])[1] < low or span(p[1])[0] > high), None)
y, columns = last if other is None or low < span(other[1])[0] else other
start, end = columns[sys.argv[2]]
print((start + end) // 2, y)
PY
}
before=$(rss_now)
sorted=""
took=()
missed=0
after=$before
first_sort=""
columns=(kol_date kol_size kol_ext kol_name)
for i in $(seq 1 20); do
  column="${columns[$((i % 4))]}"
  x="" y=""
  read -r x y < <(title_at "$column") || true
  if [ -z "$x" ]; then
    echo "the $column title was not found in the log" >&2
    exit 1
  fi
  done_sorts=$(log_count "$sort_pattern")
  DISPLAY="$display" xdotool mousemove "$x" "$y" click 1
  if wait_for_log "$sort_pattern" $((done_sorts + 1)) 30; then
    took+=("$(grep -a -E "$sort_pattern" "$log" | tail -n1 | sed -E 's/.* took ([0-9.]+) s.*/\1/')")
  else
    missed=$((missed + 1))
  fi
  # The rows the re-sort replaced are freed on a worker just after.
  sleep 0.7
  after=$(rss_now)
  [ -z "$first_sort" ] && first_sort=$after
  sorted="$sorted $(( (after - baseline) / 1024 ))"
done
# Reversals: the Size title clicked again and again, each click after the
# first only turning the order round (descending, ascending, ...), as a
# person looking for the largest files does.
reversals=()
for i in $(seq 0 18); do
  read -r x y < <(title_at kol_size) || true
  done_sorts=$(log_count "$sort_pattern")
  DISPLAY="$display" xdotool mousemove "$x" "$y" click 1
  if wait_for_log "$sort_pattern" $((done_sorts + 1)) 30; then
    [ "$i" -gt 0 ] && reversals+=("$(grep -a -E "$sort_pattern" "$log" | tail -n1 | sed -E 's/.* took ([0-9.]+) s.*/\1/')")
  else
    missed=$((missed + 1))
  fi
  sleep 0.7
done
kill "$program_pid" 2>/dev/null || true
wait "$program_pid" 2>/dev/null || true
program_pid=""
if [ -z "${CLICKS_ONLY:-}" ]; then
echo "resident memory (VmRSS), empty folder in both panels: $(mib "$baseline") MiB at idle, $(mib "$baseline_rest") MiB at rest"
if [ -s "$work/breakdown" ]; then
  # What the empty start's memory is: the largest holders, the rest summed.
  python3 - "$work/breakdown" <<'PY'
import sys
rows = [line.split(" ", 1) for line in open(sys.argv[1]) if line.strip()]
rows = [(int(kb), name.strip()) for kb, name in rows]
total = sum(kb for kb, _ in rows)
print("  of it (MiB): " + ", ".join("%s %.1f" % (name.rsplit("/", 1)[-1], kb / 1024) for kb, name in rows[:12])
      + ", %d others %.1f" % (len(rows) - 12, sum(kb for kb, _ in rows[12:]) / 1024) + " (aim: at most 47.7 in all)")
PY
fi
printf "  %-44s %8s MiB over the baseline at idle, %s MiB at rest (aim: at most 40)\n" "one panel on $count files" \
  "$(mib "$one - $baseline")" "$(mib "$one_rest - $baseline_rest")"
printf "  %-44s %8s MiB over the baseline at idle, %s at rest (second panel: %s MiB at rest; aim: at most 10)\n" \
  "both panels on them" "$(mib "$two - $baseline")" "$(mib "$two_rest - $baseline_rest")" "$(mib "$two_rest - $one_rest")"
# The first re-sort gives the left panel keys of its own (the right one
# keeps the listing's): growth is what comes after it.
printf "  %-44s %8s MiB over the baseline after the 1st, %s MiB after the 20th (aim: flat)\n" \
  "both panels, re-sorted by 20 header clicks" "$(mib "$first_sort - $baseline")" "$(mib "$after - $baseline")"
echo "  before the clicks $(mib "$before - $baseline") MiB over the baseline; after each click:$sorted"
fi
if [ "${#took[@]}" -gt 0 ]; then
  printf "  a click on a title to its rows re-sorted on show: median %s s, slowest %s s (%d of 20 clicks re-sorted)\n" \
    "$(median "${took[@]}")" "$(python3 -c 'import sys; print("%.3f" % max(float(v) for v in sys.argv[1:]))' "${took[@]}")" \
    "${#took[@]}"
fi
if [ "${#reversals[@]}" -gt 0 ]; then
  printf "  a click that only turns the Size order round: median %s s, fastest %s s, slowest %s s (%d clicks; aim at most 0.040 s)\n" \
    "$(median "${reversals[@]}")" "$(python3 -c 'import sys; print("%.3f" % min(float(v) for v in sys.argv[1:]))' "${reversals[@]}")" \
    "$(python3 -c 'import sys; print("%.3f" % max(float(v) for v in sys.argv[1:]))' "${reversals[@]}")" "${#reversals[@]}"
fi
[ "$missed" -eq 0 ] || echo "  $missed of the clicks brought no re-sort within 30 s (did they miss their titles?)"

if [ -n "$larger" ]; then
  read -r _ _ small_idle _ < <(starts "$program" "" "$large") || true
  read -r _ _ huge_idle _ < <(starts "$program" "" "$huge") || true
  read -r _ huge_rest < <(rss_of "$huge")
  echo "both panels on $larger files against $count (all processors):"
  printf "  idle %s s against %s s: %s (aim: at most 10.5x)\n" "$huge_idle" "$small_idle" "$(ratio "$huge_idle" "$small_idle")"
  printf "  memory at rest over the empty start %s MiB against %s MiB: %s (aim: at most 10.5x)\n" \
    "$(mib "$huge_rest - $baseline_rest")" "$(mib "$two_rest - $baseline_rest")" \
    "$(ratio "$(mib "$huge_rest - $baseline_rest")" "$(mib "$two_rest - $baseline_rest")")"
fi
if [ -s "$work/errors" ]; then
  echo "starts without figures (left out of the medians):"
  sed 's/^/  /' "$work/errors"
fi
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) (other work on the machine shares the processors)"
