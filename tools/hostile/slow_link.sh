#!/usr/bin/env bash
# A test host behind a slow, lossy link, for the hostile battery: a network namespace
# "svslow" at 192.168.77.2 reached from this one at 192.168.77.1 through a 200 ms round trip
# (100 ms each way, vde_switch + wirefilter: this kernel has no netem) that drops 1 % of the
# packets each way (nftables in the namespace). Root only.
#   tools/hostile/slow_link.sh up WORKDIR      make it (WORKDIR keeps the switch's socket and logs)
#   tools/hostile/slow_link.sh down WORKDIR    take it away again
set -euo pipefail
cmd=${1:?up|down} work=${2:?WORKDIR}
ns=svslow
case "$cmd" in
  up)
    mkdir -p "$work"
    ip netns add $ns
    ip -n $ns link set lo up
    ip link add svs-host type veth peer name svs-ns
    ip link set svs-ns netns $ns
    ip -n $ns addr add 192.168.77.2/24 dev svs-ns
    ip -n $ns link set svs-ns up
    # Host side: the veth on one bridge with tap A, this side's address on another with tap
    # B; the wire between A and B is the delaying filter.
    ip tuntap add svs-tapa mode tap
    ip tuntap add svs-tapb mode tap
    ip link add svs-bra type bridge
    ip link add svs-brb type bridge
    ip link set svs-host master svs-bra
    ip link set svs-tapa master svs-bra
    ip link set svs-tapb master svs-brb
    ip addr add 192.168.77.1/24 dev svs-brb
    for l in svs-host svs-tapa svs-tapb svs-bra svs-brb; do ip link set $l up; done
    vde_switch --daemon --hub --tap svs-tapa --sock "$work/switch" --pidfile "$work/switch.pid" </dev/null >"$work/switch.log" 2>&1
    for _ in $(seq 50); do [ -S "$work/switch/ctl" ] && break; sleep 0.1; done
    setsid -f sh -c "echo \$\$ >'$work/wire.pid'; exec sleep infinity | wirefilter -v '$work/switch:tap://svs-tapb' -d 100" \
      </dev/null >"$work/wire.log" 2>&1
    ip netns exec $ns nft -f - <<'NFT'
table inet svs_loss {
  chain in { type filter hook input priority 0; numgen random mod 100 == 0 drop; }
  chain out { type filter hook output priority 0; numgen random mod 100 == 0 drop; }
}
NFT
    # Static neighbours: the first ARP exchange must not be what a lost packet delays.
    for _ in $(seq 50); do ping -c1 -W1 192.168.77.2 >/dev/null 2>&1 && break; sleep 0.2; done
    ping -c 5 -i 0.2 192.168.77.2 | tail -1
    ;;
  down)
    [ -f "$work/wire.pid" ] && pkill -P "$(cat "$work/wire.pid")" 2>/dev/null; pkill -f "wirefilter -v $work/switch" 2>/dev/null || true
    [ -f "$work/switch.pid" ] && kill "$(cat "$work/switch.pid")" 2>/dev/null || true
    ip netns del $ns 2>/dev/null || true
    for l in svs-host svs-tapa svs-tapb svs-bra svs-brb; do ip link del $l 2>/dev/null || true; done
    ;;
esac
