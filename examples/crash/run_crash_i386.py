#!/usr/bin/env python3
"""The 32-bit crash example under wine32, inside the i386 guest
(scripts/e2e-i386): the shipped form of the reporter, for real.

av-read     an access violation closes the program (exit code 1); the
            saved report has the 32-bit forms: call-stack lines of 8-digit
            addresses naming the unit, line and function, 32-bit registers
            of 8 digits, a stack dump and a disassembly.
throw-main  an uncaught C++ exception of the 32-bit exception model is
            reported where it was raised (ThrowFromMain in the call stack).
restart     with AutoRestart the old process ends with exit code 2 and its
            successor takes the exception-time history over through the
            32-bit hand-over block.
kelvane     the shipped Kelvane.exe with an enabling block: the reporter binds
            every delay-imported DLL at its start and reports the launcher's
            error (a debug manager that does not exist), closing it.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

SETTINGS = "NoSettings = False\nEnabled = True\nGnShowCfg = ssNothing\n"


def windows(path):
    return "Z:" + str(path).replace("/", "\\")


def sections_of(report):
    """The sections as {title: lines}: blocks after the header, apart by empty lines."""
    sections = {}
    for block in report.split("\r\n\r\n")[1:]:
        if block:
            lines = block.split("\r\n")
            sections[lines[0].rstrip()] = lines[1:]
    return sections


class Run:
    def __init__(self, work, prefix):
        self.work = work
        # The guest's prepared prefix is used as it is: the guest's room is small.
        self.env = dict(os.environ, WINEDEBUG="-all", WINEPREFIX=prefix or str(work / "prefix"))
        self.failures = []

    def wine(self, argv, timeout):
        try:
            return subprocess.run(["wine", *map(str, argv)], env=self.env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, timeout=timeout).returncode
        except subprocess.TimeoutExpired:
            return "timeout"

    def check(self, condition, message):
        if not condition:
            self.failures.append(message)
            print("FAIL:", message, flush=True)
        return condition


def program_with_block(run, tool, image, name, settings=SETTINGS):
    folder = run.work / name
    folder.mkdir(parents=True)
    program = folder / (name + ".exe")
    shutil.copy(image, program)
    shutil.copy(image.with_suffix(".ruvex"), folder / (name + ".ruvex"))
    (folder / "settings.txt").write_text(settings)
    rc = run.wine([tool, "embed", windows(folder / "settings.txt"), windows(program)], 120)
    if rc != 0:
        raise SystemExit(f"ruvex-settings embed failed for {name}: {rc}")
    return program


def check_case(run, tool, image, case, function, time_scale):
    program = program_with_block(run, tool, image, case)
    started = time.time()
    rc = run.wine([program, case, windows(program.parent / "record.txt")], 120 * time_scale)
    print(f"{case}: exit code {rc} after {time.time() - started:.1f} s", flush=True)
    run.check(rc == 1, f"{case}: exit code {rc}, expected 1")
    saved = program.parent / "bugreport.qbr"
    report = saved.read_bytes().decode("utf-8", errors="replace") if saved.exists() else ""
    if not run.check(bool(report), f"{case}: no report saved"):
        return
    sections = sections_of(report)
    main = next((lines for title, lines in sections.items() if title.startswith("main thread ($")), [])
    pattern = re.compile(rf"^[0-9a-f]{{8}} \+[0-9a-f]{{3}} {re.escape(case)}\.exe +CrashExample_win\.cpp +\d+ ")
    named = [line for line in main if pattern.match(line)]
    run.check(bool(named), f"{case}: no 8-digit call-stack line names the unit and line: {main[:4]}")
    run.check(any(function in line for line in named), f"{case}: the call stack does not name {function}: {named[:4]}")
    registers = sections.get("cpu registers:", [])
    run.check(any(re.search(r"\beax\b", line) for line in registers) and
              not any(re.search(r"\brax\b", line) for line in registers),
              f"{case}: the registers are not the 32-bit ones: {registers[:3]}")
    values = re.findall(r"\b[0-9a-f]{8,16}\b", "\n".join(registers))
    run.check(bool(values) and all(len(v) == 8 for v in values), f"{case}: register values not of 8 digits")
    run.check(bool(sections.get("stack dump:")), f"{case}: no stack dump")
    run.check(bool(sections.get("disassembling:")), f"{case}: no disassembly")


def check_restart(run, tool, image, time_scale):
    program = program_with_block(run, tool, image, "restart", SETTINGS + "AutoRestart = 1\n")
    record = program.parent / "record.txt"
    rc = run.wine([program, "av-read", windows(record)], 120 * time_scale)
    run.check(rc == 2, f"restart: exit code {rc}, expected 2")
    deadline = time.time() + 30 * time_scale
    lines = []
    while time.time() < deadline:
        lines = record.read_text().splitlines() if record.exists() else []
        if any(line.startswith("restarted newest=") for line in lines):
            break
        time.sleep(0.5)
    newest = [int(line.split("=")[1]) for line in lines if line.startswith("restarted newest=")]
    run.check(bool(newest) and newest[0] > 0, f"restart: the successor did not take the history over: {lines}")


def check_kelvane(run, tool, kelvane, time_scale):
    program = program_with_block(run, tool, kelvane, "kelvane")
    config = program.parent / "missing-manager.ini"
    config.write_text("[Paths]\r\nURL=localhost:8000\r\nBrowser=3\r\nSingleInstance=1\r\n"
                      "DebugManager=C:\\nowhere\\Gone.exe\r\n")
    rc = run.wine([program, "/configfile:" + windows(config)], 120 * time_scale)
    run.check(rc == 1, f"kelvane: exit code {rc}, expected 1 (closed by the reporter)")
    saved = program.parent / "bugreport.qbr"
    text = saved.read_bytes().decode("utf-8", errors="replace") if saved.exists() else ""
    run.check("exception class     : EKelvaneWork" in text and "doesn't exist" in text,
              "kelvane: the missing debug manager did not reach the reporter")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True, type=Path)
    parser.add_argument("--image", required=True, type=Path)
    parser.add_argument("--kelvane", type=Path, help="the shipped Kelvane.exe (with its .ruvex beside it)")
    parser.add_argument("--work", required=True, type=Path)
    parser.add_argument("--prefix", help="a wine prefix to run in (default: a new one in the work folder)")
    parser.add_argument("--time-scale", type=float, default=1.0)
    args = parser.parse_args()
    shutil.rmtree(args.work, ignore_errors=True)
    args.work.mkdir(parents=True)
    run = Run(args.work, args.prefix)
    started = time.time()
    check_case(run, args.tool.resolve(), args.image.resolve(), "av-read", "Fail", args.time_scale)
    check_case(run, args.tool.resolve(), args.image.resolve(), "throw-main", "ThrowFromMain", args.time_scale)
    check_restart(run, args.tool.resolve(), args.image.resolve(), args.time_scale)
    if args.kelvane:
        check_kelvane(run, args.tool.resolve(), args.kelvane.resolve(), args.time_scale)
    subprocess.run(["wineserver", "-k"], env=run.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    print(f"{len(run.failures)} failures in {time.time() - started:.1f} s")
    return 1 if run.failures else 0


if __name__ == "__main__":
    sys.exit(main())
