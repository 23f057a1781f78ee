#!/bin/bash
# Merges the results files of a finished array into one summary, a page to look over and a
# list of the models that failed (for a rerun: LIST=$OUT/failed.txt with the same OUT).
#SBATCH --job-name=tavrin3d-report
#SBATCH --output=tavrin3d-report-%j.log
set -euo pipefail
: "${OUT:?set OUT to the output directory}"
tool="${TAVRIN3D:-tavrin3d}"
shopt -s nullglob
results=("$OUT"/results-*.jsonl)
((${#results[@]})) || { echo "no results files in $OUT" >&2; exit 1; }
# Exit code 1 when a model failed: the job shows it, after both files are written.
status=0
"$tool" -q report --json --failed-list "$OUT/failed.txt" --html "$OUT/report.html" \
  "${results[@]}" >"$OUT/summary.json" || status=$?
"$tool" report "${results[@]}" || status=$?
exit "$status"
