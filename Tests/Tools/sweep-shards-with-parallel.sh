#!/usr/bin/env bash
# A sweep cut into slices that GNU parallel runs side by side, merged, prints exactly what one
# run prints: the way the README runs shards across machines, on this one.
set -euo pipefail
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$tool" synth --seed 9 --count 6 --out "$work/corpus" >/dev/null
axes=(--set Algs.ActivationThreshold=40,60,80 --set Algs.EnableTapSuppression=0,1)

"$tool" sweep "$work/corpus" "${axes[@]}" --format jsonl -o "$work/whole.jsonl"
parallel --halt now,fail=1 "$tool" sweep "$work/corpus" "${axes[@]}" --shard {}/4 -o "$work/part-{}.json" ::: 1 2 3 4
"$tool" sweep --format jsonl --merge "$work"/part-*.json -o "$work/merged.jsonl"

if ! cmp "$work/whole.jsonl" "$work/merged.jsonl"; then
  diff "$work/whole.jsonl" "$work/merged.jsonl" | head -20
  exit 1
fi
echo "4 shards under GNU parallel merged into the whole sweep's $(wc -l <"$work/whole.jsonl") lines"
