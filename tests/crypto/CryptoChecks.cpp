/*
 * Checks the crypto code against published test vectors read from .rsp files, and against itself
 * on seeded random inputs. CheckRspFile loads one file and passes its records to the checker for
 * the given kind, which decodes the fields, checks their lengths and compares the results with the
 * expected bytes, often both in one call and in pieces. The property checks mainly take a one-call
 * result as the reference and demand the same bytes from random pieces, in-place buffers or
 * combined calls. Outcomes go through CheckLog::Expect, which counts passes and collects failure
 * texts without stopping the run. Contexts carry state between calls, so a run sets its context up
 * afresh before it starts.
 */
#include "tests/crypto/CryptoChecks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "tests/support/TestSeed.h"
#include "crypto/Aes.h"
#include "crypto/AesCbcHmac.h"
#include "crypto/Argon2.h"
#include "crypto/Blake2b.h"
#include "crypto/CpuFeatures.h"
#include "crypto/Digest.h"
#include "crypto/Hmac.h"

namespace {

// Prefix for failure texts: path, line and, if there is one, the section, as in "a.rsp:12 [L=20]".
std::string Where(const RspFile& f, const RspRecord& r)
{
    return f.path + ":" + std::to_string(r.line) + (r.section.empty() ? "" : " [" + r.section + "]");
}

// Decodes a hex field; false (and a failure) when it is missing or not hex.
bool Field(const RspFile& f, const RspRecord& r, const char* name, std::vector<uint8_t>* out, CheckLog* log)
{
    const std::string* v = r.Find(name);
    // Expect hands back its first argument, so this records the failure and returns false in one
    // step; callers chain such calls with || and stop at the first bad field.
    if (!v) return log->Expect(false, Where(f, r) + ": no field " + name);
    if (!HexDecode(*v, out)) return log->Expect(false, Where(f, r) + ": " + name + " is not hex");
    return true;
}

// Reads a whole decimal field. A sign passes, as strtol accepts one, so "-8" gives -8 and the
// callers must check the range themselves. *out may have been written even when the result is
// false.
bool Number(const RspFile& f, const RspRecord& r, const char* name, long* out, CheckLog* log)
{
    const std::string* v = r.Find(name);
    char* end = nullptr;
    if (v) *out = std::strtol(v->c_str(), &end, 10);
    // The order matters: end is still null when the field is missing, so *end may be read only
    // after the test of v. The empty string needs its own test, since strtol then leaves end on
    // the terminating zero and *end alone would look fine; "12x" is refused because end stops at
    // the x.
    if (!v || v->empty() || *end != '\0')
        return log->Expect(false, Where(f, r) + ": no decimal field " + name);
    return true;
}

// Prints both values in full, which suits digests, tags and short vectors; FirstDifference below
// serves the long buffers.
std::string Mismatch(const std::string& what, const std::vector<uint8_t>& got, const std::vector<uint8_t>& want)
{
    return what + ": got " + HexEncode(got.data(), got.size()) + ", want " + HexEncode(want.data(), want.size());
}

// Sets up a context for 16-, 24- or 32-byte keys. 24-byte keys have no
// AesCbcInit of their own; they go through AesSetKey, which accepts 192 bits.
bool AesSetUp(AesCbcContext* ctx, const std::vector<uint8_t>& key, const uint8_t iv[16], int32_t direction)
{
    if (key.size() == 16) return AesCbcInit128(ctx, key.data(), iv, direction) == 1;
    if (key.size() == 32) return AesCbcInit256(ctx, key.data(), iv, direction) == 1;
    if (key.size() != 24) return false;
    // The 192-bit path fills the context by hand: direction, round keys, CBC mode, and the IV as
    // the first chaining value. AesSetKey also takes the direction, so the same value must go to
    // both places.
    ctx->direction = direction;
    if (AesSetKey(&ctx->key, static_cast<uint8_t>(direction), 192, key.data()) != 1) return false;
    ctx->chain.mode = AES_MODE_CBC;
    std::memcpy(ctx->chain.chain, iv, 16);
    return true;
}

// Runs `in` through a fresh context three ways: one call out of place, one
// call in place, and one call per block. Returns "" when all three give
// `want`, else which did not.
std::string AesThreeWays(const std::vector<uint8_t>& key, const uint8_t iv[16], int32_t direction,
                         const std::vector<uint8_t>& in, const std::vector<uint8_t>& want)
{
    const int32_t n = static_cast<int32_t>(in.size());
    AesCbcContext ctx;
    std::vector<uint8_t> out(in.size());
    if (!AesSetUp(&ctx, key, iv, direction)) return "set-up failed";
    AesCbcProcess(&ctx, out.data(), in.data(), n);
    if (out != want) return Mismatch("one call", out, want);

    // Works on a copy, because `in` is still needed for the third run.
    std::vector<uint8_t> buf = in;
    // The first run moved the chaining value on, so the context has to start again from the IV.
    // The result is not tested here because the same key and direction already passed above.
    AesSetUp(&ctx, key, iv, direction);
    AesCbcProcess(&ctx, buf.data(), buf.data(), n);
    if (buf != want) return Mismatch("in place", buf, want);

    // Cleared first: `out` still holds the right answer from the first run, and a call that wrote
    // nothing would otherwise pass.
    std::fill(out.begin(), out.end(), 0);
    AesSetUp(&ctx, key, iv, direction);
    // Passes only if the chaining value survives from one call to the next. The loop stays inside
    // the buffers because CheckAesRecord lets through only lengths that are multiples of 16.
    for (int32_t i = 0; i < n; i += 16) AesCbcProcess(&ctx, out.data() + i, in.data() + i, 16);
    if (out != want) return Mismatch("block by block", out, want);
    AesCbcWipe(&ctx);
    return "";
}

// The section picks the direction, and the record is then run in that direction only: PLAINTEXT to
// CIPHERTEXT for ENCRYPT, the reverse for DECRYPT.
void CheckAesRecord(const RspFile& f, const RspRecord& r, CheckLog* log)
{
    int32_t direction;
    if (r.section == "ENCRYPT") direction = AES_ENCRYPT;
    else if (r.section == "DECRYPT") direction = AES_DECRYPT;
    else {
        log->Expect(false, Where(f, r) + ": section is neither ENCRYPT nor DECRYPT");
        return;
    }
    std::vector<uint8_t> key, iv, pt, ct;
    if (!Field(f, r, "KEY", &key, log) || !Field(f, r, "IV", &iv, log) || !Field(f, r, "PLAINTEXT", &pt, log) ||
        !Field(f, r, "CIPHERTEXT", &ct, log))
        return;
    // These tests must come before any use of the data: the set-up copies 16 bytes from iv.data()
    // whatever the vector's size, and AesThreeWays compares buffers of equal length in steps of
    // 16.
    if ((key.size() != 16 && key.size() != 24 && key.size() != 32) || iv.size() != 16 || pt.size() != ct.size() ||
        pt.empty() || pt.size() % 16) {
        log->Expect(false, Where(f, r) + ": field lengths do not make an AES-CBC record");
        return;
    }
    const std::string bad = direction == AES_ENCRYPT ? AesThreeWays(key, iv.data(), direction, pt, ct)
                                                     : AesThreeWays(key, iv.data(), direction, ct, pt);
    // An empty text means that all three runs matched, so one record adds one pass or one failure
    // to the log.
    log->Expect(bad.empty(), Where(f, r) + ": " + bad);
}

// Hashes the message in one call, then again in growing pieces. The second part runs only if the
// first gave the right digest, so a plain wrong digest is reported once.
void CheckDigestRecord(const RspFile& f, const RspRecord& r, CheckLog* log)
{
    uint32_t algorithm;
    if (!DigestFromSection(r.section, &algorithm)) {
        log->Expect(false, Where(f, r) + ": section is not a digest length [L = n]");
        return;
    }
    long bits;
    std::vector<uint8_t> msg, md;
    if (!Number(f, r, "Len", &bits, log) || !Field(f, r, "Msg", &msg, log) || !Field(f, r, "MD", &md, log)) return;
    // Len = 0 comes with Msg = 00: the message is the first Len / 8 bytes.
    if (bits < 0 || bits % 8 || static_cast<std::size_t>(bits / 8) > msg.size()) {
        log->Expect(false, Where(f, r) + ": Len does not fit Msg (bit-oriented records are not supported)");
        return;
    }
    // Len counts bits: Len = 24 keeps 3 bytes, and Len = 0 with Msg = 00 cuts the single byte down
    // to an empty message. The test above made sure that this can only shorten msg.
    msg.resize(static_cast<std::size_t>(bits / 8));
    std::vector<uint8_t> got = OurDigest(algorithm, msg);
    if (!log->Expect(got == md, Where(f, r) + ": one call: " + Mismatch("digest", got, md))) return;

    // Again in pieces of 1, 2, 3, ... bytes: every offset into the block buffer.
    DigestContext ctx;
    DigestInit(&ctx, algorithm);
    std::size_t at = 0;
    for (uint32_t piece = 1; at < msg.size(); ++piece) {
        // The last piece is cut to what remains: a message of 8 bytes goes in as 1, 2, 3 and 2. An
        // empty message gets no DigestUpdate at all, which tests init followed directly by final.
        const uint32_t n = static_cast<uint32_t>(std::min<std::size_t>(piece, msg.size() - at));
        DigestUpdate(&ctx, msg.data() + at, n);
        at += n;
    }
    // The one-call comparison has passed by now, so md.size() is the digest length and DigestFinal
    // has the room it needs. Zeroing drops the earlier correct result.
    got.assign(md.size(), 0);
    DigestFinal(got.data(), &ctx);
    log->Expect(got == md, Where(f, r) + ": growing pieces: " + Mismatch("digest", got, md));
}

// SHAVS 6.4, the Monte Carlo test of byte-oriented implementations:
//   MD0 = MD1 = MD2 = Seed
//   for i = 3 .. 1002: Mi = MD(i-3) || MD(i-2) || MD(i-1); MDi = SHA(Mi)
//   output MD1002, which is the Seed of the next COUNT.
std::vector<uint8_t> MonteCarlo(uint32_t algorithm, const std::vector<uint8_t>& seed)
{
    // The seed must be as long as the digest of `algorithm`, since DigestFinal writes a full
    // digest into a buffer of this size.
    const std::size_t n = seed.size();
    std::vector<uint8_t> m(3 * n);  // MD(i-3) || MD(i-2) || MD(i-1)
    for (int k = 0; k < 3; ++k) std::memcpy(m.data() + k * n, seed.data(), n);
    std::vector<uint8_t> md(n);
    for (int i = 3; i <= 1002; ++i) {
        DigestContext ctx;
        DigestInit(&ctx, algorithm);
        DigestUpdate(&ctx, m.data(), static_cast<uint32_t>(m.size()));
        DigestFinal(md.data(), &ctx);
        // Slides the window one digest on: the last two move to the front and the new one fills
        // the freed third. Source and destination overlap by n bytes, hence memmove and not
        // memcpy.
        std::memmove(m.data(), m.data() + n, 2 * n);
        std::memcpy(m.data() + 2 * n, md.data(), n);
    }
    return md;
}

// Walks the file in order, because the records depend on each other: a Seed record only sets the
// start value, and each MD record is computed from the seed left by what came before it. This is
// why CheckRspFile passes the whole file here and not record by record.
void CheckMonteFile(const RspFile& f, CheckLog* log, int* checked)
{
    std::vector<uint8_t> seed;
    for (const RspRecord& r : f.records) {
        if (r.Find("Seed")) {
            Field(f, r, "Seed", &seed, log);
            continue;
        }
        uint32_t algorithm;
        std::vector<uint8_t> md;
        if (!DigestFromSection(r.section, &algorithm)) {
            log->Expect(false, Where(f, r) + ": section is not a digest length [L = n]");
            continue;
        }
        if (!Field(f, r, "MD", &md, log)) continue;
        // Counted before the seed is tested, so a file whose records lack a seed reports that
        // fault and not also "no record of the expected kind".
        ++*checked;
        // Covers a missing seed, which is empty, and one left over from a section with another
        // digest length.
        if (seed.size() != md.size()) {
            log->Expect(false, Where(f, r) + ": no Seed of the digest length before the first COUNT");
            continue;
        }
        const std::vector<uint8_t> got = MonteCarlo(algorithm, seed);
        log->Expect(got == md, Where(f, r) + ": " + Mismatch("MD1002", got, md));
        seed = md;  // the published value: one wrong COUNT does not fail the rest
    }
}

// Compares the leading Tlen bytes of the one-shot and of the incremental HMAC with Mac. Only SHA-1
// and SHA-256 sections are accepted; the other digests known to DigestFromSection fail the record.
void CheckHmacRecord(const RspFile& f, const RspRecord& r, CheckLog* log)
{
    long klen, tlen;
    uint32_t algorithm;
    std::vector<uint8_t> key, msg, mac;
    if (!DigestFromSection(r.section, &algorithm) || (algorithm != DIGEST_SHA1 && algorithm != DIGEST_SHA256)) {
        log->Expect(false, Where(f, r) + ": section [" + r.section + "] names no HMAC digest");
        return;
    }
    if (!Number(f, r, "Klen", &klen, log) || !Number(f, r, "Tlen", &tlen, log) || !Field(f, r, "Key", &key, log) ||
        !Field(f, r, "Msg", &msg, log) || !Field(f, r, "Mac", &mac, log))
        return;
    // A negative Klen turns into a huge unsigned value in the cast and so cannot equal the key
    // size. The upper bound on Tlen keeps the copies from `tag` below inside the buffer.
    if (static_cast<std::size_t>(klen) != key.size() || static_cast<std::size_t>(tlen) != mac.size() || tlen < 1 ||
        tlen > DigestLength(algorithm)) {
        log->Expect(false, Where(f, r) + ": Klen/Tlen do not match Key/Mac");
        return;
    }
    // Sized for the longer of the two tags; a SHA-1 tag fills only the first 20 bytes.
    uint8_t tag[HMAC_SHA256_BYTES];
    if (algorithm == DIGEST_SHA1)
        HmacSha1(msg.data(), static_cast<int32_t>(msg.size()), key.data(), static_cast<int32_t>(key.size()), tag);
    else
        HmacSha256(msg.data(), static_cast<int32_t>(msg.size()), key.data(), static_cast<int32_t>(key.size()), tag);
    // Tags may be truncated: with Tlen = 16 only the first 16 bytes of the computed tag take part
    // in the comparison.
    std::vector<uint8_t> got(tag, tag + tlen);
    if (!log->Expect(got == mac, Where(f, r) + ": one-shot: " + Mismatch("tag", got, mac))) return;

    HmacContext ctx;
    HmacInit(&ctx, algorithm, key.data(), static_cast<int32_t>(key.size()));
    // Seven does not divide the 64-byte block of either digest, so the pieces drift across its
    // boundaries: nine of them make 63 bytes, and the tenth covers bytes 63 to 69, on both sides
    // of a block's end.
    for (std::size_t at = 0; at < msg.size(); at += 7)
        HmacUpdate(&ctx, msg.data() + at, static_cast<uint32_t>(std::min<std::size_t>(7, msg.size() - at)));
    HmacFinal(&ctx, tag);
    got.assign(tag, tag + tlen);
    log->Expect(got == mac, Where(f, r) + ": incremental: " + Mismatch("tag", got, mac));
}

// Same scheme as the digest records, with a key that may be empty and a digest length chosen per
// record.
void CheckBlake2bRecord(const RspFile& f, const RspRecord& r, CheckLog* log)
{
    long outLength;
    std::vector<uint8_t> key, msg, want;
    if (!Number(f, r, "Outlen", &outLength, log) || !Field(f, r, "Key", &key, log) || !Field(f, r, "Msg", &msg, log) ||
        !Field(f, r, "Out", &want, log))
        return;
    // Tested before any buffer is sized from the record: BLAKE2b gives 1 to 64 bytes, and
    // got.size() below is passed on as the digest length.
    if (outLength < 1 || outLength > 64 || static_cast<std::size_t>(outLength) != want.size()) {
        log->Expect(false, Where(f, r) + ": Outlen does not match Out");
        return;
    }
    std::vector<uint8_t> got(want.size());
    const bool made = Blake2b(got.data(), got.size(), msg.data(), msg.size(), key.data(), key.size());
    if (!log->Expect(made && got == want, Where(f, r) + ": one call: " + Mismatch("digest", got, want))) return;

    // Again in pieces of 1, 2, 3, ... bytes: every offset into the block buffer.
    Blake2bContext ctx;
    Blake2bInit(&ctx, got.size(), key.data(), key.size());
    for (std::size_t at = 0, piece = 1; at < msg.size(); ++piece) {
        const std::size_t n = std::min(piece, msg.size() - at);
        Blake2bUpdate(&ctx, msg.data() + at, n);
        at += n;
    }
    // Clears the matching one-call digest, so that only what Blake2bFinal writes can pass.
    std::fill(got.begin(), got.end(), 0);
    Blake2bFinal(&ctx, got.data());
    log->Expect(got == want, Where(f, r) + ": growing pieces: " + Mismatch("digest", got, want));
}

// Every record under every Argon2 implementation the active features allow.
void CheckArgon2Record(const RspFile& f, const RspRecord& r, CheckLog* log)
{
    long m, t, p;
    std::vector<uint8_t> password, salt, secret, ad, want;
    if (!Number(f, r, "M", &m, log) || !Number(f, r, "T", &t, log) || !Number(f, r, "P", &p, log) ||
        !Field(f, r, "Password", &password, log) || !Field(f, r, "Salt", &salt, log) ||
        !Field(f, r, "Secret", &secret, log) || !Field(f, r, "AD", &ad, log) || !Field(f, r, "Tag", &want, log))
        return;
    const Argon2Params params{static_cast<uint32_t>(m), static_cast<uint32_t>(t), static_cast<uint32_t>(p)};
    // Remembered because the loop narrows the feature set, which later code also reads; it is put
    // back after the loop, and the loop has no early exit that could skip that.
    const uint32_t active = CryptoActiveFeatures();
    // The list is built once, before the first CryptoAllowFeatures call. Asking again inside the
    // loop would see the narrowed set and could miss implementations.
    for (const uint32_t features : Argon2Implementations()) {
        CryptoAllowFeatures(features);
        std::vector<uint8_t> got(want.size());
        // The tag length comes from the size of the expected Tag. The final null means that no
        // stop flag is passed.
        const Argon2Result result = Argon2id(password.data(), password.size(), salt.data(), salt.size(), secret.data(),
                                             secret.size(), ad.data(), ad.size(), params, got.data(), got.size(), nullptr);
        log->Expect(result == Argon2Result::Ok && got == want,
                    Where(f, r) + ": " + Argon2ImplementationName(features) + ": " + Argon2ResultText(result) + ": " +
                        Mismatch("tag", got, want));
    }
    CryptoAllowFeatures(active);
}

// Cuts [0, n) at random points into pieces of 0 .. maxPiece bytes.
std::vector<std::size_t> RandomPieces(TestRng& rng, std::size_t n, uint32_t maxPiece)
{
    std::vector<std::size_t> pieces;
    for (std::size_t at = 0; at < n;) {
        // Zero-length pieces are kept on purpose, since the callers also want empty updates
        // tested; they do not move `at`, so the loop just draws again. With n = 10, draws of 4, 0
        // and 9 give the pieces 4, 0 and 6. maxPiece must be at least 1, or a non-empty range
        // would never be used up.
        const std::size_t p = std::min<std::size_t>(rng.Below(maxPiece + 1), n - at);
        pieces.push_back(p);
        at += p;
    }
    return pieces;
}

// Adds the seed to a failure text. The random inputs all derive from it, so the same seed brings
// the same cases back.
std::string Seeded(uint64_t seed, const std::string& what)
{
    return what + " (QN_TEST_SEED=" + std::to_string(seed) + ")";
}

}  // namespace

