"""Outside check of the launcher's update road through the real program.

usage: update_road.py LAUNCHER SERVICE_GAME RELEASE_SERVER PKI_DIR RELEASE_CA_DIR RUNS_DIR ROAD
       update_road.py LAUNCHER WINDOWS_SIDE RELEASE_SERVER PKI_DIR RELEASE_CA_DIR RUNS_DIR wine_ROAD

Everything on the other side is made here at test time and is none of the
launcher's code: the release server (release_server.py: Python's
http.server with TLS from ssl, on 127.0.0.1, reached through its CONNECT
proxy as the test build's release host), its certificate authority (made by
openssl in RELEASE_CA_DIR, which the test build trusts), the feed signed
with the Ed25519 key of RFC 8032's first test vector (python3-cryptography;
its public key is the test build's feed key), and the update package: a
PE32+ installer built with the mingw-w64 cross compiler and windres and
signed with osslsigncode under a code-signing authority in PKI_DIR (the
test build's code-signing roots) whose subject matches the build's pin.

The game stand-in SERVICE_GAME is installed as version 1.0.0 and started
from there; it starts LAUNCHER (the test build, placed in the install root)
as its update service and drives it. The test build starts Windows
executables through its runner, which plays what the installer and the new
game version carry.

ROAD is one of:
  update          check, download with progress, verify, hand-over, the new
                  version's health receipt: 1.2.0 is installed and runs
  rollback        the new version damages the user's data, writes a receipt
                  that does not match (a line feed after it) and exits:
                  1.0.0 and the data are restored
  foreign_signer  the package is signed by another publisher: invalidPackage
  truncated       the download ends half-way: interrupted
  bad_signature   the feed's signature does not verify: unavailable
  old_windows     LAUNCHER's runner presents Windows 10.0.17763, below the
                  release's minimum 10.0.19041: unavailable, and update.log
                  says why (the other roads' runner presents 10.0.19045)
  stall           the server stops sending past the 30-second idle timer:
                  interrupted
  escape          the package's installer writes files outside its folder
                  ("../"), in "versions" and in the install root: the
                  release is refused, what it wrote is taken away, and
                  1.0.0 stays active with the user's data as it was
  killed_install  `manual` of 1.2.0 is killed (SIGKILL) while its installer
                  runs: the next start, and in a second run `remove`, ends
                  that installer and leaves no package copy (".pinned-*")
                  and no staging folder behind
(interrupted and unavailable are interruptedOffline and offline when no
network interface but loopback is up.) Every failed road must leave the
installation and the user's data exactly as they were. The runner of these
roads cannot run the launcher's Windows side, so the release's minimum is
compared with the build's Windows version, which update.log says.

The Wine roads run LAUNCHER (the Wine build: Debian's wine64 is its runner)
with real Windows programs built with mingw-w64 at test time and signed by
the publisher: the game (wine_game.cpp) as 1.0.0 and 1.2.0, the update
package (wine_installer.cpp), and WINDOWS_SIDE (the launcher's Windows
side) as the root's GlenvareLauncher.exe. One Wine prefix is made for the
road (presenting Windows 10, 10.0.18362). Game 1.0.0 runs under Wine and
starts the service itself through GlenvareLauncher.exe; this script drives
the service through the game's standard input and output.
  wine_update     a first check refuses the release, whose minimum is
                  10.0.19041, since Wine presents 10.0.18362 (the build's
                  setting would be 10.0.19045); with a minimum of 10.0.17763
                  the whole update follows: download, verification,
                  hand-over, the start of 1.2.0 through the Windows side and
                  its health receipt with its own (Wine's) process id; 20
                  connections that another program holds to the Windows
                  side's port (made before the launcher's) delay the
                  service's start by nothing. While 1.2.0 runs, and while
                  1.0.0 runs started by hand, `remove` and `manual` refuse
                  and leave every file in place.
  wine_rollback   the same hand-over to a 1.2.0 that never writes its
                  receipt: after the 90-second health deadline the launcher
                  stops it and 1.0.0 is active again.
  wine_setup      the launcher as it is handed out (the program with the
                  signed Windows side beside it) runs `setup` into an empty
                  folder with the 1.0.0 package: the root gets the game and
                  both launcher parts; the installed launcher starts 1.0.0
                  under Wine, and its `manual` with the 1.2.0 package
                  updates it (through the installed Windows side). A root
                  whose GlenvareLauncher.exe is missing, cut short or signed
                  by another publisher is repaired by `setup`.
Wine roads are skipped (exit code 77) without wine64 or mingw-w64. The
Windows programs run with WINEDEBUG=-all unless WINEDEBUG is set (e.g.
"+process,+seh" to keep Wine's traces in stderr.txt of a kept run).
"""
import base64
import ctypes
import hashlib
import json
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import traceback

from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

launcher, service_game, release_server, pki_dir, release_ca_dir, runs_dir, road = sys.argv[1:8]

ORIGIN = "https://updates.glenvare.test"
OLD, NEW, BUILD = "1.0.0", "1.2.0", "abcdef0"
FEED_SECRET = bytes.fromhex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60")
PUBLISHER = "Glenvare Test Publisher"
ROLLED_BACK = "The update couldn\u2019t be completed. Your previous version has been restored."
FAILURE_BOX = ("Glenvare could not complete the operation. Close the game and retry. If the launcher is "
               "damaged, run Setup again. Details are in update.log.\n\n")
PR_SET_CHILD_SUBREAPER = 36
SETTLED = "ready|invalidPackage|interrupted|interruptedOffline|storage"

MINGW_CXX = "x86_64-w64-mingw32-g++"
WINE, WINE_SERVER = "/usr/lib/wine/wine64", "/usr/lib/wine/wineserver64"
HERE = os.path.dirname(os.path.abspath(__file__))

failures = []


def check(condition, text):
    if not condition:
        failures.append(text)
    return condition


