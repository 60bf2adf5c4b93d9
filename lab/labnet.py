"""Namespaces, links and peer processes of one lab instance.

Every lab lives in its own PID namespace whose first process is a `sleep` started through
`setpriv --pdeathsig KILL unshare --kill-child`: when the runner ends, however it ends (even by
SIGKILL), that process dies, the kernel kills everything else in the PID namespace, and the
network namespaces, whose only holders and users were those processes, vanish with their veths.
Nothing is created in the machine's own network namespace and nothing is named in /run/netns, so
two labs never collide and a lab cannot leave anything behind.
"""

import os
import signal
import subprocess
import time

# Carried in the environment of every process a lab starts, so the suite can prove that none
# outlived its lab.
TAG_VAR = "CORVANE_LAB_TAG"


class LabError(Exception):
    pass


def _children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return [int(p) for p in f.read().split()]
    except OSError:
        return []


def _wait_for(predicate, what, timeout=5.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.01)
    raise LabError(f"timed out waiting for {what}")


def tagged_processes(tag):
    """PIDs of every process whose environment carries a tag starting with `tag`."""
    needle = f"{TAG_VAR}={tag}".encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if any(v.startswith(needle) for v in f.read().split(b"\0")):
                    found.append(int(entry))
        except OSError:
            continue
    return found


