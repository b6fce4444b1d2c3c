#!/usr/bin/env bash
# Every relative link of the documentation (README.md and docs/*.md) names a file that
# exists, and an anchor after '#' names a heading of the file it points into. Web and mail
# links are not followed; links inside code (fenced blocks, `spans`) are not links.
# Run by CTest; prints each broken link as FILE:LINE: TARGET: why.
# Usage: tools/check-links.sh [ROOT]   (ROOT: the tree to check, by default this checkout)
set -uo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root" || exit 2

# Prints "H<TAB>slug" for each heading and explicit anchor of a Markdown file, and
# "L<TAB>line<TAB>target" for each link, leaving out what sits in code.
scan() {
  awk '
    function slug(text,    out, i, c) {
      sub(/^#+[ \t]+/, "", text)
      sub(/[ \t]+#*[ \t]*$/, "", text)
      text = tolower(text)
      out = ""
      for (i = 1; i <= length(text); i++) {
        c = substr(text, i, 1)
        if (c ~ /[a-z0-9_-]/ || c > "~") out = out c
        else if (c == " ") out = out "-"
      }
      return out
    }
    function link(target) {
      sub(/^[ \t]*</, "", target)
      sub(/>?([ \t]+".*")?[ \t]*$/, "", target)
      if (target != "") printf "L\t%d\t%s\n", NR, target
    }
    /^ ? ? ?(```|~~~)/ { fenced = !fenced; next }
    fenced { next }
    {
      if ($0 ~ /^#+[ \t]/) {
        heading = $0
        gsub(/`/, "", heading)
        s = slug(heading)
        n = seen[s]++
        print "H\t" (n ? s "-" n : s)
      }
      line = $0
      gsub(/`[^`]*`/, "", line)
      rest = line
      while (match(rest, /<a[ \t]+(id|name)="[^"]*"/)) {
        a = substr(rest, RSTART, RLENGTH)
        sub(/^[^"]*"/, "", a)
        sub(/"$/, "", a)
        print "H\t" tolower(a)
        rest = substr(rest, RSTART + RLENGTH)
      }
      rest = line
      while (match(rest, /\]\([^)]*\)/)) {
        link(substr(rest, RSTART + 2, RLENGTH - 3))
        rest = substr(rest, RSTART + RLENGTH)
      }
      rest = line
      while (match(rest, /(src|href)="[^"]*"/)) {
        a = substr(rest, RSTART, RLENGTH)
        sub(/^[^"]*"/, "", a)
        link(substr(a, 1, length(a) - 1))
        rest = substr(rest, RSTART + RLENGTH)
      }
      if (match(line, /^ ? ? ?\[[^]]+\]:[ \t]+/)) link(substr(line, RSTART + RLENGTH))
    }
  ' "$1"
}

has_anchor() { # FILE ANCHOR
  scan "$1" | awk -F'\t' -v want="$2" '$1 == "H" && $2 == want { found = 1 } END { exit !found }'
}

mapfile -t pages < <({ [ -f README.md ] && echo README.md; [ -d docs ] && find docs -name '*.md'; } | sort)
status=0
for page in "${pages[@]}"; do
  dir=$(dirname "$page")
  while IFS=$'\t' read -r kind line target; do
    [ "$kind" = L ] || continue
    case $target in
      http://* | https://* | mailto:*) continue ;;
      *:*) continue ;; # another scheme (ftp:, tel:, ...): not a file of the tree
    esac
    path=${target%%#*}
    path=${path%%\?*}
    anchor=
    [ "$path" != "$target" ] && anchor=${target#*#}
    if [ -z "$path" ]; then
      file=$page
    elif [ "${path#/}" != "$path" ]; then
      file=.$path
    else
      file=$dir/$path
    fi
    file=${file#./}
    if [ ! -e "$file" ]; then
      echo "$page:$line: $target: no such file ($file)"
      status=1
    elif [ -n "$anchor" ] && [ "${file%.md}" != "$file" ] && [ -f "$file" ] &&
      ! has_anchor "$file" "$(tr '[:upper:]' '[:lower:]' <<<"$anchor")"; then
      echo "$page:$line: $target: no heading \"#$anchor\" in $file"
      status=1
    fi
  done < <(scan "$page")
done
exit $status
