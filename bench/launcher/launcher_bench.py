#!/usr/bin/env python3
"""Kelvane.exe's start-up against a program that only calls CreateProcessW.

Both run under wine64 in one private prefix, where the e2e recording
stand-in is the default browser (as scripts/run sets it up), on the example
project: Kelvane opens it, the peer starts the command line Kelvane gave the
browser (KELVANE_BENCH_COMMAND). Each start is measured from the spawn of its wine process to that
process's end (wall time) and by the process's peak resident size as Linux
sees it (its rusage maxrss, the VmHWM at exit). The runs alternate between
the two; each waits for the stand-in's record, so that no browser start
overlaps the next measurement. The wine server stays up across the runs,
so its start-up counts for neither.

Prints its details, then one ROW line per figure (bench/common/BenchRows.h).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
SOURCE_ROOT = HERE.parent.parent
PROJECT = "C:\\Projects\\Example\\Example.ini"
BROWSER = "C:\\Browsers\\Chrome\\chrome.exe"
KELVANE = "C:\\Projects\\Kelvane.exe"
PEER = "C:\\Bench\\peer.exe"
RECORD_FIELDS = ("commandline", "flags", "show", "cwd")

# The default browser, as scripts/run registers it.
REGISTRY = {
    "HKEY_CLASSES_ROOT\\ChromeHTML\\shell\\open\\command": f'"{BROWSER}" --single-argument %1',
    "HKEY_CLASSES_ROOT\\http\\shell\\open\\command": f'"{BROWSER}" --single-argument %1',
    "HKEY_CLASSES_ROOT\\htmlfile\\shell\\open\\command": f'"{BROWSER}" --single-argument %1',
}
USER_CHOICE = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\http\\UserChoice"


def windows_path(path):
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def reg_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


class Prefix:
    def __init__(self, root, records):
        self.root = root
        self.records = records
        self.env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        self.env.update(WINEPREFIX=str(root), WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
                        KELVANE_E2E_RECORDS=windows_path(records))

    def drive_c(self, path):
        return self.root / "drive_c" / path[3:].replace("\\", "/")

    def install(self, source, windows):
        target = self.drive_c(windows)
        target.parent.mkdir(parents=True, exist_ok=True)
        if Path(source).is_dir():
            shutil.rmtree(target, ignore_errors=True)
            shutil.copytree(source, target)
        else:
            shutil.copy(source, target)

    def set_up(self, args, work):
        subprocess.run([str(SOURCE_ROOT / "cmake" / "wine-prefix.sh"), str(self.root)], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.install(SOURCE_ROOT / "examples" / "Example", "C:\\Projects\\Example")
        self.install(args.recorder, BROWSER)
        self.install(args.kelvane, KELVANE)
        self.install(args.peer, PEER)
        lines = ["Windows Registry Editor Version 5.00", ""]
        for key, command in REGISTRY.items():
            lines += [f"[{key}]", "@=" + reg_string(command), ""]
        lines += [f"[{USER_CHOICE}]", '"ProgId"="ChromeHTML"', ""]
        reg_file = work / "browser.reg"
        reg_file.write_bytes(b"\xff\xfe" + ("\r\n".join(lines) + "\r\n").encode("utf-16-le"))
        self.run_plain(["reg", "import", windows_path(reg_file)])

    def run_plain(self, args):
        subprocess.run(["wine", *args], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=120)

    def keep_server(self):
        # Up for the whole measurement (and a minute after a client last left).
        subprocess.run(["wineserver", "-p60"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop_server(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def measure(self, args):
        """Seconds from spawn to end, peak resident KiB, exit code of one wine process."""
        start = time.monotonic()
        process = subprocess.Popen(["wine", *args], env=self.env, cwd=self.records.parent, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(process.pid, 0)
        seconds = time.monotonic() - start
        process.returncode = os.waitstatus_to_exitcode(status)
        return seconds, usage.ru_maxrss, process.returncode

    def take_record(self, wait_seconds=20.0):
        """The stand-in's one record of the last start (waited for, bounded), then removed."""
        deadline = time.monotonic() + wait_seconds
        while True:
            files = sorted(self.records.glob("*.rec"))
            if files or time.monotonic() > deadline:
                break
            time.sleep(0.01)
        if len(files) != 1:
            return None
        fields = dict(line.split("=", 1) for line in files[0].read_text(encoding="utf-8").splitlines() if "=" in line)
        files[0].unlink()
        return {key: fields.get(key) for key in RECORD_FIELDS}


