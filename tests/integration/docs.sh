#!/usr/bin/env bash
# What the build makes for readers beside the programs, as a user meets it: the bash and zsh
# completion of tpx (made from its option tables) and tpxsim's bash completion, driven by an
# interactive shell on a pseudo-terminal that is sent the Tab key; tpx(1) and tpxsim(1).
set -euo pipefail
build=$1
root=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
for tool in zsh help2man; do
  command -v $tool >/dev/null || { echo "$tool is missing (scripts/install-deps installs it)"; exit 1; }
done
[ -f /usr/share/bash-completion/bash_completion ] ||
  { echo "bash-completion is missing (scripts/install-deps installs it)"; exit 1; }
docs=$build/packaging/tpxdocs
mkdir -p bin zsh
ln -s "$build/bin/tpx" "$build/bin/tpxsim" bin/
cp "$docs/_tpx" zsh/

# A shell on a pseudo-terminal (zsh's zpty) types LINE and a Tab and shows what comes back
# until LAST has come (or for 15 s): the words it offers, listed in the order the shell shows
# them (row by row).
cat >tab.zsh <<'END'
zmodload zsh/zpty
shell=$1 setup=$2 line=$3 last=$4
if [[ $shell == bash ]]; then zpty s bash --norc --noprofile -i; else zpty s zsh -f -i; fi
zpty -w s "$setup; echo RE''ADY"
zpty -r s out '*READY*'
sleep 0.2
while zpty -r -t s chunk; do :; done
zpty -w -n s "$line"$'\t'
out=
for i in {1..150}; do
  while zpty -r -t s chunk; do out+=$chunk; done
  [[ $out == *$last* ]] && break
  sleep 0.1
done
sleep 0.2
while zpty -r -t s chunk; do out+=$chunk; done
print -r -- "$out"
END
# Each shell lists what it offers at the first Tab, row by row, without asking or paging.
bash_setup="PS1='\$ '; PATH=$work/bin:\$PATH; bind 'set print-completions-horizontally on';
  bind 'set show-all-if-ambiguous on'; bind 'set completion-query-items 0'; bind 'set page-completions off';
  . /usr/share/bash-completion/bash_completion; . $docs/tpx; . $root/packaging/completion/tpxsim"
zsh_setup="PS1='%% '; PATH=$work/bin:\$PATH; fpath=($work/zsh \$fpath); autoload -U compinit; compinit -u -D;
  zstyle ':completion:*' list-prompt ''; setopt list_rows_first; unsetopt list_ambiguous prompt_sp"
# offered SHELL LINE LAST: the values offered after LINE, in the order shown.
offered() {
  local setup=$bash_setup
  [ "$1" = zsh ] && setup=$zsh_setup
  timeout 30 zsh -f tab.zsh "$1" "$setup" "$2" "$3" 2>&1 | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g; s/\x1b[=>]//g' |
    tr -s ' \r\t' '\n\n\n' | { grep -E '^(COM[0-9]|[0-9]+)$' || true; } | tr '\n' ' ' | sed 's/ $//'
}

#   shell | typed before the Tab | the values offered, in order
while IFS='|' read -r shell typed want; do
  got=$(offered "$shell" "$typed" "${want##* }")
  [ "$got" = "$want" ] || { echo "$shell: '$typed<Tab>' offered '$got', expected '$want'"; exit 1; }
done <<'END'
bash|tpx download --port C|COM1 COM2 COM3 COM4 COM5
bash|tpx download --port=C|COM1 COM2 COM3 COM4 COM5
bash|tpx download --baud |110 300 600 1200 2400 4800 9600 19200 38400 57600 115200
bash|tpx upload --baud=|110 300 600 1200 2400 4800 9600 19200 38400 57600 115200
bash|tpxsim --model |1 2 3 4 5 17 18 19 20 21
bash|tpxsim --model=|1 2 3 4 5 17 18 19 20 21
zsh|tpx download --port C|COM1 COM2 COM3 COM4 COM5
zsh|tpx download --port=C|COM1 COM2 COM3 COM4 COM5
zsh|tpx download --baud |110 300 600 1200 2400 4800 9600 19200 38400 57600 115200
zsh|tpx upload --baud=|110 300 600 1200 2400 4800 9600 19200 38400 57600 115200
END

# tpx(1) names every variable it reads; tpxsim(1) has the synopsis of its usage lines.
zcat "$docs/man/tpx.1.gz" | sed -n '/^\.SH ENVIRONMENT/,/^\.SH [^E]/p' >environment.txt
for v in TPX_HOME TPX_DATA_DIR TPX_PASSWORD TPX_SHELL_PASSWORD TPX_LOCK_DIR XDG_CONFIG_HOME; do
  grep -q "^\\\\fB$v" environment.txt || { echo "tpx(1) ENVIRONMENT lacks $v"; cat environment.txt; exit 1; }
done
help2man --no-info --section=1 --name=x "$build/bin/tpxsim" >tpxsim.1
sed -n '/^\.SH SYNOPSIS/,/^\.SH/p' tpxsim.1 >synopsis.txt
[ "$(grep -c '^\.B tpxsim$' synopsis.txt)" -eq 3 ] && grep -q -- '--make-images DIR' synopsis.txt ||
  { echo "tpxsim(1) synopsis:"; cat synopsis.txt; exit 1; }
echo "docs: ok"
