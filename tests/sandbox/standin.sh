#!/bin/sh
# One script for every stand-in of the box, chosen by the name it is run by.
# Each call first records its argument vector, so that tests can see that
# every value arrived as one argument, unchanged.  The box's files live on
# its private /run; the real tools are called by their full paths.
box=/run/box
name=${0##*/}

# A record is the argument count, then each argument, each ended by a NUL,
# the one byte that an argument cannot hold.  A long record takes several
# writes: the lock keeps those of calls made at once apart.  The file is
# closed, and so unlocked, before the real tool runs.
{
    flock 9
    printf '%s\0' $# "$@" >&9
} 9>>"$box/calls/$name"

case $name in
systemctl)
    # Only "status UNIT" can be scripted; everything else answers as
    # systemctl does on a machine whose init is not systemd.
    if [ "$1" = status ] && [ $# -eq 2 ] && [ -f "$box/systemctl/$2.out" ]; then
        cat "$box/systemctl/$2.out"
        exit "$(cat "$box/systemctl/$2.rc")"
    fi
    echo "System has not been booted with systemd as init system (PID 1). Can't operate." >&2
    echo "Failed to connect to bus: Host is down" >&2
    exit 1
    ;;
mount)
    # The kernel here has no NFS client: "mount -t nfs [-o OPTS] SOURCE
    # TARGET" becomes a tmpfs named SOURCE at TARGET, which df, mount -l and
    # umount treat as the real mount it stands for.
    if [ "$1" = -t ] && { [ "$2" = nfs ] || [ "$2" = nfs4 ]; }; then
        [ $# -eq 4 ] && exec /bin/mount -t tmpfs -o size=16m -- "$3" "$4"
        [ $# -eq 6 ] && [ "$3" = -o ] && exec /bin/mount -t tmpfs -o size=16m -- "$5" "$6"
    fi
    # "mount -l" lists a fed mount table where the test gave one: the real
    # tool, in a mount namespace of its own where the file stands over
    # /proc/self/mountinfo (the tool keeps the shell's pid).
    if [ "$1" = -l ] && [ -f "$box/feed/mountinfo" ]; then
        exec unshare --mount --propagation private /bin/sh -c '
            /bin/mount -n --bind "$1" /proc/$$/mountinfo || exit 1
            shift; exec /bin/mount "$@"' sh "$box/feed/mountinfo" "$@"
    fi
    exec /bin/mount "$@"
    ;;
nfsstat|nfsiostat)
    # The real tool, in a mount namespace of its own where the fed kernel
    # files stand over /proc/self (the tool keeps the shell's pid).
    exec unshare --mount --propagation private /bin/sh -c '
        feed=$1; shift
        [ -f "$feed/mountstats" ] && { /bin/mount -n --bind "$feed/mountstats" /proc/$$/mountstats || exit 1; }
        [ -d "$feed/net" ] && { /bin/mount -n --bind "$feed/net" /proc/$$/net || exit 1; }
        exec "$@"' sh "$box/feed" "$box/real/$name" "$@"
    ;;
esac
echo "stand-in: unknown name $name" >&2
exit 127
