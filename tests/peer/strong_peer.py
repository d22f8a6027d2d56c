#!/usr/bin/python3
"""An independent reader and writer of the strong protected-file version
("0300"), written from docs/FORMAT.md alone with Python's argon2 and
cryptography packages, checked against qndld in both directions.

    strong_peer.py QNDLD VECTORS_DIR [SEED]

Round trips: what qndld writes, this opens; what this writes, with random
key parameters inside the limits, qndld opens. Exit status 0 when all pass.
"""
import hashlib
import hmac
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

from argon2.low_level import Type, hash_secret_raw
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

FIXED = 33
TRAILER = 33


class Refused(Exception):
    pass


def derive(password, salt, m, t, p):
    return hash_secret_raw(password, salt, t, m, p, 64, Type.ID, 0x13)


def read_file(data, password):
    """(extension bytes, plaintext) of a "0300" file, or Refused."""
    if len(data) < FIXED or data[0:4] != b"0300":
        raise Refused("header")
    code, kdf = data[4:6], data[6]
    m, t = struct.unpack_from("<II", data, 7)
    p, salt, L = data[15], data[16:32], data[32]
    if code not in (b"00", b"01") or kdf != 1:
        raise Refused("header")
    if not (1 <= p <= 16 and 8 * p <= m <= 262144 and 1 <= t <= 8):
        raise Refused("parameters")
    F = len(data)
    if F < 114 + L or (F - 114 - L) % 16:
        raise Refused("header")
    k = derive(password, salt, m, t, p)
    aes_key, mk = k[: 16 if code == b"00" else 32], k[32:]
    if not hmac.compare_digest(hmac.new(mk, data[: 49 + L], hashlib.sha256).digest(), data[49 + L : 81 + L]):
        raise Refused("password")
    body, pad = data[81 + L : F - 33], data[F - 33]
    if not hmac.compare_digest(hmac.new(mk, data[: F - 32], hashlib.sha256).digest(), data[F - 32 :]):
        raise Refused("damaged")
    if pad > 15 or pad > len(body):
        raise Refused("damaged")
    d = Cipher(algorithms.AES(aes_key), modes.CBC(data[33 + L : 49 + L])).decryptor()
    plain = d.update(body) + d.finalize()
    return data[33 : 33 + L], plain[: len(plain) - pad]


def write_file(plain, extension, password, cipher, m, t, p, salt=None, iv=None):
    """A "0300" file; a fresh salt and IV unless given."""
    salt, iv = salt or os.urandom(16), iv or os.urandom(16)
    k = derive(password, salt, m, t, p)
    aes_key, mk = k[: 16 if cipher == b"00" else 32], k[32:]
    header = b"0300" + cipher + bytes([1]) + struct.pack("<II", m, t) + bytes([p]) + salt
    header += bytes([len(extension)]) + extension + iv
    header += hmac.new(mk, header, hashlib.sha256).digest()
    pad = (16 - len(plain) % 16) % 16
    e = Cipher(algorithms.AES(aes_key), modes.CBC(iv)).encryptor()
    body = e.update(plain + bytes(pad)) + e.finalize()
    signed = header + body + bytes([pad])
    return signed + hmac.new(mk, signed, hashlib.sha256).digest()


def main():
    qndld, vectors = sys.argv[1], sys.argv[2]
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else random.randrange(1 << 32)
    rng = random.Random(seed)
    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)
            print("FAILED:", what, "(seed %d)" % seed)

    password = "pass word 8"
    pw = password.encode("cp932")
    example = open(os.path.join(vectors, "format_example_0300.qndl"), "rb").read()
    check(read_file(example, b"correct horse") == (b"ini", b"port=8080\n"), "the worked example of FORMAT.md")
    for damaged, reason in ((example[:-1] + bytes([example[-1] ^ 1]), "damaged"), (example, "password")):
        try:
            read_file(damaged, b"correct horse" if reason == "damaged" else b"wrong horse")
            check(False, "refused: " + reason)
        except Refused as r:
            check(str(r) == reason, "refused as %s, not %s" % (reason, r))

    work = tempfile.mkdtemp()
    try:
        env = dict(os.environ, HOME=os.path.join(work, "home"), XDG_CONFIG_HOME=os.path.join(work, "config"))
        os.makedirs(env["HOME"])

        def qn(*args):
            return subprocess.run([qndld, *args], env=env, capture_output=True, timeout=120)

        sizes = [0, 1, 15, 16, 17, 4099, (1 << 20) + 5]
        for i, size in enumerate(sizes):
            cipher = "aes256" if i % 2 else "aes128"
            name = "設定" if i % 3 == 0 else "txt"
            for direction in ("qndld writes", "peer writes"):
                folder = os.path.join(work, "%d-%s" % (i, direction.split()[0]))
                os.makedirs(os.path.join(folder, "out"))
                plain = rng.randbytes(size)
                src = os.path.join(folder, "f." + name)
                if direction == "qndld writes":
                    open(src, "wb").write(plain)
                    r = qn(src, "-o", os.path.join(folder, "out"), "-c", cipher, "-k", "argon2id", "-p", password)
                    check(r.returncode == 0, "qndld encrypts %d bytes: %r" % (size, r.stderr))
                    data = open(os.path.join(folder, "out", "f.qndl"), "rb").read()
                    check(data[7:16] == struct.pack("<IIB", 65536, 3, 4), "qndld writes m=65536 t=3 p=4")
                    got = read_file(data, pw)
                    check(got == (name.encode("cp932"), plain), "peer opens qndld's %d bytes .%s" % (size, name))
                else:
                    p = rng.randint(1, 16)
                    m = rng.randint(8 * p, 8 * p + 2048)
                    t = rng.randint(1, 3)
                    code = b"01" if cipher == "aes256" else b"00"
                    data = write_file(plain, name.encode("cp932"), pw, code, m, t, p)
                    qf = os.path.join(folder, "f.qndl")
                    open(qf, "wb").write(data)
                    r = qn(qf, "-o", os.path.join(folder, "out"), "-p", password)
                    out = os.path.join(folder, "out", "f." + name)
                    ok = r.returncode == 0 and os.path.exists(out) and open(out, "rb").read() == plain
                    check(ok, "qndld opens the peer's %d bytes, m=%d t=%d p=%d: %d %r %r" % (size, m, t, p, r.returncode, r.stdout, r.stderr))
    finally:
        shutil.rmtree(work)
    print("strong peer: %d failed (seed %d)" % (len(failures), seed))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
