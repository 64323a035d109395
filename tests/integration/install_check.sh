#!/usr/bin/env bash
# The suite as a site installs it: cmake --install into a temporary DESTDIR, then the
# installed tpx against the installed tpxsim on a pseudo-terminal, with a fresh TPX home
# seeded from the installed data; tpxdiag started from a shell; the completion and man pages
# made from tpx's option tables; a C program built against isdnlink through pkg-config; and
# the Debian packages of scripts/package: their control data, their files, lintian without
# errors or warnings, and the same C program built against them unpacked into a scratch root.
set -euo pipefail
build=$1
root=$2
work=$(mktemp -d)
sim=""
trap '[ -n "$sim" ] && kill $sim 2>/dev/null; rm -rf "$work"' EXIT
export XDG_CONFIG_HOME=$work/config TPX_HOME=$work/home
unset TPX_DATA_DIR
triplet=$(gcc -print-multiarch)

DESTDIR=$work/root cmake --install "$build" --prefix /opt/tpx >/dev/null
prefix=$work/root/opt/tpx
for p in tpx tpxsim tpxadmin tpxdiag remotelyra locallyra; do
  [ -x "$prefix/bin/$p" ] || { echo "not installed: $p"; exit 1; }
  "$prefix/bin/$p" --version | grep -q "^$p [0-9]" || { echo "$p --version"; exit 1; }
  [ -s "$prefix/share/man/man1/$p.1.gz" ] || { echo "no man page for $p"; exit 1; }
