#!/usr/bin/env python3
"""Writes a 32-bit delay-import library of one system DLL.

dlltool's 32-bit delay-import libraries do not link with ld 2.40 (it drops
their jump stubs), so this library is made of plain code and data that ld
links like any other: for every function the system import library offers
(by its code thunk; data imports cannot be delayed) one archive member with

  _Name@N:          jmp *__imp__Name@N          the function's usual symbols,
  __imp__Name@N:    .long lazy                  so every caller finds them
  lazy:             push $entry; jmp ___kelvane_delayed_bind
  entry (in .rdata$kdelay$m): slot, function name, DLL name

The binder (DelayedBinding32_win.cpp) loads the DLL, looks the function up,
writes the slot and jumps there; all entries the program links lie between
the markers of .rdata$kdelay$a and $z, so that they can be bound at once.

  delay-stubs-i686.py --nm NM --as AS --ar AR --import-lib LIB --dll NAME --out LIBRARY
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile

STUB = """\
\t.text
\t.globl {sym}
{sym}:
\tjmp *{imp}
.Llazy:
\tpushl $.Lentry
\tjmp ___kelvane_delayed_bind
\t.data
\t.balign 4
\t.globl {imp}
{imp}:
\t.long .Llazy
\t.section .rdata$kdelay$m,"dr"
\t.balign 4
.Lentry:
\t.long {imp}, .Lname, .Ldll
\t.section .rdata,"dr"
.Lname:
\t.asciz "{name}"
.Ldll:
\t.asciz "{dll}"
"""


def functions(nm, import_lib):
    """(symbol, exported name) of every function thunk the import library has."""
    listing = subprocess.run([nm, "-g", "--defined-only", import_lib], check=True, capture_output=True,
                             text=True).stdout
    thunks, slots = set(), set()
    for line in listing.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] == "T":
            thunks.add(parts[2])
        elif len(parts) == 3 and parts[1] == "I":
            slots.add(parts[2])
    found = []
    for symbol in sorted(thunks):
        if "__imp_" + symbol not in slots or not symbol.startswith("_"):
            continue
        # _Name@N (stdcall) or _Name (cdecl): the DLL exports Name.
        name = re.sub(r"@\d+$", "", symbol[1:])
        found.append((symbol, name))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("--nm", "--as", "--ar", "--import-lib", "--dll", "--out"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    found = functions(args.nm, args.import_lib)
    if not found:
        print(f"no functions in {args.import_lib}", file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory() as work:
        def assemble(index_and_function):
            index, (symbol, name) = index_and_function
            source = os.path.join(work, f"s{index:05d}.s")
            with open(source, "w") as out:
                out.write(STUB.format(sym=symbol, imp="__imp_" + symbol, name=name, dll=args.dll))
            subprocess.run([args.__dict__["as"], "--32", "-o", source[:-2] + ".o", source], check=True)
            return source[:-2] + ".o"

        with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
            objects = list(pool.map(assemble, enumerate(found)))
        if os.path.exists(args.out):
            os.remove(args.out)
        # In chunks: thousands of members would overrun a command line.
        for start in range(0, len(objects), 500):
            subprocess.run([args.ar, "qcs" if start else "rcs", args.out, *objects[start:start + 500]], check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
