#!/bin/sh
# The files compiled for their own instruction sets (AVX2, AVX-512) may share
# with the rest only what is inline in their own copy (internal linkage) or
# scalar code: a function they define as weak, an inline function of the
# standard library's say, is one the linker keeps a single copy of, which
# may be theirs, with instructions a processor running another kind lacks,
# or another file's, built without theirs.  So no such file defines a weak
# function but std::min and std::max of scalars, which hold no vector
# instruction in any copy (a build that does not inline them has them).
# Weak data (type information a sanitizer adds, say) holds no instructions.
#
#     instruction_sets_test.sh NM LIBRARY MEMBER...
#
# MEMBER: the objects of LIBRARY compiled for AVX2 or AVX-512; none (on
# another architecture) skips the test.
set -u
nm=$1
library=$2
shift 2
if [ $# -eq 0 ]; then
    echo "no file is compiled for AVX2 or AVX-512 on this architecture: nothing to check"
    exit 77
fi
listing=$("$nm" -A -C --defined-only "$library") || { echo "$nm could not read $library"; exit 1; }
status=0
for member in "$@"; do
    symbols=$(printf '%s\n' "$listing" | awk -v prefix="$library:$member:" '
        index($0, prefix) == 1 { print substr($0, length(prefix) + 1) }')
    if [ -z "$symbols" ]; then
        echo "$member: not in $library"
        status=1
        continue
    fi
    weak=$(printf '%s\n' "$symbols" | awk '$2 == "W" { $1 = ""; $2 = ""; sub(/^ +/, ""); print }' |
        grep -Ev '(^| )std::(min|max)<(char const\*|(unsigned )?(char|short|int|long|long long))>\(')
    if [ -n "$weak" ]; then
        printf '%s defines weak functions that another file may stand in for:\n%s\n' "$member" "$weak"
        status=1
    fi
done
[ $status -eq 0 ] && echo "the files compiled for AVX2 and AVX-512 define no weak function but std::min and std::max"
exit $status
