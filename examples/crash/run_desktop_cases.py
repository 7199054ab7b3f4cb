#!/usr/bin/env python3
"""The crash example on a real (virtual) desktop: run inside
reporter/ui/desktop/desktop-session.sh, which sets DISPLAY and WINEPREFIX.

box        the program shows a window and faults; the reporter shows the full
           exception box with the report's details view (AutoShowBugRep),
           whose countdown (AutoClose) picks "close": the
           action arrives at the program's handler, the process ends with
           exit code 1, the saved report carries every section, and a picture
           of the desktop with the box is kept for a look.
screenshot the same fault with the box off and the report sent by SMTP to a
           server on 127.0.0.1 with the screen shot attached: the PNG passes
           pngcheck and shows the program's window colour.
assistant  the show setting runs an assistant of three forms read from the
           program's resources (contact, steps, screen shot); a thread of the
           program plays the user. The contact form refuses a bad address,
           remembers the sender in the registry (a second crash finds it
           filled in), the steps form calls the handler the program offered
           by name, the screen-shot form's check box decides the attachment;
           the saved report carries the entries as fields and a section.
"""
import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import threading
import time
from email import message_from_bytes, policy
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from run_crash_cases import Failures, lines_of, reports, windows  # noqa: E402

BOX = "NoSettings = False\nEnabled = True\nAutoClose = 1\nAutoDelay = 4\nAutoShowBugRep = True\n"
WINDOW_COLOUR = (0x20, 0x80, 0xC0)
CLOSE_ACTION = 13  # eaCloseApplication


