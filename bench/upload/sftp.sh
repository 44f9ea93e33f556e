#!/usr/bin/env bash
# Copyright The Korvello developers
# SPDX-License-Identifier: Apache-2.0
# SFTP upload benchmark: 200 count files of a typical size sent by "korvello-cli upload --yes"
# to an OpenSSH server of its own on loopback, next to OpenSSH's sftp client sending the same
# files over one connection ("put -p" in a batch), both logging in with the same key. Each
# side runs ROUNDS times (3 by default), taking turns as in bench/upload/run.sh. Prints each
# round, the median time of each side and the median of the rounds' ratios.
# Needs root (a test account is made for the server) and the project's packages; run it in
# a network namespace of its own when others use the machine:
#   unshare -n bash -c 'ip link set lo up; bash bench/upload/sftp.sh'
# KORVELLO_CLI names another build of the program (to compare two versions).
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
files=${FILES:-200}
lines=${LINES_PER_FILE:-120}
rounds=${ROUNDS:-3}
user=korvellobench

if [ -z "${KORVELLO_CLI:-}" ]; then
  "$top/scripts/build.sh" >/dev/null
  KORVELLO_CLI=${KORVELLO_BUILD_DIR:-$top/build}/bin/korvello-cli
fi

work=$(mktemp -d)
chmod 755 "$work" # the account reaches its folders through it
server_pid=
made_user=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  [ -n "$made_user" ] && userdel "$user" 2>/dev/null || true # the account made here goes
  rm -rf "$work"
}
trap cleanup EXIT

if ! id "$user" >/dev/null 2>&1; then
  useradd --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
  made_user=1
fi
usermod -p '*' "$user" # no password, yet not locked: the server lets a key in
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/client_key"
cp "$work/client_key.pub" "$work/authorized_keys"
mkdir -p "$work/root" /run/sshd
chown "$user" "$work/root"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/sshd_config" <<CONF
Port $port
ListenAddress 127.0.0.1
HostKey $work/host_key
PidFile $work/sshd.pid
UsePAM no
StrictModes no
PasswordAuthentication no
KbdInteractiveAuthentication no
PubkeyAuthentication yes
AuthorizedKeysFile $work/authorized_keys
AllowUsers $user
Subsystem sftp internal-sftp
ForceCommand internal-sftp -d $work/root
CONF
/usr/sbin/sshd -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
server_pid=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done

# The round's count files, in the program's count folder and in the reference's folder.
prepare() {
  local round=$1 home="$work/home-$1"
  mkdir -p "$home/Files/Save" "$work/ref-$round" "$work/root/prog-$round" "$work/root/ref-$round"
  chown "$user" "$work/root/prog-$round" "$work/root/ref-$round"
  make_count_files "$home/Files" "$work/ref-$round"
  cp "$work/client_key" "$home/bench_key"
  cat >"$home/Korvello.conf" <<CONF
[CONF]
EDITCHEMIN=$home/Files/
EDITCHEMINSECU=$home/Files/Save/
[FTP]
HOST=127.0.0.1
LOGIN=$user
SSHKEY=bench_key
DIR=prog-$round
port=$port
CONF
  (cd "$work/ref-$round" && { echo "cd ref-$round"; ls Stk*.txt | sed 's/^/put -p /'; }) \
    >"$work/batch-$round"
}

source "$top/bench/rounds.sh"
source "$top/bench/upload/common.sh"

run_reference() {
  local start
  start=$(now)
  (cd "$work/ref-$1" && sftp -q -F /dev/null -i "$work/client_key" -P "$port" \
    -o UserKnownHostsFile="$work/known_hosts" -o StrictHostKeyChecking=accept-new \
    -b "$work/batch-$1" "$user@127.0.0.1" >/dev/null)
  echo "$(now) - $start" | bc -l
}

for round in $(seq "$rounds"); do
  prepare "$round"
  sync
  run_round "$round" run_program run_reference "$round"
  check_round "$round" sftp "$work/root/ref-$round"
  keep_round "$round" korvello-cli sftp
done

print_summary sftp 'sftp, one connection'
