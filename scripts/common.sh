# What the scripts share. Source it after setting `root` to the top of the checkout.

say() {
    printf '== %s\n' "$*" >&2
}

die() {
    printf 'error: %s\n' "$*" >&2
    exit 1
}

# Whether the CMake build folder $1 was configured for another place. CMake and Ninja keep absolute
# paths, so a checkout that was moved or copied cannot build in such a folder.
made_elsewhere() {
    local made_in
    made_in=$(sed -n 's/^CMAKE_CACHEFILE_DIR:INTERNAL=//p' "$1/CMakeCache.txt" 2>/dev/null) ||
        return 1
    [[ -n $made_in && ! $made_in -ef $1 ]]
}

# Empties the build folder $1 when it was configured for another place, except for the entries
# that match the patterns after it: what does not depend on the place, and takes long to make.
forget_other_place() {
    local folder=$1 pattern keep=()
    made_elsewhere "$folder" || return 0
    say "Configuring $folder anew, since it was made for another place"
    for pattern in "${@:2}"; do
        keep+=(! -name "$pattern")
    done
    find "$folder" -mindepth 1 -maxdepth 1 "${keep[@]}" -exec rm -rf {} +
}

# Finds out how Wine runs for this caller, and sets `wine_as` to the command that goes before it
# and `wine_way` to a line that says so. Root writes over read-only files, where Windows refuses, so
# root runs Wine as a user that no account has, by default 61017 and otherwise WINE_UID: in a user
# namespace of its own, where root's files are that user's and the kernel applies their owner's
# bits; or, where no namespace can be made (a container's default seccomp profile refuses it), as
# that user outright, who must then be handed the folders that Wine writes (hand_to_wine). Stops,
# saying why, where neither way works.
find_wine_user() {
    wine_as=() wine_way="Wine runs as you" wine_uid=$EUID
    ((EUID == 0)) || return 0
    local user=${WINE_UID:-61017}
    wine_uid=$user
    [[ $user =~ ^[1-9][0-9]*$ ]] || die "WINE_UID must be the number of a user other than root."
    ! getent passwd "$user" >/dev/null ||
        die "User $user has an account, so Wine cannot run as it: set WINE_UID to an unused number."
    wine_as=(unshare --user --map-user="$user" --map-group="$user")
    wine_way="Wine runs as user $user, in a user namespace"
    "${wine_as[@]}" true 2>/dev/null && return 0
    wine_as=(setpriv --reuid="$user" --regid="$user" --clear-groups)
    wine_way="Wine runs as user $user, since no user namespace can be made"
    "${wine_as[@]}" true 2>/dev/null ||
        die "Wine must not run as root, and neither a user namespace nor a change to user" \
            "$user works."
    "${wine_as[@]}" test -r "$root/scripts/wine-run" ||
        die "Wine runs as user $user here, since no user namespace can be made, and that user" \
            "cannot read $root: move the checkout to a folder that others may enter."
}

# Hands the folders given, with all they hold, to the user that Wine runs as, where Wine sees them
# as another's. Call find_wine_user first.
hand_to_wine() {
    [[ ${wine_as[0]-} == setpriv ]] || return 0
    chown -R -h "$wine_uid:$wine_uid" "$@"
}

# Installs what is missing, configures once, and builds the targets given (all by default).
build_windows() {
    # The libraries, the Wine prefix and the test publisher's key may move with the checkout, and
    # build/fuzz has a check of its own.
    forget_other_place "$root/build" libraries libraries-work wine 'test_publisher.*' fuzz
    # What the compiler, the pack and signing steps and the tests write for a moment stays below
    # build/ as well.
    export TMPDIR=$root/build/tmp
    mkdir -p "$TMPDIR"
    # The build runs Wine already, to list the tests: a way that cannot work stops it here, once.
    find_wine_user
    say "$wine_way"
    "$root/scripts/setup"
    [[ -f $root/build/build.ninja ]] || cmake -S "$root" --preset windows >&2
    cmake --build "$root/build" ${1:+--target "$@"} >&2
}
