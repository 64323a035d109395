#!/usr/bin/env bash
# Nothing is loaded from the current folder: no built program or library has an empty or
# "." entry in its run path (the loader reads an empty one as the current folder), and a
# libcapi20.so.3 planted where tpx dials is not the one that runs. $1 bin, $2 lib, $3 the
# planted library.
set -euo pipefail
bin=$1 lib=$2 planted=$3
bad=0
for f in "$bin"/* "$lib"/*.so*; do
  [ -f "$f" ] || continue
  path=$(readelf -d "$f" 2>/dev/null | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]$/\2/p')
  [ -n "$path" ] || continue
  case ":$path:" in
    *::* | *:.:* | *:./*) echo "$f: run path [$path] names the current folder"; bad=1 ;;
  esac
done
[ "$bad" -eq 0 ]

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/run" "$work/nocapi"
cp "$planted" "$work/run/libcapi20.so.3"
cd "$work/run"
HOME=$work/nocapi TPX_HOME=$work/home "$bin/tpx" download --isdn 0123 --password 1234 x.usr >/dev/null 2>err.txt || true
grep -q '^tpx: ISDN call to 0123: ' err.txt
if [ -e planted-library-ran ]; then echo "the libcapi20.so.3 of the current folder was loaded"; exit 1; fi
echo "loading: ok"
