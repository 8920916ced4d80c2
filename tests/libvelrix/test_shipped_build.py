"""What the package ships besides the libraries' exports (test_c_boundary):
the toolkit probe only with the test build, and the bundled HiGHS without
a symbol table."""
import struct

from vrxlib import LIBS, TEST_HOOKS


def test_toolkit_probe_ships_only_with_the_test_build():
    probes = list(LIBS.glob("_toolkit_probe*"))
    assert bool(probes) == TEST_HOOKS, probes


def section_names(path):
    """The section names of a 64-bit little-endian ELF file."""
    data = path.read_bytes()
    assert data[:4] == b"\x7fELF" and data[4] == 2 and data[5] == 1
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    def header(i):
        return struct.unpack_from("<IIQQQQ", data, shoff + i * shentsize)
    strtab = header(shstrndx)
    names = []
    for i in range(shnum):
        start = strtab[4] + header(i)[0]
        names.append(data[start:data.index(b"\0", start)].decode())
    return names


def test_bundled_highs_is_stripped():
    names = section_names(LIBS / "libvzhs.so")
    assert ".dynsym" in names          # what the loader needs stays
    assert ".symtab" not in names and not any(n.startswith(".debug") for n in names)
