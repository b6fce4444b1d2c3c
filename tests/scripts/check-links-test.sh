#!/usr/bin/env bash
# tools/check-links.sh on small trees: it passes sound links (files, pictures, headings,
# anchors one folder up) and names each broken one, and what sits in code is no link.
# Run by CTest.
set -uo pipefail
checker="$(cd "$(dirname "$0")/../.." && pwd)/tools/check-links.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# A tree every case starts from: README.md, docs/guide.md, docs/shot.png. Its links are sound.
base() {
  rm -rf "$scratch/tree"
  mkdir -p "$scratch/tree/docs"
  cd "$scratch/tree" || exit 2
  : >docs/shot.png
  cat >README.md <<'MD'
# Tool

![Shot](docs/shot.png) [Guide](docs/guide.md), [keys](docs/guide.md#the-keys-f5-f6),
[again](docs/guide.md#notes-1), [site](https://example.org/x.md), [mail](mailto:a@b.c),
[top](#tool), [folder](docs/).

```sh
see [fenced](docs/fenced-away.md)
```
Inline `[code](docs/code-away.md)` is text.
MD
  cat >docs/guide.md <<'MD'
# Guide

## The keys: `F5`, F6!

## Notes

## Notes

Back to the [README](../README.md#tool), a [picture](shot.png).
MD
}

# case NAME EXPECTED-STATUS EXPECTED-TEXT: runs the checker on the tree as the case left it.
check() {
  local name=$1 want=$2 text=$3 out status
  out=$(bash "$checker" "$scratch/tree" 2>&1)
  status=$?
  if [ "$status" -ne "$want" ] || ! grep -qF -- "$text" <<<"$out"; then
    echo "FAIL $name: status $status (want $want), output:"
    echo "$out"
    failures=$((failures + 1))
  fi
}

base
check "sound links pass" 0 ""

base
echo '[gone](docs/gone.md)' >>README.md
check "a missing chapter" 1 "README.md:11: docs/gone.md: no such file (docs/gone.md)"

base
echo '![old path](docs/shot.png)' >>docs/guide.md
check "a picture path not moved one folder down" 1 "docs/guide.md:10: docs/shot.png: no such file (docs/docs/shot.png)"

base
echo '[keys](guide.md#the-doors)' >>docs/guide.md
check "an anchor that names no heading" 1 'no heading "#the-doors" in docs/guide.md'

base
echo '[local](#notes-2)' >>docs/guide.md
check "a third heading of one name that is not there" 1 'no heading "#notes-2"'

base
# shellcheck disable=SC2016 # the backquotes are Markdown, not a command
printf '```\n# not a heading\n```\n[x](#not-a-heading)\n' >>docs/guide.md
check "a comment in a code block is no heading" 1 'no heading "#not-a-heading"'

exit $((failures > 0))
