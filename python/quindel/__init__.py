"""Reading and writing password-protected files (.qndl) from Python.

A thin layer over libquindel (quindel.h), through ctypes. Every call
releases the interpreter's lock while the library works, so threads run at
once; the library keeps no state between calls.

    import quindel
    plain = quindel.decrypt_file("report.qndl", "correct horse")
    data = quindel.encrypt(b"...", "txt", password="correct horse")

Passwords are text (str, or UTF-8 bytes), and given by name. The key is
made from the password's bytes in the Japanese code page (Shift-JIS), as
every Quindel program does; a password that code page cannot hold is
refused. Passwords to write must be 8 to 32 bytes long in that code page (a
Japanese character counts for two) and hold no control character.

Files are written as version 0300 (Argon2id, every byte authenticated)
unless kdf="sha256" asks for version 0100, which older programs read: its
key does not resist guessing, and its header is outside the tag, so a
change there can decrypt to changed bytes (Info.authenticated says which
kind a file is). A file without a password is written only when asked for
with no_password=True: it carries a generated one (version 0200), which
anyone holding the file can read.

Plain bytes handed back are Python bytes objects, which Python cannot wipe:
the library wipes its own copies.

The library is found through the environment variable QUINDEL_LIBRARY (a
path), else as libquindel.so.1 (quindel.dll on Windows) where the system's
loader looks.
"""
import ctypes
import os
import stat
from dataclasses import dataclass
from typing import Optional, Tuple, Union

__all__ = [
    "Info", "Error", "WrongPasswordOrDamaged", "WrongPassword", "Damaged", "NotProtected", "Unsupported",
    "PasswordRejected", "FileError", "decrypt", "decrypt_file", "encrypt", "encrypt_file", "inspect",
    "library_version",
]

_EXTENSION_MAX = 768


class _Buffer(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("size", ctypes.c_size_t)]


class _Info(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_size_t),
        ("version", ctypes.c_char * 8),
        ("cipher", ctypes.c_int),
        ("kdf", ctypes.c_int),
        ("embedded", ctypes.c_int),
        ("extension", ctypes.c_char * _EXTENSION_MAX),
        ("argon2_memory_kib", ctypes.c_uint32),
        ("argon2_passes", ctypes.c_uint32),
        ("argon2_lanes", ctypes.c_uint32),
        ("authenticated", ctypes.c_int),
    ]


class _Options(ctypes.Structure):
    _fields_ = [
        ("size", ctypes.c_size_t),
        ("password", ctypes.c_char_p),
        ("password_len", ctypes.c_size_t),
        ("cipher", ctypes.c_int),
        ("kdf", ctypes.c_int),
        ("flags", ctypes.c_uint),
    ]


def _load() -> ctypes.CDLL:
    default = "quindel.dll" if os.name == "nt" else "libquindel.so.1"
    lib = ctypes.CDLL(os.environ.get("QUINDEL_LIBRARY") or default)
    P = ctypes.POINTER
    size_t, c_int, c_char_p = ctypes.c_size_t, ctypes.c_int, ctypes.c_char_p
    signatures = {
        "qn_decrypt": (c_int, [c_char_p, size_t, c_char_p, size_t, P(_Buffer), P(_Info)]),
        "qn_encrypt": (c_int, [c_char_p, size_t, c_char_p, P(_Options), P(_Buffer)]),
        "qn_decrypt_file": (c_int, [c_char_p, c_char_p, size_t, P(_Buffer), P(_Info), P(c_int)]),
        "qn_encrypt_file": (c_int, [c_char_p, c_char_p, c_char_p, P(_Options), P(c_int)]),
        "qn_inspect": (c_int, [c_char_p, size_t, P(_Info)]),
        "qn_buffer_free": (None, [P(_Buffer)]),
        "qn_strerror": (c_char_p, [c_int]),
        "qn_version": (c_char_p, []),
    }
    for name, (restype, argtypes) in signatures.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    return lib


_lib = _load()

