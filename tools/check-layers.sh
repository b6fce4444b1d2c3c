#!/usr/bin/env bash
# Refuses an include that goes up a layer (link <- app <- config, script <- hall <- ui, cli) and a
# Qt header below ui/. Run by CTest; prints each offending line.
set -uo pipefail
cd "$(dirname "$0")/../src"
status=0
allowed() { # layer -> folders it may include
  case $1 in
    link) echo "link" ;;
    app) echo "app link" ;;
    config) echo "config app link" ;;
    script) echo "script app link" ;;
    hall) echo "hall config script app link" ;;
    ui) echo "ui hall config script app link" ;;
    cli) echo "cli hall config script app link" ;;
  esac
}
for layer in link app config script hall ui cli; do
  [ -d "$layer" ] || continue
  ok=$(allowed "$layer")
  while IFS= read -r hit; do
    file=${hit%%:*}
    target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$hit")
    if ! grep -qw -- "$target" <<<"$ok"; then
      echo "layer $layer includes $target: $hit"
      status=1
    fi
  done < <(grep -Hn '#include "[a-z]*/' "$layer"/*.h "$layer"/*.cpp 2>/dev/null)
  if [ "$layer" != ui ]; then
    if grep -Hn '#include <Q' "$layer"/*.h "$layer"/*.cpp 2>/dev/null; then
      echo "Qt below ui/ in $layer"
      status=1
    fi
  fi
done
exit $status
