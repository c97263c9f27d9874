#!/usr/bin/env bash
# Sets up and builds the project, then writes every screen and dialog of the program in every
# language as PNG files: build/screenshots/<language>/<NN>_<screen>.png.
# The window runs offscreen against the development service; no display is needed.
#
#   BUILD_DIR   build folder (default: build)
#   Arguments go to veltrane-screenshots, e.g. --lang de,fr or --out DIR.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BUILD_DIR:-$here/build}"
bash "$here/scripts/setup.sh"

exec "$build_dir/tools/screenshots/veltrane-screenshots" --out "$build_dir/screenshots" "$@"
