#!/usr/bin/env bash
# fuzz/run-fuzz.sh [SECONDS] [TARGET...]   (what `./run fuzz` runs)
# Builds the fuzz build (clang, libFuzzer, address and undefined-behaviour sanitizers) into
# build-fuzz/, writes the seed corpora there, then runs each target for SECONDS (default 60), one
# after another. Inputs that grow coverage are kept in build-fuzz/corpus/<target>/ for the next run;
# a crash, a broken property, a hang (over 10 s for one input), a leak or memory over the limit is
# saved to build-fuzz/crashes/<target>/. Exits non-zero when any target found anything.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MORIX_FUZZ_BUILD_DIR:-$root/build-fuzz}
normal_build=${MORIX_BUILD_DIR:-$root/build}
samples=${GRF_SAMPLES_DIR:-$root/../shared/grf-samples}
jobs=$(nproc 2>/dev/null || echo 2)

seconds=${1:-60}
[[ $seconds =~ ^[0-9]+$ ]] || { echo "usage: ./run fuzz [SECONDS] [TARGET...]" >&2; exit 2; }
shift || true
all_targets=(config_read patch_install grf_read grf_merge patch_list join_params)
targets=("${@:-${all_targets[@]}}")

# Inputs longer than this are cut: enough for every seed (the largest public sample archive is
# under 1 MiB), small enough that the fuzzer spends its time on mutations rather than on copying.
max_len() {
    case $1 in
        config_read) echo 8192 ;;
        patch_install) echo 65536 ;;
        grf_read | grf_merge) echo 1048576 ;;
        patch_list) echo 4096 ;;
        join_params) echo 1024 ;;
        *) echo "fuzz: unknown target $1 (targets: ${all_targets[*]})" >&2; exit 2 ;;
    esac
}
for t in "${targets[@]}"; do max_len "$t" >/dev/null; done

echo "fuzz: building $build"
cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null

# Seeds are made anew each run from the fixtures; the demo Config.vrk joins them when the normal
# build has made it.
seed_args=()
[ -f "$normal_build/examples/demo/Config.vrk" ] && seed_args+=(--config "$normal_build/examples/demo/Config.vrk")
rm -rf "$build/seeds"
"$build/fuzz_seeds" "$build/seeds" "${seed_args[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
mkdir -p "$build/logs"
scratch_base=${MORIX_FUZZ_TMP:-/dev/shm}
[ -d "$scratch_base" ] && [ -w "$scratch_base" ] || scratch_base="$build/tmp"
summary=()
found=0
for t in "${targets[@]}"; do
    corpora=("$build/corpus/$t" "$build/seeds/$t")
    # The public samples are read where they lie; libFuzzer writes only to the first corpus folder.
    if [[ $t == grf_* && -d $samples ]]; then corpora+=("$samples"); fi
    mkdir -p "$build/corpus/$t" "$build/crashes/$t"
    # The targets' scratch folders go here, so an input that kills its process leaves nothing in
    # /tmp. In memory when possible: installing and merging flush to disk, which on a real disk
    # would cost most of each run.
    scratch="$scratch_base/morix-fuzz-$t.$$"
    rm -rf "$scratch" && mkdir -p "$scratch"
    before=$(ls -A "$build/crashes/$t" | sort)
    log="$build/logs/$t.log"
    echo "fuzz: $t for ${seconds}s (log: $log)"
    dict="$root/fuzz/dicts/${t%%_*}.dict"
    [ -f "$dict" ] || dict="$root/fuzz/dicts/$t.dict"
    dict_arg=()
    [ -f "$dict" ] && dict_arg=(-dict="$dict")
    rc=0
    TMPDIR="$scratch" "$build/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len="$(max_len "$t")" -artifact_prefix="$build/crashes/$t/" -print_final_stats=1 \
        "${dict_arg[@]}" "${corpora[@]}" >"$log" 2>&1 || rc=$?
    rm -rf "$scratch"
    execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
    [ -n "$execs" ] || execs=$(grep -o '^#[0-9]*' "$log" | tail -n 1 | tr -d '#' || true)
    new=$(comm -13 <(echo "$before") <(ls -A "$build/crashes/$t" | sort) | sed '/^$/d' || true)
    if [ "$rc" -ne 0 ] || [ -n "$new" ]; then
        found=1
        what=$(grep -m1 -oE 'ERROR: [A-Za-z]+: [^ ]+( [^ ]+)?|broken properties|ERROR: libFuzzer: [a-z-]+' "$log" || echo "exit $rc")
        summary+=("$(printf '%-14s %12s executions  FOUND: %s -> %s' "$t" "${execs:-?}" "$what" \
            "$(echo "$new" | sed "s|^|$build/crashes/$t/|" | tr '\n' ' ')")")
    else
        summary+=("$(printf '%-14s %12s executions  nothing found' "$t" "${execs:-?}")")
    fi
done

echo
echo "fuzz summary (${seconds}s per target)"
printf '  %s\n' "${summary[@]}"
exit "$found"
