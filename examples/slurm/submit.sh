#!/bin/bash
# Queues the conversion of a model list in PARTS array tasks and, after all of them
# (whatever their outcome), the report job:
#   examples/slurm/submit.sh LIST OUT PARTS [sbatch options...]
# Prints the two job ids. Extra options (e.g. --wait, --partition=...) go to both jobs.
set -euo pipefail
(($# >= 3)) || { echo "usage: $0 LIST OUT PARTS [sbatch options...]" >&2; exit 2; }
list="$(realpath "$1")" out="$(realpath -m "$2")" parts="$3"
shift 3
[[ "$parts" =~ ^[1-9][0-9]*$ ]] || { echo "$0: PARTS must be a positive whole number" >&2; exit 2; }
here="$(dirname "$(realpath "$0")")"
mkdir -p "$out"
# With --wait, sbatch ends with the job's exit code: a part with a failed model is not a
# failed submission, and the report job is still queued.
status=0
convert=$(LIST="$list" OUT="$out" sbatch --parsable --export=ALL --array="0-$((parts - 1))" \
  --chdir="$out" "$@" "$here/convert-array.sbatch") || status=$?
[ -n "$convert" ] || { echo "$0: the array job was not submitted" >&2; exit 1; }
report=$(OUT="$out" sbatch --parsable --export=ALL --dependency="afterany:${convert%%;*}" \
  --chdir="$out" "$@" "$here/report.sbatch") || status=$?
[ -n "$report" ] || { echo "$0: the report job was not submitted" >&2; exit 1; }
echo "$convert $report"
exit "$status"
