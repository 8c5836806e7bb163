#!/bin/sh
# Starts KTR Control in the user's own settings folder: the program keeps "KTRCON.cfg" in the
# folder it starts in, so a packaged install keeps it in $XDG_CONFIG_HOME/ktrcon (by default
# ~/.config/ktrcon), made when needed.
set -e
program=$(readlink -f "$(dirname "$(readlink -f "$0")")/../lib/ktrcontrol/ktrcon")
dir="${XDG_CONFIG_HOME:-$HOME/.config}/ktrcon"
mkdir -p "$dir"
cd "$dir"
exec "$program" "$@"
