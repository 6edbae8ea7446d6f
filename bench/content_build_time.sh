#!/usr/bin/env bash
# Times the build of the game's content (the game folder: packs, terrain,
# decorations, pictures, fonts, sounds, environment) from its readable
# sources in a built tree, on two jobs, and prints the folder's size. The
# tools (dmtool) are built first and not timed. Goal: under 30 s, under
# 20 MB.
# Usage: bench/content_build_time.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build/release}
targets="dm_game_folder dm_game_skirmish dm_game_environment game_fonts game_music game_object_sounds game_pictures game_unit_sounds"
cmake --build "$tree" -j 2 --target dmtool dm_cursor_bmp > /dev/null
rm -rf "$tree/game" "$tree"/gamedata/{terrain_built,terrain_work,decors_built,units_built,units_work,buildings_built,skirmish_stage,assets_stage}
start=$(date +%s.%N)
cmake --build "$tree" -j 2 --target $targets > /dev/null
end=$(date +%s.%N)
echo "content build: $(echo "$end - $start" | bc) s on 2 jobs"
echo "game folder: $(du -sk "$tree/game" | cut -f1) KiB"