def wine(argv, timeout=60, **kwargs):
    return subprocess.run(["wine", *map(str, argv)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          timeout=timeout, **kwargs).returncode


def with_block(tool, image, folder, name, settings):
    folder.mkdir(parents=True, exist_ok=True)
    program = folder / (name + ".exe")
    shutil.copy(image, program)
    for extra in image.parent.glob(image.stem + ".ruvex"):
        shutil.copy(extra, folder / (name + ".ruvex"))
    text = folder / (name + ".txt")
    text.write_text(settings)
    if wine([tool, "embed", windows(text), windows(program)]) != 0:
        raise SystemExit(f"ruvex-settings embed failed for {name}")
    return program


def capture_desktop(target):
    subprocess.run(["import", "-window", "root", "-display", os.environ["DISPLAY"], str(target)],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
    return target.exists()


def sections_of(report):
    titles = re.findall(r"^(\S[^\r\n]*):\r?$", report, re.M)
    return set(titles)


def check_box(failures, work, tool, image, artefacts):
    folder = work / "box"
    program = with_block(tool, image, folder, "box", BOX)
    record = folder / "record.txt"
    process = subprocess.Popen(["wine", str(program), "window-av-read", windows(record)],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    picture = artefacts / "crash-box.png"
    deadline = time.time() + 30
    while time.time() < deadline and not reports(lines_of(record)):
        time.sleep(0.2)
    time.sleep(1.5)  # the box is up well before its 3 s countdown ends
    captured = capture_desktop(picture)
    try:
        rc = process.wait(timeout=40)
    except subprocess.TimeoutExpired:
        process.kill()
        rc = "timeout"
    lines = lines_of(record)
    failures.check(rc == 1, f"box: exit code {rc}, expected 1 (closed by the countdown)")
    failures.check(len(reports(lines)) == 1, f"box: {lines}")
    failures.check(f"action={CLOSE_ACTION}" in lines, f"box: the box did not choose close: {lines}")
    saved = folder / "bugreport.qbr"
    report = saved.read_text(encoding="utf-8", errors="replace") if saved.exists() else ""
    titles = sections_of(report)
    for wanted in ("cpu registers", "stack dump", "disassembling", "modules", "processes", "hardware"):
        failures.check(wanted in titles, f"box: the saved report has no section {wanted!r}: {sorted(titles)}")
    failures.check(any(t.startswith("main thread ($") for t in titles), "box: no main thread section")
    failures.check(re.search(r"\bFail\b", report) is not None, "box: the call stack does not name Fail")
    failures.check("will be calculated soon" not in report, "box: a section was never completed")
    if failures.check(captured, "box: no picture of the desktop"):
        print(f"the box on the desktop: {picture}")


class Mailbox:
    """A loopback SMTP server that keeps what it receives; stops with the check."""

    def __init__(self):
        from aiosmtpd.controller import Controller
        self.messages = []
        self.received = threading.Event()
        mailbox = self

        class Handler:
            async def handle_DATA(self, server, session, envelope):
                mailbox.messages.append(envelope.content)
                mailbox.received.set()
                return "250 OK"

        with socket.socket() as probe:  # a free loopback port
            probe.bind(("127.0.0.1", 0))
            self.port = probe.getsockname()[1]
        self.controller = Controller(Handler(), hostname="127.0.0.1", port=self.port)

    def __enter__(self):
        self.controller.start()
        return self

    def __exit__(self, *exc):
        self.controller.stop()


def window_share(png_path):
    from PIL import Image
    with Image.open(png_path) as image:
        pixels = list(image.convert("RGB").getdata())
    near = sum(1 for p in pixels if all(abs(a - b) <= 12 for a, b in zip(p, WINDOW_COLOUR)))
    return near / max(1, len(pixels))


def check_screenshot(failures, work, tool, image):
    folder = work / "screenshot"
    with Mailbox() as mailbox:
        settings = (f"NoSettings = False\nEnabled = True\nGnShowCfg = ssNothing\nAutoSend = True\n"
                    f"MailAsSmtpClient = True\nMailViaMapi = False\nMailViaMailto = False\n"
                    f"SmtpServer = '127.0.0.1'\nSmtpPort = {mailbox.port}\nMailAddr = 'developer@example.org'\n"
                    f"ScrShotDepth = 8\n")
        program = with_block(tool, image, folder, "screenshot", settings)
        record = folder / "record.txt"
        rc = wine([program, "window-av-read", windows(record)], timeout=90)
        mailbox.received.wait(5)
        messages = list(mailbox.messages)
    failures.check(rc == 1, f"screenshot: exit code {rc}, expected 1")
    if not failures.check(len(messages) == 1, f"screenshot: {len(messages)} mails received"):
        return
    mail = message_from_bytes(messages[0], policy=policy.default)
    pngs = [part for part in mail.iter_attachments() if (part.get_filename() or "").lower().endswith(".png")]
    if not failures.check(len(pngs) == 1, f"screenshot: attachments {[p.get_filename() for p in mail.iter_attachments()]}"):
        return
    png = folder / "received.png"
    png.write_bytes(pngs[0].get_content())
    checked = subprocess.run(["pngcheck", str(png)], capture_output=True, text=True)
    failures.check(checked.returncode == 0, f"screenshot: pngcheck refuses it: {checked.stdout.strip()}")
    share = window_share(png)
    failures.check(share > 0.3, f"screenshot: the program's window colour covers only {share:.0%} of the picture")


ASSISTANT = ("NoSettings = False\nEnabled = True\nGnShowCfg = ssAssistant\nGnAssis = 'Report'\n"
             "Assistant1 = 'Report|Tell us about the error|ContactForm|StepsForm|ScrShotForm'\n"
             "PauseThreads = False\nAutoSave = True\nScrShotDepth = 8\n")


def field(report, name):
    found = re.search(r"^" + re.escape(name) + r"\s*:\s*(.*?)\r?$", report, re.M)
    return found.group(1).strip() if found else None


def run_assistant(folder, program, pictures):
    """Runs the assistant case; `pictures` maps a record line's start to the
    file that takes a picture of the desktop once the line is there."""
    record = folder / "record.txt"
    record.unlink(missing_ok=True)
    process = subprocess.Popen(["wine", str(program), "window-assistant", windows(record)],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 40
    waiting = dict(pictures)
    captured = []
    while time.time() < deadline and process.poll() is None:
        for start, picture in list(waiting.items()):
            if any(line.startswith(start) for line in lines_of(record)):
                time.sleep(0.7)  # the player waits 1.5 s on each of these forms
                if capture_desktop(picture):
                    captured.append(picture)
                del waiting[start]
        time.sleep(0.2)
    try:
        rc = process.wait(timeout=40)
    except subprocess.TimeoutExpired:
        process.kill()
        rc = "timeout"
    return rc, lines_of(record), captured


def check_assistant(failures, work, tool, image, artefacts):
    folder = work / "assistant"
    program = with_block(tool, image, folder, "assistant", ASSISTANT)
    # No sender remembered from an earlier run in this prefix.
    subprocess.run(["wine", "reg", "delete", r"HKCU\Software\RuvexExcept", "/f"], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=60)
    contact_picture = artefacts / "assistant-contact-form.png"
    shot_picture = artefacts / "assistant-screen-shot-form.png"
    rc, lines, captured = run_assistant(folder, program, {"contact shown": contact_picture,
                                                          "screen-shot shown": shot_picture})
    failures.check(rc == 1, f"assistant: exit code {rc}, expected 1: {lines}")
    failures.check(len(reports(lines)) == 1, f"assistant: {lines}")
    failures.check("contact shown name= next-enabled=0" in lines, f"assistant: the empty contact form: {lines}")
    failures.check("contact refused-bad-address=1 next-enabled=1" in lines,
                   f"assistant: the e-mail check did not decide Next: {lines}")
    failures.check("steps handler: step 2 of 3" in lines, f"assistant: the program's form handler: {lines}")
    failures.check("screen-shot shown" in lines, f"assistant: no screen-shot form: {lines}")
    failures.check("after assistant: append=0 mailfrom=Ada Lovelace <ada@example.org>" in lines,
                   f"assistant: the forms' effect on the exception: {lines}")
    saved = folder / "bugreport.qbr"
    report = saved.read_text(encoding="utf-8", errors="replace") if saved.exists() else ""
    failures.check(field(report, "contact name") == "Ada Lovelace", "assistant: no contact name field in the report")
    failures.check(field(report, "contact email") == "ada@example.org", "assistant: no contact email field")
    failures.check(field(report, "remember contact") == "yes", "assistant: no remember field")
    failures.check(field(report, "screen shot attached") == "no", "assistant: no screen-shot field")
    steps = re.search(r"^steps to reproduce:\r?\n(.*?)\r?\n\r?\n", report, re.M | re.S)
    failures.check(steps is not None and "opened the file" in steps.group(1) and "pressed save" in steps.group(1),
                   "assistant: no section with the steps")
    query = subprocess.run(["wine", "reg", "query", r"HKCU\Software\RuvexExcept"], capture_output=True,
                           text=True, errors="replace", timeout=60)
    failures.check("ada@example.org" in query.stdout and "Ada Lovelace" in query.stdout,
                   f"assistant: the sender is not remembered: {query.stdout.strip()}")
    # The next crash finds the sender filled in.
    rc, lines, _ = run_assistant(folder, program, {})
    failures.check(any(line.startswith("contact shown name=Ada Lovelace") for line in lines),
                   f"assistant: the remembered name was not offered again: {lines}")
    if failures.check(len(captured) == 2, f"assistant: pictures of the forms: {captured}"):
        print(f"the forms on the desktop: {contact_picture}, {shot_picture}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary-dir", required=True, type=Path)
    parser.add_argument("--artefacts", required=True, type=Path)
    args = parser.parse_args()
    work = args.binary_dir / "examples" / "crash" / "desktop-work"
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    args.artefacts.mkdir(parents=True, exist_ok=True)
    tool = args.binary_dir / "bin" / "ruvex-settings.exe"
    image = args.binary_dir / "bin" / "crash-example.exe"
    failures = Failures()
    started = time.time()
    check_box(failures, work, tool, image, args.artefacts)
    check_screenshot(failures, work, tool, image)
    check_assistant(failures, work, tool, image, args.artefacts)
    print(f"{len(failures.messages)} failures in {time.time() - started:.1f} s")
    return 1 if failures.messages else 0


if __name__ == "__main__":
    sys.exit(main())