def run(args, cwd):
    done = subprocess.run(args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        raise RuntimeError("%s failed: %s" % (args[0], done.stdout.decode(errors="replace")))


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except (FileNotFoundError, ProcessLookupError):  # a process of /proc that has just ended
        return None


def offline():
    """The launcher's rule: no interface up apart from loopback."""
    for name in os.listdir("/sys/class/net"):
        try:
            flags = int(read("/sys/class/net/%s/flags" % name).decode(), 16)
        except (AttributeError, ValueError):
            continue
        if flags & 0x1 and not flags & 0x8:
            return False
    return True


# ---- authorities ------------------------------------------------------------

def shared_folder(folder, make):
    """A folder made once for every check: the first to rename its copy into
    place wins (the launcher's unit tests make the code-signing one the same
    way)."""
    if os.path.isdir(folder):
        return
    os.makedirs(os.path.dirname(folder), exist_ok=True)
    new = tempfile.mkdtemp(prefix=os.path.basename(folder) + ".new-", dir=os.path.dirname(folder))
    make(new)
    try:
        os.rename(new, folder)
    except OSError:
        shutil.rmtree(new)


def make_authority(cert, key, subject):
    def make(folder):
        run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", key, "-out", cert, "-days", "3650", "-subj", "/CN=" + subject,
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign"], folder)
    return make


def issue(ca_cert, ca_key, folder, name, subject):
    """A code-signing leaf certificate and its key."""
    cert, key = os.path.join(folder, name + ".pem"), os.path.join(folder, name + ".key")
    run(["openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-keyout", key, "-out", name + ".csr", "-subj", "/CN=" + subject], folder)
    write(os.path.join(folder, name + ".ext"),
          "basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\n"
          "extendedKeyUsage=codeSigning\nauthorityKeyIdentifier=keyid\n")
    run(["openssl", "x509", "-req", "-in", name + ".csr", "-CA", ca_cert, "-CAkey", ca_key,
         "-set_serial", str(int.from_bytes(os.urandom(8), "big") >> 1), "-days", "2",
         "-extfile", name + ".ext", "-out", cert], folder)
    return cert, key


# ---- Windows executables ----------------------------------------------------

def play(*steps):
    """A play script for the runner: text steps and (step, bytes) pairs."""
    out = b"glenvare-play 1\n"
    for s in steps:
        if isinstance(s, tuple):
            word, data = s
            out += word.encode() % len(data) + b"\n" + data
        else:
            out += s.encode() + b"\n"
    return out


def build_pe(folder, name, script=None, strings=None, source=None, defines=()):
    """A PE32+ x64 program, with the play script (or other bytes) as its
    RCDATA 1 and a version resource of the strings: one that does nothing,
    or SOURCE (C++) built statically, so that it needs nothing of a Wine
    prefix, with the DEFINES."""
    os.makedirs(folder, exist_ok=True)
    if source is None:
        write(os.path.join(folder, name + ".c"), "int main(void) { return 0; }\n")
    rc = ""
    if script is not None:
        write(os.path.join(folder, name + ".play"), script)
        rc += '1 RCDATA "%s.play"\n' % name
    if strings:
        rc += ("1 VERSIONINFO\nFILEVERSION 1,0,0,0\nPRODUCTVERSION 1,0,0,0\nBEGIN\n"
               '  BLOCK "StringFileInfo"\n  BEGIN\n    BLOCK "040904B0"\n    BEGIN\n')
        for k, v in strings.items():
            rc += '      VALUE "%s", "%s"\n' % (k, v)
        rc += ('    END\n  END\n  BLOCK "VarFileInfo"\n  BEGIN\n    VALUE "Translation", 0x409, 1200\n'
               "  END\nEND\n")
    link = ["x86_64-w64-mingw32-gcc", "-s", "-o", name + ".exe", name + ".c"]
    if source is not None:
        link = [MINGW_CXX, "-std=c++23", "-O2", "-s", "-static", "-municode", "-o", name + ".exe", source]
        link += ["-D" + d for d in defines]
    if rc:
        write(os.path.join(folder, name + ".rc"), rc)
        run(["x86_64-w64-mingw32-windres", name + ".rc", "-O", "coff", "-o", name + ".res.o"], folder)
        link.append(name + ".res.o")
    run(link, folder)
    return os.path.join(folder, name + ".exe")


def sign(path, signer, out):
    run(["osslsigncode", "sign", "-certs", signer[0], "-key", signer[1], "-h", "sha256",
         "-in", path, "-out", out], os.path.dirname(out))
    return read(out)


# ---- the check --------------------------------------------------------------

def tree_of(folder):
    """Every entry under the folder: "dir" or the file's SHA-256."""
    out = {}
    for top, dirs, files in os.walk(folder):
        for d in dirs:
            out[os.path.relpath(os.path.join(top, d), folder)] = "dir"
        for f in files:
            path = os.path.join(top, f)
            out[os.path.relpath(path, folder)] = "link" if os.path.islink(path) else sha256(read(path))
    return out


def children_of_mine():
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            status = read("/proc/%s/status" % entry)
            if status and ("\nPPid:\t%d\n" % os.getpid()).encode() in status:
                pids.append(int(entry))
    return pids


def wait_for(pid, seconds):
    """The exit code of a child (an orphan handed to us counts), None when it
    has not ended in time or is not ours."""
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        try:
            done, status = os.waitpid(pid, os.WNOHANG)
        except ChildProcessError:
            return None
        if done == pid:
            return os.waitstatus_to_exitcode(status)
        time.sleep(0.02)
    return None


def main():
    # The launcher outlives the game stand-in, and the new version outlives
    # the launcher: as this process's orphans they stay ours to wait for.
    libc = ctypes.CDLL(None, use_errno=True)
    check(libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0, "cannot become a subreaper")

    if road.startswith("wine_") and not (os.access(WINE, os.X_OK) and shutil.which(MINGW_CXX)):
        print("%s: skipped: %s or %s is missing" % (road, WINE, MINGW_CXX))
        return 77
    os.makedirs(runs_dir, exist_ok=True)
    work = tempfile.mkdtemp(prefix=road + "-", dir=runs_dir)
    server = None
    try:
        server = drive(work)
    except Exception:
        # The checks that failed before it, and the kept run, say why.
        failures.append("the road stopped on an error:\n" + traceback.format_exc())
    finally:
        if road.startswith("wine_"):
            # Every Windows process of the road's prefix ends with its server.
            subprocess.run([WINE_SERVER, "-k"], env=dict(os.environ, WINEPREFIX=os.path.join(work, "prefix")),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        for pid in children_of_mine():
            if server is None or pid != server.pid:
                os.kill(pid, signal.SIGKILL)
                wait_for(pid, 10)
        if server is not None:
            server.stdin.close()
            server.wait(10)
    if failures:
        for name in ("transcript.txt", "stderr.txt", "by_hand_stderr.txt", "Glenvare/update.log"):
            text = read(os.path.join(work, name))
            if text:
                print("---- %s\n%s" % (name, text.decode(errors="replace")))
        for f in failures:
            print("FAILED: " + f)
        print("(the run is kept in %s)" % work)
        return 1
    shutil.rmtree(work)
    print("%s: passed" % road)
    return 0


def publish(files, package, expanded, minimum_os, mode=None):
    """The feed that offers the package (its signature spoilt on the
    bad_signature road) and the package, in the release server's FILES; MODE
    is how the server sends the package. The manifest, the envelope and the
    release id."""
    digest = sha256(package)
    release_id = "%s-%s-%s" % (NEW, BUILD, digest)
    url_path = "releases/%s-%s/Glenvare-%s-%s-windows-update-%s.exe" % (NEW, BUILD, NEW, BUILD, digest)
    manifest = {
        "schemaVersion": 2, "product": "Glenvare", "channel": "test", "platform": "windows",
        "architecture": "x64", "version": NEW, "buildId": BUILD, "sequence": 7,
        "installation": "windows-staged-v1", "minimumUpdaterProtocol": 1, "minimumOS": minimum_os,
        "url": ORIGIN + "/" + url_path, "downloadBytes": len(package), "expandedBytes": expanded,
        "sha256": digest, "releasedOn": "2026-12-20", "notes": "Faster loading.\nNew course.",
    }
    payload = json.dumps(manifest).encode()
    signature = bytearray(Ed25519PrivateKey.from_private_bytes(FEED_SECRET).sign(payload))
    if road == "bad_signature":
        signature[10] ^= 0x01
    envelope = json.dumps({"payload": base64.b64encode(payload).decode(),
                           "signature": base64.b64encode(bytes(signature)).decode()}).encode()
    write(os.path.join(files, "release-feeds/v1/test/windows/x64/latest.json"), envelope)
    write(os.path.join(files, url_path), package)
    if mode:
        write(os.path.join(files, url_path + ".mode"), mode)
    return manifest, envelope, release_id


def start_server(work, files):
    """The release server on FILES, and the address of its proxy (None when
    it did not start)."""
    server_dir = os.path.join(work, "server")
    os.makedirs(server_dir)
    server = subprocess.Popen(["/usr/bin/python3", release_server, server_dir, files, release_ca_dir],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    ports = server.stdout.readline().split()
    if not check(len(ports) == 2, "the release server did not start"):
        return server, None
    return server, "http://127.0.0.1:%d" % int(ports[1])


def road_environment(home, proxy):
    """The environment of the programs on the road: the user's folders in
    HOME, the release server's proxy, and no display, so that the
    launcher's questions open no windows here."""
    env = {k: v for k, v in os.environ.items()
           if k.lower() not in ("no_proxy", "http_proxy", "https_proxy", "all_proxy", "display", "wayland_display")}
    env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, ".local/share"),
               XDG_CONFIG_HOME=os.path.join(home, ".config"), https_proxy=proxy, HTTPS_PROXY=proxy)
    return env


def authorities(pe_dir):
    """The authorities that the test build trusts, and this run's publisher:
    the root's certificate and key, and the publisher's."""
    roots, ca_key = os.path.join(pki_dir, "roots.pem"), os.path.join(pki_dir, "ca.key")
    shared_folder(pki_dir, make_authority("roots.pem", "ca.key", "Glenvare Test Root"))
    shared_folder(release_ca_dir, make_authority("ca.pem", "ca.key", "Glenvare Release Test Root"))
    os.makedirs(pe_dir)
    return roots, ca_key, issue(roots, ca_key, pe_dir, "publisher", PUBLISHER)


def release_tree(game):
    """Version 1.2.0's files with GAME as its Glenvare.exe, inventory.json
    among them, and their expanded size (inventory.json aside)."""
    tree = {
        "Glenvare.exe": game,
        "UnityPlayer.dll": b"player of 1.2.0\n" * 64,
        "Glenvare_Data/Managed/Assembly-CSharp.dll": b"scripts of 1.2.0\n" * 32,
    }
    inventory = {"Version": NEW, "Product": "Glenvare", "Files": {k: sha256(v) for k, v in tree.items()}}
    expanded = sum(len(v) for v in tree.values())
    tree["inventory.json"] = json.dumps(inventory).encode()
    return tree, expanded


PACKAGE_STRINGS = {"FileDescription": "Glenvare staged payload protocol 1", "ProductName": "Glenvare Update Data",
                   "ProductVersion": NEW, "CompanyName": "Marrowby"}


def installation(work, old_game, own_copy):
    """The installation: the program (started here as "GlenvareLauncher"),
    the launcher copy it checks ("GlenvareLauncher.exe", the bytes
    OWN_COPY), version 1.0.0 with the file OLD_GAME as its "Glenvare.exe",
    and the user's data."""
    i = {"root": os.path.join(work, "Glenvare"), "home": os.path.join(work, "home")}
    i["old"] = os.path.join(i["root"], "versions", OLD)
    i["program"] = os.path.join(i["root"], "GlenvareLauncher")
    i["game"] = os.path.join(i["old"], "Glenvare.exe")
    i["data"] = os.path.join(i["home"], ".local/share/Marrowby/Glenvare")
    i["settings"] = os.path.join(i["home"], ".config/Marrowby/Glenvare/settings")
    os.makedirs(i["old"])
    for source, target in ((launcher, i["program"]), (old_game, i["game"])):
        try:
            os.link(source, target)
        except OSError:
            shutil.copy2(source, target)
    write(os.path.join(i["root"], "GlenvareLauncher.exe"), own_copy)
    write(os.path.join(i["root"], "active.version"), OLD)
    write(os.path.join(i["old"], "UnityPlayer.dll"), b"player of 1.0.0\n")
    write(os.path.join(i["old"], "Glenvare_Data/Managed/Assembly-CSharp.dll"), b"scripts of 1.0.0\n")
    write(os.path.join(i["data"], "save.dat"), b"round 7, hole 12\n")
    write(os.path.join(i["data"], "replays/1.bin"), bytes(range(256)))
    write(i["settings"], b"volume=3\n")
    return i


def drive(work):
    if road == "wine_setup":
        return drive_wine_setup(work)
    if road.startswith("wine_"):
        return drive_wine(work)
    if road == "killed_install":
        return drive_killed_install(work)
    pe_dir = os.path.join(work, "pe")
    roots, ca_key, publisher = authorities(pe_dir)

    # Version 1.2.0: its game, its tree and the package that installs it.
    if road == "rollback":
        game_script = play("game " + NEW, ("userdata %d save.dat", b"damaged by 1.2.0"),
                           ("settings %d", b"volume=11\n"), "receipt newline", "sleep 700", "exit 3")
    else:
        game_script = play("game " + NEW, "receipt", "wait")
    tree, expanded = release_tree(sign(build_pe(pe_dir, "game", game_script), publisher,
                                       os.path.join(pe_dir, "Glenvare.exe")))
    escaped = {"../escaped.txt": b"beside the versions\n", "../../escaped.txt": b"in the install root\n"}
    installer = play("installer", *[("file %%d %s" % path, data) for path, data in tree.items()],
                     *[("outside %%d %s" % path, data) for path, data in escaped.items() if road == "escape"])
    strings = PACKAGE_STRINGS
    signer = publisher
    if road == "foreign_signer":
        signer = issue(roots, ca_key, pe_dir, "other", "Glenvare Other Publisher")
    package_path = os.path.join(pe_dir, "package.exe")
    package = sign(build_pe(pe_dir, "installer", installer, strings), signer, package_path)

    # The feed.
    files = os.path.join(work, "files")
    mode = {"update": "pace %d 150" % max(1, len(package) // 12), "rollback": "pace %d 50" % max(1, len(package) // 4),
            "truncated": "short", "stall": "stall"}.get(road)
    manifest, envelope, release_id = publish(files, package, expanded, "10.0.19041", mode)
    server, proxy = start_server(work, files)
    if proxy is None:
        return server

    # The game stand-in is version 1.0.0; the launcher copy is a signed PE
    # that does nothing (which the runner cannot run as the Windows side).
    i = installation(work, service_game, sign(build_pe(pe_dir, "launcher"), publisher,
                                              os.path.join(pe_dir, "GlenvareLauncher.exe")))
    root, old, program, game, home = i["root"], i["old"], i["program"], i["game"], i["home"]
    data, settings = i["data"], i["settings"]
    root_before, data_before, settings_before = tree_of(root), tree_of(data), read(settings)

    env = road_environment(home, proxy)

    if road in ("update", "rollback", "escape"):
        steps = ["await:phase=none", "send:check", "await:phase=available", "send:download",
                 "await:phase=" + SETTLED, "send:restart", "await-line:accept", "send:commit",
                 "await-line:quit", "receipt", "exit"]
    elif road in ("bad_signature", "old_windows"):
        steps = ["await:phase=none", "send:check", "await:check=unavailable|offline|current|idle", "end"]
    else:
        steps = ["await:phase=none", "send:check", "await:phase=available", "send:download",
                 "await:phase=" + SETTLED, "end"]

    began = time.monotonic()
    transcript_path, stderr_path = os.path.join(work, "transcript.txt"), os.path.join(work, "stderr.txt")
    with open(transcript_path, "wb") as out, open(stderr_path, "wb") as err:
        game_process = subprocess.Popen([game, program, OLD, *steps], cwd=old, env=env, stdout=out, stderr=err)
        game_code = game_process.wait(120)
    transcript = read(transcript_path).decode(errors="replace").splitlines()
    check(game_code == 0, "the game stand-in ended with %d" % game_code)
    launcher_pid = int(transcript[0].split()[1]) if transcript and transcript[0].startswith("launcher ") else 0
    if road in ("update", "rollback", "escape"):
        # The launcher installs after the game has quit.
        launcher_code = wait_for(launcher_pid, 120)
    else:
        ended = [l for l in transcript if l.startswith("launcher exit ")]
        launcher_code = int(ended[0].split()[2]) if ended else None
    elapsed = time.monotonic() - began
    check(launcher_code == 0, "the launcher ended with %s" % launcher_code)

    statuses = [json.loads(l[2:]) for l in transcript if l.startswith("< {")]
    lines = [l[2:] for l in transcript if l.startswith("< ") and not l.startswith("< {")]
    phases = [s["phase"] for s in statuses]
    if not check(statuses, "no status line"):
        return server
    first = statuses[0]
    check(first["supported"] is True and first["installed"] == OLD and first["revision"] == 1,
          "first status: %s" % first)
    check([s["revision"] for s in statuses] == list(range(1, len(statuses) + 1)), "revisions skip")
    stderr = read(stderr_path).decode(errors="replace")
    log = read(os.path.join(root, "update.log"))
    interrupted = "interruptedOffline" if offline() else "interrupted"

    if road not in ("bad_signature", "old_windows"):
        offer = next((s for s in statuses if s["phase"] == "available"), {})
        check(offer.get("release") == release_id and offer.get("target") == NEW and
              offer.get("total") == len(package) and offer.get("notes") == manifest["notes"],
              "the offer: %s" % offer)
        check(read(os.path.join(root, "discovery.json")) == envelope, "discovery.json is not the feed")

    if road in ("update", "rollback", "escape"):
        check_hand_over(statuses, lines, package, root)
        if road == "update":
            check_installed(root, tree, data, data_before, settings, settings_before, log)
        elif road == "rollback":
            check_rolled_back(root, release_id, data, data_before, settings, settings_before, log, stderr)
        else:
            check_refused_escape(root, release_id, data, data_before, settings, settings_before, log)
        return server

    # A failed road: its outcome, and nothing installed or lost.
    if road in ("bad_signature", "old_windows"):
        check(statuses[-1]["check"] == ("offline" if offline() else "unavailable"),
              "check state %s" % statuses[-1]["check"])
        check(set(phases) == {"none"} and statuses[-1]["release"] == "", "phases %s" % phases)
    else:
        expected = {"foreign_signer": "invalidPackage"}.get(road, interrupted)
        check(phases[-1] == expected, "the download ended in %s, not %s" % (phases[-1], expected))
        check(("verifying" in phases) == (road == "foreign_signer"), "phases %s" % phases)
    if road == "stall":
        check(elapsed >= 30, "the stalled download ended after %.1f s, before the idle timer" % elapsed)
    if road == "old_windows":
        reason = (" release %s needs Windows 10.0.19041 or later; the Windows runner presents 10.0.17763 (%s"
                  % (NEW, ASSUMED))
        check(log is not None and reason in log.decode() and log.decode().endswith(")\n"), "update.log: %s" % log)
    elif road == "bad_signature":
        check(log is None, "update.log: %s" % log)
    else:
        check(only_assumed_windows(log, "10.0.19045"), "update.log: %s" % log)
    after = tree_of(root)
    added = set(after) - set(root_before)
    # The service's lock and its record of the feed and of its checks.
    check(added <= {"service.lock", "discovery.json", "checked.utc", "attempt.utc", "update.log"},
          "new entries in the root: %s" % sorted(added))
    check({k: v for k, v in after.items() if k in root_before} == root_before, "the installation changed")
    check(tree_of(data) == data_before and read(settings) == settings_before, "the user's data changed")

    if road == "foreign_signer":
        # The launcher's own word on that package.
        manual = subprocess.run([program, "manual", NEW, package_path], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60)
        check(manual.returncode == 1 and manual.stderr.decode() == FAILURE_BOX + "unexpected publisher\n",
              "manual install of the package: %d %s" % (manual.returncode, manual.stderr))
        check(read(os.path.join(root, "active.version")) == OLD.encode() and
              sorted(os.listdir(os.path.join(root, "versions"))) == [OLD], "the manual install changed versions")
    return server


def running_from(folder):
    """The live processes whose command line names a file in FOLDER (the
    runner plays a package it is given first)."""
    inside = os.path.join(folder, "").encode()
    def runs(pid):
        stat = (read("/proc/%d/stat" % pid) or b"").rsplit(b")", 1)[-1].split()
        words = (read("/proc/%d/cmdline" % pid) or b"").split(b"\0")
        return stat and stat[0] not in (b"Z", b"X") and any(w.startswith(inside) for w in words)
    return pids_where(runs)


def drive_killed_install(work):
    pe_dir = os.path.join(work, "pe")
    roots, ca_key, publisher = authorities(pe_dir)
    tree, expanded = release_tree(sign(build_pe(pe_dir, "game", play("game " + NEW, "wait")), publisher,
                                       os.path.join(pe_dir, "Glenvare.exe")))
    # The installer writes a first file, then works on for long enough
    # that the launcher is killed meanwhile, and then writes the rest.
    items = list(tree.items())
    installer = play("installer", ("file %%d %s" % items[0][0], items[0][1]), "sleep 600000",
                     *[("file %%d %s" % path, data) for path, data in items[1:]])
    package_path = os.path.join(pe_dir, "package.exe")
    sign(build_pe(pe_dir, "installer", installer, PACKAGE_STRINGS), publisher, package_path)
    own_copy = sign(build_pe(pe_dir, "launcher"), publisher, os.path.join(pe_dir, "GlenvareLauncher.exe"))
    env = road_environment(os.path.join(work, "home"), "http://127.0.0.1:9")
    for next_start in ([], ["remove"]):
        what = " ".join(["next start"] + next_start)
        i = installation(os.path.join(work, "remove" if next_start else "start"), service_game, own_copy)
        root, program = i["root"], i["program"]
        versions = os.path.join(root, "versions")
        staged = lambda: [n for n in os.listdir(versions) if n.startswith("stage-")]
        pinned = lambda: [n for n in os.listdir(root) if n.startswith(".pinned-")]
        killed = subprocess.Popen([program, "manual", NEW, package_path], env=env, stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        first = lambda: any(os.path.exists(os.path.join(versions, n, items[0][0])) for n in staged())
        if not check(wait_until(first), "%s: the installer wrote nothing (%s)" % (what, ended(killed))):
            killed.kill()
            killed.wait(STEP)
            continue
        killed.kill()
        killed.wait(STEP)
        copies = pinned()
        installers = [pid for name in copies for pid in running_from(os.path.join(root, name))]
        check(len(copies) == 1 and len(installers) == 1,
              "%s: after the kill: copies %s, installers %s" % (what, copies, installers))
        done = subprocess.run([program, *next_start], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=STEP)
        check(done.returncode == 0, "%s: ended with %d: %s" % (what, done.returncode, done.stderr))
        left = [pid for name in copies for pid in running_from(os.path.join(root, name))]
        check(not left, "%s: the killed launcher's installer still runs: %s" % (what, left))
        check(not pinned(), "%s: package copies left: %s" % (what, pinned()))
        if next_start:
            check(not os.path.exists(versions), "%s: the versions folder stays" % what)
        else:
            check(not staged(), "%s: staging folders left: %s" % (what, staged()))
            check(read(os.path.join(root, "active.version")) == OLD.encode(), "%s: 1.0.0 is not active" % what)
            check(sorted(os.listdir(versions)) == [OLD], "%s: versions %s" % (what, os.listdir(versions)))
        for pid in installers:
            wait_for(pid, 10)
    return None


# The runner of the roads but the Wine roads cannot run the Windows side,
# so the service compares releases with the build's Windows version, and
# says so.
ASSUMED = "the build's setting; the runner did not tell its version: "


def only_assumed_windows(log, version):
    """update.log holds one line: the assumed version a release was compared
    with."""
    lines = (log or b"").decode().splitlines()
    said = " release %s needs Windows 10.0.19041; compared with %s (%s" % (NEW, version, ASSUMED)
    return len(lines) == 1 and said in lines[0]


def check_hand_over(statuses, lines, package, root):
    phases = [s["phase"] for s in statuses]
    progress = [s["received"] for s in statuses if s["phase"] == "downloading"]
    # Only the update road's server sends slowly enough for progress lines.
    check(road != "update" or any(0 < r < len(package) for r in progress),
          "no progress line while downloading: %s" % progress)
    check(progress == sorted(progress), "progress went back: %s" % progress)
    ready = next((s for s in statuses if s["phase"] == "ready"), {})
    check(ready.get("received") == len(package), "ready: %s" % ready)
    order = ["available", "downloading", "verifying", "ready", "preparing", "shuttingDown"]
    check([p for p in dict.fromkeys(phases) if p in order] == order, "phases %s" % phases)
    preparing = next((s for s in statuses if s["phase"] == "preparing"), {})
    check(("accept %s" % preparing.get("operation")) in lines, "no accept line for %s: %s" % (preparing, lines))
    quit_lines = [l.split() for l in lines if l.startswith("quit ")]
    check(len(quit_lines) == 1 and quit_lines[0][1] == str(statuses[-1]["operation"]) and
          len(quit_lines[0][2]) == 64, "quit lines %s" % quit_lines)
    check(not os.path.exists(os.path.join(root, "shutdown.receipt")), "shutdown.receipt stays")
    check(not os.path.exists(os.path.join(root, "transaction.json")), "the journal stays")
    left = [n for n in os.listdir(root) if n.startswith("download-")]
    check(not left, "downloads left: %s" % left)


def check_installed_files(root, tree, data, data_before, settings, settings_before):
    new = os.path.join(root, "versions", NEW)
    check(read(os.path.join(root, "active.version")) == NEW.encode(), "1.2.0 is not active")
    check(tree_of(new) == {**{k: sha256(v) for k, v in tree.items()}, "Glenvare_Data": "dir",
                           "Glenvare_Data/Managed": "dir"}, "the 1.2.0 folder is not the release's tree")
    check(read(os.path.join(root, "updated.version")) == NEW.encode(), "updated.version")
    check(read(os.path.join(root, "previous.version")) == OLD.encode(), "previous.version")
    check(read(os.path.join(root, "versions", OLD, "UnityPlayer.dll")) == b"player of 1.0.0\n", "1.0.0 is gone")
    check(tree_of(data) == data_before and read(settings) == settings_before, "the user's data changed")
    check(os.path.isfile(os.path.join(root, "rollback-data", "complete")), "no user-data snapshot")


def check_installed(root, tree, data, data_before, settings, settings_before, log):
    new = os.path.join(root, "versions", NEW)
    check_installed_files(root, tree, data, data_before, settings, settings_before)
    check(only_assumed_windows(log, "10.0.19045"), "update.log: %s" % log)
    # The new version runs, through the runner, with the receipt it wrote.
    receipt = (read(os.path.join(root, "health.receipt")) or b"").decode().split(" ")
    if check(len(receipt) == 3 and receipt[0].isdigit() and receipt[1] == NEW and len(receipt[2]) == 64,
             "health receipt %s" % receipt):
        pid = int(receipt[0])
        words = (read("/proc/%d/cmdline" % pid) or b"").split(b"\0")
        check(len(words) > 1 and words[1] == os.path.join(new, "Glenvare.exe").encode(),
              "the new version does not run: %s" % words)
        environ = (read("/proc/%d/environ" % pid) or b"").split(b"\0")
        check(environ.count(b"GLV_UPDATE_HEALTH=" + receipt[2].encode()) == 1, "the health token is not passed on")


def check_rolled_back(root, release_id, data, data_before, settings, settings_before, log, stderr):
    text = (log or b"").decode()
    check(" updated game exited before health acknowledgment\n" in text, "update.log: %s" % text)
    check(ROLLED_BACK in stderr, "no rollback notice: %s" % stderr)
    check(read(os.path.join(root, "active.version")) == OLD.encode(), "1.0.0 is not active again")
    check(read(os.path.join(root, "failed-release")) == release_id.encode(), "failed-release")
    check(not os.path.exists(os.path.join(root, "updated.version")), "updated.version after a rollback")
    check(read(os.path.join(root, "versions", OLD, "UnityPlayer.dll")) == b"player of 1.0.0\n", "1.0.0 is damaged")
    versions = sorted(os.listdir(os.path.join(root, "versions")))
    check(versions == [OLD] or os.path.exists(os.path.join(root, "cleanup.pending")), "versions %s" % versions)
    check(tree_of(data) == data_before, "the user-data folder is not restored")
    check(read(settings) == settings_before, "the settings are not restored")


def check_refused_escape(root, release_id, data, data_before, settings, settings_before, log):
    text = (log or b"").decode()
    check(" the package's installer wrote outside its version folder: escaped.txt, versions/escaped.txt\n" in text,
          "update.log: %s" % text)
    check(not os.path.exists(os.path.join(root, "escaped.txt")) and
          not os.path.exists(os.path.join(root, "versions", "escaped.txt")), "the installer's stray files stay")
    check(read(os.path.join(root, "active.version")) == OLD.encode(), "1.0.0 is not active")
    check(read(os.path.join(root, "failed-release")) == release_id.encode(), "failed-release")
    check(not os.path.exists(os.path.join(root, "updated.version")), "updated.version after a refused release")
    versions = sorted(os.listdir(os.path.join(root, "versions")))
    check(versions == [OLD] or os.path.exists(os.path.join(root, "cleanup.pending")), "versions %s" % versions)
    check(tree_of(data) == data_before and read(settings) == settings_before, "the user's data changed")


# ---- the Wine roads ------------------------------------------------------

STEP = 120  # seconds that one step of a Wine road may take on a loaded machine


class WineGame:
    """Game 1.0.0 under Wine: it started the service, and carries what is
    written to it to the service and the service's lines back. Lines read
    ("< LINE") and written ("> LINE") go to the transcript."""

    def __init__(self, args, cwd, env, transcript, errors):
        self.process = subprocess.Popen(args, cwd=cwd, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=errors)
        self.transcript = transcript
        self.pending = b""
        self.latest = {}
        self.statuses, self.lines = [], []

    def note(self, text):
        self.transcript.write((text + "\n").encode())
        self.transcript.flush()

    def line(self, until):
        fd = self.process.stdout.fileno()
        while b"\n" not in self.pending:
            left = until - time.monotonic()
            if left <= 0:
                return None
            if not select.select([fd], [], [], left)[0]:
                continue
            chunk = os.read(fd, 65536)
            if not chunk:
                return None
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        text = line.decode(errors="replace")
        self.note("< " + text)
        if text.startswith("{"):
            self.latest = json.loads(text)
            self.statuses.append(self.latest)
        else:
            self.lines.append(text)
        return text

    def send(self, action, request=""):
        text = json.dumps({"Action": action, "Release": self.latest.get("release", ""),
                           "Operation": self.latest.get("operation", 0), "Request": request})
        self.process.stdin.write((text + "\n").encode())
        self.process.stdin.flush()
        self.note("> " + text)

    def status(self, member, *texts):
        """The first status line from now on whose MEMBER is one of TEXTS."""
        until = time.monotonic() + STEP
        while True:
            text = self.line(until)
            if text is None:
                return None
            if text.startswith("{") and self.latest.get(member) in texts:
                return self.latest

    def word(self, word):
        """The next line "WORD ..."."""
        until = time.monotonic() + STEP
        while True:
            text = self.line(until)
            if text is None or text.startswith(word + " "):
                return text

    def quit(self):
        self.process.stdin.close()
        try:
            return self.process.wait(STEP)
        except subprocess.TimeoutExpired:
            return None


# The program that the Windows side starts while another program gets
# ready: it tells the port that the side gave it (without the secret) on the
# first FIFO, waits for a line on the second, and then runs the launcher,
# which is back in its place by then.
START_GATE = """#!/bin/sh
printf '%%s\\n' "${GLV_LAUNCHER_LINK%%%% *}" > '%s'
read go < '%s'
exec "$0" "$@"
"""


class PortHolder:
    """Another program of the same user that holds 20 connections to the
    Windows side's port while the service starts: 16 silent ones and 4 that
    have sent the first byte of a line and send one more every 4 seconds,
    until stopped. The launcher connects after them: till they are connected,
    the root's program that the side starts is a stand-in that learns the
    port from the side as the launcher does and waits for the holder."""

    def __init__(self, work, program):
        self.program, self.aside = program, os.path.join(work, "launcher-aside")
        self.port, self.held, self.ready = None, [], False
        self.trouble = "the Windows side did not start its launcher"
        told, go = os.path.join(work, "side-port"), os.path.join(work, "service-go")
        os.mkfifo(told)
        os.mkfifo(go)
        # Both FIFOs are open here from now on, so the stand-in never waits
        # to open one; a reader of no writer yet is not ready.
        self.told = os.open(told, os.O_RDONLY | os.O_NONBLOCK)
        self.go = os.open(go, os.O_RDWR)
        self.wake = socket.socketpair()
        self.released, self.releasing = False, threading.Lock()
        os.rename(program, self.aside)
        write(program, START_GATE % (told, go))
        os.chmod(program, 0o755)
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def release(self):
        """The launcher back in its place, and the stand-in's word to run it."""
        with self.releasing:
            if not self.released:
                self.released = True
                os.rename(self.aside, self.program)
                os.write(self.go, b"go\n")

    def told_port(self):
        text = b""
        until = time.monotonic() + STEP
        while not text.endswith(b"\n"):
            left = until - time.monotonic()
            ready = select.select([self.told, self.wake[1]], [], [], max(left, 0))[0]
            if self.told not in ready:
                return None
            chunk = os.read(self.told, 64)
            if not chunk:
                break
            text += chunk
        try:
            return int(text)
        except ValueError:
            self.trouble = "the Windows side's launcher was told the port %r" % text
            return None

    def run(self):
        port = self.told_port()
        if port is None:
            return
        self.port = port
        try:
            for _ in range(20):
                self.held.append(socket.create_connection(("127.0.0.1", port), timeout=STEP))
            for s in self.held[:4]:
                s.send(b"0")
            self.ready = True
        except OSError as e:
            self.trouble = "port %d, after %d connections: %s" % (port, len(self.held), e)
            return
        finally:
            # The launcher starts now, whether the connections are held or not.
            self.release()
        while not self.stopping.wait(4):
            for s in self.held[:4]:
                try:
                    s.send(b"0")
                except OSError:
                    pass

    def stop(self):
        """Whether the 20 connections were held while the service started."""
        self.stopping.set()
        self.wake[0].send(b"!")
        self.thread.join(10)
        self.release()
        for s in self.held:
            s.close()
        for fd in (self.told, self.go):
            os.close(fd)
        for s in self.wake:
            s.close()
        return self.ready


def ended(process):
    """How a process of ours ended, so far."""
    code = process.poll()
    return "it runs" if code is None else "ended by signal %d" % -code if code < 0 else "exit code %d" % code


def pids_where(test):
    out = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if test(int(entry)):
                    out.append(int(entry))
            except OSError:
                pass
    return out


def windows_game(pid, exe):
    """Whether the process is Wine running EXE: its name is the file's and
    its command line begins with the file's Unix path or Windows (Z:) path."""
    name = (read("/proc/%d/comm" % pid) or b"").strip().decode(errors="replace")
    first = (read("/proc/%d/cmdline" % pid) or b"").split(b"\0")[0].decode(errors="replace")
    return name == os.path.basename(exe) and first.lower() in (exe.lower(), ("Z:" + exe.replace("/", "\\")).lower())


def wait_until(test, seconds=STEP):
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        if test():
            return True
        time.sleep(0.05)
    return test()


def refusals(program, env, root, package_path, what):
    """`remove` and `manual` refuse while the game runs, and change nothing
    but update.log."""
    before = {k: v for k, v in tree_of(root).items() if k != "update.log"}
    for args in (["remove"], ["manual", NEW, package_path]):
        done = subprocess.run([program, *args], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, timeout=STEP)
        check(done.returncode == 1 and done.stderr.decode() == FAILURE_BOX + "close Glenvare and try again\n",
              "%s while %s runs: %d %s" % (args[0], what, done.returncode, done.stderr))
    check({k: v for k, v in tree_of(root).items() if k != "update.log"} == before,
          "remove or manual changed files while %s runs" % what)


PREFS_KEY = "HKCU\\Software\\Marrowby\\Glenvare"


def wine_reg(env, *args):
    return subprocess.run([WINE, "reg", *args], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, timeout=STEP)


def drive_wine(work):
    windows_side = service_game
    pe_dir = os.path.join(work, "pe")
    roots, ca_key, publisher = authorities(pe_dir)
    game_source = os.path.join(HERE, "wine_game.cpp")
    old_game = build_pe(pe_dir, "game-old", source=game_source, defines=['GLENVARE_VERSION="%s"' % OLD])
    defines = ['GLENVARE_VERSION="%s"' % NEW] + (["GLENVARE_NO_RECEIPT"] if road == "wine_rollback" else [])
    tree, expanded = release_tree(sign(build_pe(pe_dir, "game-new", source=game_source, defines=defines), publisher,
                                       os.path.join(pe_dir, "Glenvare.exe")))
    archive = b"glenvare-files 1\n" + b"".join(b"%d %s\n" % (len(d), p.encode()) + d for p, d in tree.items())
    package_path = os.path.join(pe_dir, "package.exe")
    package = sign(build_pe(pe_dir, "installer", archive, PACKAGE_STRINGS,
                            source=os.path.join(HERE, "wine_installer.cpp")), publisher, package_path)

    # A first check of wine_update meets a minimum above Wine's Windows.
    files = os.path.join(work, "files")
    manifest, envelope, release_id = publish(files, package, expanded,
                                             "10.0.19041" if road == "wine_update" else "10.0.17763")
    server, proxy = start_server(work, files)
    if proxy is None:
        return server
    i = installation(work, old_game, sign(windows_side, publisher, os.path.join(pe_dir, "GlenvareLauncher.exe")))
    root, old, program, home = i["root"], i["old"], i["program"], i["home"]
    data_before, settings_before = tree_of(i["data"]), read(i["settings"])
    new_game = os.path.join(root, "versions", NEW, "Glenvare.exe")

    env = road_environment(home, proxy)
    env.update(WINEPREFIX=os.path.join(work, "prefix"), WINEDEBUG=os.environ.get("WINEDEBUG", "-all"))
    began = time.monotonic()
    made = subprocess.run([WINE, "winecfg", "/v", "win10"], env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, timeout=300)
    if not check(made.returncode == 0, "no Wine prefix: %s" % made.stderr.decode(errors="replace")[-2000:]):
        return server
    print("the Wine prefix took %.1f s" % (time.monotonic() - began))
    # The player's data where the game keeps it under Wine: in the prefix.
    users = os.path.join(env["WINEPREFIX"], "drive_c", "users")
    user = [n for n in os.listdir(users) if n != "Public"]
    prefix_save = os.path.join(users, user[0] if user else "nobody", "AppData/LocalLow/Marrowby/Glenvare/save.dat")
    write(prefix_save, b"round 7, hole 12\n")
    check(wine_reg(env, "add", PREFS_KEY, "/v", "Volume", "/t", "REG_SZ", "/d", "3", "/f").returncode == 0,
          "cannot set the settings key")
    prefs_before = wine_reg(env, "query", PREFS_KEY).stdout
    if road == "wine_update":
        # Game 1.0.0 starts helpers of its own executable: one before the
        # service, one as it quits.
        env["GLENVARE_TEST_HELPERS"] = "1"

    transcript_path, stderr_path = os.path.join(work, "transcript.txt"), os.path.join(work, "stderr.txt")
    began = time.monotonic()
    with open(transcript_path, "wb") as transcript, open(stderr_path, "wb") as errors:
        # Connections that another program holds to the Windows side's port
        # delay the service's start by nothing.
        holder = PortHolder(work, program) if road == "wine_update" else None
        game = WineGame([WINE, i["game"], "service"], old, env, transcript, errors)
        first_status = game.status("phase", "none")
        if holder:
            if check(holder.stop(), "the Windows side's port was not held: %s" % holder.trouble):
                print("the Windows side's port %s was held by %d connections" % (holder.port, len(holder.held)))
        if not check(first_status, "no first status line"):
            try:
                game.process.wait(10)
            except subprocess.TimeoutExpired:
                pass
            check(False, "game 1.0.0: %s" % ended(game.process))
            return server
        # The service runs here as our orphan (Wine starts it detached).
        service = pids_where(lambda pid: os.readlink("/proc/%d/exe" % pid) == program)
        if road == "wine_update":
            game.send("check")
            refused = game.status("check", "unavailable", "offline")
            check(refused and refused["phase"] == "none", "a check offered a release for a newer Windows")
            manifest, envelope, release_id = publish(files, package, expanded, "10.0.17763")
            # The next manual check may start 2 s after the last one: it is
            # asked for again until the service takes it.
            asked, until = 0, time.monotonic() + STEP
            while check(time.monotonic() < until, "no second check"):
                asked += 1
                game.send("check", "c%d" % asked)
                if game.status("acknowledged", "c%d" % asked) and game.latest["check"] == "checking":
                    break
                time.sleep(0.1)
        else:
            game.send("check")
        steps = [game.status("phase", "available")]
        game.send("download")
        steps.append(game.status("phase", *SETTLED.split("|")))
        game.send("restart")
        steps.append(game.word("accept"))
        game.send("commit")
        quit_line = game.word("quit")
        steps.append(quit_line)
        if check(all(steps), "the hand-over stopped: %s (game 1.0.0: %s)" % (steps, ended(game.process))):
            write(os.path.join(root, "shutdown.receipt"), quit_line.split()[2])
        check(game.quit() == 0, "game 1.0.0 did not quit")
        check(len(service) == 1, "the service's process: %s" % service)
        # The launcher installs after the game has quit.
        launcher_code = wait_for(service[0], 300) if len(service) == 1 else None
    print("the Wine hand-over took %.1f s" % (time.monotonic() - began))
    check(launcher_code == 0, "the launcher ended with %s" % launcher_code)

    statuses = game.statuses
    first = statuses[0]
    check(first["supported"] is True and first["installed"] == OLD and first["revision"] == 1,
          "first status: %s" % first)
    check([s["revision"] for s in statuses] == list(range(1, len(statuses) + 1)), "revisions skip")
    offer = next((s for s in statuses if s["phase"] == "available"), {})
    check(offer.get("release") == release_id and offer.get("target") == NEW and offer.get("total") == len(package),
          "the offer: %s" % offer)
    check_hand_over(statuses, game.lines, package, root)
    log = (read(os.path.join(root, "update.log")) or b"").decode()
    stderr = read(stderr_path).decode(errors="replace")
    running = pids_where(lambda pid: windows_game(pid, new_game))

    if road == "wine_rollback":
        # The new version never reported healthy: it is stopped, 1.0.0 is
        # back, and the rollback notice came through the Windows side.
        check(" startup health deadline elapsed\n" in log and "repair" not in log, "update.log: %s" % log)
        check(ROLLED_BACK in stderr, "no rollback notice: %s" % stderr)
        check(not running, "1.2.0 still runs: %s" % running)
        check(read(os.path.join(root, "active.version")) == OLD.encode(), "1.0.0 is not active again")
        check(read(os.path.join(root, "failed-release")) == release_id.encode(), "failed-release")
        check(not os.path.exists(os.path.join(root, "updated.version")), "updated.version after a rollback")
        check(tree_of(i["data"]) == data_before and read(i["settings"]) == settings_before, "the user's data changed")
        # 1.2.0 damaged the player's save and settings in the prefix.
        check(read(prefix_save) == b"round 7, hole 12\n", "the prefix's save is not restored: %s" % read(prefix_save))
        prefs = wine_reg(env, "query", PREFS_KEY).stdout
        check(prefs == prefs_before and b"REG_SZ    3" in prefs, "the settings key is not restored: %s" % prefs)
        return server

    # The helpers of 1.0.0 have ended with it.
    helpers = pids_where(lambda pid: windows_game(pid, i["game"]))
    check(not helpers, "1.0.0's helpers still run: %s" % helpers)

    check_installed_files(root, tree, i["data"], data_before, i["settings"], settings_before)
    refusal = " release %s needs Windows 10.0.19041 or later; the Windows runner presents 10.0.18362" % NEW
    check(log.splitlines() and len(log.splitlines()) == 1 and log.endswith(refusal + "\n"), "update.log: %s" % log)
    # The receipt carries Wine's id of the new version, which runs; its
    # token is in no environment here, only in the game's Windows one.
    receipt = (read(os.path.join(root, "health.receipt")) or b"").decode().split(" ")
    check(len(receipt) == 3 and receipt[0].isdigit() and receipt[1] == NEW and len(receipt[2]) == 64,
          "health receipt %s" % receipt)
    check(len(running) == 1, "1.2.0 under Wine: %s" % running)
    if len(receipt) == 3:
        holders = pids_where(lambda pid: receipt[2].encode() in (read("/proc/%d/environ" % pid) or b""))
        check(not holders, "processes with the health token in their environment: %s" % holders)
    print("1.2.0 runs as process %s here and as %s under Wine" % (running, receipt[0]))
    if failures:
        # What follows runs the launcher on the installed game again, which
        # would change what the failed hand-over left: the run is kept as it is.
        return server

    refusals(program, env, root, package_path, "1.2.0 (started by the launcher)")
    for pid in running:
        # Still 1.2.0: a number given back meanwhile may name another process.
        if windows_game(pid, new_game):
            os.kill(pid, signal.SIGKILL)
    wait_until(lambda: not any(windows_game(pid, new_game) for pid in running))
    with open(os.path.join(work, "by_hand_stderr.txt"), "wb") as errors:
        by_hand = subprocess.Popen([WINE, "./Glenvare.exe"], cwd=old, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=errors)
    shown = wait_until(lambda: by_hand.poll() is not None or windows_game(by_hand.pid, "./Glenvare.exe"))
    if check(shown and by_hand.poll() is None, "1.0.0 did not start by hand (%s)" % ended(by_hand)):
        refusals(program, env, root, package_path, "1.0.0 (started by hand)")
    by_hand.kill()
    by_hand.wait(STEP)
    # The install folder reached through a link, as a library on another
    # disk is: the game started by the linked path (or its Z: path) is still
    # the game of this folder.
    os.symlink(work, os.path.join(work, "linked"))
    through = os.path.join(work, "linked", os.path.relpath(i["game"], work))
    for first in (through, "Z:" + through.replace("/", "\\")):
        with open(os.path.join(work, "by_hand_stderr.txt"), "ab") as errors:
            by_hand = subprocess.Popen([WINE, first], cwd=old, env=env, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=errors)
        shown = wait_until(lambda: by_hand.poll() is not None or windows_game(by_hand.pid, through))
        if check(shown and by_hand.poll() is None, "1.0.0 did not start as %s (%s)" % (first, ended(by_hand))):
            refusals(program, env, root, package_path, "1.0.0 (started as %s)" % first)
        by_hand.kill()
        by_hand.wait(STEP)
    return server


def drive_wine_setup(work):
    windows_side = service_game
    pe_dir = os.path.join(work, "pe")
    roots, ca_key, publisher = authorities(pe_dir)
    game_source = os.path.join(HERE, "wine_game.cpp")
    packages = {}
    for version in (OLD, NEW):
        tree, expanded = release_tree(sign(build_pe(pe_dir, "game-" + version, source=game_source,
                                                    defines=['GLENVARE_VERSION="%s"' % version]),
                                           publisher, os.path.join(pe_dir, "Glenvare-%s.exe" % version)))
        inventory = json.loads(tree["inventory.json"])
        inventory["Version"] = version
        tree["inventory.json"] = json.dumps(inventory).encode()
        archive = b"glenvare-files 1\n" + b"".join(b"%d %s\n" % (len(d), p.encode()) + d for p, d in tree.items())
        strings = dict(PACKAGE_STRINGS, ProductVersion=version)
        path = os.path.join(pe_dir, "package-%s.exe" % version)
        sign(build_pe(pe_dir, "installer-" + version, archive, strings,
                      source=os.path.join(HERE, "wine_installer.cpp")), publisher, path)
        packages[version] = (path, tree)

    # The launcher as it is handed out: the program and its signed Windows
    # side beside it.
    media = os.path.join(work, "media")
    os.makedirs(media)
    shutil.copy2(launcher, os.path.join(media, "GlenvareLauncher"))
    side = sign(windows_side, publisher, os.path.join(media, "GlenvareLauncher.exe"))
    foreign = issue(roots, ca_key, pe_dir, "other", "Glenvare Other Publisher")
    foreign_side = sign(windows_side, foreign, os.path.join(pe_dir, "foreign-side.exe"))
    home, root = os.path.join(work, "home"), os.path.join(work, "Games", "Glenvare")
    env = road_environment(home, "http://127.0.0.1:9")
    env.update(WINEPREFIX=os.path.join(work, "prefix"), WINEDEBUG=os.environ.get("WINEDEBUG", "-all"))
    made = subprocess.run([WINE, "winecfg", "/v", "win10"], env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, timeout=300)
    if not check(made.returncode == 0, "no Wine prefix: %s" % made.stderr.decode(errors="replace")[-2000:]):
        return None

    def launcher_run(program, *args):
        # The game the launcher starts keeps what it was given: no pipe of
        # ours, which would stay open while the game runs.
        err_path = os.path.join(work, "stderr.txt")
        with open(err_path, "wb") as err:
            code = subprocess.run([program, *args], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=err, timeout=300).returncode
        return code, read(err_path).decode(errors="replace")

    def installed(version, what):
        tree = packages[version][1]
        check(read(os.path.join(root, "active.version")) == version.encode(), "%s: %s is not active" % (what, version))
        check(tree_of(os.path.join(root, "versions", version)) ==
              {**{k: sha256(v) for k, v in tree.items()}, "Glenvare_Data": "dir", "Glenvare_Data/Managed": "dir"},
              "%s: the %s folder is not the release's tree" % (what, version))
        check(read(os.path.join(root, "GlenvareLauncher")) == read(launcher) and
              os.access(os.path.join(root, "GlenvareLauncher"), os.X_OK), "%s: the root's program" % what)
        check(read(os.path.join(root, "GlenvareLauncher.exe")) == side, "%s: the root's Windows side" % what)

    def close_games():
        for version in (OLD, NEW):
            exe = os.path.join(root, "versions", version, "Glenvare.exe")
            for pid in pids_where(lambda pid: windows_game(pid, exe)):
                os.kill(pid, signal.SIGKILL)
            wait_until(lambda: not pids_where(lambda pid: windows_game(pid, exe)))

    code, err = launcher_run(os.path.join(media, "GlenvareLauncher"), "setup", root, OLD, packages[OLD][0])
    if not check(code == 0, "setup into an empty folder ended with %d: %s %s" %
                 (code, err, read(os.path.join(root, "update.log")))):
        return None
    installed(OLD, "setup")
    check(sorted(n for n in os.listdir(root) if n.startswith((".pinned-", "GlenvareLauncher.repair"))) == [],
          "setup left copies: %s" % os.listdir(root))

    program = os.path.join(root, "GlenvareLauncher")
    old_game = os.path.join(root, "versions", OLD, "Glenvare.exe")
    code, err = launcher_run(program)
    check(code == 0, "the installed launcher ended with %d: %s" % (code, err))
    check(wait_until(lambda: pids_where(lambda pid: windows_game(pid, old_game))), "1.0.0 does not run under Wine")
    close_games()

    code, err = launcher_run(program, "manual", NEW, packages[NEW][0])
    check(code == 0, "manual with the 1.2.0 package ended with %d: %s %s" %
          (code, err, read(os.path.join(root, "update.log"))))
    installed(NEW, "manual")
    close_games()

    target = os.path.join(root, "GlenvareLauncher.exe")
    for what, damage in (("missing", lambda: os.remove(target)),
                         ("cut short", lambda: write(target, side[:len(side) // 2])),
                         ("signed by another publisher", lambda: write(target, foreign_side))):
        damage()
        code, err = launcher_run(os.path.join(media, "GlenvareLauncher"), "setup", root, NEW, packages[NEW][0])
        check(code == 0, "setup over a Windows side %s ended with %d: %s" % (what, code, err))
        installed(NEW, "setup over a Windows side " + what)
    return None


if __name__ == "__main__":
    sys.exit(main())
