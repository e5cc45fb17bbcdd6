# Whether what the updater holds at exit grows over the soak's runs, fault kind by fault kind.
# Runs of different faults take different paths and cannot be compared; runs of one kind can.
#
# Input, one run a line:  phase|run|kind|open files|peak memory KiB
#   phase "soak" for the soak's own runs, "repeat" for a run repeated to confirm a growth
#   (its run number is the number of the run it repeats); files or memory "-" when the run
#   left no record (it was killed) and is not compared.
# Output, one line for each kind whose last run exceeds its first by more than 2 open files
# or 10 MiB:
#   repeat|kind|first run|last run|what grew     no repeat of those two runs yet: run them
#   grew|kind|first run|last run|what grew       the repeat grew the same way: a leak
#   settled|kind|first run|last run|what grew    the repeat did not: the first growth was noise
# A soak fails only on a "grew" line.
BEGIN {
    FS = "|"
    OFS = "|"
    max_files = 2
    max_kib = 10 * 1024
}

function growth(files, kib) {
    return (files > max_files || kib > max_kib)
}

function said(files, kib) {
    return sprintf("%+d open files, %+d KiB", files, kib)
}

NF == 5 && $4 != "-" && $5 != "-" {
    key = $1 SUBSEP $3
    if (!(key in first) || $2 + 0 < first[key]) {
        first[key] = $2 + 0
        first_files[key] = $4 + 0
        first_kib[key] = $5 + 0
    }
    if (!(key in last) || $2 + 0 > last[key]) {
        last[key] = $2 + 0
        last_files[key] = $4 + 0
        last_kib[key] = $5 + 0
    }
    if ($1 == "soak" && !($3 in seen)) {
        seen[$3] = 1
        kinds[++kind_count] = $3
    }
    if ($1 == "repeat") repeated[$3 SUBSEP $2] = 1
}

END {
    for (i = 1; i <= kind_count; i++) {
        kind = kinds[i]
        key = "soak" SUBSEP kind
        if (first[key] == last[key]) continue
        files = last_files[key] - first_files[key]
        kib = last_kib[key] - first_kib[key]
        if (!growth(files, kib)) continue
        runs = first[key] OFS last[key]
        if (!((kind SUBSEP first[key]) in repeated && (kind SUBSEP last[key]) in repeated)) {
            print "repeat", kind, runs, said(files, kib)
            continue
        }
        again = "repeat" SUBSEP kind
        again_files = last_files[again] - first_files[again]
        again_kib = last_kib[again] - first_kib[again]
        verdict = growth(again_files, again_kib) ? "grew" : "settled"
        print verdict, kind, runs, said(files, kib) "; repeated: " said(again_files, again_kib)
    }
}
