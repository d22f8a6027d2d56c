#!/usr/bin/python3
"""Writes the strong-version file with the largest key parameters a reader
accepts (m = 262144 KiB, t = 8, p = 16), made apart from Quindel by
strong_peer.py's writer, with a fixed salt and IV so that every run gives
the same bytes: tests/vectors/format_largest_0300.qndl. The key is checked
against Debian's argon2 command (the reference C code) as well.

    make_largest_example.py OUT
"""
import subprocess
import sys

from strong_peer import derive, read_file, write_file

PASSWORD = b"correct horse"
SALT = b"the largest salt"  # text: the argon2 command takes it as an argument
IV = bytes(range(16))
M, T, P = 262144, 8, 16
PLAIN = b"m=262144 t=8 p=16\n"


def main():
    key = derive(PASSWORD, SALT, M, T, P)
    reference = subprocess.run(
        ["argon2", SALT, "-id", "-t", str(T), "-k", str(M), "-p", str(P), "-l", "64", "-r"],
        input=PASSWORD, capture_output=True, check=True).stdout.decode().strip()
    if reference != key.hex():
        sys.exit("the argon2 command derives another key: %s, not %s" % (reference, key.hex()))
    data = write_file(PLAIN, b"txt", PASSWORD, b"01", M, T, P, salt=SALT, iv=IV)
    if read_file(data, PASSWORD) != (b"txt", PLAIN):
        sys.exit("the file does not read back")
    open(sys.argv[1], "wb").write(data)
    print("%s: %d bytes, K = %s" % (sys.argv[1], len(data), key.hex()))


if __name__ == "__main__":
    main()
