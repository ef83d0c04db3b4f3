#!/usr/bin/env bash
# The bash completion for classstats, called as bash calls it on a command
# line being completed, with bash-completion's framework loaded.
#
#     completion_test.sh COMPLETION-FILE
#
# Exits 77 (skipped) where bash-completion is not installed.
set -u
framework=${BASH_COMPLETION_FRAMEWORK:-/usr/share/bash-completion/bash_completion}
if [[ ! -r $framework ]]; then
    echo "bash-completion is not installed ($framework is missing): skipped"
    exit 77
fi
# shellcheck source=/dev/null
source "$framework"
# shellcheck source=/dev/null
source "$1"

function=$(complete -p classstats 2>/dev/null | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
if [[ -z $function ]]; then
    echo "FAIL: the file does not register a completion for classstats"
    exit 1
fi

# compopt works only while bash is completing; here it notes what was asked.
compopt() {
    [[ " $* " == *" -o nospace "* ]] && nospace=yes
    return 0
}

# Splits a line into words as bash does by default for completion: at
# blanks, and around each '=' (one of COMP_WORDBREAKS); the last word is the
# one being completed, empty after a blank.
complete_line() {
    local line=$1 word
    local -a blank_separated
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMP_WORDS=()
    read -ra blank_separated <<<"$line"
    for word in "${blank_separated[@]}"; do
        if [[ $word == *=* ]]; then
            COMP_WORDS+=("${word%%=*}" "=")
            [[ -n ${word#*=} ]] && COMP_WORDS+=("${word#*=}")
        else
            COMP_WORDS+=("$word")
        fi
    done
    [[ $line == *' ' ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    nospace=no
    "$function" classstats "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
}

failures=0
passes=0

# offers LINE NOSPACE WORD...: completing LINE offers exactly the WORDs, in
# any order, and leaves no space after the word if NOSPACE is yes.
offers() {
    local line=$1 want_nospace=$2
    shift 2
    complete_line "$line"
    local got want
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort)
    want=$(printf '%s\n' "$@" | sort)
    if [[ $got == "$want" && $nospace == "$want_nospace" ]]; then
        passes=$((passes + 1))
    else
        failures=$((failures + 1))
        echo "FAIL: '$line'"
        echo "  offered: $(echo $got) (nospace: $nospace)"
        echo "  wanted:  $(echo $want) (nospace: $want_nospace)"
    fi
}

# File names, in a folder of known files.
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder" || exit 1
touch -- data.txt dump.json -x
mkdir docs

offers 'classstats --format=' no text tsv csv json
offers 'classstats --format=t' no text tsv
offers 'classstats --format=j' no json
offers 'classstats -f ' no text tsv csv json
offers 'classstats -f c' no csv
offers 'classstats --format c' no csv
offers 'classstats -fj' no -fjson
offers 'classstats --th' yes --threads=
offers 'classstats --fo' yes --format=
offers 'classstats --no' no --no-header
offers 'classstats --str' no --strict
offers 'classstats --s' yes --stats= --strict
offers 'classstats --strict da' no data.txt
offers 'classstats --h' no --help
offers 'classstats --v' no --version
offers 'classstats -' no -f --format= -j --threads= -s --stats= -H --no-header --strict --help --version --
offers 'classstats -j ' no
offers 'classstats --threads=' no
offers 'classstats da' no data.txt
offers 'classstats d' no data.txt docs dump.json
offers 'classstats -f tsv du' no dump.json
offers 'classstats --format=json --threads=2 da' no data.txt
# The statistics: every name at first, all only as the whole list; after a
# comma, the names not yet given; with no space after, for the next comma.
offers 'classstats --sta' yes --stats=
offers 'classstats --stats=' yes max min gap count sum mean median range all
offers 'classstats -s ' yes max min gap count sum mean median range all
offers 'classstats -s m' yes max min mean median
offers 'classstats --stats=me' yes mean median
offers 'classstats --stats=a' yes all
offers 'classstats -s max,m' yes max,min max,mean max,median
offers 'classstats --stats=max,min,' yes max,min,gap max,min,count max,min,sum max,min,mean max,min,median max,min,range
offers 'classstats -s count,a' no
offers 'classstats -s all,' no
offers 'classstats -s x' no
offers 'classstats -smax,g' yes -smax,gap
offers 'classstats -s' no -s
offers 'classstats --stats max,min -f ' no text tsv csv json
offers 'classstats -s median da' no data.txt
# After --, a word that begins with - is a file.
offers 'classstats -- -' no -x

echo "$passes passed, $failures failed"
[[ $failures -eq 0 ]]