// Returns `ok` so that callers can stop or go on in the same expression. The text is built by the
// caller before the call, even for a check that passes, so whatever builds it must also cope with
// matching values.
bool CheckLog::Expect(bool ok, const std::string& what)
{
    if (ok) ++passed;
    else failures.push_back(what);
    return ok;
}

const std::vector<VectorFileSpec>& PublishedVectorFiles()
{
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid.
    static const std::vector<VectorFileSpec> kFiles = {
        {"aes_fips197_c.rsp", RspKind::AesCbc, 4},
        {"aes_cbc_sp800_38a.rsp", RspKind::AesCbc, 4},
        {"sha_fips180_4.rsp", RspKind::DigestMsg, 15},
        {"hmac_sha1_rfc2202.rsp", RspKind::Hmac, 7},
        {"hmac_sha256_rfc4231.rsp", RspKind::Hmac, 7},
        {"blake2b_rfc7693_kat.rsp", RspKind::Blake2b, 9},
        {"argon2id_rfc9106.rsp", RspKind::Argon2id, 10},
    };
    return kFiles;
}

// Maps a section such as "L = 20" or "L=20" to a digest; spaces are dropped before the comparison.
// For an unknown section it returns false and leaves *algorithm unset, so callers must not read it
// then.
bool DigestFromSection(const std::string& section, uint32_t* algorithm)
{
    static const struct { const char* section; uint32_t algorithm; } kTable[] = {
        {"L=20", DIGEST_SHA1}, {"L=28", DIGEST_SHA224}, {"L=32", DIGEST_SHA256},
        {"L=48", DIGEST_SHA384}, {"L=64", DIGEST_SHA512},
    };
    std::string compact;
    for (char c : section)
        if (c != ' ') compact += c;
    for (const auto& row : kTable) {
        if (compact == row.section) {
            *algorithm = row.algorithm;
            return true;
        }
    }
    return false;
}

