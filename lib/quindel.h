/*
 * libquindel: reading and writing protected files (.qndl) from a program.
 *
 * Every function works on its arguments alone: no process-wide state is
 * set or read, so any number of calls may run at once on different threads
 * (as long as they do not share an output buffer), and a call may be made
 * from inside any other. Nothing is printed. Plain bytes and passwords
 * handed out or taken in are wiped from the library's own memory when it is
 * done with them; a qn_buffer holding plain bytes is wiped by
 * qn_buffer_free.
 *
 * Passwords are UTF-8 text. A protected file's key is made from the
 * password's bytes in code page 932 (Shift-JIS), whatever the system, so
 * that a file opens on every system: the library converts. A password that
 * code page 932 cannot hold is refused (QN_E_PASSWORD_RULES). Passwords to
 * write follow the console tool's rule: 8 to 32 bytes once converted (a
 * Japanese character counts for two), and no control character (a tab, a
 * line break: none can be typed again). Reading takes a password of any
 * length.
 *
 * What is authenticated: a file of version "0300" is under its tags byte
 * for byte, so that any change is refused. Versions "0100" and "0200" keep
 * the format of older programs, whose tag covers the encrypted body alone:
 * the header's fields are outside it (the version, the embedded password,
 * the cipher, the extension, the IV and the pad count). A change there can
 * decrypt with QN_OK to changed bytes: a changed IV changes the first 16
 * plain bytes, a changed pad count the length, a changed extension the
 * name. qn_info's authenticated field says which kind a file is. Files are
 * written as "0300" unless the caller asks for another version.
 *
 * Structures: the caller sets their size field to the size it was built
 * with (the _INIT macros do). Later versions only add fields at the end;
 * the library accepts any size from 1.0's on, reads and fills only the
 * fields that fit, and refuses (QN_E_BAD_ARGUMENTS) options whose bytes
 * beyond the fields it knows are not all zero (a request of a newer
 * version it cannot honour).
 *
 * Paths are UTF-8. Extensions are UTF-8 text without the leading dot.
 *
 * Link with `pkg-config --cflags --libs quindel`. See quindel(3).
 */
#ifndef QUINDEL_H
#define QUINDEL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#  define QN_CALL __cdecl
#  ifdef QN_BUILDING_LIBRARY
#    define QN_API __declspec(dllexport)
#  else
#    define QN_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define QN_CALL
#  define QN_API __attribute__((visibility("default")))
#else
#  define QN_CALL
#  define QN_API
#endif

/* Results: QN_OK, or one of these negative codes. */
enum {
    QN_OK = 0,
    /* Versions "0100" and "0200": the tag differs; a wrong password and
       damaged data cannot be told apart in these versions. */
    QN_E_WRONG_PASSWORD_OR_DAMAGED = -1,
    /* Version "0300": the header's tag differs: the password is wrong (or
       the header itself was changed). */
    QN_E_WRONG_PASSWORD = -2,
    /* Version "0300": the password is right, the rest of the file differs. */
    QN_E_DAMAGED = -3,
    /* Not a protected file, or one cut short before its header ends. */
    QN_E_NOT_PROTECTED = -4,
    /* A version this library does not read (a newer program's file). */
    QN_E_UNSUPPORTED_VERSION = -5,
    /* Key parameters (version "0300") beyond the reader's limits. */
    QN_E_UNSUPPORTED_PARAMETERS = -6,
    /* No password for a file that needs one, or none to write without
       QN_NO_PASSWORD; a password that code page 932 cannot hold; a password
       to write that is not 8 to 32 bytes long or has a control character. */
    QN_E_PASSWORD_RULES = -7,
    /* A password given for a file that carries its own: pass NULL. */
    QN_E_PASSWORD_NOT_WANTED = -8,
    /* An extension that the format cannot record (not code page 932 text,
       longer than 255 bytes, or holding '/', '\\', ':' or a control
       character, or "." or ".."). */
    QN_E_EXTENSION = -9,
    QN_E_NO_MEMORY = -10,
    /* A file could not be read or written: *system_error says why (errno;
       on Windows GetLastError()). */
    QN_E_FILE = -11,
    /* A null pointer where one is needed, a size field too small, an
       unknown cipher, key derivation or flag, a password together with
       QN_NO_PASSWORD, data of 2 GiB or more to encrypt. */
    QN_E_BAD_ARGUMENTS = -12,
    /* The system's random source failed. */
    QN_E_RANDOM = -13
};

enum { QN_CIPHER_AES128 = 0, QN_CIPHER_AES256 = 1 };
/* The key derivation: one SHA-256 of the password (version "0100", for
   older programs: it does not resist guessing, and its header is outside
   the tag), or Argon2id (version "0300", which resists guessing and
   authenticates every byte). QN_KDF_DEFAULT (since 1.2): the library's
   choice for a password, Argon2id in this version. */
enum { QN_KDF_DEFAULT = -1, QN_KDF_SHA256 = 0, QN_KDF_ARGON2ID = 1 };

/* Bytes handed out by the library. Free with qn_buffer_free. */
typedef struct qn_buffer {
    unsigned char* data;
    size_t size;
} qn_buffer;

#define QN_EXTENSION_MAX 768 /* 255 code page 932 bytes as UTF-8, and a NUL */

/* What a protected file's header says. Set size to sizeof(qn_info) before
   the call (QN_INFO_INIT does); later versions of the library only add
   fields at the end, and fill only the fields within size (a program built
   against 1.0 gets 1.0's fields). */
