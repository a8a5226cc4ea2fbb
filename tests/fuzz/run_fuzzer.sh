#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs one libFuzzer target for a bounded time from the committed corpus.
# New inputs go to a scratch folder, never into the repository; a finding is
# kept beside it and the test fails.
#
#   run_fuzzer.sh FUZZER SECONDS CORPUS_DIR DICTIONARY [extra libFuzzer flags]
set -euo pipefail

fuzzer=$1 seconds=$2 corpus=$3 dict=$4
shift 4

work=$(mktemp -d "${TMPDIR:-/tmp}/velin-fuzz.XXXXXX")
trap 'rm -rf "$work/new"' EXIT
mkdir -p "$work/new"

if "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
        -dict="$dict" -artifact_prefix="$work/" -print_final_stats=1 "$@" "$work/new" "$corpus" 2> "$work/log"; then
    tail -n 12 "$work/log"
    rm -rf "$work"
else
    tail -n 60 "$work/log"
    echo "fuzzer finding kept in $work" >&2
    exit 1
fi
