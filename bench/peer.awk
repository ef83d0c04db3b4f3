# What a user would otherwise write in awk.  Fields are read one at a time,
# whatever the line layout.
function next_field() {
    while (field > NF) {
        if ((getline) <= 0) exit
        field = 1
    }
    return $(field++) + 0
}
BEGIN {
    field = 1; NF = 0
    classes = next_field()
    for (i = 1; i <= classes; i++) {
        count = next_field()
        for (j = 1; j <= count; j++) v[j] = next_field()
        # insertion sort
        for (j = 2; j <= count; j++) {
            x = v[j]
            for (k = j - 1; k >= 1 && v[k] > x; k--) v[k + 1] = v[k]
            v[k + 1] = x
        }
        gap = 0
        for (j = 1; j < count; j++) if (v[j + 1] - v[j] > gap) gap = v[j + 1] - v[j]
        # %d would clamp a gap beyond 2^31 - 1; awk's numbers are doubles,
        # exact far beyond 2^32.
        printf "Class %d\nMax %d, Min %d,Largest gap %.0f\n", i, v[count], v[1], gap
    }
}
