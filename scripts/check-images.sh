#!/usr/bin/env bash
# The shipped programs must be GUI-subsystem images of the right machine that
# load only what a launch needs: the other DLLs are imported with delay. Their
# sections sit at page-aligned file offsets, so that wine maps them from the
# file instead of reading the whole image at each start.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
load_time_dlls="KERNEL32.dll msvcrt.dll"
check() {  # file, expected objdump format
  local file=$1 format=$2
  local head; head=$(x86_64-w64-mingw32-objdump -p "$file")
  grep -q "file format $format" <<<"$head" || { echo "$file: not $format"; return 1; }
  grep -Eq '^Subsystem[[:space:]]+00000002' <<<"$head" || { echo "$file: not a GUI-subsystem program"; return 1; }
  grep -Eq '^FileAlignment[[:space:]]+00001000' <<<"$head" || { echo "$file: sections not page-aligned in the file"; return 1; }
  local dlls; dlls=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$head" | sort -f | tr '\n' ' ' | sed 's/ $//')
  [ "$dlls" = "$load_time_dlls" ] || { echo "$file: loads $dlls with itself, expected $load_time_dlls"; return 1; }
  echo "$file: $format, GUI subsystem, page-aligned sections, loads $dlls"
}
check "$root/build/win32/bin/Kelvane.exe" pei-i386
check "$root/build/win64/bin/Kelvane.exe" pei-x86-64
