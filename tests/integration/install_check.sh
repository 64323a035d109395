#!/usr/bin/env bash
# The suite as a site installs it: cmake --install into a temporary DESTDIR, then the
# installed tpx against the installed tpxsim on a pseudo-terminal, with a fresh TPX home
# seeded from the installed data; and the Debian package: its files, its Depends, its
# desktop entries and, when lintian is there, no errors.
set -euo pipefail
build=$1
root=$2
work=$(mktemp -d)
sim=""
trap '[ -n "$sim" ] && kill $sim 2>/dev/null; rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config TPX_HOME=$work/home
unset TPX_DATA_DIR

DESTDIR=$work/root cmake --install "$build" --prefix /opt/tpx >/dev/null
prefix=$work/root/opt/tpx
for p in tpx tpxsim tpxadmin tpxdiag remotelyra locallyra; do
  [ -x "$prefix/bin/$p" ] || { echo "not installed: $p"; exit 1; }
  "$prefix/bin/$p" --version | grep -q "^$p [0-9]" || { echo "$p --version"; exit 1; }
  [ -s "$prefix/share/man/man1/$p.1.gz" ] || { echo "no man page for $p"; exit 1; }
done
for f in include/isdnlink.h share/tpx-pc-tools/data/DATA/ADM56.ERR share/tpx-pc-tools/data/tpxdiag/CmdConf.txt \
         share/applications/tpxadmin.desktop share/icons/hicolor/scalable/apps/tpxdiag.svg \
         share/bash-completion/completions/tpx; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
ls "$prefix"/lib*/libisdnlink.so.1 >/dev/null
# The installed data is what seeds a new TPX home: mark it to see it arrive.
echo "99 INSTALLED" >>"$prefix/share/tpx-pc-tools/data/DATA/nation.txt"
"$prefix/bin/tpxsim" --pty "$work/com1" --baud 115200 >/dev/null &
sim=$!
for _ in $(seq 100); do [ -e "$work/com1" ] && break; sleep 0.05; done
"$prefix/bin/tpx" download --device "$work/com1" --baud 115200 --password 1234 --quiet "$work/site.usr" >/dev/null
[ -s "$work/site.usr" ] || { echo "no user file"; exit 1; }
grep -q '^99 INSTALLED' "$TPX_HOME/DATA/nation.txt" || { echo "the TPX home was not seeded from the installed data"; exit 1; }

# Bash completion offers the subcommands and a subcommand's options from tpx's own help.
if [ -f /usr/share/bash-completion/bash_completion ]; then
  got=$(PATH="$prefix/bin:$PATH" bash -c '. /usr/share/bash-completion/bash_completion
    . "$1"; COMP_WORDS=(tpx dow); COMP_CWORD=1; COMP_LINE="tpx dow"; COMP_POINT=7; _tpx
    echo "${COMPREPLY[*]}"; COMP_WORDS=(tpx download --pa); COMP_CWORD=2; COMP_LINE="tpx download --pa"
    COMP_POINT=17; _tpx; echo "${COMPREPLY[*]}"' \
    _ "$prefix/share/bash-completion/completions/tpx")
  [ "$got" = $'download\n--parity --password' ] || { echo "completion: $got"; exit 1; }
fi

# The Debian package.
"$root/scripts/package" "$work/deb" >/dev/null
deb=$(ls "$work"/deb/tpx-pc-tools_*.deb)
info=$(dpkg-deb --info "$deb")
echo "$info" | grep -q '^ Package: tpx-pc-tools$'
depends=$(echo "$info" | sed -n 's/^ Depends: //p')
for lib in libqt6widgets6 libqt6core6 libqt6printsupport6 libqt6svg6 libc6 libstdc++6; do
  echo "$depends" | grep -q "$lib" || { echo "Depends lacks $lib: $depends"; exit 1; }
done
echo "$info" | grep -q '^ Recommends: libcapi20-3'  # loaded at run time for ISDN calls
contents=$(dpkg-deb --contents "$deb")
for f in ./usr/bin/tpx ./usr/bin/tpxadmin ./usr/bin/tpxdiag ./usr/bin/remotelyra ./usr/bin/locallyra ./usr/bin/tpxsim \
         ./usr/share/applications/tpxdiag.desktop ./usr/share/man/man1/tpx.1.gz ./usr/include/isdnlink.h \
         ./usr/share/doc/tpx-pc-tools/copyright ./usr/share/tpx-pc-tools/data/DATA/ADM56.ERR; do
  echo "$contents" | grep -q " $f\$" || { echo "the package lacks $f"; exit 1; }
done
for d in "$prefix"/share/applications/*.desktop; do desktop-file-validate "$d"; done
if command -v lintian >/dev/null; then
  lintian --no-tag-display-limit "$deb" >"$work/lintian.txt" 2>&1 || true
  if grep -q '^E:' "$work/lintian.txt"; then echo "lintian errors:"; grep '^E:' "$work/lintian.txt"; exit 1; fi
fi
echo "install and package: ok ($(basename "$deb"), Depends: $depends)"