done
# Hardened: full RELRO (bind now) and stack protection in every program and the library; the
# library carries no run path.
for f in "$prefix"/bin/* "$prefix/lib/$triplet/libisdnlink.so.1.0.0"; do
  dynamic=$(readelf -d "$f"); segments=$(readelf -lW "$f"); symbols=$(readelf -sW --dyn-syms "$f")
  grep -q 'FLAGS.*\bNOW\b' <<<"$dynamic" && grep -q GNU_RELRO <<<"$segments" ||
    { echo "$f: not linked with full RELRO"; exit 1; }
  grep -q __stack_chk_fail <<<"$symbols" || { echo "$f: no stack protector"; exit 1; }
done
if grep -q 'RUNPATH\|RPATH' <<<"$(readelf -d "$prefix/lib/$triplet/libisdnlink.so.1.0.0")"; then
  echo "libisdnlink carries a run path"; exit 1
fi
# A program copied out of the install (no data beside it) never seeds a home from the build
# machine's source tree.
mkdir "$work/copied" && cp "$prefix/bin/tpx" "$work/copied/"
TPX_HOME=$work/copied-home LD_LIBRARY_PATH="$prefix/lib/$triplet" "$work/copied/tpx" programs >/dev/null 2>&1 || true
if [ -n "$(find "$work/copied-home" -type f -name '*.ERR' 2>/dev/null)" ]; then
  echo "a copied tpx seeded its home from the source tree"; exit 1
fi
# A windowed program without a display says so in one line and exits 1.
for p in tpxadmin tpxdiag remotelyra locallyra; do
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$prefix/bin/$p" >/dev/null 2>"$work/nodisplay.err" || status=$?
  [ $status -eq 1 ] && [ "$(wc -l <"$work/nodisplay.err")" -eq 1 ] && grep -q "^$p: no display" "$work/nodisplay.err" ||
    { echo "$p without a display: exit $status"; cat "$work/nodisplay.err"; exit 1; }
done
for f in include/isdnlink.h share/tpx-pc-tools/data/DATA/ADM56.ERR share/tpx-pc-tools/data/tpxdiag/CmdConf.txt \
         share/applications/tpxadmin.desktop share/icons/hicolor/scalable/apps/tpxdiag.svg \
         share/bash-completion/completions/tpx share/zsh/vendor-completions/_tpx \
         "lib/$triplet/libisdnlink.so.1" "lib/$triplet/libisdnlink.so"; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
# The backup units name the installed tpx, and systemd takes them (with the path into the
# staging folder, where the program is).
grep -qx "ExecStart=/opt/tpx/bin/tpx backup --sites /etc/tpx-pc-tools/sites/%i.conf .*" \
  "$prefix/lib/systemd/system/tpx-backup@.service"
grep -qx "ExecStart=/opt/tpx/lib/tpx-pc-tools/tpx-backup-failed %i .*" \
  "$prefix/lib/systemd/system/tpx-backup-failed@.service"
[ -x "$prefix/lib/tpx-pc-tools/tpx-backup-failed" ] || { echo "not installed: the failure hook's script"; exit 1; }
grep -q '^#TPX_BACKUP_OPTS=' "$prefix/share/doc/tpx-pc-tools/examples/tpx-backup"
grep -qx 'm tpx dialout' "$prefix/lib/sysusers.d/tpx-pc-tools.conf"
if command -v systemd-analyze >/dev/null; then
  mkdir "$work/units"
  sed "s|=/opt/tpx/bin/tpx |=$prefix/bin/tpx |" "$prefix/lib/systemd/system/tpx-backup@.service" \
    >"$work/units/tpx-backup@.service"
  sed "s|=/opt/tpx/lib/|=$prefix/lib/|" "$prefix/lib/systemd/system/tpx-backup-failed@.service" \
    >"$work/units/tpx-backup-failed@.service"
  cp "$prefix/lib/systemd/system/tpx-backup@.timer" "$work/units/"
  systemd-analyze verify --man=no "$work/units/tpx-backup@.service" "$work/units/tpx-backup-failed@.service" \
    "$work/units/tpx-backup@.timer" >"$work/verify.txt" 2>&1 \
    || { echo "systemd-analyze verify:"; cat "$work/verify.txt"; exit 1; }
  [ ! -s "$work/verify.txt" ] || { echo "systemd-analyze verify:"; cat "$work/verify.txt"; exit 1; }
fi
# The installed data is what seeds a new TPX home: mark it to see it arrive.
echo "99 INSTALLED" >>"$prefix/share/tpx-pc-tools/data/DATA/nation.txt"
"$prefix/bin/tpxsim" --pty "$work/com1" --baud 115200 >/dev/null &
sim=$!
for _ in $(seq 100); do [ -e "$work/com1" ] && break; sleep 0.05; done
"$prefix/bin/tpx" download --device "$work/com1" --baud 115200 --password 1234 --quiet "$work/site.usr" >/dev/null
[ -s "$work/site.usr" ] || { echo "no user file"; exit 1; }
grep -q '^99 INSTALLED' "$TPX_HOME/DATA/nation.txt" || { echo "the TPX home was not seeded from the installed data"; exit 1; }
kill $sim; wait $sim || true; sim=""

# tpxdiag started from a shell in a folder without CmdConf.txt reads the TPX home's (seeded
# from the installed data); with none anywhere its message goes to stderr as well as to the
# box (which keeps it waiting until killed).
mkdir "$work/site" "$work/nodata"
startdiag() {  # HOME_FOLDER DATA_FOLDER: tpxdiag in $work/site for three seconds at most
  (cd "$work/site" && TPX_HOME=$1 TPX_DATA_DIR=$2 QT_QPA_PLATFORM=offscreen \
     timeout 3 "$prefix/bin/tpxdiag" >/dev/null 2>"$work/diag.err") || true
}
startdiag "$work/home2" "$prefix/share/tpx-pc-tools/data"
[ -s "$work/home2/tpxdiag/CmdConf.txt" ] || { echo "tpxdiag did not seed the TPX home"; exit 1; }
if grep -q "^tpxdiag:" "$work/diag.err"; then echo "tpxdiag from a shell:"; cat "$work/diag.err"; exit 1; fi
startdiag "$work/home3" "$work/nodata"
grep -qx "tpxdiag: Cannot open 'CmdConf.txt' file. The program will be terminated..." "$work/diag.err" ||
  { echo "tpxdiag without a command file:"; cat "$work/diag.err"; exit 1; }

# Completion and man pages follow tpx's own tables: every subcommand it lists has both.
commands=$("$prefix/bin/tpx" --help | awk '/^Subcommands:/ { f = 1; next } f && /^  [a-z]/ { print $1 } f && /^$/ { exit }')
[ "$(echo "$commands" | wc -l)" -ge 10 ] || { echo "subcommands: $commands"; exit 1; }
for c in $commands; do
  [ "$c" = help ] || [ -s "$prefix/share/man/man1/tpx-$c.1.gz" ] || { echo "no man page for tpx $c"; exit 1; }
done
zcat "$prefix/share/man/man1/tpx.1.gz" >"$work/tpx.1"
for topic in 'LINK OPTIONS' ENVIRONMENT TPX_HOME 'TPX_COM1 .. TPX_COM5' TPX_TELNET XDG_CONFIG_HOME FILES 'EXIT STATUS' EXAMPLES; do
  grep -qF "$topic" "$work/tpx.1" || { echo "tpx(1) lacks $topic"; exit 1; }
done
complete_bash() {  # WORDS...: what bash completion offers for the last word
  bash -c '. /usr/share/bash-completion/bash_completion; . "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}; _tpx
    echo "${COMPREPLY[*]}"' _ "$prefix/share/bash-completion/completions/tpx" tpx "$@"
}
if [ -f /usr/share/bash-completion/bash_completion ]; then
  offered=$(complete_bash '' | tr ' ' '\n' | sort)
  [ "$offered" = "$(printf '%s\n' $commands -h --help -V --version | sort)" ] || { echo "completion: $offered"; exit 1; }
  while IFS='|' read -r words want; do
    read -ra w <<<"$words"
    [ "${words: -1}" = " " ] && w+=("")
    got=$(complete_bash "${w[@]}")
    [ "$got" = "$want" ] || { echo "completion of 'tpx $words': '$got', expected '$want'"; exit 1; }
  done <<'END'
dow|download
speed-dial |download upload
speed-dial --port COM1 |download upload
capture |show
download --pa|--parity --password --password-file
download --y|
upload --y|--yes
download --port |COM1 COM2 COM3 COM4 COM5 TELNET
upgrade-local --test-method |none first second
identify --password |
help up|upload upgrade-local upgrade-remote
END
fi
if command -v zsh >/dev/null; then
  # An interactive zsh on a pseudo-terminal types "tpx speed-dial <Tab>" and lists what it
  # offers.
  cat >"$work/tab.zsh" <<'END'
zmodload zsh/zpty
zpty z zsh -f -i
zpty -w z "fpath=($1 \$fpath); autoload -U compinit; compinit -u -D; zstyle ':completion:*' list-prompt ''; print RE''ADY"
zpty -r z out '*READY*'
sleep 0.2
zpty -w -n z $'tpx speed-dial \t'
out=
for i in {1..100}; do
  while zpty -r -t z chunk; do out+=$chunk; done
  [[ $out == *upload* ]] && break
  sleep 0.1
done
print -r -- "$out"
END
  got=$(timeout 20 zsh -f "$work/tab.zsh" "$prefix/share/zsh/vendor-completions" 2>&1 | tr -d '\r') || true
  { echo "$got" | grep -q 'download' && echo "$got" | grep -q 'upload'; } || { echo "zsh completion: $got"; exit 1; }
fi

# A program of the site's own against isdnlink, built through pkg-config: the header's
# codes are what the library answers.
cat >"$work/prog.c" <<'END'
#include <isdnlink.h>
#include <stdio.h>
int main(void) {
    unsigned char buffer[2043];
    int bad = WriteISDNBlock(NULL, 4), unread = ReadISDNBlock(NULL), closed = CloseISDN();
    printf("%d %d %d\n", bad, unread, closed);
    (void)buffer;
    return bad == ISDN_BAD_ARGUMENT && unread == ISDN_BAD_ARGUMENT && closed == 0 ? 0 : 1;
}
END
# prog SYSROOT PREFIX: builds and runs prog.c against the isdnlink installed under PREFIX in SYSROOT.
prog() {
  local pc=$1$2/lib/$triplet/pkgconfig
  grep -qx "prefix=$2" "$pc/isdnlink.pc" || { echo "isdnlink.pc:"; cat "$pc/isdnlink.pc"; exit 1; }
  local flags
  flags=$(PKG_CONFIG_LIBDIR=$pc PKG_CONFIG_SYSROOT_DIR=$1 PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 pkg-config --cflags --libs isdnlink)
  echo "$flags" | grep -q -- "-I$1$2/include" || { echo "pkg-config: $flags"; exit 1; }
  # shellcheck disable=SC2086
  cc -Wall -Werror -o "$work/prog" "$work/prog.c" $flags
  LD_LIBRARY_PATH=$1$2/lib/$triplet "$work/prog" >/dev/null || { echo "the program against $2 failed"; exit 1; }
}
prog "$work/root" /opt/tpx

# The Debian packages.
TPX_BUILD_DIR=$build "$root/scripts/package" "$work/deb" >/dev/null
version=$(dpkg-deb --field "$(ls "$work"/deb/libisdnlink1_*.deb)" Version)
for pkg in tpx-pc-tools libisdnlink1 libisdnlink-dev; do
  deb=$(ls "$work"/deb/${pkg}_*.deb)
  description=$(dpkg-deb --field "$deb" Description)
  if echo "$description" | grep -q ';'; then echo "$pkg: a ';' in the description"; echo "$description"; exit 1; fi
  [ "$(echo "$description" | wc -l)" -ge 3 ] || { echo "$pkg: no body in the description"; exit 1; }
  dpkg-deb --contents "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' >"$work/$pkg.files"
  grep -qx "/usr/share/doc/$pkg/copyright" "$work/$pkg.files" || { echo "$pkg: no copyright file"; exit 1; }
done
depends=$(dpkg-deb --field "$work"/deb/tpx-pc-tools_*.deb Depends)
for lib in libqt6widgets6 libqt6core6 libqt6printsupport6 libqt6svg6 libc6 libstdc++6 "libisdnlink1 (= $version)"; do
  echo "$depends" | grep -qF "$lib" || { echo "tpx-pc-tools' Depends lacks $lib: $depends"; exit 1; }
done
# Each output is taken whole before it is searched: a grep -q that stops reading would leave
# dpkg-deb writing into a closed pipe (under pipefail, a failure that depends on timing).
grep -q '^libcapi20-3' <<<"$(dpkg-deb --field "$work"/deb/tpx-pc-tools_*.deb Recommends)"  # loaded for ISDN calls only
grep -q 'libc6' <<<"$(dpkg-deb --field "$work"/deb/libisdnlink1_*.deb Depends)"
grep -qF "libisdnlink1 (= $version)" <<<"$(dpkg-deb --field "$work"/deb/libisdnlink-dev_*.deb Depends)"
want() {  # PACKAGE PATH...: the package holds each path
  local pkg=$1; shift
  for f in "$@"; do grep -qx "$f" "$work/$pkg.files" || { echo "$pkg lacks $f"; exit 1; }; done
}
want tpx-pc-tools /usr/bin/tpx /usr/bin/tpxadmin /usr/bin/tpxdiag /usr/bin/remotelyra /usr/bin/locallyra /usr/bin/tpxsim \
  /usr/share/applications/tpxdiag.desktop /usr/share/man/man1/tpx.1.gz /usr/share/man/man1/tpx-download.1.gz \
  /usr/share/bash-completion/completions/tpx /usr/share/zsh/vendor-completions/_tpx \
  /usr/share/tpx-pc-tools/data/DATA/ADM56.ERR /usr/share/doc/tpx-pc-tools/changelog.gz
want libisdnlink1 "/usr/lib/$triplet/libisdnlink.so.1" "/usr/lib/$triplet/libisdnlink.so.1.0.0"
want libisdnlink-dev /usr/include/isdnlink.h "/usr/lib/$triplet/libisdnlink.so" "/usr/lib/$triplet/pkgconfig/isdnlink.pc"
if grep -q 'libisdnlink\|isdnlink\.h' "$work/tpx-pc-tools.files"; then echo "tpx-pc-tools holds isdnlink's files"; exit 1; fi
# The library's package: the ldconfig trigger and its shlibs, no maintainer scripts.
dpkg-deb --ctrl-tarfile "$work"/deb/libisdnlink1_*.deb | tar -t >"$work/control.files"
grep -qx './triggers' "$work/control.files" && grep -qx './shlibs' "$work/control.files" ||
  { echo "libisdnlink1's control:"; cat "$work/control.files"; exit 1; }
if grep -Eq 'post(inst|rm)' "$work/control.files"; then echo "libisdnlink1 has maintainer scripts"; exit 1; fi
want tpx-pc-tools /usr/lib/systemd/system/tpx-backup@.service /usr/lib/systemd/system/tpx-backup@.timer \
  /usr/lib/systemd/system/tpx-backup-failed@.service /usr/lib/tpx-pc-tools/tpx-backup-failed \
  /usr/lib/sysusers.d/tpx-pc-tools.conf /usr/share/doc/tpx-pc-tools/examples/tpx-backup
dpkg-deb -x "$work"/deb/tpx-pc-tools_*.deb "$work/unpacked"
grep -q '^ExecStart=/usr/bin/tpx backup ' "$work/unpacked/usr/lib/systemd/system/tpx-backup@.service"
grep -q '^ExecStart=/usr/lib/tpx-pc-tools/tpx-backup-failed ' "$work/unpacked/usr/lib/systemd/system/tpx-backup-failed@.service"
grep -q 'systemd-sysusers tpx-pc-tools.conf' <<<"$(dpkg-deb --info "$work"/deb/tpx-pc-tools_*.deb postinst)"
for d in "$prefix"/share/applications/*.desktop; do desktop-file-validate "$d"; done
# A capture's automatic-save name is TpxDiag's capture type, which its desktop entry opens.
update-mime-database "$prefix/share/mime" >/dev/null 2>&1
grep -qi '^60:application/x-tpxdiag-capture:T????????T??????.dat$' "$prefix/share/mime/globs2"
grep -qx 'MimeType=application/x-tpxdiag-capture;' "$prefix/share/applications/tpxdiag.desktop"

# Unpacked into a scratch root, the packages serve the same C program.
for deb in "$work"/deb/*.deb; do dpkg-deb -x "$deb" "$work/unpacked"; done
prog "$work/unpacked" /usr

command -v lintian >/dev/null || { echo "lintian is missing (scripts/install-deps installs it)"; exit 1; }
lintian --tag-display-limit 0 "$work"/deb/*.deb >"$work/lintian.txt" 2>&1 || true
cat "$work/lintian.txt"
if grep -Eq '^[EW]: ' "$work/lintian.txt"; then echo "lintian reports errors or warnings"; exit 1; fi
echo "install and packages: ok ($(cd "$work/deb" && ls *.deb | tr '\n' ' '))"
