#!/bin/sh
# Runs a command in a network and process namespace of its own, with a loopback and a /proc of
# its own: the service's fixed port is free there whatever runs beside it, and the library's
# clean-up, which ends every copy of the service's executable, sees only the copies started
# inside. Root needs no user namespace.
user_ns=
if [ "$(id -u)" -ne 0 ]; then
  user_ns=--map-root-user
fi
exec unshare $user_ns --net --pid --fork --kill-child --mount-proc \
  sh -c 'ip link set lo up && exec "$@"' sh "$@"
