// Published vectors through the primitives, one parameterised test per file
// kind; each table row names a file and how many records it must hold, so a
// file that silently lost records cannot pass.
//   Published: our files under tests/vectors/ (FIPS-197, SP 800-38A,
//              FIPS 180-4, RFC 2202, RFC 4231, RFC 7693 and the BLAKE2
//              known answers, RFC 9106 and Go's Argon2id vectors), each
//              naming its source at the top. The Argon2id records run under
//              every Argon2 block fill this processor has.
//   Cavp:      the NIST CAVP response files of Debian's
//              python3-cryptography-vectors, which the setup script installs.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>

#include "tests/crypto/CryptoChecks.h"

namespace {

enum class Source { Published, Cavp };

struct VectorFile {
    Source source;
    const char* path;  // below the source's folder
    int records;
};

// Shown in test names and messages instead of the bytes of the record.
void PrintTo(const VectorFile& f, std::ostream* os)
{
    *os << f.path;
}

const char kCavpDefault[] = "/usr/lib/python3/dist-packages/cryptography_vectors";

std::string CavpDir()
{
    const char* env = std::getenv("QN_CAVP_DIR");
    return env && *env ? env : kCavpDefault;
}

bool IsReadable(const std::string& path)
{
    return std::ifstream(path).good();
}

std::string Folder(Source s)
{
    return s == Source::Published ? std::string(QN_VECTORS_DIR) : CavpDir();
}

std::string MissingCavp()
{
    return "NIST CAVP vectors not found under " + CavpDir() +
           ": install the Debian package python3-cryptography-vectors (the setup script does), "
           "or set QN_CAVP_DIR to its cryptography_vectors folder";
}

void CheckFile(const VectorFile& file, RspKind kind)
{
    const std::string path = JoinPath(Folder(file.source), file.path);
    if (file.source == Source::Cavp && !IsReadable(path)) FAIL() << MissingCavp() << " (no " << path << ")";
    CheckLog log;
    const int checked = CheckRspFile(path, kind, &log);
    int shown = 0;
    for (const std::string& f : log.failures) {
        if (++shown > 10) {
            ADD_FAILURE() << "... and " << log.failures.size() - 10 << " more failures";
            break;
        }
        ADD_FAILURE() << f;
    }
    EXPECT_EQ(checked, file.records) << path << ": records checked";
    EXPECT_GT(log.passed, 0) << path;
}

// The rows of the shared table of our published files that are of one kind.
std::vector<VectorFile> Published(RspKind kind)
{
    std::vector<VectorFile> files;
    for (const VectorFileSpec& f : PublishedVectorFiles())
        if (f.kind == kind) files.push_back(VectorFile{Source::Published, f.name, f.records});
    return files;
}

// "ciphers/AES/CBC/CBCMMT128.rsp" -> "CBCMMT128"
std::string CaseName(const testing::TestParamInfo<VectorFile>& info)
{
    std::string name = info.param.path;
    name = name.substr(name.find_last_of('/') + 1);
    name = name.substr(0, name.find('.'));
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

class AesCbcFile : public testing::TestWithParam<VectorFile> {};
class DigestMsgFile : public testing::TestWithParam<VectorFile> {};
class DigestMonteFile : public testing::TestWithParam<VectorFile> {};
class HmacFile : public testing::TestWithParam<VectorFile> {};
class Blake2bFile : public testing::TestWithParam<VectorFile> {};
class Argon2idFile : public testing::TestWithParam<VectorFile> {};

TEST_P(AesCbcFile, EveryRecordPasses) { CheckFile(GetParam(), RspKind::AesCbc); }
TEST_P(DigestMsgFile, EveryRecordPasses) { CheckFile(GetParam(), RspKind::DigestMsg); }
TEST_P(DigestMonteFile, EveryRecordPasses) { CheckFile(GetParam(), RspKind::DigestMonte); }
TEST_P(HmacFile, EveryRecordPasses) { CheckFile(GetParam(), RspKind::Hmac); }
TEST_P(Blake2bFile, EveryRecordPasses) { CheckFile(GetParam(), RspKind::Blake2b); }
TEST_P(Argon2idFile, EveryRecordPasses) { CheckFile(GetParam(), RspKind::Argon2id); }

INSTANTIATE_TEST_SUITE_P(Published, AesCbcFile, testing::ValuesIn(Published(RspKind::AesCbc)), CaseName);
INSTANTIATE_TEST_SUITE_P(Published, DigestMsgFile, testing::ValuesIn(Published(RspKind::DigestMsg)), CaseName);
INSTANTIATE_TEST_SUITE_P(Published, HmacFile, testing::ValuesIn(Published(RspKind::Hmac)), CaseName);
INSTANTIATE_TEST_SUITE_P(Published, Blake2bFile, testing::ValuesIn(Published(RspKind::Blake2b)), CaseName);
INSTANTIATE_TEST_SUITE_P(Published, Argon2idFile, testing::ValuesIn(Published(RspKind::Argon2id)), CaseName);

// AESAVS known-answer (GFSbox, KeySbox, VarKey, VarTxt) and multi-block
// message (MMT) files; each holds an [ENCRYPT] and a [DECRYPT] section.
// The 192-bit files go through AesSetKey, the generic set-up.
INSTANTIATE_TEST_SUITE_P(Cavp, AesCbcFile,
                         testing::Values(VectorFile{Source::Cavp, "ciphers/AES/CBC/CBCGFSbox128.rsp", 14},
                                         VectorFile{Source::Cavp, "ciphers/AES/CBC/CBCGFSbox192.rsp", 12},
                                         VectorFile{Source::Cavp, "ciphers/AES/CBC/CBCGFSbox256.rsp", 10},
                                         VectorFile{Source::Cavp, "ciphers/AES/CBC/CBCKeySbox128.rsp", 42},
                                         VectorFile{Source::Cavp, "ciphers/AES/CBC/CBCKeySbox192.rsp", 48},
                                         VectorFile{Source::Cavp, "ciphers/AES/CBC/CBCKeySbox256.rsp", 32},
                                         VectorFile{Source::Cavp, "ciphers/AES/CBC/CBCVarKey128.rsp", 256},
                                         VectorFile{Source::Cavp, "ciphers/AES/CBC/CBCVarKey192.rsp", 384},
                                         VectorFile{Source::Cavp, "ciphers/AES/CBC/CBCVarKey256.rsp", 512},
                                         VectorFile{Source::Cavp, "ciphers/AES/CBC/CBCVarTxt128.rsp", 256},
                                         VectorFile{Source::Cavp, "ciphers/AES/CBC/CBCVarTxt192.rsp", 256},
                                         VectorFile{Source::Cavp, "ciphers/AES/CBC/CBCVarTxt256.rsp", 256},
                                         VectorFile{Source::Cavp, "ciphers/AES/CBC/CBCMMT128.rsp", 20},
                                         VectorFile{Source::Cavp, "ciphers/AES/CBC/CBCMMT192.rsp", 20},
                                         VectorFile{Source::Cavp, "ciphers/AES/CBC/CBCMMT256.rsp", 20}),
                         CaseName);

// SHAVS byte-oriented message files (SHA-512/224 and SHA-512/256 are not ours).
INSTANTIATE_TEST_SUITE_P(Cavp, DigestMsgFile,
                         testing::Values(VectorFile{Source::Cavp, "hashes/SHA1/SHA1ShortMsg.rsp", 65},
                                         VectorFile{Source::Cavp, "hashes/SHA1/SHA1LongMsg.rsp", 64},
                                         VectorFile{Source::Cavp, "hashes/SHA2/SHA224ShortMsg.rsp", 65},
                                         VectorFile{Source::Cavp, "hashes/SHA2/SHA224LongMsg.rsp", 64},
                                         VectorFile{Source::Cavp, "hashes/SHA2/SHA256ShortMsg.rsp", 65},
                                         VectorFile{Source::Cavp, "hashes/SHA2/SHA256LongMsg.rsp", 64},
                                         VectorFile{Source::Cavp, "hashes/SHA2/SHA384ShortMsg.rsp", 129},
                                         VectorFile{Source::Cavp, "hashes/SHA2/SHA384LongMsg.rsp", 128},
                                         VectorFile{Source::Cavp, "hashes/SHA2/SHA512ShortMsg.rsp", 129},
                                         VectorFile{Source::Cavp, "hashes/SHA2/SHA512LongMsg.rsp", 128}),
                         CaseName);

// SHAVS Monte Carlo files: 100 checkpoints of 1000 chained hashes each.
INSTANTIATE_TEST_SUITE_P(Cavp, DigestMonteFile,
                         testing::Values(VectorFile{Source::Cavp, "hashes/SHA1/SHA1Monte.rsp", 100},
                                         VectorFile{Source::Cavp, "hashes/SHA2/SHA224Monte.rsp", 100},
                                         VectorFile{Source::Cavp, "hashes/SHA2/SHA256Monte.rsp", 100},
                                         VectorFile{Source::Cavp, "hashes/SHA2/SHA384Monte.rsp", 100},
                                         VectorFile{Source::Cavp, "hashes/SHA2/SHA512Monte.rsp", 100}),
                         CaseName);

// The folder itself, so that a missing package is one clear failure too.
TEST(CavpFolder, IsInstalled)
{
    EXPECT_TRUE(IsReadable(JoinPath(CavpDir(), "hashes/SHA1/SHA1ShortMsg.rsp"))) << MissingCavp();
}

}  // namespace