_CIPHERS = {"aes128": 0, "aes256": 1}
_KDFS = {"sha256": 0, "argon2id": 1}
_NO_PASSWORD = 0x1


@dataclass(frozen=True)
class Info:
    """What a protected file's header says."""

    version: str  #: "0100", "0200" or "0300"
    cipher: str  #: "aes128" or "aes256"
    kdf: str  #: "sha256" or "argon2id"
    embedded: bool  #: the file carries its own password (version "0200")
    extension: str  #: the plain file's extension, without the dot; may be ""
    argon2: Optional[Tuple[int, int, int]]  #: (memory KiB, passes, lanes) for "0300", else None
    #: every byte of the file is under its tags ("0300"); False: the header's
    #: fields are outside the tag ("0100", "0200"), and a change there can
    #: decrypt to changed bytes
    authenticated: bool


class Error(Exception):
    """A refusal of the library; code is its result code (quindel.h)."""

    def __init__(self, code: int, message: Optional[str] = None):
        super().__init__(message or _lib.qn_strerror(code).decode())
        self.code = code


class WrongPasswordOrDamaged(Error):
    """The tag differs: a wrong password or damaged data (versions 0100 and 0200 cannot tell which)."""


class WrongPassword(WrongPasswordOrDamaged):
    """Version 0300: the password is wrong."""


class Damaged(WrongPasswordOrDamaged):
    """Version 0300: the password is right, the rest of the file differs."""


class NotProtected(Error):
    """Not a protected file, or one cut short."""


class Unsupported(NotProtected):
    """A newer version of the format, or key parameters beyond this reader's limits."""


class PasswordRejected(Error):
    """No password where one is needed, one given for a file that carries its own, or one that breaks the rules."""


class FileError(Error, OSError):
    """A file could not be read or written; errno says why."""

    def __init__(self, code: int, errno: int, path: str):
        Error.__init__(self, code)
        OSError.__init__(self, errno, os.strerror(errno), path)
        self.code = code


_CLASSES = {-1: WrongPasswordOrDamaged, -2: WrongPassword, -3: Damaged, -4: NotProtected, -5: Unsupported,
            -6: Unsupported, -7: PasswordRejected, -8: PasswordRejected}


def _check(code: int) -> None:
    if code != 0:
        raise _CLASSES.get(code, Error)(code)


def _text(value: Union[str, bytes, None]) -> Optional[bytes]:
    if value is None or isinstance(value, bytes):
        return value
    if isinstance(value, str):
        return value.encode("utf-8", "surrogateescape")
    raise TypeError("expected str or bytes, not %s" % type(value).__name__)


def _data(data: Union[bytes, bytearray, memoryview]) -> bytes:
    return data if isinstance(data, bytes) else bytes(data)


def _taken(buffer: _Buffer) -> bytes:
    try:
        return ctypes.string_at(buffer.data, buffer.size)
    finally:
        _lib.qn_buffer_free(ctypes.byref(buffer))


def _info(raw: _Info) -> Info:
    strong = raw.kdf == 1
    return Info(
        version=raw.version.decode("ascii"),
        cipher="aes256" if raw.cipher == 1 else "aes128",
        kdf="argon2id" if strong else "sha256",
        embedded=bool(raw.embedded),
        extension=raw.extension.decode("utf-8"),
        argon2=(raw.argon2_memory_kib, raw.argon2_passes, raw.argon2_lanes) if strong else None,
        authenticated=bool(raw.authenticated),
    )


def _new_info() -> _Info:
    raw = _Info()
    raw.size = ctypes.sizeof(_Info)
    return raw


