"""Copies a shared library and gives the copy another DT_SONAME.

The bundled HiGHS gets a private name, so that the dynamic loader never takes
it for (or replaces it with) another libhighs.so already loaded in the same
process.  The new name is written over the old one inside the dynamic string
table, so it must not be longer; nothing else in the file changes.

    python private_soname.py SOURCE DEST NEWNAME
"""
import os
import shutil
import struct
import sys

PT_LOAD, PT_DYNAMIC = 1, 2
DT_NULL, DT_NEEDED, DT_STRTAB, DT_SONAME, DT_RPATH, DT_RUNPATH = 0, 1, 5, 14, 15, 29


def fail(msg):
    sys.exit(f"private_soname: {msg}")


def rename(data, new):
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        fail("not a 64-bit little-endian ELF file")
    phoff, = struct.unpack_from("<Q", data, 0x20)
    phentsize, phnum = struct.unpack_from("<HH", data, 0x36)
    loads, dynamic = [], None
    for i in range(phnum):
        p_type, _flags, p_offset, p_vaddr, _paddr, p_filesz, _memsz, _align = struct.unpack_from(
            "<IIQQQQQQ", data, phoff + i * phentsize)
        if p_type == PT_LOAD:
            loads.append((p_vaddr, p_offset, p_filesz))
        elif p_type == PT_DYNAMIC:
            dynamic = (p_offset, p_filesz)
    if dynamic is None:
        fail("no dynamic section")
    entries = []
    for off in range(dynamic[0], dynamic[0] + dynamic[1], 16):
        tag, val = struct.unpack_from("<qQ", data, off)
        if tag == DT_NULL:
            break
        entries.append((tag, val))
    tags = dict(entries)
    if DT_STRTAB not in tags or DT_SONAME not in tags:
        fail("no string table or no soname")
    strtab = next((o + tags[DT_STRTAB] - v for v, o, n in loads if v <= tags[DT_STRTAB] < v + n), None)
    if strtab is None:
        fail("string table outside the loaded segments")
    start = strtab + tags[DT_SONAME]
    end = data.index(b"\0", start)
    old = bytes(data[start:end])
    if len(new) > len(old):
        fail(f"new name {new!r} is longer than {old!r}")
    for tag, val in entries:  # no other dynamic entry may share the old text
        if tag in (DT_NEEDED, DT_RPATH, DT_RUNPATH) and tags[DT_SONAME] <= val <= tags[DT_SONAME] + len(old):
            fail("the soname text is shared with another entry")
    data[start:end] = new + b"\0" * (len(old) - len(new))
    return old


def main():
    if len(sys.argv) != 4:
        fail(__doc__.strip().splitlines()[-1].strip())
    src, dest, new = sys.argv[1], sys.argv[2], sys.argv[3].encode()
    data = bytearray(open(src, "rb").read())
    rename(data, new)
    os.makedirs(os.path.dirname(os.path.abspath(dest)), exist_ok=True)
    tmp = dest + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    shutil.copymode(src, tmp)
    os.replace(tmp, dest)


if __name__ == "__main__":
    main()
