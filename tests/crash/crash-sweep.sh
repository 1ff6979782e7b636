#!/usr/bin/env bash
# Kills destructive runs of the program at their mutating system calls, one point a run, and
# checks what each kill left: the inputs intact or a container that gives them back, the
# container intact or every output complete, and, once the same user ran again (any run, into
# another folder), no plaintext under any name and nothing written outside the folders chosen.
#
# Usage: crash-sweep.sh <cryvan program> <crashpoint library> [SCENARIO...]
#   CRASH_SWEEP_FULL=1    every write is a point, and each point is killed before and after
#                         its call. Otherwise every 4th write is a point, and the kill falls
#                         after each call, and also before those that change names (a kill
#                         after one call leaves what a kill before the next one does, but for
#                         the calls not counted in between)
#   CRASH_SWEEP_POINTS=N  at most N points a scenario (default 60, no limit when full; evenly
#                         spread when more, those that are not writes first)
#   CRASH_SWEEP_MODES     "anonymous named" by default: each scenario with anonymous temporary
#                         files and again with CRYVAN_NO_TMPFILE=1
#   CRASH_SWEEP_KEEP=DIR  keep each failing case's folders there
# Exit status: 0 all kills passed, 1 a kill found a fault, 2 the sweep itself could not run.
set -uo pipefail
cryvan=$(realpath "$1")
preload=$(realpath "$2")
shift 2
scenarios=("$@")
[ ${#scenarios[@]} -gt 0 ] ||
    scenarios=(encrypt-delete encrypt-overwrite encrypt-eradicate decrypt-delete decrypt-replace)
full=${CRASH_SWEEP_FULL:-}
max_points=${CRASH_SWEEP_POINTS:-60}
[ -n "$full" ] && max_points=${CRASH_SWEEP_POINTS:-1000000}
write_every=4
[ -n "$full" ] && write_every=1
modes=${CRASH_SWEEP_MODES:-anonymous named}
keep=${CRASH_SWEEP_KEEP:-}

root=$(mktemp -d "${TMPDIR:-/tmp}/crash-sweep.XXXXXX") || exit 2
trap 'chmod -R u+rwX "$root" 2>/dev/null; rm -rf "$root"' EXIT
mark=CRYVAN-CRASH-PLAINTEXT  # in every line of every input: found anywhere, it is plaintext
password='crash sweep password'

# The tree encrypted: a few small files in nested folders, each big enough for several writes
# where the program writes in blocks.
make_tree() {
    mkdir -p "$1/sub/deeper"
    local f i
    for f in a.txt sub/b.txt sub/deeper/c.txt; do
        for ((i = 0; i < 300; i++)); do echo "$mark $f line $i"; done >"$1/$f"
    done
}

# The environment of one user whose state lives in the case alone, in the array uvars.
user_vars() {
    local home=$1
    uvars=(HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_STATE_HOME="$home/.local/state"
        XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache"
        XDG_RUNTIME_DIR="$home/.run" TMPDIR="$home/.tmp" DISPLAY= WAYLAND_DISPLAY=)
}

# run <case> <log> [VAR=value...] -- <program arguments>: the program as the case's user, in the
# case folder, answering "Yes to All" to every question.
run() {
    local case=$1 log=$2
    shift 2
    local vars=()
    while [ "$1" != -- ]; do vars+=("$1"); shift; done
    shift
    # The shell's own "Killed" line goes nowhere: the report names each kill.
    (
        cd "$case" || exit 2
        user_vars "$case/home"
        env "${uvars[@]}" "${modevars[@]}" "${vars[@]}" "$cryvan" --text "$@" \
            <"$root/answers" >"$log" 2>&1
    ) 2>/dev/null
}

# The arguments of each scenario's destructive run.
scenario_args() {
    case $1 in
    encrypt-delete) echo "--password-file pw -e -c out/box.aes -i src -r d -f -q" ;;
    encrypt-overwrite) echo "--password-file pw -e -c out/box.aes -i src -r o -f -q" ;;
    encrypt-eradicate) echo "--password-file pw -e -c out/box.aes -i src -r e -f -q" ;;
    decrypt-delete) echo "--password-file pw -d -c out/box.aes -o dest -r d -f -q" ;;
    decrypt-replace) echo "--password-file pw -d -c out/box.aes -o dest -r e -f -q" ;;
    esac
}

