"""The simulated customer site and its internet, built from namespaces, with faults on request.

    lan ─┐                                                ┌─ inet: DNS, SBCs, provisioning,
  phone1 ─┤ br0 router ─ wan ─ [modem] ─ [delay] ─ up0 ───┤        STUN, NTP, backend + echo,
  phone2 ─┤ (NAT, DHCP,                                   │        what-is-my-IP, probe server
 [rogue] ─┘  DNS forwarder)

The internet namespace serves the provider's own addresses from the built-in "bv" template
(the six cproxy SBCs in 198.18.4.0/22 and the provisioning host name), so the scan runs the
template unchanged; every other service has a lab name under lab.test that config.yaml's public
services table points at. Addresses: 10.10.0.0/24 for the LAN, 192.168.1.0/24 between router
and ISP modem, 198.18.0.0/15 for everything on the "internet".
"""

import os
import shutil
import subprocess
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PEERS = [shutil.which("python3", path="/usr/bin") or "/usr/bin/python3",
         os.path.join(HERE, "peers.py")]

LAN_NET = "10.10.0"
ROUTER_LAN = "10.10.0.1"
SCANNER_IP = "10.10.0.50"
PHONES = [("phone1", "10.10.0.21", "00:04:f2:1a:b0:01"),  # Polycom OUI
          ("phone2", "10.10.0.22", "64:16:7f:1a:b0:02")]  # Poly OUI
ROGUE_IP = "10.10.0.66"

SBCS = ["198.18.4.10", "198.18.4.11", "198.18.4.12", "198.18.4.13", "198.18.4.14",
        "198.18.4.15"]
SBC_TLS = ["198.18.4.11", "198.18.4.12"]  # cproxy2-chi and cproxy1-dfw listen on 5061
PROVISIONING = ("poly-provisioning.bv.example", "198.18.8.10")
RESOLVERS = ["198.18.0.53", "198.18.0.54"]
STUN_GENERAL = ("198.18.0.5", 3478)
STUN_RTP = ("198.18.0.6", 19302)
NTP = [("ntp1.lab.test", "198.18.0.123"), ("ntp2.lab.test", "198.18.0.124"),
       ("ntp3.lab.test", "198.18.0.125")]
BACKEND = ("api.lab.test", "198.18.0.80")
MYIP = [("ip.lab.test", "198.18.0.90"), ("ip2.lab.test", "198.18.0.91")]
PROBE = ("probe.lab.test", "198.18.0.70")
QUERY_NAME = ("www.lab.test", "198.18.0.90")
TOKEN = "lab-token-not-a-secret"
PROBE_TOKEN = "lab-probe-token-not-a-secret"

# The addresses a customer's side reaches the internet from.
WAN_IP = "198.18.64.2"  # the router's WAN, or the modem's in double NAT
INET_SIDE = "198.18.64.1"


