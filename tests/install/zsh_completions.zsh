# Writes to HITS, one a line, what zsh's completion offers for the command line LINE with the
# completion functions in folder FPATH. zsh completes only in an interactive shell: this one
# runs on a pseudo-terminal and is typed the line and a tab. A completion that offers nothing
# is known only after waiting ten seconds.
# Usage: zsh -f zsh_completions.zsh FPATH HITS LINE
zmodload zsh/zpty
zpty z zsh -f -i
zpty -w z "PROMPT=; fpath=(${(q)1} \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w z "compadd () { builtin compadd -O __hits \"\$@\"; print -rl -- \$__hits >>${(q)2}; builtin compadd \"\$@\" }"
zpty -w -n z "$3"$'\t'
for i in {1..100}; do
  [[ -s $2 ]] && break
  sleep 0.1
done
sleep 0.3  # the offers of a second compadd call, if any
zpty -d z