# A fresh case: the user's state folder, the password file, the scenario's folders, and a
# bystander folder that nothing may touch.
new_case() {
    local case=$1 scenario=$2
    rm -rf "$case"
    # A user's usual folders exist; the program's own are made by the first run.
    mkdir -p "$case/home/.run" "$case/home/.tmp" "$case/home/.config" "$case/home/.local/state" \
        "$case/home/.local/share" "$case/home/.cache" "$case/out" "$case/other" "$case/bystander"
    chmod 700 "$case/home/.run"
    printf '%s\n' "$password" >"$case/pw"
    echo "a note, not secret" >"$case/other/note.txt"
    echo "left alone" >"$case/bystander/keep.txt"
    case $scenario in
    encrypt-*) cp -a "$root/tree" "$case/src" ;;
    decrypt-*)
        cp -a "$root/box.aes" "$case/out/box.aes"
        mkdir -p "$case/dest"
        if [ "$scenario" = decrypt-replace ]; then
            # Older files where two of the three outputs go: replaced, never half replaced.
            cp -a "$root/older" "$case/dest/src"
        fi
        ;;
    esac
    snapshot "$case" >"$case.before"
}

# What lies outside the folders a run may write to: the case folder's own entries and the
# bystander folder.
snapshot() {
    # A folder's time changes with its entries, each listed here: its own would only tell that
    # an input folder was removed.
    (cd "$1" && find . \( -path ./home -o -path ./src -o -path ./out -o -path ./dest -o \
        -path ./other \) -prune -o -type d -printf '%p %m\n' -o -printf '%p %y %s %T@ %m\n' |
        sort)
}

failures=0
kills=0
unreached=0
declare -A faults_of=([loss]=0 [plaintext]=0 [leftover]=0 [outside]=0 [run]=0)
# fail <kind> <what was found where>; kinds: loss (inputs or outputs), plaintext (under a name
# other than an input's or an output's), leftover (a temporary of ours after the next run),
# outside (a change outside the folders chosen), run (a run that misbehaved otherwise).
fail() {
    failures=$((failures + 1))
    faults_of[$1]=$((faults_of[$1] + 1))
    echo "FAIL [$mode] $scenario, kill $when point $point ($call): $1: ${*:2}"
}

# Whether the files of the first tree are those of the second (every file, byte for byte).
same_tree() {
    diff -r "$1" "$2" >/dev/null 2>&1
}

# Decrypts the case's container, as another user, into a scratch folder; whether it gives the
# tree back.
container_verifies() {
    local case=$1 scratch=$root/scratch
    rm -rf "$scratch" "$root/verify"
    mkdir -p "$scratch" "$root/verify/home/.run" "$root/verify/home/.tmp"
    cp "$case/pw" "$root/verify/pw"
    user_vars "$root/verify/home"
    (cd "$root/verify" &&
        env "${uvars[@]}" "$cryvan" --text --password-file pw -d \
            -c "$case/out/box.aes" -o "$scratch" -q </dev/null >"$root/verify/log" 2>&1) &&
        same_tree "$root/tree" "$scratch/src"
}

# After a kill of an encryption: the inputs are all there as they were, or a complete container
# verifies.
check_encrypt() {
    local case=$1
    if [ -e "$case/out/box.aes" ]; then
        container_verifies "$case" ||
            fail loss "out/box.aes exists but does not give the files back: $(tail -n 3 "$root/verify/log" | tr '\n' ' ')"
    elif ! same_tree "$root/tree" "$case/src"; then
        fail loss "no container, and the inputs are not intact: $(diff -rq "$root/tree" "$case/src" 2>&1 | head -n 3 | tr '\n' ' ')"
    fi
}