def summary(values):
    ordered = sorted(values)
    median = statistics.median(ordered)
    spread = (ordered[-1] - ordered[0]) / median if median > 0 else 0.0
    return median, spread


def row(what, ours, peer_name, peer, unit):
    print(f"ROW\t{what}\t{ours[0]:.4g}\t{ours[1]:.3f}\t{peer_name}\t{peer[0]:.4g}\t{peer[1]:.3f}\t{unit}", flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kelvane", required=True)
    parser.add_argument("--peer", required=True)
    parser.add_argument("--recorder", required=True)
    parser.add_argument("--work", required=True, help="folder for the prefix and the records")
    parser.add_argument("--runs", type=int, default=31)
    parser.add_argument("--warmup", type=int, default=10, help="unmeasured rounds before the runs")
    parser.add_argument("--label", default="launcher start-up")
    args = parser.parse_args()

    work = Path(args.work).resolve()
    work.mkdir(parents=True, exist_ok=True)
    records = Path(tempfile.mkdtemp(prefix="records-", dir=work))
    prefix = Prefix(work / "prefix", records)
    try:
        prefix.set_up(args, work)
        prefix.keep_server()
        # A first start of each, unmeasured: the stand-in must see the same start from both.
        _, _, code = prefix.measure([KELVANE, PROJECT])
        expected = prefix.take_record()
        if code != 0 or expected is None:
            print(f"Kelvane.exe failed: exit code {code}, record {expected}", file=sys.stderr)
            return 1
        prefix.env["KELVANE_BENCH_COMMAND"] = expected["commandline"]
        peer_args = [PEER]
        _, _, code = prefix.measure(peer_args)
        peer_record = prefix.take_record()
        if code != 0 or peer_record != expected:
            print(f"the peer started something else: exit code {code}\n  {peer_record}\n  {expected}", file=sys.stderr)
            return 1
        print(f"both start: {expected['commandline']} (show {expected['show']}, folder {expected['cwd']})")
        # Unmeasured rounds while wine's own services finish starting in the
        # fresh prefix: their start-up would otherwise fall on the first runs.
        for _ in range(max(0, args.warmup)):
            for command in ([KELVANE, PROJECT], peer_args):
                prefix.measure(command)
                prefix.take_record()

        runs = {"kelvane": ([], []), "peer": ([], [])}
        for run in range(max(1, args.runs)):
            order = [("kelvane", [KELVANE, PROJECT]), ("peer", peer_args)]
            for name, command in order if run % 2 == 0 else reversed(order):
                seconds, peak_kib, code = prefix.measure(command)
                if code != 0 or prefix.take_record() != expected:
                    print(f"{name}: run {run} failed (exit code {code})", file=sys.stderr)
                    return 1
                runs[name][0].append(seconds * 1e3)
                runs[name][1].append(peak_kib / 1024.0)
    finally:
        prefix.stop_server()
        shutil.rmtree(records, ignore_errors=True)

    for name, (wall, memory) in runs.items():
        print(f"{name}: wall ms {' '.join(f'{v:.0f}' for v in wall)}; peak MiB {' '.join(f'{v:.1f}' for v in memory)}")
    ours_wall, peer_wall = summary(runs["kelvane"][0]), summary(runs["peer"][0])
    ours_peak, peer_peak = summary(runs["kelvane"][1]), summary(runs["peer"][1])
    print(f"wall: {ours_wall[0]:.0f} ms against {peer_wall[0]:.0f} ms ({ours_wall[0] / peer_wall[0]:.2f}x); "
          f"peak: {ours_peak[0]:.1f} MiB against {peer_peak[0]:.1f} MiB ({ours_peak[0] / peer_peak[0]:.2f}x)")
    peer_name = "CreateProcessW only"
    row(f"{args.label}, wall (wine64)", ours_wall, peer_name, peer_wall, "ms")
    row(f"{args.label}, peak resident (wine64)", ours_peak, peer_name, peer_peak, "MiB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
