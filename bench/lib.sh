# Shared by the bench scripts: clocks, best-of runs, key=value fields, figures. Source it.
# Every figure is a measurement on this machine, never a pass or a fail.

# Wall-clock microseconds, without starting a process (bash's EPOCHREALTIME, whatever the locale's
# decimal separator).
now_us() { local t=${EPOCHREALTIME//[.,]/}; echo $((10#$t)); }

# field KEY LINE: the value of KEY=VALUE in a line of key=value pairs.
field() {
    local kv
    for kv in $2; do
        if [ "${kv%%=*}" = "$1" ]; then
            echo "${kv#*=}"
            return 0
        fi
    done
    echo "bench: no $1 in: $2" >&2
    return 1
}

# Arithmetic on decimals.
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
ms() { calc "%.0f" "$1 / 1000"; }
mib() { calc "%.1f" "$1 / 1048576"; }
# MiB/s for BYTES in US microseconds.
mibps() { calc "%.0f" "$1 / 1048576 / ($2 / 1000000)"; }
# ratio A B: A / B with two decimals.
ratio() { calc "%.2f" "$1 / $2"; }
# CPU seconds per GiB: cpu_per_gib USER_US SYS_US BYTES.
cpu_per_gib() { calc "%.2f" "($1 + $2) / 1000000 / ($3 / 1073741824)"; }

# min A B: the smaller of two integers (an empty A counts as none).
min() { if [ -z "$1" ] || [ "$2" -lt "$1" ]; then echo "$2"; else echo "$1"; fi; }

# measured COMMAND...: runs it under bench_measure ($MEASURE) with its output thrown away, and prints
# bench_measure's line: us (wall), user_us, sys_us, maxrss_kib, read_bytes, write_bytes, status.
measured() { "$MEASURE" -q -o /dev/stdout "$@"; }

# Best-of bookkeeping. record NAME LINE: LINE (key=value pairs with `us`) joins the runs of NAME;
# BEST[NAME] keeps the fastest line, RUNS[NAME] every run's milliseconds in order.
declare -A BEST=() RUNS=()
record() {
    local us
    us=$(field us "$2")
    RUNS[$1]="${RUNS[$1]:-}${RUNS[$1]:+ }$(ms "$us")"
    if [ -z "${BEST[$1]:-}" ] || [ "$us" -lt "$(field us "${BEST[$1]}")" ]; then BEST[$1]=$2; fi
}
# best NAME [KEY]: a field (us by default) of NAME's fastest run.
best() { field "${2:-us}" "${BEST[$1]}"; }
# runs NAME: "[runs: 10 12 11 ms]", every run of NAME, so that the spread shows.
runs() { echo "[runs: ${RUNS[$1]} ms]"; }

# Flush everything, so that no timed step pays for the write-back of the step before it.
settle() { sync; }