// Returns how many records were checked, whether they passed or failed; the failures are in the
// log. A file that cannot be loaded logs one failure and returns 0.
int CheckRspFile(const std::string& path, RspKind kind, CheckLog* log)
{
    RspFile f;
    std::string error;
    if (!LoadRsp(path, &f, &error)) {
        log->Expect(false, error);
        return 0;
    }
    int checked = 0;
    if (kind == RspKind::DigestMonte) {
        CheckMonteFile(f, log, &checked);
    } else {
        for (const RspRecord& r : f.records) {
            // Skip records that only carry a parameter (none in these kinds today).
            if (kind == RspKind::AesCbc) {
                // Each kind is recognised by one field it cannot do without. A record lacking it
                // is skipped and not counted, while a record that has it but lacks another field
                // fails inside its checker.
                if (!r.Find("KEY")) continue;
                CheckAesRecord(f, r, log);
            } else if (kind == RspKind::DigestMsg) {
                if (!r.Find("MD")) continue;
                CheckDigestRecord(f, r, log);
            } else if (kind == RspKind::Hmac) {
                if (!r.Find("Mac")) continue;
                CheckHmacRecord(f, r, log);
            } else if (kind == RspKind::Blake2b) {
                if (!r.Find("Out")) continue;
                CheckBlake2bRecord(f, r, log);
            } else {
                // The last branch takes every kind not named above, so a new RspKind needs its own
                // branch before this one.
                if (!r.Find("Tag")) continue;
                CheckArgon2Record(f, r, log);
            }
            ++checked;
        }
    }
    // Without this, an empty file, or one whose records lack the expected field, would pass
    // without testing anything.
    if (checked == 0) log->Expect(false, path + ": no record of the expected kind");
    return checked;
}