class Site:
    """One customer site, built by `build` from a list of faults (name, args)."""

    def __init__(self, lab, faults, probe_program):
        self.lab = lab
        self.probe_program = probe_program
        self.work = lab.workdir
        self.faults = {name: args for name, args in faults}
        self.names = dict(NTP + MYIP + [PROVISIONING, BACKEND, PROBE, QUERY_NAME,
                                        ("stun.lab.test", STUN_GENERAL[0]),
                                        ("stun2.lab.test", STUN_RTP[0])])

    def has(self, fault):
        return fault in self.faults

    # --- build ----------------------------------------------------------------------------------

    def build(self):
        t0 = time.monotonic()
        lab = self.lab
        for ns in ["lan", "router", "inet"] + [p[0] for p in PHONES]:
            lab.add_ns(ns)
        for ns in ("modem", "delay", "rogue"):
            if self.has({"modem": "double_nat", "delay": "delay", "rogue": "rogue_dhcp"}[ns]):
                lab.add_ns(ns)
        self._lan()
        self._wan()
        self._router_rules()
        self._certificates()
        self._internet_servers()
        self._router_services()
        if self.has("rogue_dhcp"):
            self._rogue_dhcp()
        self.lab.wait_ready()
        self.setup_seconds = time.monotonic() - t0

    def _lan(self):
        lab = self.lab
        lab.sh("router", "ip link add br0 type bridge", "ip link set br0 up",
               f"ip addr add {ROUTER_LAN}/24 dev br0")
        ports = [("lan", "p-lan", SCANNER_IP, "02:00:0a:0a:00:32")]
        ports += [(name, f"p-{name}", ip, mac) for name, ip, mac in PHONES]
        if self.has("rogue_dhcp"):
            ports.append(("rogue", "p-rogue", ROGUE_IP, "02:00:0a:0a:00:42"))
        for ns, port, ip, mac in ports:
            lab.link("router", port, ns, "eth0", mac_b=mac)
            lab.sh("router", f"ip link set {port} master br0")
            lab.sh(ns, f"ip addr add {ip}/24 dev eth0", f"ip route add default via {ROUTER_LAN}")

    def _wan(self):
        lab = self.lab
        # The box that holds the site's public address: the router, or the ISP modem behind it.
        edge = "router"
        if self.has("double_nat"):
            lab.link("router", "wan0", "modem", "lan0")
            lab.sh("router", "ip addr add 192.168.1.2/24 dev wan0",
                   "ip route add default via 192.168.1.1")
            lab.sh("modem", "ip addr add 192.168.1.1/24 dev lan0")
            lab.sysctl("modem", "net.ipv4.ip_forward", 1)
            lab.nft("modem", NAT_RULES.format(wan="wan0", how="masquerade"))
            edge, edge_dev = "modem", "wan0"
        else:
            edge_dev = "wan0"
        if self.has("delay"):
            lab.link(edge, edge_dev, "delay", "a0")
            lab.link("delay", "b0", "inet", "up0")
            lab.sh(edge, f"ip addr add {WAN_IP}/30 dev {edge_dev}",
                   f"ip route add default via {INET_SIDE}")
            lab.sh("delay", f"ip addr add {INET_SIDE}/30 dev a0",
                   "ip addr add 198.18.65.2/30 dev b0", "ip route add default via 198.18.65.1")
            lab.sh("inet", "ip addr add 198.18.65.1/30 dev up0",
                   "ip route add 198.18.64.0/30 via 198.18.65.2")
            self._delay_relay()
        else:
            lab.link(edge, edge_dev, "inet", "up0")
            lab.sh(edge, f"ip addr add {WAN_IP}/30 dev {edge_dev}",
                   f"ip route add default via {INET_SIDE}")
            lab.sh("inet", f"ip addr add {INET_SIDE}/30 dev up0")
        lab.sysctl("router", "net.ipv4.ip_forward", 1)

    def _delay_relay(self):
        """Every packet crossing the delay namespace goes through a userspace relay that holds it
        (the kernel here has no netem): policy routing sends what arrives on a0 or b0 into tun
        "hold", the relay writes it to tun "send" after the delay, and the main table routes it
        on by its destination."""
        lab = self.lab
        ms = self.faults["delay"][0]
        lab.sysctl("delay", "net.ipv4.ip_forward", 1)
        for dev in ("all", "default", "a0", "b0"):
            lab.sysctl("delay", f"net.ipv4.conf.{dev}.rp_filter", 0)
        relay_argv = PEERS + ["delay", "--delay-ms", ms, "--in", "hold", "--out", "send"]

        def tuns_up():
            out = lab.run("delay", ["ip", "-o", "link", "show"], capture=True).stdout
            names = {line.split(":")[1].strip() for line in out.splitlines() if ":" in line}
            return {"hold", "send"} <= names

        lab.start("delay-relay", "delay", relay_argv, ready=tuns_up)
        # rp_filter is off in "default" before the tuns exist, so they inherit it.
        lab.sh("delay", "ip link set send up", "ip link set hold up",
               "ip route add default dev hold table 100",
               "ip rule add iif a0 lookup 100", "ip rule add iif b0 lookup 100")

    def _router_rules(self):
        lab = self.lab
        how = "masquerade fully-random" if self.has("symmetric_nat") else "masquerade"
        lab.nft("router", NAT_RULES.format(wan="wan0", how=how))
        rules = []
        if self.has("block_addr"):
            for addr in self.faults["block_addr"]:
                rules.append(f"ip daddr {addr} drop")
        if self.has("drop_udp"):
            # Outbound only: a firewall that blocks a port range towards the internet still lets
            # the answers to permitted flows back in, whatever port they arrive on.
            ports = self.faults["drop_udp"]
            if ports == ["all-but-dns"]:
                rules.append('oifname "wan0" udp dport != 53 drop')
            else:
                rules.append(f'oifname "wan0" udp dport {{ {", ".join(ports)} }} drop')
        if self.has("tcp_idle"):
            port, seconds = self.faults["tcp_idle"]
            # Conntrack forgets an idle connection after `seconds`; strict TCP tracking then
            # treats its next segment as invalid, and the firewall drops it without a reset,
            # as most routers that age out idle sessions do.
            lab.sysctl("router", "net.netfilter.nf_conntrack_tcp_loose", 0)
            rules.append(f"tcp dport {port} ct timeout set \"idle{port}\"")
            rules.append("ct state invalid drop")
            extra = (f"  ct timeout idle{port} {{\n    protocol tcp; l3proto ip\n"
                     f"    policy = {{ established: {seconds} }}\n  }}\n")
        else:
            extra = ""
        if self.has("udp_timeout"):
            seconds = self.faults["udp_timeout"][0]
            lab.sysctl("router", "net.netfilter.nf_conntrack_udp_timeout", seconds)
            lab.sysctl("router", "net.netfilter.nf_conntrack_udp_timeout_stream", seconds)
        helper = ""
        if self.has("sip_helper"):
            # The kernel's SIP helper (nf_conntrack_sip with nf_nat_sip), as a router with
            # "SIP ALG" switched on runs it for UDP and TCP 5060.
            helper = ('ct helper sip-udp { type "sip" protocol udp; }\n'
                      'ct helper sip-tcp { type "sip" protocol tcp; }\n'
                      'chain site_helpers { type filter hook prerouting priority 0; '
                      'udp dport 5060 ct helper set "sip-udp"; '
                      'tcp dport 5060 ct helper set "sip-tcp"; }\n')
        if self.has("loss"):
            rules.append(f"meta l4proto udp numgen random mod 100 < {self.faults['loss'][0]} drop")
        body = "".join(f"    {r}\n" for r in rules)
        lab.nft("router", f"table inet lab {{\n{extra}{helper}  chain site_forward {{\n"
                          f"    type filter hook forward priority 0; policy accept;\n"
                          f"{body}  }}\n}}\n")

    def _certificates(self):
        """A lab CA and one server certificate for every HTTPS name in the lab."""
        w = self.work
        names = [PROVISIONING[0], BACKEND[0]] + [n for n, _ in MYIP]
        san = ",".join(f"DNS:{n}" for n in names)

        def ssl(*args):
            subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)

        ssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
            "-keyout", f"{w}/ca.key", "-out", f"{w}/ca.pem", "-days", "2", "-subj",
            "/CN=Corvane lab CA", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        ssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
            "-keyout", f"{w}/server.key", "-out", f"{w}/server.csr", "-subj", "/CN=lab servers")
        with open(f"{w}/server.ext", "w") as f:
            f.write(f"subjectAltName={san}\nextendedKeyUsage=serverAuth\n")
        ssl("x509", "-req", "-in", f"{w}/server.csr", "-CA", f"{w}/ca.pem", "-CAkey",
            f"{w}/ca.key", "-CAcreateserial", "-out", f"{w}/server.pem", "-days", "2",
            "-extfile", f"{w}/server.ext")
        # The scanner trusts the system's authorities plus the lab's, through a private mount.
        with open(f"{w}/trust.pem", "w") as out:
            for path in ("/etc/ssl/certs/ca-certificates.crt", f"{w}/ca.pem"):
                if os.path.exists(path):
                    out.write(open(path).read())

    def _internet_servers(self):
        lab, w = self.lab, self.work
        addrs = set(SBCS + RESOLVERS + [STUN_GENERAL[0], STUN_RTP[0], PROVISIONING[1],
                                        BACKEND[1], PROBE[1]] + [a for _, a in NTP + MYIP])
        for a in sorted(addrs):
            lab.sh("inet", f"ip addr add {a}/32 dev lo")

        # Authoritative and recursive DNS for the provider's and the lab's names.
        dns = ["dnsmasq", "-k", "-C", "/dev/null", "--bind-interfaces", "--no-resolv",
               "--no-hosts", "--user=root", "--group=root", f"--pid-file={w}/dns.pid",
               "--log-facility=-", "--log-queries"]
        dns += [f"--listen-address={a}" for a in RESOLVERS]
        for name, addr in self.names.items():
            if name == PROVISIONING[0] and self.has("dns_provider_fail"):
                continue
            dns.append(f"--address=/{name}/{addr}")
        if self.has("dns_provider_fail"):
            # The resolver knows nothing of the provider's zone: SERVFAIL for its names.
            dns.append("--server=/bv.example/")
        dns.append("--local=/lab.test/")
        lab.start("dns", "inet", dns, wait=False, ready=lambda: lab.listening("inet", "udp", RESOLVERS[0], 53))

        # The SBCs: SIP OPTIONS over UDP and TCP 5060 (kamailio), TLS port 5061 and the
        # Starbridge channel TCP 2160 as plain listeners.
        sip_addrs = [a for a in SBCS if not (self.has("sip_rewrite") and a == SBCS[1])]
        self._kamailio(sip_addrs)
        if self.has("sip_rewrite"):
            lab.start("sip-rewrite", "inet", PEERS + ["sip-rewrite", SBCS[1]],
                      wait=False, ready=lambda: lab.listening("inet", "tcp", SBCS[1], 5060))
        holds = [f"{a}:2160" for a in SBCS] + [f"{a}:5061" for a in SBC_TLS]
        lab.start("tcp-hold", "inet", PEERS + ["tcp-hold"] + holds,
                  wait=False, ready=lambda: lab.listening("inet", "tcp", BACKEND[1], 2160))

        # Provisioning (HTTPS 443 and HTTP 80), what-is-my-IP, the backend with its echo ports.
        web = [f"{PROVISIONING[1]}:443:provisioning", f"{PROVISIONING[1]}:80:provisioning",
               f"{BACKEND[1]}:443:backend"] + [f"{a}:443:myip" for _, a in MYIP]
        lab.start("web", "inet", PEERS + ["web", "--cert", f"{w}/server.pem", "--key",
                                          f"{w}/server.key", "--record", f"{w}/uploads.jsonl"]
                  + web, wait=False, ready=lambda: lab.listening("inet", "tcp", MYIP[-1][1], 443))
        # corvane-probe twice: as the backend's echo responder (UDP 40000 and 50000, TCP 2160)
        # and as the probe server with its SIP mirror, on an address of its own.
        with open(f"{w}/probe-token", "w") as f:
            f.write(PROBE_TOKEN)
        for name, addr in (("echo", BACKEND[1]), ("probe", PROBE[1])):
            lab.start(name, "inet", [self.probe_program, "--listen", addr,
                                     "--token-file", f"{w}/probe-token"],
                      wait=False, ready=lambda a=addr: lab.listening("inet", "tcp", a, 5060))

        # STUN: coturn on 3478 (general) and on 19302 (inside the RTP range).
        for i, (addr, port) in enumerate((STUN_GENERAL, STUN_RTP)):
            lab.start(f"stun{i + 1}", "inet",
                      ["turnserver", "--stun-only", "--no-cli", "--no-tls", "--no-dtls",
                       "--listening-ip", addr, "--listening-port", str(port),
                       "--relay-ip", addr, "--min-port", "49152", "--max-port", "49160",
                       "--pidfile", f"{w}/stun{i + 1}.pid", "--log-file", "stdout",
                       "--simple-log", "--no-software-attribute", "-r", "lab.test"],
                      wait=False, ready=lambda a=addr, p=port: lab.listening("inet", "udp", a, p))

        # NTP: chrony serving its clock, or a peer whose clock lies.
        if self.has("ntp_offset"):
            lab.start("ntp", "inet", PEERS + ["sntp", "--offset", self.faults["ntp_offset"][0]]
                      + [a for _, a in NTP],
                      wait=False, ready=lambda: lab.listening("inet", "udp", NTP[-1][1], 123))
        else:
            conf = f"{w}/chrony.conf"
            with open(conf, "w") as f:
                f.write(f"allow all\nlocal stratum 3\ncmdport 0\npidfile {w}/chrony.pid\n"
                        f"user root\n")
            lab.start("ntp", "inet", ["chronyd", "-d", "-x", "-f", conf],
                      wait=False, ready=lambda: lab.listening("inet", "udp", "0.0.0.0", 123))

    def _kamailio(self, addrs):
        w = self.work
        listen = "".join(f"listen=udp:{a}:5060\nlisten=tcp:{a}:5060\n" for a in addrs)
        moddir = next((d for d in ("/usr/lib/x86_64-linux-gnu/kamailio/modules",
                                   "/usr/lib/aarch64-linux-gnu/kamailio/modules",
                                   "/usr/lib/kamailio/modules") if os.path.isdir(d)), "")
        with open(f"{w}/kamailio.cfg", "w") as f:
            f.write(KAMAILIO_CFG.format(listen=listen, mpath=moddir))
        self.lab.start("sip", "inet", ["kamailio", "-DD", "-E", "-f", f"{w}/kamailio.cfg",
                                       "-P", f"{w}/kamailio.pid", "-Y", w, "-m", "32", "-M", "4"],
                       wait=False, ready=lambda: self.lab.listening("inet", "tcp", addrs[-1], 5060),
                       timeout=30)

    def _router_services(self):
        """The router's DHCP server and DNS forwarder, as on a customer's small router.

        Both DHCP servers offer without dnsmasq's ping check: it holds an OFFER for up to
        3 s, the whole of the probe's collection window, as ISC dhcpd and most routers do not."""
        w = self.work
        self.lab.start("router-dhcp", "router",
                       ["dnsmasq", "-k", "-C", "/dev/null", "--interface=br0",
                        "--bind-interfaces", "--no-ping", "--no-hosts", "--user=root", "--group=root",
                        f"--pid-file={w}/router-dnsmasq.pid", "--log-facility=-",
                        f"--dhcp-leasefile={w}/router.leases", "--no-resolv",
                        f"--server={RESOLVERS[0]}", f"--server={RESOLVERS[1]}",
                        f"--dhcp-range={LAN_NET}.100,{LAN_NET}.199,255.255.255.0,1h",
                        f"--dhcp-option=option:router,{ROUTER_LAN}",
                        f"--dhcp-option=option:dns-server,{ROUTER_LAN}"],
                       wait=False, ready=lambda: self.lab.listening("router", "udp", ROUTER_LAN, 53))

    def _rogue_dhcp(self):
        w = self.work
        self.lab.start("rogue-dhcp", "rogue",
                       ["dnsmasq", "-k", "-C", "/dev/null", "--interface=eth0", "--port=0",
                        "--bind-interfaces", "--no-ping", "--user=root", "--group=root",
                        f"--pid-file={w}/rogue.pid", "--log-facility=-",
                        f"--dhcp-leasefile={w}/rogue.leases",
                        f"--dhcp-range={LAN_NET}.200,{LAN_NET}.240,255.255.255.0,1h",
                        f"--dhcp-option=option:router,{ROGUE_IP}",
                        f"--dhcp-option=option:dns-server,{ROGUE_IP}"],
                       wait=False, ready=lambda: self.lab.listening("rogue", "udp", "0.0.0.0", 67))

    # --- the scanner's view ---------------------------------------------------------------------

    def config_yaml(self, data_dir):
        ntp = ", ".join(n for n, _ in NTP)
        myip = ", ".join(f'"https://{n}"' for n, _ in MYIP)
        dns = ", ".join(f'"{a}:53"' for a in RESOLVERS)
        return (f"data_dir: {data_dir}\n"
                f"backend_url: https://{BACKEND[0]}\n"
                f"token: {TOKEN}\n"
                f"probes:\n"
                f"  - name: lab\n"
                f"    url: {PROBE[0]}:7090\n"
                f"    token: {PROBE_TOKEN}\n"
                f"public_services:\n"
                f"  ntp_servers: [{ntp}]\n"
                f'  stun_general: "{STUN_GENERAL[0]}:{STUN_GENERAL[1]}"\n'
                f'  stun_rtp_range: "{STUN_RTP[0]}:{STUN_RTP[1]}"\n'
                f"  public_ip_services: [{myip}]\n"
                f"  dns_resolvers: [{dns}]\n"
                f"  dns_query_name: {QUERY_NAME[0]}\n")

    def scanner_argv(self, argv):
        """argv run in the LAN namespace with the router as resolver and the lab CA trusted,
        both through bind mounts in a private mount namespace."""
        w = self.work
        with open(f"{w}/resolv.conf", "w") as f:
            f.write(f"nameserver {ROUTER_LAN}\noptions timeout:2 attempts:2\n")
        script = ('mount --bind "$1" /etc/resolv.conf && '
                  'mount --bind "$2" /etc/ssl/certs/ca-certificates.crt && '
                  'shift 2 && exec "$@"')
        return self.lab.nsenter("lan", pidns=True) + [
            "unshare", "--mount", "--propagation", "private", "sh", "-c", script, "scanner",
            f"{w}/resolv.conf", f"{w}/trust.pem"] + argv


NAT_RULES = """table ip nat {{
  chain post {{
    type nat hook postrouting priority srcnat; policy accept;
    oifname "{wan}" {how}
  }}
}}
"""

KAMAILIO_CFG = """#!KAMAILIO
debug=1
log_stderror=yes
children=2
tcp_children=2
auto_aliases=no
{listen}
mpath="{mpath}"
loadmodule "sl.so"
loadmodule "pv.so"

request_route {{
    # Answer where the request came from, as SBCs facing NATed phones do.
    force_rport();
    if (method == "OPTIONS") {{
        sl_send_reply("200", "OK");
        exit;
    }}
    sl_send_reply("501", "Not Implemented");
}}
"""
