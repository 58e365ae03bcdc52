#!/bin/sh
# Installs Debian packages as root, waiting up to 5 minutes for another
# package manager (an unattended upgrade on a fresh machine) to let go of the
# package lists and dpkg locks. Usage: tools/install_debs.sh PACKAGE...
set -u
wait_s=300
apt="apt-get -o DPkg::Lock::Timeout=$wait_s"
# apt-get update does not wait for the lists lock by itself: retry while it
# reports that lock.
start=$(date +%s)
while ! out=$($apt update -qq 2>&1); do
    case $out in
    *"Could not get lock"*|*"Unable to lock"*)
        if [ $(( $(date +%s) - start )) -ge $wait_s ]; then
            echo "$out" >&2
            echo "install_debs.sh: another package manager held the lock for $wait_s s; run make again when it is done" >&2
            exit 1
        fi
        echo "Waiting for another package manager to finish..."
        sleep 5 ;;
    *)
        echo "$out" >&2
        echo "install_debs.sh: apt-get update failed (above); check the network and /etc/apt/sources.list" >&2
        exit 1 ;;
    esac
done
DEBIAN_FRONTEND=noninteractive $apt install -y -qq "$@" >/dev/null