def _options(password: Union[str, bytes, None], no_password: bool, cipher: str, kdf: str) -> _Options:
    if cipher not in _CIPHERS:
        raise ValueError("cipher must be one of %s" % ", ".join(_CIPHERS))
    if kdf not in _KDFS:
        raise ValueError("kdf must be one of %s" % ", ".join(_KDFS))
    if no_password and password is not None:
        raise ValueError("give a password or no_password=True, not both")
    raw = _Options()
    raw.size = ctypes.sizeof(_Options)
    raw.password = _text(password)
    raw.password_len = len(raw.password) if raw.password is not None else 0
    raw.cipher, raw.kdf = _CIPHERS[cipher], _KDFS[kdf]
    raw.flags = _NO_PASSWORD if no_password else 0
    return raw


def _readable_file(path: Union[str, bytes, os.PathLike]) -> bool:
    try:
        return stat.S_ISREG(os.stat(path).st_mode) and os.access(path, os.R_OK)
    except (OSError, ValueError):
        return False


def decrypt(data: Union[bytes, bytearray, memoryview], password: Union[str, bytes, None] = None) -> bytes:
    """The plain bytes of a protected file held in memory. password None for a
    file that carries its own. The tag is checked before anything is
    decrypted."""
    data, pw = _data(data), _text(password)
    out = _Buffer()
    _check(_lib.qn_decrypt(data, len(data), pw, len(pw or b""), ctypes.byref(out), None))
    return _taken(out)


def decrypt_file(path: Union[str, bytes, os.PathLike], password: Union[str, bytes, None] = None) -> bytes:
    """The plain bytes of the protected file at path; nothing is written."""
    pw = _text(password)
    out, errno = _Buffer(), ctypes.c_int(0)
    code = _lib.qn_decrypt_file(os.fsencode(path), pw, len(pw or b""), ctypes.byref(out), None, ctypes.byref(errno))
    if code == -11:
        raise FileError(code, errno.value, os.fsdecode(path))
    _check(code)
    return _taken(out)


def encrypt(data: Union[bytes, bytearray, memoryview], extension: str, *,
            password: Union[str, bytes, None] = None, no_password: bool = False, cipher: str = "aes128",
            kdf: str = "argon2id") -> bytes:
    """A protected file of data, recording extension (without the dot).
    password (by name) is required, unless no_password=True asks for a file
    that carries a generated password (version 0200), which anyone holding
    it can read. cipher "aes128" or "aes256"; kdf "argon2id" (version 0300,
    resists guessing, every byte authenticated) or "sha256" (0100, for older
    programs)."""
    data = _data(data)
    options = _options(password, no_password, cipher, kdf)
    out = _Buffer()
    _check(_lib.qn_encrypt(data, len(data), _text(extension), ctypes.byref(options), ctypes.byref(out)))
    return _taken(out)


def encrypt_file(in_path: Union[str, bytes, os.PathLike], out_path: Union[str, bytes, os.PathLike], *,
                 password: Union[str, bytes, None] = None, no_password: bool = False, cipher: str = "aes128",
                 kdf: str = "argon2id", extension: Optional[str] = None) -> None:
    """Encrypts the file at in_path into out_path, written in one step (a
    temporary file beside it, moved into place when complete). password,
    no_password, cipher and kdf as for encrypt(); extension None: in_path's
    own. A FileError names the file that failed: in_path when it cannot be
    read, else out_path."""
    options = _options(password, no_password, cipher, kdf)
    errno = ctypes.c_int(0)
    code = _lib.qn_encrypt_file(os.fsencode(in_path), os.fsencode(out_path), _text(extension),
                                ctypes.byref(options), ctypes.byref(errno))
    if code == -11:
        # The library reads the whole input before it writes anything: an
        # input that is a readable file was read, and the output failed.
        failed = out_path if _readable_file(in_path) else in_path
        raise FileError(code, errno.value, os.fsdecode(failed))
    _check(code)


def inspect(data: Union[bytes, bytearray, memoryview]) -> Info:
    """The header of a protected file: no password needed."""
    data = _data(data)
    raw = _new_info()
    _check(_lib.qn_inspect(data, len(data), ctypes.byref(raw)))
    return _info(raw)


def library_version() -> str:
    """The version of the libquindel in use."""
    return _lib.qn_version().decode()
