// Fuzz target: a protected file decrypted as a whole job: the header
// reader, the tag check and the decryption pass, as a user's job runs them.
//
// The input is the protected file. When its header is complete and its
// body whole blocks, the tag is first recomputed for the bytes as they
// stand, so that most inputs get past the check into the pass. A strong
// version file whose key parameters are within the limits first gets cheap
// ones (so that a run is quick), its key from the reference Argon2id
// (libargon2), and both of its tags. Then:
// - a finished job left exactly one file, named after the recorded
//   extension, holding what OpenSSL decrypts from the same body;
// - any other end left no file at all in the output folder and showed
//   exactly one message;
// - the input is unchanged.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <argon2.h>

#include "crypto/LittleEndian.h"
#include "engine/CryptEngine.h"
#include "platform/FileText.h"
#include "settings/OutputNaming.h"
#include "settings/SetData.h"
#include "tests/crypto/OpenSslPeer.h"
#include "tests/fuzz/FuzzSupport.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

const char* const kPassword = "correct horse";

struct World : FuzzHome {
    std::string in = root.Path() + "/in";
    std::string out = root.Path() + "/out";
    World()
    {
        fs::create_directories(in);
        fs::create_directories(out);
    }
};

// Where the fields of a complete header lie, and what decrypts its body.
struct Parsed {
    bool complete = false;
    std::size_t tagBlock = 0, body = 0;
    std::size_t iv = 0, bodyEnd = 0;
    Bytes key;
    bool keyTag = false;
    int padCount = 0;
    std::string extension;  // as recorded
};

// The strong version, made cheap and tagged in place.
Parsed PrepareStrong(Bytes* file)
{
    Bytes& f = *file;
    Parsed p;
    if (f.size() < 33) return p;
    const uint32_t m = LoadLe32(&f[7]), t = LoadLe32(&f[11]), lanes = f[15];
    if (lanes < 1 || lanes > 16 || m < 8 * lanes || m > 262144 || t < 1 || t > 8) return p;
    const std::size_t extLength = f[32];
    if (f.size() < 114 + extLength || (f.size() - 114 - extLength) % 16 != 0) return p;
    StoreLe32(&f[7], 8 * lanes + m % 64);
    StoreLe32(&f[11], 1 + t % 2);
    Bytes k(64);
    if (argon2id_hash_raw(LoadLe32(&f[11]), LoadLe32(&f[7]), lanes, kPassword, std::strlen(kPassword), &f[16], 16,
                          k.data(), k.size()) != ARGON2_OK)
        return p;
    const Bytes mk(k.begin() + 32, k.end());
    const std::size_t signedLength = 49 + extLength;
    Bytes tag = OpenSslHmac(DIGEST_SHA256, mk, Bytes(f.begin(), f.begin() + static_cast<long>(signedLength)));
    std::copy(tag.begin(), tag.end(), f.begin() + static_cast<long>(signedLength));
    tag = OpenSslHmac(DIGEST_SHA256, mk, Bytes(f.begin(), f.end() - 32));
    std::copy(tag.begin(), tag.end(), f.end() - 32);
    p.extension.assign(f.begin() + 33, f.begin() + static_cast<long>(33 + extLength));
    p.iv = 33 + extLength;
    p.body = 81 + extLength;
    p.bodyEnd = f.size() - 33;
    p.padCount = f[p.bodyEnd];
    p.key.assign(k.begin(), k.begin() + (f[5] == '1' ? 32 : 16));
    p.complete = true;
    return p;
}

