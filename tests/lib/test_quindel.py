"""The Python module quindel over the library of the build (QUINDEL_LIBRARY):
the reference files, the independent reader of version 0300
(tests/peer/strong_peer.py), qndld, every refusal, threads, and the README's
examples as written."""
import errno
import os
import re
import subprocess
import sys
import threading

import pytest

import quindel

VECTORS = os.environ["QN_VECTORS_DIR"]
SOURCE = os.environ["QN_SOURCE_DIR"]
QNDLD = os.environ["QN_QNDLD"]
PASSWORD = "correct horse"

sys.path.insert(0, os.path.join(SOURCE, "tests", "peer"))
import strong_peer  # noqa: E402  (the independent reader, written from docs/FORMAT.md)

REFERENCE = [
    ("format_example_0300.qndl", b"port=8080\n", "aes128", "ini", (65536, 3, 4)),
    ("format_largest_0300.qndl", b"m=262144 t=8 p=16\n", "aes256", "txt", (262144, 8, 16)),
]


def test_every_reference_file_is_in_the_table():
    assert sorted(n for n in os.listdir(VECTORS) if n.endswith(".qndl")) == sorted(r[0] for r in REFERENCE)


@pytest.mark.parametrize("name,plain,cipher,extension,argon2", REFERENCE)
def test_reads_the_reference_files(name, plain, cipher, extension, argon2):
    path = os.path.join(VECTORS, name)
    data = open(path, "rb").read()
    assert quindel.inspect(data) == quindel.Info("0300", cipher, "argon2id", False, extension, argon2, True)
    assert quindel.decrypt(bytearray(data), PASSWORD.encode()) == plain
    assert quindel.decrypt_file(path, PASSWORD) == plain


SETTINGS = [
    (None, "aes128", "sha256", "0200"),
    (PASSWORD, "aes256", "sha256", "0100"),
    ("日本語のパスワード", "aes128", "sha256", "0100"),
    (PASSWORD, "aes256", "argon2id", "0300"),
]


@pytest.mark.parametrize("password,cipher,kdf,version", SETTINGS)
def test_writes_what_qndld_and_the_independent_reader_read(tmp_path, password, cipher, kdf, version):
    plain = bytes(range(256)) * 3 + b"tail"
    data = quindel.encrypt(plain, "表", password=password, no_password=password is None, cipher=cipher, kdf=kdf)
    info = quindel.inspect(data)
    assert (info.version, info.cipher, info.kdf, info.embedded, info.extension, info.authenticated) == (
        version, cipher, kdf, password is None, "表", version == "0300")
    assert quindel.decrypt(data, password) == plain
    if version == "0300":
        assert strong_peer.read_file(data, password.encode("cp932")) == ("表".encode("cp932"), plain)
    (tmp_path / "f.qndl").write_bytes(data)
    (tmp_path / "out").mkdir()
    args = [QNDLD, str(tmp_path / "f.qndl"), "-o", str(tmp_path / "out")] + (["-p", password] if password else [])
    run = subprocess.run(args, env={"HOME": str(tmp_path), "LANG": "C"}, stdin=subprocess.DEVNULL,
                         capture_output=True)
    assert run.returncode == 0, run.stderr
    assert (tmp_path / "out" / "f.表").read_bytes() == plain


def test_reads_what_the_independent_reader_writes():
    data = strong_peer.write_file(b"from the peer", b"txt", PASSWORD.encode(), b"01", 64, 1, 2)
    assert quindel.decrypt(data, PASSWORD) == b"from the peer"
    assert quindel.inspect(data).argon2 == (64, 1, 2)


def _spoilt():
    first = quindel.encrypt(b"thirty-two bytes of secret text!", "txt", password=PASSWORD, kdf="sha256")
    strong = quindel.encrypt(b"thirty-two bytes of secret text!", "txt", password=PASSWORD)
    embedded = quindel.encrypt(b"abc", "txt", no_password=True)

    def flipped(b, from_end):
        b = bytearray(b)
        b[-from_end] ^= 1
        return bytes(b)

    return [
        ("0100 wrong password", first, "wrong horse", quindel.WrongPasswordOrDamaged),
        ("0100 flipped", flipped(first, 20), PASSWORD, quindel.WrongPasswordOrDamaged),
        ("0100 cut", first[:-1], PASSWORD, quindel.NotProtected),
        ("0100 no password", first, None, quindel.PasswordRejected),
        ("0300 wrong password", strong, "wrong horse", quindel.WrongPassword),
        ("0300 flipped", flipped(strong, 40), PASSWORD, quindel.Damaged),
        ("0200 password given", embedded, PASSWORD, quindel.PasswordRejected),
        ("plain", b"just some text, no header at all", PASSWORD, quindel.NotProtected),
        ("unknown version", b"0400" + first[4:], PASSWORD, quindel.Unsupported),
    ]


SPOILT = _spoilt()


@pytest.mark.parametrize("what,data,password,error", SPOILT, ids=[s[0] for s in SPOILT])
def test_refuses_with_the_right_exception(tmp_path, what, data, password, error):
    with pytest.raises(error) as refusal:
        quindel.decrypt(data, password)
    assert type(refusal.value) is error and isinstance(refusal.value, quindel.Error)
    assert str(refusal.value) and refusal.value.code < 0
    (tmp_path / "in.qndl").write_bytes(data)
    with pytest.raises(error):
        quindel.decrypt_file(tmp_path / "in.qndl", password)
    assert os.listdir(tmp_path) == ["in.qndl"], "a decryption wrote a file"