// The SplitMix64 generator: the state moves on by a fixed odd constant and the two
// multiply-and-shift rounds mix a copy of it. The arithmetic wraps modulo 2^64 by design, so a
// seed gives the same sequence on every platform.
uint64_t TestRng::Next()
{
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

void TestRng::Fill(uint8_t* p, std::size_t n)
{
    // Draws one 64-bit value per byte and keeps its top 8 bits. Filling n bytes thus moves the
    // generator n steps, and a changed length shifts all later values of the run.
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(Next() >> 56);
}

std::vector<uint8_t> TestRng::Bytes(std::size_t n)
{
    std::vector<uint8_t> v(n);
    Fill(v.data(), n);
    return v;
}

uint64_t TestSeed()
{
    // The qualified name is needed: a plain TestSeed() here would call this function again without
    // end.
    return qn::test::TestSeed();
}

// One-call digest, used as the value under test for published vectors and as the reference for the
// property checks. The result has the digest length of `algorithm`.
std::vector<uint8_t> OurDigest(uint32_t algorithm, const std::vector<uint8_t>& message)
{
    std::vector<uint8_t> out(static_cast<std::size_t>(DigestLength(algorithm)));
    DigestContext ctx;
    DigestInit(&ctx, algorithm);
    DigestUpdate(&ctx, message.data(), static_cast<uint32_t>(message.size()));
    DigestFinal(out.data(), &ctx);
    return out;
}

// One-call AES-CBC with a fresh context. If the set-up refuses the key length, the result is a
// buffer of zeros as long as the input, with no other sign of the failure.
std::vector<uint8_t> OurAesCbc(const std::vector<uint8_t>& key, const uint8_t iv[16], int32_t direction,
                               const std::vector<uint8_t>& in)
{
    std::vector<uint8_t> out(in.size());
    AesCbcContext ctx;
    if (AesSetUp(&ctx, key, iv, direction))
        AesCbcProcess(&ctx, out.data(), in.data(), static_cast<int32_t>(in.size()));
    AesCbcWipe(&ctx);
    return out;
}

// Encrypts a random message in one call, then repeats both directions in random chunks and in
// place. Decryption takes that ciphertext as input and must give the original plaintext, so the
// round trip is tested too.
void CheckAesProperties(uint64_t seed, CheckLog* log)
{
    // Mixes a constant of its own into the seed, so that this check and its siblings draw
    // different sequences from one seed.
    TestRng rng(seed ^ 0xae5ull);
    for (int keyBytes : {16, 32}) {
        for (int iter = 0; iter < 100; ++iter) {
            const std::string what = "AES-" + std::to_string(keyBytes * 8) + " case " + std::to_string(iter);
            const std::vector<uint8_t> key = rng.Bytes(static_cast<std::size_t>(keyBytes)), iv = rng.Bytes(16);
            // 0 to 40 blocks, so up to 640 bytes. An empty message skips the loops below and
            // compares empty buffers.
            const std::size_t n = 16 * rng.Below(41);
            const std::vector<uint8_t> plain = rng.Bytes(n);
            const std::vector<uint8_t> cipher = OurAesCbc(key, iv.data(), AES_ENCRYPT, plain);

            for (int32_t direction : {AES_ENCRYPT, AES_DECRYPT}) {
                const std::vector<uint8_t>& in = direction == AES_ENCRYPT ? plain : cipher;
                const std::vector<uint8_t>& want = direction == AES_ENCRYPT ? cipher : plain;
                const char* dir = direction == AES_ENCRYPT ? " encrypt" : " decrypt";

                // Chunks of any byte count; the caller moves on by the whole
                // blocks processed, as the engine does with a trailing part.
                AesCbcContext ctx;
                AesSetUp(&ctx, key, iv.data(), direction);
                std::vector<uint8_t> out(n, 0);
                bool returns = true;
                for (std::size_t at = 0; at < n;) {
                    const int32_t piece = static_cast<int32_t>(rng.Below(100));
                    const int32_t avail = static_cast<int32_t>(n - at);
                    const int32_t count = std::min(piece, avail);
                    const int result = AesCbcProcess(&ctx, out.data() + at, in.data() + at, count);
                    // A chunk of 50 bytes must return 1 and have 48 bytes processed; `at` moves by
                    // 48 and the other 2 bytes are offered again with the next chunk. A chunk
                    // under 16 bytes must return 0 and leaves `at` where it is. As n is a multiple
                    // of 16, at least one whole block remains until the loop ends.
                    returns = returns && result == (count >= 16 ? 1 : 0);
                    at += static_cast<std::size_t>(count / 16 * 16);
                }
                log->Expect(returns, Seeded(seed, what + dir + ": a chunk's result is not 1 exactly when it holds a block"));
                log->Expect(out == want, Seeded(seed, what + dir + ": random chunks differ from one call"));

                // In place, in random whole-block chunks.
                std::vector<uint8_t> buf = in;
                AesSetUp(&ctx, key, iv.data(), direction);
                for (std::size_t at = 0; at < n;) {
                    // 0 to 8 blocks at a time. Decryption in place overwrites ciphertext that the
                    // next block still needs for chaining, so these runs catch code that reads it
                    // back too late.
                    const std::size_t count = std::min<std::size_t>(16 * rng.Below(9), n - at);
                    AesCbcProcess(&ctx, buf.data() + at, buf.data() + at, static_cast<int32_t>(count));
                    at += count;
                }
                log->Expect(buf == want, Seeded(seed, what + dir + ": in place differs from out of place"));
                AesCbcWipe(&ctx);
            }
        }
    }
}

void CheckDigestProperties(uint64_t seed, CheckLog* log)
{
    TestRng rng(seed ^ 0xd16e57ull);
    // Lengths around the padding limits. With 64-byte blocks, 55 bytes plus the 0x80 byte plus an
    // 8-byte length fill exactly one block, while 56 need a second; 119 and 120 are the same limit
    // one block later. With 128-byte blocks and a 16-byte length the limit lies between 111 and
    // 112.
    static const std::size_t kLengths[] = {0, 1, 55, 56, 63, 64, 65, 111, 112, 119, 120, 127, 128, 129, 1000};
    // Counts through the algorithm constants, so those from DIGEST_SHA1 to DIGEST_SHA512 must stay
    // consecutive and all be valid digests.
    for (uint32_t algorithm = DIGEST_SHA1; algorithm <= DIGEST_SHA512; ++algorithm) {
        const std::size_t dlen = static_cast<std::size_t>(DigestLength(algorithm));
        for (std::size_t n : kLengths) {
            const std::string what = "digest " + std::to_string(algorithm) + " length " + std::to_string(n);
            const std::vector<uint8_t> msg = rng.Bytes(n);
            const std::vector<uint8_t> want = OurDigest(algorithm, msg);

            // Two pieces, cut at every point.
            bool allSplits = true;
            // Both ends are included, so the first or the second piece is empty once each.
            for (std::size_t cut = 0; cut <= n; ++cut) {
                DigestContext ctx;
                std::vector<uint8_t> got(dlen);
                DigestInit(&ctx, algorithm);
                DigestUpdate(&ctx, msg.data(), static_cast<uint32_t>(cut));
                DigestUpdate(&ctx, msg.data() + cut, static_cast<uint32_t>(n - cut));
                DigestFinal(got.data(), &ctx);
                // Gathered into one flag, so a length adds one result to the log and not n + 1,
                // which would be 1001 for the longest message.
                allSplits = allSplits && got == want;
            }
            log->Expect(allSplits, Seeded(seed, what + ": a two-piece split differs from one call"));

            // Many pieces at random points (some empty).
            for (int round = 0; round < 4; ++round) {
                DigestContext ctx;
                std::vector<uint8_t> got(dlen);
                DigestInit(&ctx, algorithm);
                std::size_t at = 0;
                for (std::size_t p : RandomPieces(rng, n, 150)) {
                    DigestUpdate(&ctx, msg.data() + at, static_cast<uint32_t>(p));
                    at += p;
                }
                DigestFinal(got.data(), &ctx);
                log->Expect(got == want, Seeded(seed, what + ": random pieces differ from one call"));
            }
        }
    }
}

// Compares the one-shot HMAC with incremental runs over random pieces, for a grid of key and data
// lengths.
void CheckHmacProperties(uint64_t seed, CheckLog* log)
{
    TestRng rng(seed ^ 0x4acull);
    // 64 bytes is the block size of both digests. HMAC pads a key up to that length with zeros and
    // hashes a longer one first, so 63, 64 and 65 sit on both sides of that switch.
    static const std::size_t kKeyLengths[] = {0, 16, 20, 32, 63, 64, 65, 200};
    static const std::size_t kDataLengths[] = {0, 1, 55, 56, 63, 64, 119, 120, 1000};
    for (uint32_t algorithm : {DIGEST_SHA1, DIGEST_SHA256}) {
        for (std::size_t klen : kKeyLengths) {
            for (std::size_t n : kDataLengths) {
                const std::string what = "HMAC-" + std::string(algorithm == DIGEST_SHA1 ? "SHA1" : "SHA256") +
                                         " key " + std::to_string(klen) + " data " + std::to_string(n);
                const std::vector<uint8_t> key = rng.Bytes(klen), msg = rng.Bytes(n);
                uint8_t want[HMAC_SHA256_BYTES], got[HMAC_SHA256_BYTES];
                const std::size_t length = static_cast<std::size_t>(DigestLength(algorithm));
                if (algorithm == DIGEST_SHA1)
                    HmacSha1(msg.data(), static_cast<int32_t>(n), key.data(), static_cast<int32_t>(klen), want);
                else
                    HmacSha256(msg.data(), static_cast<int32_t>(n), key.data(), static_cast<int32_t>(klen), want);
                for (int round = 0; round < 4; ++round) {
                    HmacContext ctx;
                    HmacInit(&ctx, algorithm, key.data(), static_cast<int32_t>(klen));
                    std::size_t at = 0;
                    for (std::size_t p : RandomPieces(rng, n, 130)) {
                        HmacUpdate(&ctx, msg.data() + at, static_cast<uint32_t>(p));
                        at += p;
                    }
                    HmacFinal(&ctx, got);
                    // Compares only the digest's own length: after a SHA-1 run the last bytes of
                    // both 32-byte arrays were not written.
                    log->Expect(std::memcmp(got, want, length) == 0,
                                Seeded(seed, what + ": incremental differs from one-shot"));
                }
            }
        }
    }
}

namespace {

// One message through AES-CBC and an HMAC over the ciphertext: the HMAC
// gets header, then the ciphertext, then trailer.
struct CbcHmacCase {
    std::vector<uint8_t> aesKey, iv, macKey, header, trailer;
    uint32_t algorithm;
};

// What one run leaves behind. The chaining value is compared as well as the output, because a call
// could give the right bytes and still leave a context from which the next call goes wrong.
struct CbcHmacResult {
    std::vector<uint8_t> out;
    std::vector<uint8_t> chain;
    std::vector<uint8_t> tag;
};

// The two contexts of one run: set up, the header fed; Finish feeds the
// trailer and gives the chaining value and the tag.
class CbcHmacRun {
public:
    // Keeps a reference to `c`, not a copy, so the case must outlive the run. The header goes in
    // here because HMAC depends on order: it has to precede the ciphertext that the caller feeds.
    CbcHmacRun(const CbcHmacCase& c, int32_t direction) : c_(c)
    {
        AesSetUp(&aes, c.aesKey, c.iv.data(), direction);
        HmacInit(&mac, c.algorithm, c.macKey.data(), static_cast<int32_t>(c.macKey.size()));
        HmacUpdate(&mac, c.header.data(), static_cast<uint32_t>(c.header.size()));
    }
    // Wipes the AES context whichever way the run's scope is left.
    ~CbcHmacRun() { AesCbcWipe(&aes); }

    // To be called once, after all the ciphertext has gone through, since HmacFinal ends the MAC.
    CbcHmacResult Finish(std::vector<uint8_t> out)
    {
        HmacUpdate(&mac, c_.trailer.data(), static_cast<uint32_t>(c_.trailer.size()));
        // The tag buffer is sized from the context before HmacFinal is called on it. The chain is
        // copied as it stands after the last block; with no blocks at all it is still the IV.
        CbcHmacResult r{std::move(out), std::vector<uint8_t>(aes.chain.chain, aes.chain.chain + 16),
                        std::vector<uint8_t>(static_cast<std::size_t>(HmacLength(&mac)))};
        HmacFinal(&mac, r.tag.data());
        return r;
    }

    AesCbcContext aes;
    HmacContext mac;

private:
    const CbcHmacCase& c_;
};

// The plain order in one call each: AesCbcProcess, HmacUpdate over the
// ciphertext (the output when encrypting, the input when decrypting).
CbcHmacResult PlainCbcHmac(const CbcHmacCase& c, int32_t direction, const std::vector<uint8_t>& in)
{
    CbcHmacRun run(c, direction);
    std::vector<uint8_t> out(in.size());
    const int32_t n = static_cast<int32_t>(in.size());
    if (n) AesCbcProcess(&run.aes, out.data(), in.data(), n);
    // The MAC covers the ciphertext in both directions, so when encrypting it can only follow the
    // cipher call. When decrypting, `in` is still intact here because the plaintext went to a
    // separate buffer.
    HmacUpdate(&run.mac, direction == AES_ENCRYPT ? out.data() : in.data(), static_cast<uint32_t>(n));
    return run.Finish(std::move(out));
}

// Where two outputs of one length part: the whole of them would be too long to read.
std::string FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want)
{
    // `want` must be at least as long as `got`, as std::mismatch is bounded only by the first
    // range. Callers build this text even for equal buffers: `at` is then the full size, `to` the
    // same, and zero bytes are encoded.
    const std::size_t at =
        static_cast<std::size_t>(std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin());
    // Shows at most 16 bytes from the first difference, fewer near the end: a difference 3 bytes
    // before the end prints 3.
    const std::size_t to = std::min(got.size(), at + 16);
    return "output differs from byte " + std::to_string(at) + ": got " + HexEncode(got.data() + at, to - at) +
           ", want " + HexEncode(want.data() + at, to - at);
}

// The combined call over pieces of random byte counts (the caller moves on
// by the whole blocks of each, as a pass does), in place or not.
CbcHmacResult CombinedCbcHmac(const CbcHmacCase& c, int32_t direction, const std::vector<uint8_t>& in,
                              bool inPlace, TestRng& rng, uint32_t maxPiece, bool* returns)
{
    CbcHmacRun run(c, direction);
    // Starts as a copy of the input because the in-place run reads its source from here; the other
    // run clears it, so that unwritten output cannot look right.
    std::vector<uint8_t> out = in;
    if (!inPlace) std::fill(out.begin(), out.end(), 0);
    const uint8_t* src = inPlace ? out.data() : in.data();
    // Both functions share one signature, so the loop below serves either direction.
    const auto call = direction == AES_ENCRYPT ? AesCbcEncryptHmac : AesCbcDecryptHmac;
    *returns = true;
    for (std::size_t at = 0; at < in.size();) {
        // maxPiece must be at least 16; with a smaller limit no draw would hold a whole block and
        // `at` would never move.
        const int32_t count = static_cast<int32_t>(std::min<std::size_t>(rng.Below(maxPiece + 1), in.size() - at));
        const int result = call(&run.aes, &run.mac, out.data() + at, src + at, count);
        *returns = *returns && result == (count >= AES_BLOCK_BYTES ? 1 : 0);
        // A piece of 40 bytes counts as 32, and the other 8 come again at the start of the next
        // piece. The call must therefore leave them out of the MAC as well, or they would be
        // hashed twice and the tag would differ from the plain order.
        at += static_cast<std::size_t>(count / AES_BLOCK_BYTES * AES_BLOCK_BYTES);
    }
    return run.Finish(std::move(out));
}

// RFC 7693 Appendix E: a Fibonacci sequence's top bytes as test input.
void SelfTestSequence(uint8_t* out, std::size_t n, uint32_t seed)
{
    // The product and the sums wrap modulo 2^32, which is part of the sequence. With seed 3, a
    // starts as 0x9C07E307 and the first sums are 0x9C07E308, 0x9C07E309 and 0x380FC611, so the
    // output begins 9C 9C 38.
    uint32_t a = 0xDEAD4BAD * seed, b = 1;
    for (std::size_t i = 0; i < n; ++i) {
        const uint32_t t = a + b;
        a = b;
        b = t;
        out[i] = static_cast<uint8_t>(t >> 24);
    }
}

}  // namespace