# After a kill of a decryption: each output name holds nothing, the file it held before, or the
# complete output; where the container is no longer intact, every output is complete.
check_decrypt() {
    local case=$1 f out held
    local intact=yes
    cmp -s "$root/box.aes" "$case/out/box.aes" || intact=
    for f in a.txt sub/b.txt sub/deeper/c.txt; do
        out=$case/dest/src/$f
        if [ ! -e "$out" ]; then
            held=nothing
        elif cmp -s "$out" "$root/tree/$f"; then
            continue
        elif [ -e "$root/older/$f" ] && cmp -s "$out" "$root/older/$f"; then
            held="its older file"
        else
            fail loss "dest/src/$f is neither its older file nor the complete output ($(stat -c %s "$out") bytes)"
            continue
        fi
        [ -n "$intact" ] || fail loss "the container is no longer intact, and dest/src/$f holds $held"
    done
}

# After the user's next run: plaintext only where it belongs, no temporary of ours anywhere,
# nothing changed outside the folders chosen.
check_leftovers() {
    local case=$1 f rel
    while IFS= read -r -d '' f; do
        rel=${f#"$case"/}
        case $scenario:$rel in
        encrypt-*:src/a.txt | encrypt-*:src/sub/b.txt | encrypt-*:src/sub/deeper/c.txt) ;;
        decrypt-*:dest/src/a.txt | decrypt-*:dest/src/sub/b.txt | decrypt-*:dest/src/sub/deeper/c.txt) ;;
        *) fail plaintext "plaintext left in $rel ($(stat -c '%s bytes, mode %a' "$f"))" ;;
        esac
    done < <(grep -rlaZF -- "$mark" "$case")
    while IFS= read -r -d '' f; do
        rel=${f#"$case"/}
        grep -qaF -- "$mark" "$f" 2>/dev/null && continue  # told above
        fail leftover "a temporary left after the next run: $rel ($(stat -c '%s bytes' "$f"))"
    done < <(find "$case" -name '.cryvan-*' -print0)
    local changed
    changed=$(diff <(cat "$case.before") <(snapshot "$case") | grep '^[<>]' | head -n 3 | tr '\n' ' ')
    [ -z "$changed" ] || fail outside "written outside the folders chosen: $changed"
}

# The points of one scenario: the lines of a counting run, spread over at most max_points.
choose_points() {
    local list=$1 total
    total=$(wc -l <"$list")
    if [ "$total" -le "$max_points" ]; then
        cut -d' ' -f1 "$list"
        return
    fi
    # The calls that are not writes first, then writes, each group spread evenly over the run.
    local structural writes
    structural=$(grep -vE '^[0-9]+ (write|pwrite|writev) ' "$list" | cut -d' ' -f1)
    writes=$(grep -E '^[0-9]+ (write|pwrite|writev) ' "$list" | cut -d' ' -f1)
    { spread "$structural" $((max_points - max_points / 4))
      spread "$writes" $((max_points / 4)); } | sort -n
}

