#!/usr/bin/env bash
# Fails when an include inside the Qt library runs upward between its layer folders, or when one feature includes
# another: Base < Services < Shared < Features/<Feature> < App. Tests may wire any layer, as the program's top does,
# so tests/ folders are not checked.
# Usage: scripts/check-layers.sh [KESTRO_FOLDER]   (default: Kestro/ beside this script's folder)
set -euo pipefail

library="${1:-$(cd "$(dirname "$0")/.." && pwd)/Kestro}"
cd "$library"

rank() {
    case "$1" in
    Base) echo 0 ;;
    Services) echo 1 ;;
    Shared) echo 2 ;;
    Features) echo 3 ;;
    App) echo 4 ;;
    *) echo "" ;;
    esac
}

violations=0
while IFS= read -r -d '' file; do
    IFS=/ read -r layer feature _ <<<"$file"
    own=$(rank "$layer")
    if [[ -z "$own" ]]; then
        echo "$file: outside every layer folder (Base, Services, Shared, Features, App)"
        violations=$((violations + 1))
        continue
    fi
    while IFS= read -r included; do
        IFS=/ read -r target targetFeature _ <<<"$included"
        theirs=$(rank "$target")
        [[ -z "$theirs" ]] && continue
        if ((theirs > own)); then
            echo "$file: includes \"$included\" from the higher layer $target"
            violations=$((violations + 1))
        elif [[ "$layer" == Features && "$target" == Features && "$feature" != "$targetFeature" ]]; then
            echo "$file: includes \"$included\" from another feature; what features share belongs in Shared"
            violations=$((violations + 1))
        fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find . -path '*/tests' -prune -o \( -name '*.h' -o -name '*.cpp' \) -printf '%P\0')

if ((violations > 0)); then
    echo "$violations include(s) against the layering of $library"
    exit 1
fi
echo "Layering of $library: every include runs downward or within its layer"