// Holds the combined cipher-and-MAC calls to the result of the same work done in two separate
// calls. Each random case is run four times: encrypting and decrypting, each out of place and in
// place.
void CheckAesCbcHmacProperties(uint64_t seed, CheckLog* log)
{
    TestRng rng(seed ^ 0xcbc4acull);
    for (int keyBytes : {16, 24, 32}) {
        for (uint32_t algorithm : {DIGEST_SHA1, DIGEST_SHA256}) {
            for (int iter = 0; iter < 40; ++iter) {
                const std::string what = "AES-" + std::to_string(keyBytes * 8) + " HMAC-" +
                                         (algorithm == DIGEST_SHA1 ? "SHA1" : "SHA256") + " case " +
                                         std::to_string(iter);
                CbcHmacCase c;
                c.aesKey = rng.Bytes(static_cast<std::size_t>(keyBytes));
                c.iv = rng.Bytes(16);
                c.macKey = rng.Bytes(20);
                c.algorithm = algorithm;
                // Any count of bytes left in the digest's block when the body starts.
                c.header = rng.Bytes(rng.Below(140));
                c.trailer = rng.Bytes(rng.Below(70));
                // Mostly a few KiB; now and then enough for many stitched groups in one piece.
                const std::size_t n = 16 * rng.Below(iter % 8 == 7 ? 4096 : 300);
                // Five of the 40 cases (7, 15, 23, 31 and 39) may reach 65520 bytes, with pieces
                // of up to 40000. The others stay at or below 4784 bytes, with a piece limit from
                // 16 to 1215.
                const uint32_t maxPiece = iter % 8 == 7 ? 40000 : 16 + rng.Below(1200);
                const std::vector<uint8_t> plain = rng.Bytes(n);
                const CbcHmacResult enc = PlainCbcHmac(c, AES_ENCRYPT, plain);

                for (int32_t direction : {AES_ENCRYPT, AES_DECRYPT}) {
                    const std::vector<uint8_t>& in = direction == AES_ENCRYPT ? plain : enc.out;
                    // Decryption gets a reference of its own, but its input is the reference
                    // ciphertext, so its MAC runs over the same bytes as the encryption's.
                    const CbcHmacResult want = direction == AES_ENCRYPT ? enc : PlainCbcHmac(c, direction, in);
                    // In place is the harder case for decryption: the plaintext replaces the
                    // ciphertext, so each byte has to reach the MAC before it is overwritten.
                    for (bool inPlace : {false, true}) {
                        const std::string how = what + (direction == AES_ENCRYPT ? " encrypt" : " decrypt") +
                                                (inPlace ? " in place" : "") + ", " + std::to_string(n) +
                                                " bytes after a header of " + std::to_string(c.header.size());
                        bool returns = false;
                        const CbcHmacResult got = CombinedCbcHmac(c, direction, in, inPlace, rng, maxPiece, &returns);
                        log->Expect(returns,
                                    Seeded(seed, how + ": a piece's result is not 1 exactly when it holds a block"));
                        // Output, chain and tag are logged separately, so a failure shows whether
                        // the cipher, the context left behind or the MAC is at fault.
                        log->Expect(got.out == want.out, Seeded(seed, how + ": " + FirstDifference(got.out, want.out)));
                        log->Expect(got.chain == want.chain,
                                    Seeded(seed, how + ": " + Mismatch("chain", got.chain, want.chain)));
                        log->Expect(got.tag == want.tag, Seeded(seed, how + ": " + Mismatch("tag", got.tag, want.tag)));
                    }
                }
            }
        }
    }
}