# At most N of the words, evenly spread, first and last included.
spread() {
    local -a all
    read -r -d '' -a all <<<"$1"
    local n=${#all[@]} want=$2 i
    [ "$n" -eq 0 ] || [ "$want" -le 0 ] && return
    if [ "$want" -eq 1 ]; then
        echo "${all[0]}"
        return
    fi
    if [ "$n" -le "$want" ]; then
        printf '%s\n' "${all[@]}"
        return
    fi
    for ((i = 0; i < want; i++)); do
        echo "${all[$(((n - 1) * i / (want - 1)))]}"
    done
}

# --- preparation: the tree, and a container of it made without any preload
make_tree "$root/tree"
for ((i = 0; i < 20; i++)); do echo a; done >"$root/answers"
mkdir -p "$root/older/sub"
echo "older a" >"$root/older/a.txt"
echo "older b" >"$root/older/sub/b.txt"
mkdir -p "$root/make/home/.run" "$root/make/home/.tmp"
cp -a "$root/tree" "$root/make/src"
printf '%s\n' "$password" >"$root/make/pw"
modevars=()
run "$root/make" "$root/make/log" -- --password-file pw -e -c box.aes -i src -q ||
    { echo "cannot make the container:"; cat "$root/make/log"; exit 2; }
cp "$root/make/box.aes" "$root/box.aes"

started=$SECONDS
for mode in $modes; do
    modevars=()
    [ "$mode" = named ] && modevars=(CRYVAN_NO_TMPFILE=1)
    for scenario in "${scenarios[@]}"; do
        args=$(scenario_args "$scenario")
        [ -n "$args" ] || { echo "no such scenario: $scenario"; exit 2; }
        case=$root/case
        # The counting run: a whole run, which must itself succeed and leave what it should.
        new_case "$case" "$scenario"
        rm -f "$root/points"
        # shellcheck disable=SC2086
        if ! run "$case" "$root/run.log" LD_PRELOAD="$preload" CRASHPOINT_LOG="$root/points" \
            CRASHPOINT_WRITE_EVERY=$write_every -- $args; then
            echo "the counting run of $scenario ($mode) failed:"; cat "$root/run.log"; exit 2
        fi
        [ -s "$root/points" ] || { echo "the preloaded library counted nothing"; exit 2; }
        # The whole run did what it was asked: inputs gone and the container whole, or the
        # outputs complete and the container gone.
        point=0 when=through call="the whole run"
        case $scenario in
        encrypt-*)
            [ ! -e "$case/src" ] || fail run "the inputs are still there"
            container_verifies "$case" || fail loss "out/box.aes does not give the files back"
            ;;
        decrypt-*)
            [ ! -e "$case/out/box.aes" ] || fail run "the container is still there"
            same_tree "$root/tree" "$case/dest/src" || fail loss "the outputs are not the files"
            ;;
        esac
        total=$(wc -l <"$root/points")
        mapfile -t points < <(choose_points "$root/points")
        tried=0
        scenario_failures=$failures
        for point in "${points[@]}"; do
            planned=$(grep -m1 "^$point " "$root/points" | cut -d' ' -f2-)
            whens=after
            if [ -n "$full" ]; then
                whens="before after"
            else
                case $planned in rename* | link* | unlink* | rmdir*) whens="before after" ;; esac
            fi
            for when in $whens; do
                new_case "$case" "$scenario"
                rm -f "$root/killed"
                # shellcheck disable=SC2086
                run "$case" "$root/run.log" LD_PRELOAD="$preload" CRASHPOINT_LOG="$root/killed" \
                    CRASHPOINT_AT="$point" CRASHPOINT_WHEN=$when \
                    CRASHPOINT_WRITE_EVERY=$write_every -- $args
                rc=$?
                # Threads may order the calls differently from the counting run: name the one
                # actually killed at.
                call=$planned
                [ -s "$root/killed" ] && call=$(cut -d' ' -f4- "$root/killed")
                call=${call//"$case"\//}
                if [ "$rc" -ne 137 ]; then
                    if [ -s "$root/killed" ]; then
                        fail run "the run was not killed (status $rc)"
                    elif [ "$rc" -ne 0 ]; then
                        fail run "the run failed before the point: $(tail -n 2 "$root/run.log" | tr '\n' ' ')"
                    else
                        # Fewer calls than the counting run made: nothing to judge.
                        unreached=$((unreached + 1))
                    fi
                    continue
                fi
                kills=$((kills + 1))
                tried=$((tried + 1))
                before_failures=$failures
                case $scenario in
                encrypt-*) check_encrypt "$case" ;;
                decrypt-*) check_decrypt "$case" ;;
                esac
                # The next run of the same user, elsewhere and destroying nothing.
                run "$case" "$root/next.log" -- --password-file pw -e -c other/note.aes \
                    -i other/note.txt -q ||
                    fail run "the next run failed: $(tail -n 3 "$root/next.log" | tr '\n' ' ')"
                check_leftovers "$case"
                if [ "$failures" -ne "$before_failures" ] && [ -n "$keep" ]; then
                    mkdir -p "$keep"
                    cp -a "$case" "$keep/$mode-$scenario-$when-$point"
                fi
            done
        done
        echo "[$mode] $scenario: $total points counted, $tried kills," \
            "$((failures - scenario_failures)) faults"
    done
done
echo "crash sweep: $kills kills in $((SECONDS - started)) s, $failures faults" \
    "(loss ${faults_of[loss]}, plaintext ${faults_of[plaintext]}," \
    "leftover ${faults_of[leftover]}, outside ${faults_of[outside]}, run ${faults_of[run]});" \
    "$unreached points not reached"
[ "$failures" -eq 0 ]
