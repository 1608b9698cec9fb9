#!/bin/sh
# Runs every fuzz target (the engine's parsers, the differential checks of its fast readers and
# kernels, and the .reg reader) for ten minutes each, side by side, from their seeds, their kept
# regressions and the corpus that earlier runs grew in the build tree.
#
#   scripts/fuzz-long.sh BUILD_DIR [TARGET...]
#
# BUILD_DIR is a build of the fuzz preset (build/fuzz). FUZZ_SECONDS sets another time. An input
# that makes a target fail is written to BUILD_DIR/tests/fuzz/artifacts/TARGET/; keep it in
# tests/fuzz/regressions/TARGET/ once the fault is mended, and the bounded CI run replays it.
# Exits non-zero when any target failed.
set -eu

if [ $# -lt 1 ]; then
    echo "usage: $0 BUILD_DIR [TARGET...]" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
shift
if [ $# -eq 0 ]; then
    set -- csv_fuzz csv_diff_fuzz commands_fuzz correlations_diff_fuzz kno_fuzz kno_diff_fuzz regfile_fuzz
fi
source_dir=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-600}

seeds_of() {
    case "$1" in
        csv_fuzz) echo csv ;;
        commands_fuzz) echo commands ;;
        kno_fuzz | kno_diff_fuzz) echo kno ;;
        csv_diff_fuzz) echo csv_diff ;;
        correlations_diff_fuzz) echo correlations_diff ;;
        *) echo "$1" ;;
    esac
}

# Where a target, its seeds and its kept regressions live: the .reg reader's sit with its tests.
folder_of() {
    case "$1" in
        regfile_fuzz) echo regfile ;;
        *) echo fuzz ;;
    esac
}

pids=""
for target in "$@"; do
    folder=$(folder_of "$target")
    program="$build/tests/$folder/$target"
    if [ ! -x "$program" ]; then
        echo "fuzz-long: $program is not built; run: cmake --build --preset fuzz" >&2
        exit 1
    fi
    corpus="$build/tests/fuzz/corpus/$target"
    artifacts="$build/tests/fuzz/artifacts/$target"
    mkdir -p "$corpus" "$artifacts"
    if [ "$folder" = regfile ]; then
        seeds="$source_dir/tests/regfile/fuzz_seeds"
        regressions="$source_dir/tests/regfile/fuzz_regressions"
    else
        seeds="$source_dir/tests/fuzz/seeds/$(seeds_of "$target")"
        regressions="$source_dir/tests/fuzz/regressions/$target"
    fi
    [ -d "$regressions" ] || regressions="$seeds"
    "$program" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "$corpus" "$seeds" "$regressions" >"$build/tests/fuzz/$target-long.log" 2>&1 &
    pids="$pids $!:$target"
done

failed=0
for entry in $pids; do
    pid=${entry%%:*}
    target=${entry#*:}
    if wait "$pid"; then
        echo "fuzz-long: $target ran $seconds s without a fault"
    else
        echo "fuzz-long: $target failed; see $build/tests/fuzz/$target-long.log" \
            "and $build/tests/fuzz/artifacts/$target/" >&2
        failed=1
    fi
done
exit $failed