Parsed Parse(const Bytes& f)
{
    Parsed p;
    if (f.size() < 5) return p;
    const std::string version(f.begin(), f.begin() + 4);
    std::string password = kPassword;
    std::size_t at = 4;
    if (version == "0200") {
        const std::size_t count = f[4];
        at = 5 + 3 * count;
        if (f.size() < at) return p;
        password.clear();
        for (std::size_t i = 0; i < count; ++i) password += static_cast<char>(f[5 + 3 * i]);
    }
    if (f.size() < at + 4) return p;
    const bool aes256 = f[at + 1] == '1';
    p.keyTag = f[at + 2] == 2;
    const std::size_t extLength = f[at + 3];
    if (f.size() < at + 4 + extLength) return p;
    p.extension.assign(f.begin() + static_cast<long>(at + 4), f.begin() + static_cast<long>(at + 4 + extLength));
    p.tagBlock = at + 4 + extLength + 16;
    p.iv = p.tagBlock - 16;
    p.body = p.tagBlock + 25;
    p.bodyEnd = f.size();
    if (f.size() < p.body || (f.size() - p.body) % 16 != 0) return p;
    p.padCount = f[p.tagBlock + 24];
    p.key = EvpDigest(DIGEST_SHA256, reinterpret_cast<const uint8_t*>(password.data()), password.size());
    p.key.resize(aes256 ? 32 : 16);
    p.complete = true;
    return p;
}

void RetagInPlace(Bytes* f, const Parsed& p)
{
    Bytes message = p.keyTag ? p.key : Bytes(f->begin() + static_cast<long>(p.body), f->end());
    const uint8_t* salt = f->data() + p.tagBlock;
    message.insert(message.end(), salt, salt + 2);
    message.insert(message.end(), salt + 22, salt + 24);
    const Bytes tag = OpenSslHmacSha1(p.key, message);
    std::copy(tag.begin(), tag.end(), f->begin() + static_cast<long>(p.tagBlock + 2));
}

Bytes ExpectedPlaintext(const Bytes& f, const Parsed& p)
{
    const Bytes body(f.begin() + static_cast<long>(p.body), f.begin() + static_cast<long>(p.bodyEnd));
    const uint8_t* iv = f.data() + p.iv;
    Bytes plain = EvpAesCbc(p.key, iv, false, body);
    if (p.keyTag) {
        plain.erase(std::remove(plain.begin(), plain.end(), 0), plain.end());
    } else {
        plain.resize(plain.size() - std::min<std::size_t>(plain.size(), static_cast<std::size_t>(p.padCount)));
    }
    return plain;
}

Bytes ReadAll(const std::string& path)
{
    std::ifstream s(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(s), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World w;
    Bytes file(data, data + size);
    const bool strong = size >= 4 && std::string(file.begin(), file.begin() + 4) == "0300";
    Parsed parsed = strong ? PrepareStrong(&file) : Parse(file);
    if (parsed.complete && !strong) RetagInPlace(&file, parsed);
    const std::string input = w.in + "/f.qndl";
    {
        std::ofstream s(input, std::ios::binary | std::ios::trunc);
        s.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    }

    w.prompt.Clear();
    g_pSetData = new CSetData;
    g_pSetData->SetOutputFolder(w.out);
    int32_t state = ES_IDLE;
    if (g_pSetData->CheckInputFile(input) == 0) {
        const bool embedded = size >= 4 && std::string(file.begin(), file.begin() + 4) == "0200";
        g_pSetData->SetNoPassword(embedded ? 1 : 0);
        g_pSetData->SetPassword(embedded ? "" : kPassword);
        CCryptEngine engine;
        engine.RunJob();
        state = engine.GetState();
    }

    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(w.out)) left.push_back(entry.path().filename().string());
    if (state == ES_FINISHED) {
        QN_FUZZ_CHECK(parsed.complete);
        QN_FUZZ_CHECK(w.prompt.Shown() == 0);
        std::string extension;
        QN_FUZZ_CHECK(qn::FromFileText(parsed.extension, &extension));
        QN_FUZZ_CHECK(left.size() == 1 && left[0] == qn::JoinFileName("f", extension));
        QN_FUZZ_CHECK(ReadAll(w.out + "/" + left[0]) == ExpectedPlaintext(file, parsed));
    } else {
        QN_FUZZ_CHECK(left.empty());
        QN_FUZZ_CHECK(w.prompt.Shown() == 1);
    }
    QN_FUZZ_CHECK(ReadAll(input) == file);

    delete g_pSetData;
    g_pSetData = nullptr;
    for (const auto& name : left) fs::remove(w.out + "/" + name);
    return 0;
}