def test_wrong_password_and_damage_are_one_family():
    assert issubclass(quindel.WrongPassword, quindel.WrongPasswordOrDamaged)
    assert issubclass(quindel.Damaged, quindel.WrongPasswordOrDamaged)


@pytest.mark.parametrize("password", ["seven77", "x" * 33, "日本語", "password\U0001F434", "pass\nword123",
                                      "\tpassword"])
def test_refuses_passwords_to_write_that_qndld_refuses(password):
    with pytest.raises(quindel.PasswordRejected):
        quindel.encrypt(b"x", "txt", password=password)


def test_writes_a_password_or_argon2id_unless_asked_by_name(tmp_path):
    # The intended password given where the extension goes is no password.
    with pytest.raises(TypeError):
        quindel.encrypt(b"top secret", "txt", "hunter2hunter2")
    with pytest.raises(quindel.PasswordRejected):
        quindel.encrypt(b"top secret", "hunter2hunter2")
    (tmp_path / "a.txt").write_bytes(b"top secret")
    with pytest.raises(quindel.PasswordRejected):
        quindel.encrypt_file(tmp_path / "a.txt", tmp_path / "a.qndl")
    assert os.listdir(tmp_path) == ["a.txt"]
    with pytest.raises(ValueError):
        quindel.encrypt(b"x", "txt", password=PASSWORD, no_password=True)
    # A password alone: Argon2id, every byte authenticated.
    info = quindel.inspect(quindel.encrypt(b"top secret", "txt", password=PASSWORD))
    assert (info.version, info.kdf, info.authenticated) == ("0300", "argon2id", True)
    quindel.encrypt_file(tmp_path / "a.txt", tmp_path / "a.qndl", password=PASSWORD)
    assert quindel.inspect((tmp_path / "a.qndl").read_bytes()).version == "0300"


def test_arguments_and_files(tmp_path):
    with pytest.raises(ValueError):
        quindel.encrypt(b"x", "txt", password=PASSWORD, cipher="aes512")
    with pytest.raises(quindel.Error):
        quindel.encrypt(b"x", "a/b", password=PASSWORD)
    with pytest.raises(quindel.FileError) as missing:
        quindel.decrypt_file(tmp_path / "none.qndl")
    assert isinstance(missing.value, OSError) and missing.value.errno == errno.ENOENT
    assert missing.value.filename.endswith("none.qndl")
    (tmp_path / "a.txt").write_bytes(b"plain")
    quindel.encrypt_file(tmp_path / "a.txt", tmp_path / "a.qndl", password=PASSWORD, kdf="argon2id")
    assert quindel.inspect((tmp_path / "a.qndl").read_bytes()).extension == "txt"
    assert quindel.decrypt_file(tmp_path / "a.qndl", PASSWORD) == b"plain"
    # A file that cannot be read or written is the one named.
    for source, target, named in [("none.txt", "b.qndl", "none.txt"), ("a.txt", "no/such/b.qndl", "no/such/b.qndl")]:
        with pytest.raises(quindel.FileError) as failed:
            quindel.encrypt_file(tmp_path / source, tmp_path / target, password=PASSWORD)
        assert failed.value.errno == errno.ENOENT
        assert failed.value.filename == str(tmp_path / named)


def test_threads_at_once_get_only_right_answers():
    wrong = []

    def work(t):
        password = None if t % 4 == 3 else "thread password %d" % t
        for size in range(0, 40000, 997):
            plain = os.urandom(size)
            data = quindel.encrypt(plain, "bin", password=password, no_password=password is None,
                                   cipher=("aes128", "aes256")[t % 2], kdf="sha256")
            if quindel.decrypt(data, password) != plain:
                wrong.append((t, size))

    threads = [threading.Thread(target=work, args=(t,)) for t in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert wrong == []


def _readme_block(language):
    readme = open(os.path.join(SOURCE, "README.md"), encoding="utf-8").read()
    section = readme.split("## Reading protected files from your program", 1)[1]
    return re.search(r"```%s\n(.*?)```" % language, section, re.S).group(1)


@pytest.mark.parametrize("language,example", [("c", "read_protected.c"), ("python", "read_protected.py")])
def test_readme_shows_the_examples_as_they_are(language, example):
    assert _readme_block(language) == open(os.path.join(SOURCE, "docs", "examples", example), encoding="utf-8").read()


def test_python_example_runs():
    example = os.path.join(SOURCE, "docs", "examples", "read_protected.py")
    path = os.path.join(VECTORS, "format_example_0300.qndl")
    run = subprocess.run([sys.executable, example, path, PASSWORD], capture_output=True)
    assert (run.returncode, run.stdout) == (0, b"port=8080\n"), run.stderr
    run = subprocess.run([sys.executable, example, path, "wrong horse"], capture_output=True)
    assert (run.returncode, run.stdout, run.stderr) == (1, b"", b"wrong password, or the file is damaged\n")