// Three parts: the RFC's self-test, the refusal of lengths out of range, and random cases that
// compare split input with one call and check Blake2bLong.
void CheckBlake2bProperties(uint64_t seed, CheckLog* log)
{
    // RFC 7693 Appendix E: the 32-byte digest of the digests, unkeyed and
    // keyed, of 20, 32, 48 and 64 bytes over 0, 3, 128, 129, 255 and 1024
    // bytes of input.
    static const uint8_t kWant[32] = {
        0xC2, 0x3A, 0x78, 0x00, 0xD9, 0x81, 0x23, 0xBD, 0x10, 0xF5, 0x06, 0xC6, 0x1E, 0x29, 0xDA, 0x56,
        0x03, 0xD7, 0x63, 0xB8, 0xBB, 0xAD, 0x2E, 0x73, 0x7F, 0x5E, 0x76, 0x5A, 0x7B, 0xCC, 0xD4, 0x75,
    };
    // Takes in every digest of the loops below, 4 digest lengths by 6 input lengths, unkeyed and
    // keyed, which makes 48. One wrong digest, or a changed order of the loops, gives a different
    // final value.
    Blake2bContext all;
    Blake2bInit(&all, 32);
    for (std::size_t outLength : {20u, 32u, 48u, 64u}) {
        for (std::size_t inLength : {0u, 3u, 128u, 129u, 255u, 1024u}) {
            uint8_t in[1024], key[64], md[64];
            // The length also serves as the seed, so each length has its own sequence; the key
            // below is made the same way and is as long as the digest.
            SelfTestSequence(in, inLength, static_cast<uint32_t>(inLength));
            Blake2b(md, outLength, in, inLength);
            Blake2bUpdate(&all, md, outLength);
            SelfTestSequence(key, outLength, static_cast<uint32_t>(outLength));
            Blake2b(md, outLength, in, inLength, key, outLength);
            Blake2bUpdate(&all, md, outLength);
        }
    }
    std::vector<uint8_t> got(32);
    Blake2bFinal(&all, got.data());
    log->Expect(got == std::vector<uint8_t>(kWant, kWant + 32),
                Mismatch("BLAKE2b: RFC 7693 Appendix E self-test", got, std::vector<uint8_t>(kWant, kWant + 32)));

    Blake2bContext ctx;
    // Lengths just outside the valid ranges: digests have 1 to 64 bytes and keys at most 64. The
    // context is used again below, but only after a fresh Blake2bInit.
    log->Expect(!Blake2bInit(&ctx, 0) && !Blake2bInit(&ctx, 65) && !Blake2bInit(&ctx, 32, got.data(), 65),
                "BLAKE2b: a digest of 0 or 65 bytes or a 65-byte key is not refused");

    // Random pieces, keys and digest lengths against one call; H' up to 64
    // bytes against BLAKE2b of LE32(length) || input.
    TestRng rng(seed ^ 0xb1a2bull);
    for (int iter = 0; iter < 200; ++iter) {
        const std::size_t outLength = 1 + rng.Below(64), n = rng.Below(600);
        // About a third of the cases have no key; the others draw 0 to 64 bytes, both ends
        // included.
        const std::vector<uint8_t> key = rng.Bytes(rng.Below(3) == 0 ? 0 : rng.Below(65)), msg = rng.Bytes(n);
        const std::string what = "BLAKE2b-" + std::to_string(outLength * 8) + " key " + std::to_string(key.size()) +
                                 " message " + std::to_string(n);
        std::vector<uint8_t> want(outLength), pieces(outLength);
        Blake2b(want.data(), outLength, msg.data(), n, key.data(), key.size());
        Blake2bInit(&ctx, outLength, key.data(), key.size());
        std::size_t at = 0;
        for (std::size_t p : RandomPieces(rng, n, 300)) {
            Blake2bUpdate(&ctx, msg.data() + at, p);
            at += p;
        }
        Blake2bFinal(&ctx, pieces.data());
        log->Expect(pieces == want, Seeded(seed, what + ": random pieces differ from one call"));

        std::vector<uint8_t> prefixed(4 + n), hashed(outLength), longHash(outLength);
        // Writes the digest length as four bytes, lowest first: 20 becomes 14 00 00 00.
        for (int i = 0; i < 4; ++i) prefixed[static_cast<std::size_t>(i)] = static_cast<uint8_t>(outLength >> (8 * i));
        std::copy(msg.begin(), msg.end(), prefixed.begin() + 4);
        // Argon2's H' is a single unkeyed BLAKE2b call as long as the result has at most 64 bytes,
        // which holds for each outLength drawn here. The random key is therefore left out of this
        // part.
        Blake2b(hashed.data(), outLength, prefixed.data(), prefixed.size());
        Blake2bLong(longHash.data(), outLength, msg.data(), n);
        log->Expect(longHash == hashed, Seeded(seed, what + ": H' differs from BLAKE2b of LE32(length) || input"));
    }
}

