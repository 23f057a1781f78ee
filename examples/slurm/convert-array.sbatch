#!/bin/bash
# Converts one part of a model list; every task of the array takes its own part.
#   LIST=/shared/models.txt OUT=/shared/converted sbatch --array=0-15 convert-array.sbatch
# or submit.sh, which also queues the report job. LIST and OUT must be at the same path on
# every node: the scene files hold absolute paths of their texture images.
#SBATCH --job-name=tavrin3d-convert
#SBATCH --array=0-15
#SBATCH --cpus-per-task=4
#SBATCH --output=tavrin3d-convert-%A_%a.log
set -euo pipefail
: "${LIST:?set LIST to the model list}" "${OUT:?set OUT to the output directory}"
tool="${TAVRIN3D:-tavrin3d}"
# --resume makes a requeued or resubmitted task skip what an earlier attempt finished;
# each task appends to a results file of its own (appends are not atomic across NFS clients).
exec "$tool" convert --from "$LIST" \
  --shard "$SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT" \
  --jobs "${SLURM_CPUS_PER_TASK:-1}" --resume \
  --results "$OUT/results-$SLURM_ARRAY_TASK_ID.jsonl" -o "$OUT" ${TAVRIN3D_ARGS:-}
