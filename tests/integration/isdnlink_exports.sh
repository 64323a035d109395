#!/usr/bin/env bash
# libisdnlink.so exports its four functions and nothing else: the code it is built from
# stays inside it, so it never binds to a program's own copies.
set -euo pipefail
got=$(nm -D --defined-only "$1" | awk '{ print $3 }' | sort | tr '\n' ' ')
want="CloseISDN DialISDN ReadISDNBlock WriteISDNBlock "
[ "$got" = "$want" ] || { echo "exports: $got"; exit 1; }
echo "isdnlink exports: ok"