// Feature sets that each select another implementation, widest first. With AVX2 and SSSE3 both
// active the list is the active set, then that set without AVX2; with only one of the two, or
// neither, it is the active set alone. No set holds a bit that is not active now, so the CPU is
// not asked for more than it has.
std::vector<uint32_t> Argon2Implementations()
{
    const uint32_t active = CryptoActiveFeatures();
    std::vector<uint32_t> list;
    if (active & CRYPTO_AVX2) list.push_back(active);
    if (active & CRYPTO_SSSE3) list.push_back(active & ~static_cast<uint32_t>(CRYPTO_AVX2));
    if (list.empty()) list.push_back(active);
    return list;
}

// Names only the feature that decides the choice, in the same order of preference as the list
// above, and ignores the other active bits.
std::string Argon2ImplementationName(uint32_t features)
{
    if (features & CRYPTO_AVX2) return CryptoFeatureNames(CRYPTO_AVX2);
    return CryptoFeatureNames(features & CRYPTO_SSSE3);
}

// Checks result codes and the state of the output buffer, not tag values. Each case starts from
// one valid call and changes only what it is about, so the result can be traced to that change.
void CheckArgon2Behaviour(CheckLog* log)
{
    static const uint8_t kPassword[8] = {'p', 'a', 's', 's', 'w', 'o', 'r', 'd'};
    static const uint8_t kSalt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    struct Call {
        const uint8_t* password = kPassword;
        std::size_t passwordLength = sizeof kPassword;
        const uint8_t* salt = kSalt;
        std::size_t saltLength = sizeof kSalt;
        const uint8_t* secret = nullptr;
        std::size_t secretLength = 0;
        const uint8_t* ad = nullptr;
        std::size_t adLength = 0;
        // In the order memory in KiB, passes, lanes. 64 KiB lies well above the minimum for 2
        // lanes, which is 8 * 2 = 16.
        Argon2Params params{64, 1, 2};
        std::size_t outLength = 32;
        bool noOut = false;
        int32_t stop = 0;
    };
    // Some cases mean something only where std::size_t has 32 bits, or more.
    enum Builds { All, Wide, Narrow };
    struct Case {
        const char* what;
        Argon2Result want;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*change)(Call&);
        Builds builds;
    };
    // A changed row must break one rule only. For p = 2^24 the memory is raised to 0xffffffff KiB,
    // far above 8p = 2^27, so that the lane limit is what refuses the call and not m < 8p; the m <
    // 8p row uses 15 against a minimum of 16.
    static const Case kCases[] = {
        {"valid parameters", Argon2Result::Ok, [](Call&) {}, All},
        {"no password, no secret, no associated data", Argon2Result::Ok,
         [](Call& c) { c.password = nullptr, c.passwordLength = 0; }, All},
        {"the smallest memory, 8p KiB", Argon2Result::Ok, [](Call& c) { c.params = {16, 1, 2}; }, All},
        {"p = 0", Argon2Result::BadParameters, [](Call& c) { c.params.lanes = 0; }, All},
        {"p = 2^24", Argon2Result::BadParameters, [](Call& c) { c.params = {0xffffffff, 1, 1u << 24}; }, All},
        {"m < 8p", Argon2Result::BadParameters, [](Call& c) { c.params = {15, 1, 2}; }, All},
        {"t = 0", Argon2Result::BadParameters, [](Call& c) { c.params.passes = 0; }, All},
        {"a 3-byte tag", Argon2Result::BadParameters, [](Call& c) { c.outLength = 3; }, All},
        {"a 7-byte salt", Argon2Result::BadParameters, [](Call& c) { c.saltLength = 7; }, All},
        {"no salt", Argon2Result::BadParameters, [](Call& c) { c.salt = nullptr; }, All},
        {"no password but a length", Argon2Result::BadParameters, [](Call& c) { c.password = nullptr; }, All},
        {"no secret but a length", Argon2Result::BadParameters, [](Call& c) { c.secretLength = 1; }, All},
        {"no associated data but a length", Argon2Result::BadParameters, [](Call& c) { c.adLength = 1; }, All},
        {"no output", Argon2Result::BadParameters, [](Call& c) { c.noOut = true; }, All},
        {"the stop flag set before the call", Argon2Result::Stopped, [](Call& c) { c.stop = 1; }, All},
        // Never read: the length is refused first.
        {"a password of 2^32 bytes", Argon2Result::BadParameters,
         [](Call& c) { c.passwordLength = static_cast<std::size_t>(0xffffffffull + (sizeof(std::size_t) > 4)); }, Wide},
        // 4 TiB: more than a 32-bit process can address, so it surely fails there.
        {"m = 2^32 - 1 KiB", Argon2Result::NoMemory, [](Call& c) { c.params = {0xffffffff, 1, 1}; }, Narrow},
    };
    const Builds here = sizeof(std::size_t) > 4 ? Wide : Narrow;
    for (const Case& k : kCases) {
        if (k.builds != All && k.builds != here) continue;
        Call c;
        k.change(c);
        // Filled with a non-zero byte, so that a buffer the call did not touch can be told from
        // one it wiped.
        std::vector<uint8_t> out(c.outLength, 0xA5);
        const std::atomic<int32_t> stop{c.stop};
        const Argon2Result got =
            Argon2id(c.password, c.passwordLength, c.salt, c.saltLength, c.secret, c.secretLength, c.ad, c.adLength,
                     c.params, c.noOut ? nullptr : out.data(), c.outLength, &stop);
        const std::string what = std::string("Argon2id, ") + k.what;
        log->Expect(got == k.want, what + ": " + Argon2ResultText(got) + ", want: " + Argon2ResultText(k.want));
        const bool wiped = std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0; });
        // A call that fails must leave zeros in the output. A successful one leaves the tag there,
        // and in the "no output" case the buffer was not passed, so it still holds the fill byte;
        // both are exempt.
        if (k.want != Argon2Result::Ok && !c.noOut) log->Expect(wiped, what + ": out is not wiped");
    }
}