class Lab:
    def __init__(self, workdir, tag, log):
        self.workdir = workdir
        self.tag = tag
        self.log = log  # file object receiving every command and its output
        self.env = dict(os.environ, **{TAG_VAR: tag})
        self.netns = {}  # name -> host PID of the process holding it
        self.peers = []  # (name, Popen)
        self.pending = []  # peers started but not yet seen ready
        self.root = subprocess.Popen(
            ["setpriv", "--pdeathsig", "KILL", "unshare", "--pid", "--kill-child",
             "--mount-proc", "sleep", "infinity"],
            env=self.env, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        # The PID namespace's first process is unshare's only child.
        self.pid1 = _wait_for(lambda: (_children(self.root.pid) or [None])[0],
                              "the lab's PID namespace")

    # --- namespaces -----------------------------------------------------------------------------

    def add_ns(self, name):
        """A fresh network namespace with loopback up, held by a sleeping process."""
        holder = subprocess.Popen(
            ["nsenter", f"--pid=/proc/{self.pid1}/ns/pid", "--", "unshare", "--net",
             "sleep", "infinity"],
            env=self.env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        pid = _wait_for(lambda: self._holder_ready(holder.pid), f"namespace {name}")
        self.netns[name] = pid
        self.peers.append((f"ns:{name}", holder))
        self.sh(name, "ip link set lo up")
        return pid

    def _holder_ready(self, nsenter_pid):
        kids = _children(nsenter_pid)
        if not kids:
            return None
        pid = kids[0]
        try:
            if os.readlink(f"/proc/{pid}/exe").endswith("sleep"):
                return pid
        except OSError:
            pass
        return None

    def nsenter(self, name, pidns=False):
        """The prefix that runs a program in namespace `name`; long-lived peers also enter the
        lab's PID namespace (so they die with it), short commands stay in ours (so they can name
        host PIDs, as `ip link ... netns PID` does)."""
        argv = ["nsenter", f"--net=/proc/{self.netns[name]}/ns/net"]
        if pidns:
            argv.append(f"--pid=/proc/{self.pid1}/ns/pid")
        return argv + ["--"]

    def run(self, name, argv, check=True, capture=False, stdin=None):
        """Runs argv in namespace `name` and waits for it; `stdin` is text fed to it."""
        self.log.write(f"{time.monotonic():.2f} [{name}] {' '.join(argv)}\n{stdin or ''}")
        self.log.flush()
        out = subprocess.run(self.nsenter(name) + argv, env=self.env, input=stdin or "",
                             stdout=subprocess.PIPE if capture else self.log,
                             stderr=subprocess.PIPE, text=True)
        self.log.write(out.stderr)
        if check and out.returncode != 0:
            raise LabError(f"in {name}: {' '.join(argv)} exited with {out.returncode}: "
                           f"{out.stderr.strip()[-600:]}")
        return out

    def sh(self, name, *lines):
        """Runs each line (split on white space, no shell) in namespace `name`; consecutive
        `ip` lines go to one `ip -batch`, which saves a process pair per line."""
        batch = []
        for line in list(lines) + [None]:
            if line is not None and line.startswith("ip "):
                batch.append(line[3:])
                continue
            if batch:
                self.run(name, ["ip", "-batch", "-"], stdin="\n".join(batch) + "\n")
                batch = []
            if line is not None:
                self.run(name, line.split())

    def sysctl(self, name, key, value):
        self.run(name, ["sysctl", "-q", "-w", f"{key}={value}"])

    def link(self, a, dev_a, b, dev_b, mac_b=None):
        """A veth pair between namespaces a and b, both ends up."""
        self.run(a, ["ip", "link", "add", dev_a, "type", "veth", "peer", "name", dev_b,
                     "netns", str(self.netns[b])])
        self.run(a, ["ip", "link", "set", dev_a, "up"])
        if mac_b:
            self.run(b, ["ip", "link", "set", dev_b, "address", mac_b])
        self.run(b, ["ip", "link", "set", dev_b, "up"])

    def nft(self, name, ruleset):
        path = os.path.join(self.workdir, f"nft-{name}-{len(self.peers)}-{time.monotonic_ns()}.nft")
        with open(path, "w") as f:
            f.write(ruleset)
        self.run(name, ["nft", "-f", path])

    # --- peers ----------------------------------------------------------------------------------

    def start(self, name, ns, argv, ready=None, timeout=30.0, wait=True):
        """Starts a long-lived peer in namespace ns. `ready` (a callable) is polled until true:
        now, or with wait=False at the next wait_ready(), so peers start side by side."""
        logpath = os.path.join(self.workdir, f"{name}.log")
        logf = open(logpath, "w")
        self.log.write(f"[{ns}] start {name}: {' '.join(argv)}\n")
        self.log.flush()
        proc = subprocess.Popen(self.nsenter(ns, pidns=True) + argv, env=self.env,
                                stdin=subprocess.DEVNULL, stdout=logf, stderr=subprocess.STDOUT)
        logf.close()
        self.peers.append((name, proc))
        if ready is not None:
            self.pending.append((name, proc, ready, time.monotonic() + timeout))
        if wait:
            self.wait_ready()
        return proc

    def wait_ready(self):
        """Waits until every peer started so far answers its readiness test."""
        while self.pending:
            name, proc, ready, deadline = self.pending[0]
            if ready():
                self.pending.pop(0)
                continue
            if proc.poll() is not None:
                raise LabError(f"peer {name} exited with {proc.returncode}: "
                               f"{self.peer_log(name)[-800:]}")
            if time.monotonic() > deadline:
                raise LabError(f"peer {name} not ready in time: {self.peer_log(name)[-800:]}")
            time.sleep(0.05)

    def listening(self, ns, proto, addr, port):
        """True when something in ns listens on (or is bound to) addr:port."""
        flag = "-tln" if proto == "tcp" else "-uln"
        out = self.run(ns, ["ss", "-H", flag, "src", f"{addr}:{port}"], check=False,
                       capture=True)
        return bool(out.stdout.strip())

    def peer_log(self, name):
        try:
            with open(os.path.join(self.workdir, f"{name}.log")) as f:
                return f.read()
        except OSError:
            return ""

    # --- teardown -------------------------------------------------------------------------------

    def close(self):
        """Stops every peer, then the PID namespace; idempotent."""
        for _, proc in reversed(self.peers):
            if proc.poll() is None:
                proc.terminate()
        deadline = time.monotonic() + 2.0
        for _, proc in self.peers:
            try:
                proc.wait(timeout=max(0.0, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                pass
        if self.root.poll() is None:
            self.root.send_signal(signal.SIGKILL)  # --kill-child takes the PID namespace along
            self.root.wait()
        for _, proc in self.peers:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        # Anything the PID namespace did not take (nothing should be left).
        for pid in tagged_processes(self.tag):
            if pid != os.getpid():
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
        # A killed process stays in /proc until it has finished exiting, which takes a while
        # on a loaded machine; wait for that, so a leak check afterwards sees only real leaks.
        deadline = time.monotonic() + 10.0
        while time.monotonic() < deadline and [p for p in tagged_processes(self.tag)
                                               if p != os.getpid()]:
            time.sleep(0.05)