typedef struct qn_info {
    size_t size;
    char version[8];   /* "0100", "0200" or "0300", NUL-terminated */
    int cipher;        /* QN_CIPHER_... */
    int kdf;           /* QN_KDF_... */
    int embedded;      /* 1: the file carries its own password ("0200") */
    char extension[QN_EXTENSION_MAX]; /* UTF-8, without the dot; may be "" */
    uint32_t argon2_memory_kib; /* "0300" only, else 0 */
    uint32_t argon2_passes;
    uint32_t argon2_lanes;
    /* Since 1.2. 1: every byte of the file is under its tags ("0300").
       0: the header's fields are outside the tag ("0100", "0200"): see the
       top of this file. */
    int authenticated;
} qn_info;
#define QN_INFO_INIT { sizeof(qn_info), {0}, 0, 0, 0, {0}, 0, 0, 0, 0 }

/* qn_options.flags: a file without a password. It carries a freshly
   generated one (version "0200", kdf does not apply), which anyone holding
   the file and a Quindel program can read: it keeps nothing secret. Only
   written when asked for by this flag, with password NULL. */
#define QN_NO_PASSWORD 0x1u

/* How to write. Set size to sizeof(qn_options) (QN_OPTIONS_INIT does).
   password: password_len bytes of UTF-8 text, 8 to 32 bytes in code page
   932, no control character. Without one (NULL) nothing is written
   (QN_E_PASSWORD_RULES) unless flags holds QN_NO_PASSWORD.
   kdf: QN_KDF_DEFAULT (QN_OPTIONS_INIT's: "0300"), QN_KDF_ARGON2ID
   ("0300"), or QN_KDF_SHA256 ("0100", for programs that read nothing
   newer). A program built against 1.0 (its size, without flags) gets what
   1.0 gave for its values: kdf 0 is QN_KDF_SHA256 there, and such a
   program writes "0100" until it is built again; its password NULL is
   refused, as 1.0's options have no way to ask for a file without one. */
typedef struct qn_options {
    size_t size;
    const char* password;
    size_t password_len;
    int cipher;  /* QN_CIPHER_AES128 (the default) or QN_CIPHER_AES256 */
    int kdf;     /* QN_KDF_DEFAULT (the default), QN_KDF_ARGON2ID or QN_KDF_SHA256 */
    unsigned int flags;  /* since 1.2: 0 or QN_NO_PASSWORD */
} qn_options;
#define QN_OPTIONS_INIT { sizeof(qn_options), NULL, 0, QN_CIPHER_AES128, QN_KDF_DEFAULT, 0 }

/* The plain bytes of the protected file in[0, n) into *out. password: NULL
   (or password_len 0) for a file that carries its own password. The tag is
   checked before any byte is decrypted: on any result but QN_OK *out is
   empty (data NULL, size 0). info, when not NULL, gets the header (also on
   a failure after the header was read). */
QN_API int QN_CALL qn_decrypt(const void* in, size_t n, const char* password, size_t password_len,
                              qn_buffer* out, qn_info* info);

/* The protected file of in[0, n) into *out, the extension recorded (UTF-8,
   without the dot; NULL or "" for none). options NULL is refused
   (QN_E_PASSWORD_RULES: no password; since 1.2, 1.0 and 1.1 wrote a file
   without one). On any result but QN_OK *out is empty. */
QN_API int QN_CALL qn_encrypt(const void* in, size_t n, const char* extension, const qn_options* options,
                              qn_buffer* out);

/* qn_decrypt of the file at path. Writes nothing anywhere. system_error,
   when not NULL, gets the system's error code on QN_E_FILE (else 0): errno,
   or GetLastError() on Windows. */
QN_API int QN_CALL qn_decrypt_file(const char* path, const char* password, size_t password_len, qn_buffer* out,
                                   qn_info* info, int* system_error);

/* qn_encrypt of the file at in_path, written to out_path in one step: a
   temporary file beside it, moved onto out_path once complete (an existing
   file there is replaced, keeping its permissions). Until then out_path is
   untouched; on a failure nothing is left behind. extension NULL: the
   extension of in_path's name. system_error as for qn_decrypt_file. */
QN_API int QN_CALL qn_encrypt_file(const char* in_path, const char* out_path, const char* extension,
                                   const qn_options* options, int* system_error);

/* The header of in[0, n) alone: no password, no key. */
QN_API int QN_CALL qn_inspect(const void* in, size_t n, qn_info* info);

/* Wipes and frees the bytes of *buffer, and empties it. NULL is allowed. */
QN_API void QN_CALL qn_buffer_free(qn_buffer* buffer);

/* An English sentence for a result code; never NULL, never to be freed.
   The same text whatever the language, for logs and for matching. */
QN_API const char* QN_CALL qn_strerror(int code);

/* The sentence for a result code in a language: "ja" (or a locale name
   that starts with it, "ja_JP.UTF-8") gives Japanese, any other English;
   NULL gives the user's language as the system states it (on Linux
   LC_ALL, LC_MESSAGES, LANG and LANGUAGE, read as gettext reads them,
   without the caller's setlocale; on Windows the user's UI language).
   Never NULL, never to be freed. Since 1.1. */
QN_API const char* QN_CALL qn_strerror_in(int code, const char* language);

/* The library's version, "MAJOR.MINOR.PATCH.BUILD". */
QN_API const char* QN_CALL qn_version(void);

#ifdef __cplusplus
}
#endif

#endif /* QUINDEL_H */
