#!/usr/bin/env bash
# The program's main job; filled in as the programs land.
set -euo pipefail
echo "nothing to run yet" >&2
