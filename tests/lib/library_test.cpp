// libquindel as a program sees it: linked against the shared library alone
// (only its exported qn_ functions), checked against the reference files,
// against qndld in both directions, and on every refusal for what it must
// not hand out or leave behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "quindel.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Thirteen bytes, a length some calls below write out as the plain number 13. It opens the
// reference files too, so changing it makes their decryptions fail.
const char* const PASSWORD = "correct horse";

Bytes ToBytes(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

// A file that cannot be opened gives an empty result and no error, so a caller has to compare with
// bytes that are not empty or check for emptiness itself.
Bytes ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces whatever the path held. The stream closes on return, so the bytes are flushed before
// the library or qndld opens the file.
void WriteBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Copies the bytes out first and frees the library's buffer after, since the data is gone once it
// is freed. The two checks hold qn_buffer_free to resetting the structure, which lets the tests
// pass the same variable to the next call.
Bytes Taken(qn_buffer* buffer)
{
    Bytes bytes(buffer->data, buffer->data + buffer->size);
    qn_buffer_free(buffer);
    EXPECT_EQ(buffer->data, nullptr);
    EXPECT_EQ(buffer->size, 0u);
    return bytes;
}

// Hidden names count as well, so a leftover temporary file would show whatever it is called. "."
// and ".." are in the set too, which is why the expected sets below name them. A folder that
// cannot be opened gives an empty set.
std::set<std::string> Listing(const std::string& folder)
{
    std::set<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) names.insert(entry->d_name);
        closedir(dir);
    }
    return names;
}

// A fresh folder for one test, removed with what is in it.
class Folder {
public:
    Folder()
    {
        // mkdtemp writes the chosen name over the six X's, so the pattern has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/qn-lib-XXXXXX";
        m_path = mkdtemp(pattern);
    }
    // Removes the whole tree by path. A copy of the object would remove the same folder when it
    // ends, so each test keeps its own object and passes only paths around.
    ~Folder() { std::system(("rm -rf '" + m_path + "'").c_str()); }
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// qndld with its settings in home, nothing read from the terminal; its
// exit status.
int RunQndld(const std::string& home, std::vector<std::string> args)
{
    // The program's path becomes argv[0], which execve below also takes as the file to run. args
    // is a copy, so the caller's list stays as it was.
    args.insert(args.begin(), QN_QNDLD);
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        std::vector<char*> argv;
        // The pointers lead into the strings of args, so args must not change between here and
        // execve.
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        std::string homeVar = "HOME=" + home, lang = "LANG=C";
        // The child gets these two variables and nothing else: its settings come from the given
        // home, and language variables of the shell that runs the tests cannot change what it
        // does.
        char* env[] = {&homeVar[0], &lang[0], nullptr};
        execve(argv[0], argv.data(), env);
        // Reached only when execve fails. _exit skips the exit handlers and stream buffers copied
        // from the test process, and 127 reaches the caller as an ordinary non-zero status.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status. It gives -1, so a crash can never pass for the
    // 0 that the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Vector {
    const char* file;
    const char* plain;
    int cipher;
    const char* extension;
    uint32_t memoryKiB, passes, lanes;
};
// The plain bytes of every reference file in tests/vectors.
const Vector kVectors[] = {
    {"format_example_0300.qndl", "port=8080\n", QN_CIPHER_AES128, "ini", 65536, 3, 4},
    {"format_largest_0300.qndl", "m=262144 t=8 p=16\n", QN_CIPHER_AES256, "txt", 262144, 8, 16},
};

TEST(Library, ReadsEveryReferenceFile)
{
    // A reference file added without its plain bytes here fails.
    std::set<std::string> listed;
    for (const std::string& name : Listing(QN_VECTORS_DIR)) {
        // The length test comes first because size() - 5 is unsigned and would wrap for a shorter
        // name. It also leaves out a file called just ".qndl".
        if (name.size() > 5 && name.compare(name.size() - 5, 5, ".qndl") == 0) listed.insert(name);
    }
    // Together with the erase in the loop and the check at the end this ties folder and table both
    // ways: a file without a row stays in listed, and a row without a file makes the counts
    // differ.
    EXPECT_EQ(listed.size(), std::size(kVectors));
    for (const Vector& v : kVectors) {
        SCOPED_TRACE(v.file);
        listed.erase(v.file);
        const std::string path = std::string(QN_VECTORS_DIR "/") + v.file;
        const Bytes file = ReadBytes(path);
        ASSERT_FALSE(file.empty());

        // The initializer fills in the structure's size, which tells the library how much of it
        // the caller has.
        qn_info header = QN_INFO_INIT;
        ASSERT_EQ(qn_inspect(file.data(), file.size(), &header), QN_OK);
        EXPECT_STREQ(header.version, "0300");
        EXPECT_EQ(header.cipher, v.cipher);
        EXPECT_EQ(header.kdf, QN_KDF_ARGON2ID);
        EXPECT_EQ(header.embedded, 0);
        EXPECT_STREQ(header.extension, v.extension);
        EXPECT_EQ(header.argon2_memory_kib, v.memoryKiB);
        EXPECT_EQ(header.argon2_passes, v.passes);
        EXPECT_EQ(header.argon2_lanes, v.lanes);

        qn_buffer out = {nullptr, 0};
        qn_info info = QN_INFO_INIT;
        ASSERT_EQ(qn_decrypt(file.data(), file.size(), PASSWORD, std::strlen(PASSWORD), &out, &info), QN_OK);
        EXPECT_TRUE(Taken(&out) == ToBytes(v.plain));
        // Compares every byte, also those behind the extension's end and any padding. It holds
        // only while both structures start from the same QN_INFO_INIT and both calls fill them in
        // alike.
        EXPECT_EQ(std::memcmp(&info, &header, sizeof info), 0) << "decrypt and inspect tell the same header";

        // Starts at a value no success leaves, so the 0 checked below must have been written by
        // the call.
        int error = -1;
        ASSERT_EQ(qn_decrypt_file(path.c_str(), PASSWORD, std::strlen(PASSWORD), &out, nullptr, &error), QN_OK);
        EXPECT_EQ(error, 0);
        EXPECT_TRUE(Taken(&out) == ToBytes(v.plain));
    }
    // The message is built only when the check fails, and then the set has an element, so reading
    // its first one is valid.
    EXPECT_TRUE(listed.empty()) << *listed.begin() << " has no plain bytes in this test";
}

struct Setting {
    const char* what;
    const char* password;  // null: a generated one in the file
    int cipher, kdf;
    const char* version;
};
// One row for each way to make a key. The version follows from the row: no password gives "0200",
// a password with SHA-256 "0100" and a password with Argon2id "0300", whatever the cipher.
const Setting kSettings[] = {
    {"generated password", nullptr, QN_CIPHER_AES128, QN_KDF_SHA256, "0200"},
    {"password, AES-256", PASSWORD, QN_CIPHER_AES256, QN_KDF_SHA256, "0100"},
    {"Japanese password (CP932 bytes make the key)", "日本語のパスワード", QN_CIPHER_AES128, QN_KDF_SHA256, "0100"},
    {"Argon2id", PASSWORD, QN_CIPHER_AES128, QN_KDF_ARGON2ID, "0300"},
};

// The options point at the row's password and do not copy it, so the row must outlive them.
// Without a password the flag has to be set, because a null password alone is refused.
qn_options OptionsOf(const Setting& s)
{
    qn_options options = QN_OPTIONS_INIT;
    options.password = s.password;
    options.password_len = s.password ? std::strlen(s.password) : 0;
    options.cipher = s.cipher;
    options.kdf = s.kdf;
    options.flags = s.password ? 0 : QN_NO_PASSWORD;
    return options;
}

// Options for a file without a password, asked for by name.
qn_options NoPassword()
{
    qn_options options = QN_OPTIONS_INIT;
    options.flags = QN_NO_PASSWORD;
    return options;
}

TEST(Library, WritesWhatQndldReadsAndReadsWhatQndldWrites)
{
    // Two folders, so that nothing qndld keeps in its home can appear among the files under test.
    Folder home, work;
    const Bytes plain = ToBytes("a plain file of a few bytes, more than one block\n");
    WriteBytes(work / "note.txt", plain);
    for (const Setting& s : kSettings) {
        SCOPED_TRACE(s.what);
        const qn_options options = OptionsOf(s);
        std::vector<std::string> pw;
        // Stays empty for the generated password: qndld then gets no -p at all, both when it reads
        // and when it writes.
        if (s.password) pw = {"-p", s.password};

        // The library writes, qndld reads.
        ASSERT_EQ(mkdir((work / "back").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((work / "made").c_str(), 0700), 0);
        int error = -1;
        // The null extension makes the library record the one in the input's name, so "txt" is
        // expected below. note.qndl is still there from the round before and is replaced.
        ASSERT_EQ(qn_encrypt_file((work / "note.txt").c_str(), (work / "note.qndl").c_str(), nullptr, &options, &error),
                  QN_OK);
        EXPECT_EQ(error, 0);
        qn_info info = QN_INFO_INIT;
        const Bytes file = ReadBytes(work / "note.qndl");
        ASSERT_EQ(qn_inspect(file.data(), file.size(), &info), QN_OK);
        EXPECT_STREQ(info.version, s.version);
        EXPECT_EQ(info.cipher, s.cipher);
        EXPECT_STREQ(info.extension, "txt");
        EXPECT_EQ(info.authenticated, s.kdf == QN_KDF_ARGON2ID ? 1 : 0);
        std::vector<std::string> args = {work / "note.qndl", "-o", work / "back"};
        args.insert(args.end(), pw.begin(), pw.end());
        ASSERT_EQ(RunQndld(home.Path(), args), 0);
        // qndld names its output after the protected file and the recorded extension: note.qndl
        // with "txt" gives back/note.txt. A missing file would read as empty and fail here too.
        EXPECT_TRUE(ReadBytes(work / "back/note.txt") == plain);

        // qndld writes, the library reads.
        args = {work / "note.txt", "-o", work / "made", "-c", s.cipher == QN_CIPHER_AES256 ? "aes256" : "aes128",
                "-k", s.kdf == QN_KDF_ARGON2ID ? "argon2id" : "sha256"};
        args.insert(args.end(), pw.begin(), pw.end());
        ASSERT_EQ(RunQndld(home.Path(), args), 0);
        qn_buffer out = {nullptr, 0};
        ASSERT_EQ(qn_decrypt_file((work / "made/note.qndl").c_str(), s.password,
                                  s.password ? std::strlen(s.password) : 0, &out, &info, nullptr),
                  QN_OK);
        EXPECT_TRUE(Taken(&out) == plain);
        EXPECT_STREQ(info.version, s.version);
        // The next round's mkdir calls need both folders gone. The / operator binds tighter than
        // +, so each path is joined before it goes between the quotes.
        std::system(("rm -rf '" + work / "back" + "' '" + work / "made" + "'").c_str());
    }
}

TEST(Library, EncryptsInMemoryAndBack)
{
    // Empty, one block short, whole blocks, an extension of Japanese text.
    const struct {
        // The empty case may pass a null data pointer with size 0, which has to be accepted. The
        // 64 zero bytes must all come back, with none taken for padding. In Shift-JIS the second
        // byte of "表" is 0x5C, a backslash, so the extension passes only if it is read by whole
        // characters.
        Bytes plain;
        const char* extension;
    } kCases[] = {{{}, ""}, {Bytes(15, 'x'), "txt"}, {Bytes(64, 0), "表"}, {ToBytes("abc"), nullptr}};
    for (const Setting& s : kSettings) {
        for (const auto& c : kCases) {
            SCOPED_TRACE(std::string(s.what) + ", " + std::to_string(c.plain.size()) + " bytes");
            const qn_options options = OptionsOf(s);
            qn_buffer file = {nullptr, 0};
            ASSERT_EQ(qn_encrypt(c.plain.data(), c.plain.size(), c.extension, &options, &file), QN_OK);
            qn_buffer out = {nullptr, 0};
            qn_info info = QN_INFO_INIT;
            ASSERT_EQ(qn_decrypt(file.data, file.size, s.password, s.password ? std::strlen(s.password) : 0, &out,
                                 &info),
                      QN_OK);
            // An empty plain text also has to give a pointer, so that a caller can tell it from a
            // refusal, which leaves data null.
            ASSERT_NE(out.data, nullptr) << "data is never null on success";
            EXPECT_TRUE(Taken(&out) == c.plain);
            EXPECT_STREQ(info.extension, c.extension ? c.extension : "");
            EXPECT_EQ(info.embedded, s.password ? 0 : 1);
            qn_buffer_free(&file);
        }
    }
}

// A "0100" and a "0300" file of the same plain bytes, and the ways to spoil them.
Bytes Protected(int kdf, const Bytes& plain = ToBytes("thirty-two bytes of secret text!"))
{
    // QN_KDF_SHA256 gives the "0100" file and QN_KDF_ARGON2ID the "0300" one. The extension is
    // fixed to "txt", and the test that changes an IV byte counts its offset from that.
    qn_options options = QN_OPTIONS_INIT;
    options.password = PASSWORD;
    options.password_len = std::strlen(PASSWORD);
    options.kdf = kdf;
    qn_buffer file = {nullptr, 0};
    EXPECT_EQ(qn_encrypt(plain.data(), plain.size(), "txt", &options, &file), QN_OK);
    return Taken(&file);
}

TEST(Library, RefusesWithTheRightCodeAndNoPlainByte)
{
    const Bytes first = Protected(QN_KDF_SHA256);
    const Bytes strong = Protected(QN_KDF_ARGON2ID);
    qn_buffer embeddedFile = {nullptr, 0};
    const qn_options noPassword = NoPassword();
    ASSERT_EQ(qn_encrypt("abc", 3, "txt", &noPassword, &embeddedFile), QN_OK);
    const Bytes embedded = Taken(&embeddedFile);
    // Changes one bit, counted from the end: 1 is the last byte, and 0 would lie outside. The
    // argument is a copy, so the good file can be spoiled again in the next row.
    auto flipped = [](Bytes b, std::size_t fromEnd) {
        b[b.size() - fromEnd] ^= 0x01;
        return b;
    };
    auto cut = [](Bytes b, std::size_t n) {
        b.resize(b.size() - n);
        return b;
    };
    // Overwrites the four version digits at the start and leaves the rest, so only the version can
    // be the reason for the refusal.
    auto versioned = [](Bytes b, const char* version) {
        std::memcpy(b.data(), version, 4);
        return b;
    };
    // Lengths choose the codes. Cutting 16 bytes leaves whole blocks, so only the tag can tell,
    // while one byte less breaks the block count and the file is no longer taken for a protected
    // one. A "0300" file ends in a pad count byte and a 32-byte tag, so byte 40 from the end is in
    // the body. Its header has a tag of its own, which is how a wrong password is told from
    // damage.
    const struct {
        const char* what;
        Bytes file;
        const char* password;
        int code;
    } kCases[] = {
        {"0100, wrong password", first, "wrong horse", QN_E_WRONG_PASSWORD_OR_DAMAGED},
        {"0100, a body byte flipped", flipped(first, 20), PASSWORD, QN_E_WRONG_PASSWORD_OR_DAMAGED},
        {"0100, a block cut off", cut(first, 16), PASSWORD, QN_E_WRONG_PASSWORD_OR_DAMAGED},
        {"0100, one byte cut off", cut(first, 1), PASSWORD, QN_E_NOT_PROTECTED},
        {"0100, no password", first, nullptr, QN_E_PASSWORD_RULES},
        {"0300, wrong password", strong, "wrong horse", QN_E_WRONG_PASSWORD},
        {"0300, a body byte flipped", flipped(strong, 40), PASSWORD, QN_E_DAMAGED},
        {"0300, the tag's last byte flipped", flipped(strong, 1), PASSWORD, QN_E_DAMAGED},
        {"0300, a block cut off", cut(strong, 16), PASSWORD, QN_E_DAMAGED},
        {"0200, a password given", embedded, PASSWORD, QN_E_PASSWORD_NOT_WANTED},
        {"0200, a body byte flipped", flipped(embedded, 1), nullptr, QN_E_WRONG_PASSWORD_OR_DAMAGED},
        {"a plain file", ToBytes("just some text, no header at all"), PASSWORD, QN_E_NOT_PROTECTED},
        {"an empty file", {}, PASSWORD, QN_E_NOT_PROTECTED},
        {"a header cut short", cut(first, first.size() - 10), PASSWORD, QN_E_NOT_PROTECTED},
        {"an unknown version", versioned(first, "0400"), PASSWORD, QN_E_UNSUPPORTED_VERSION},
        {"a password Shift-JIS cannot hold", first, "correct horse \xF0\x9F\x90\xB4", QN_E_PASSWORD_RULES},
    };
    Folder folder;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::size_t length = c.password ? std::strlen(c.password) : 0;
        // An invalid pointer and a wrong size on purpose: a call that returned early without
        // clearing them would be seen below. Nothing may read or free the buffer before the call
        // has emptied it.
        qn_buffer out = {reinterpret_cast<unsigned char*>(1), 99};  // emptied by the call
        EXPECT_EQ(qn_decrypt(c.file.data(), c.file.size(), c.password, length, &out, nullptr), c.code);
        EXPECT_EQ(out.data, nullptr);
        EXPECT_EQ(out.size, 0u);

        WriteBytes(folder / "in.qndl", c.file);
        // Taken after in.qndl is written, so any difference afterwards comes from the decryption.
        const std::set<std::string> before = Listing(folder.Path());
        EXPECT_EQ(qn_decrypt_file((folder / "in.qndl").c_str(), c.password, length, &out, nullptr, nullptr), c.code);
        EXPECT_EQ(out.data, nullptr);
        EXPECT_EQ(Listing(folder.Path()), before) << "a decryption wrote into the folder";
    }
}

TEST(Library, RefusesPasswordsToWriteThatTheConsoleToolRefuses)
{
    // Lengths in Shift-JIS bytes: a Japanese character counts for two.
    const struct {
        // A std::string because the last row holds a zero byte: "pass", the zero and "word123"
        // make 12 bytes, and a plain C string would end after four. The rows with control
        // characters all have a permitted length, so the character alone must cause the refusal.
        std::string password;
        int code;
    } kCases[] = {
        {"seven77", QN_E_PASSWORD_RULES},
        {"eight888", QN_OK},
        {std::string(32, 'p'), QN_OK},
        {std::string(33, 'p'), QN_E_PASSWORD_RULES},
        {"日本語", QN_E_PASSWORD_RULES},  // 6 bytes
        {"日本語です", QN_OK},           // 10 bytes
        {"一二三四五六七八九十一二三四五六", QN_OK},                 // 32 bytes
        {"一二三四五六七八九十一二三四五六七", QN_E_PASSWORD_RULES},  // 34 bytes
        {"password\xF0\x9F\x90\xB4", QN_E_PASSWORD_RULES},          // an emoji
        {"bad utf-8 \xFF\xFE", QN_E_PASSWORD_RULES},
        {"", QN_E_PASSWORD_RULES},
        // Control characters, which --password-file could not give back.
        {"pass\nword123", QN_E_PASSWORD_RULES},
        {"password123\t", QN_E_PASSWORD_RULES},
        {"password\x7F", QN_E_PASSWORD_RULES},
        {std::string("pass\0word123", 12), QN_E_PASSWORD_RULES},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.password);
        qn_options options = QN_OPTIONS_INIT;
        options.password = c.password.c_str();
        options.password_len = c.password.size();
        qn_buffer out = {nullptr, 0};
        EXPECT_EQ(qn_encrypt("x", 1, "txt", &options, &out), c.code);
        // Both ways at once: a refusal leaves data null, and a success must set it.
        EXPECT_EQ(out.data == nullptr, c.code != QN_OK);
        qn_buffer_free(&out);
    }
}

TEST(Library, RefusesBadArguments)
{
    qn_buffer out = {nullptr, 0};
    qn_info info = QN_INFO_INIT;
    qn_info small = QN_INFO_INIT;
    // Ends one byte before argon2_lanes does, so the last field of the oldest structure would not
    // fit.
    small.size = offsetof(qn_info, argon2_lanes) + 3;  // below 1.0's
    qn_options options = QN_OPTIONS_INIT;
    options.password = PASSWORD;
    options.password_len = std::strlen(PASSWORD);
    qn_options unknownCipher = options, unknownKdf = options, oldOptions = options, unknownFlag = options,
               both = options;
    unknownCipher.cipher = 2;
    unknownKdf.kdf = 7;
    // Covers the size field and nothing after it, so there is no password or cipher the library
    // could read.
    oldOptions.size = sizeof(size_t);
    unknownFlag.flags = 0x2;
    both.flags = QN_NO_PASSWORD;  // and a password
    const Bytes file = Protected(QN_KDF_SHA256);
    // The calls to qn_decrypt each have one thing wrong: no place for the output, a null file with
    // a length, a null password with a length, and an info structure that is too small.
    EXPECT_EQ(qn_decrypt(file.data(), file.size(), PASSWORD, 13, nullptr, &info), QN_E_BAD_ARGUMENTS);
    EXPECT_EQ(qn_decrypt(nullptr, 10, PASSWORD, 13, &out, &info), QN_E_BAD_ARGUMENTS);
    EXPECT_EQ(qn_decrypt(file.data(), file.size(), nullptr, 13, &out, &info), QN_E_BAD_ARGUMENTS);
    EXPECT_EQ(qn_decrypt(file.data(), file.size(), PASSWORD, 13, &out, &small), QN_E_BAD_ARGUMENTS);
    EXPECT_EQ(qn_inspect(file.data(), file.size(), nullptr), QN_E_BAD_ARGUMENTS);
    EXPECT_EQ(qn_inspect(file.data(), file.size(), &small), QN_E_BAD_ARGUMENTS);
    for (const qn_options* o : {&unknownCipher, &unknownKdf, &oldOptions, &unknownFlag, &both})
        EXPECT_EQ(qn_encrypt("x", 1, "txt", o, &out), QN_E_BAD_ARGUMENTS);
    // A separator in the extension has a code of its own, apart from the one for bad arguments.
    EXPECT_EQ(qn_encrypt("x", 1, "a/b", &options, &out), QN_E_EXTENSION);
    // Null options alone would be refused for the missing password, as the next test shows. The
    // null path has to be found first for this code to come back.
    EXPECT_EQ(qn_encrypt_file(nullptr, "/tmp/x.qndl", nullptr, nullptr, nullptr), QN_E_BAD_ARGUMENTS);
    EXPECT_EQ(qn_decrypt_file(nullptr, nullptr, 0, &out, nullptr, nullptr), QN_E_BAD_ARGUMENTS);
    EXPECT_EQ(out.data, nullptr);
    // Nothing to compare: the call passes by returning, as free(NULL) does.
    qn_buffer_free(nullptr);
}

// A file without a password only when asked for by name; a password alone
// gives Argon2id, "0100" only when asked for.
TEST(Library, WritesNoFileWithoutAPasswordUnlessAskedByName)
{
    Folder folder;
    WriteBytes(folder / "plain.txt", ToBytes("top secret"));
    const qn_options init = QN_OPTIONS_INIT;  // no password
    // Both elements of the braced list need the same pointer type, hence the cast on the null one.
    for (const qn_options* options : {static_cast<const qn_options*>(nullptr), &init}) {
        SCOPED_TRACE(options ? "QN_OPTIONS_INIT" : "options NULL");
        qn_buffer out = {reinterpret_cast<unsigned char*>(1), 99};
        EXPECT_EQ(qn_encrypt("top secret", 10, "txt", options, &out), QN_E_PASSWORD_RULES);
        EXPECT_EQ(out.data, nullptr);
        // A refusal for the password is no system error, so the call must write 0 over the -1 and
        // must leave no output behind.
        int error = -1;
        EXPECT_EQ(qn_encrypt_file((folder / "plain.txt").c_str(), (folder / "out.qndl").c_str(), nullptr, options,
                                  &error),
                  QN_E_PASSWORD_RULES);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(Listing(folder.Path()), (std::set<std::string>{".", "..", "plain.txt"}));
    }
    const struct {
        int kdf;
        const char* version;
        int authenticated;
    } kCases[] = {{QN_KDF_DEFAULT, "0300", 1}, {QN_KDF_ARGON2ID, "0300", 1}, {QN_KDF_SHA256, "0100", 0}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.kdf);
        qn_options options = QN_OPTIONS_INIT;
        options.password = PASSWORD;
        options.password_len = std::strlen(PASSWORD);
        options.kdf = c.kdf;
        qn_buffer file = {nullptr, 0};
        ASSERT_EQ(qn_encrypt("top secret", 10, "txt", &options, &file), QN_OK);
        qn_info info = QN_INFO_INIT;
        // Neither 0 nor 1, so the check below fails if the library leaves the field alone.
        info.authenticated = -1;
        EXPECT_EQ(qn_inspect(file.data, file.size, &info), QN_OK);
        EXPECT_STREQ(info.version, c.version);
        // QN_KDF_DEFAULT is only a request. The file reports the derivation really used, so the
        // default must come back as Argon2id.
        EXPECT_EQ(info.kdf, c.kdf == QN_KDF_SHA256 ? QN_KDF_SHA256 : QN_KDF_ARGON2ID);
        EXPECT_EQ(info.authenticated, c.authenticated);
        qn_buffer_free(&file);
    }
}

// What "authenticated" 0 warns of: a "0100" file's IV lies outside its tag,
// so a changed IV byte decrypts with QN_OK to a changed first block.
TEST(Library, AFirstVersionHeaderChangeDecryptsToChangedBytes)
{
    const Bytes plain = ToBytes("thirty-two bytes of secret text!");
    Bytes file = Protected(QN_KDF_SHA256, plain);
    qn_info info = QN_INFO_INIT;
    ASSERT_EQ(qn_inspect(file.data(), file.size(), &info), QN_OK);
    EXPECT_EQ(info.authenticated, 0);
    // "0100", "00" cipher, kind 1, the extension's length and "txt": the IV follows.
    const std::size_t iv = 4 + 2 + 1 + 1 + 3;
    // In CBC the first plain block is the decrypted block XORed with the IV, so flipping a bit at
    // offset 4 + 2 + 1 + 1 + 3 = 11 flips the same bit of the first plain byte: 't' (0x74) becomes
    // 'u' (0x75) and the other 31 bytes stay. The tag covers the body and its salt but not the IV,
    // so the call still succeeds.
    file[iv] ^= 0x01;
    qn_buffer out = {nullptr, 0};
    ASSERT_EQ(qn_decrypt(file.data(), file.size(), PASSWORD, std::strlen(PASSWORD), &out, nullptr), QN_OK);
    Bytes changed = plain;
    changed[0] ^= 0x01;
    EXPECT_TRUE(Taken(&out) == changed);
}

// The structures as quindel.h 1.0 had them, and its QN_OPTIONS_INIT: a
// program built then passes these sizes.
struct qn_info_1_0 {
    size_t size;
    char version[8];
    int cipher;
    int kdf;
    int embedded;
    char extension[QN_EXTENSION_MAX];
    uint32_t argon2_memory_kib;
    uint32_t argon2_passes;
    uint32_t argon2_lanes;
};
// size stands first, as in the current structure, so the library can read it before it knows which
// layout it was given. The fields end at kdf: there are no flags.
struct qn_options_1_0 {
    size_t size;
    const char* password;
    size_t password_len;
    int cipher;
    int kdf;
};

TEST(Library, ProgramsBuiltAgainstTheFirstVersionStillWork)
{
    // Each structure at the start of a larger buffer of a marker byte: the
    // library writes nothing past the size it was given.
    union InfoSpace {
        qn_info_1_0 info;
        // Larger than the current qn_info, so a library that ignored the given size and filled in
        // today's whole structure would still write inside the union, where the marker bytes show
        // it.
        unsigned char bytes[sizeof(qn_info) + 64];
    };
    // Has to run before each call: it puts the markers back and sets the size again, which the
    // memset has just overwritten.
    const auto fresh = [](InfoSpace* space) {
        std::memset(space->bytes, 0xA5, sizeof space->bytes);
        space->info.size = sizeof(qn_info_1_0);
    };
    const auto untouchedPastTheEnd = [](const InfoSpace& space) {
        for (std::size_t i = sizeof(qn_info_1_0); i < sizeof space.bytes; ++i)
            if (space.bytes[i] != 0xA5) return false;
        return true;
    };

    const qn_options_1_0 init = {sizeof(qn_options_1_0), nullptr, 0, QN_CIPHER_AES128, QN_KDF_SHA256};
    qn_options_1_0 old = init;
    old.password = PASSWORD;
    old.password_len = std::strlen(PASSWORD);
    qn_buffer file = {nullptr, 0};
    // kdf 0 as 1.0 compiled it: "0100", the version it wrote.
    ASSERT_EQ(qn_encrypt("old", 3, "txt", reinterpret_cast<const qn_options*>(&old), &file), QN_OK);
    const Bytes first = Taken(&file);
    old.kdf = QN_KDF_ARGON2ID;
    ASSERT_EQ(qn_encrypt("old", 3, "txt", reinterpret_cast<const qn_options*>(&old), &file), QN_OK);
    const Bytes strong = Taken(&file);
    // No password: 1.0's options cannot ask for a file without one.
    EXPECT_EQ(qn_encrypt("old", 3, "txt", reinterpret_cast<const qn_options*>(&init), &file), QN_E_PASSWORD_RULES);

    // Pairs of pointers, so the files are not copied into the list. make_pair turns both version
    // literals into const char*, which gives the two pairs the one type the list needs.
    for (const auto& [bytes, version] : {std::make_pair(&first, "0100"), std::make_pair(&strong, "0300")}) {
        SCOPED_TRACE(version);
        InfoSpace space;
        fresh(&space);
        ASSERT_EQ(qn_inspect(bytes->data(), bytes->size(), reinterpret_cast<qn_info*>(&space.info)), QN_OK);
        EXPECT_STREQ(space.info.version, version);
        EXPECT_STREQ(space.info.extension, "txt");
        EXPECT_TRUE(untouchedPastTheEnd(space));
        fresh(&space);
        qn_buffer out = {nullptr, 0};
        ASSERT_EQ(qn_decrypt(bytes->data(), bytes->size(), PASSWORD, std::strlen(PASSWORD), &out,
                             reinterpret_cast<qn_info*>(&space.info)),
                  QN_OK);
        EXPECT_TRUE(Taken(&out) == ToBytes("old"));
        EXPECT_STREQ(space.info.version, version);
        // Compares two truths: a "0100" file has no Argon2 parameters and must report 0 passes,
        // and a "0300" file must report some.
        EXPECT_EQ(space.info.argon2_passes == 0, std::string(version) == "0100");
        EXPECT_TRUE(untouchedPastTheEnd(space));
    }
}

// A later version's larger options: taken when what this version does not
// know is zero, refused when it holds a request this version cannot honour.
TEST(Library, LargerOptionsAreTakenOnlyWhenTheirUnknownBytesAreZero)
{
    struct Later {
        qn_options options;
        unsigned char more[16];
    } later;
    // Clears everything first, so that more holds the zeros the first call depends on.
    std::memset(&later, 0, sizeof later);
    later.options = QN_OPTIONS_INIT;
    // Must follow the initializer, which sets the size of today's structure. With that smaller
    // size the library would have no reason to look at more.
    later.options.size = sizeof later;
    later.options.password = PASSWORD;
    later.options.password_len = std::strlen(PASSWORD);
    later.options.kdf = QN_KDF_SHA256;
    qn_buffer file = {nullptr, 0};
    EXPECT_EQ(qn_encrypt("x", 1, "txt", &later.options, &file), QN_OK);
    qn_buffer_free(&file);
    // The very last byte, so a check that stops anywhere short of the given size would miss it.
    later.more[15] = 1;
    EXPECT_EQ(qn_encrypt("x", 1, "txt", &later.options, &file), QN_E_BAD_ARGUMENTS);
    EXPECT_EQ(file.data, nullptr);
}

TEST(Library, FileErrorsCarryTheSystemsNumberAndLeaveNothing)
{
    Folder folder;
    WriteBytes(folder / "plain.txt", ToBytes("plain"));
    qn_buffer out = {nullptr, 0};
    int error = 0;
    EXPECT_EQ(qn_decrypt_file((folder / "none.qndl").c_str(), nullptr, 0, &out, nullptr, &error), QN_E_FILE);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(qn_decrypt_file(folder.Path().c_str(), nullptr, 0, &out, nullptr, &error), QN_E_FILE);
    EXPECT_EQ(error, EISDIR);
    const qn_options noPassword = NoPassword();
    EXPECT_EQ(qn_encrypt_file((folder / "none.txt").c_str(), (folder / "x.qndl").c_str(), nullptr, &noPassword,
                              &error),
              QN_E_FILE);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(qn_encrypt_file((folder / "plain.txt").c_str(), (folder / "no/such/x.qndl").c_str(), nullptr,
                              &noPassword, &error),
              QN_E_FILE);
    EXPECT_NE(error, 0);
    // A FIFO is refused before anything waits on it.
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    // Opening a FIFO to read normally waits for a writer, and none ever comes here. If the library
    // opened it that way, the test would hang instead of failing.
    EXPECT_EQ(qn_decrypt_file((folder / "fifo").c_str(), nullptr, 0, &out, nullptr, &error), QN_E_FILE);
    EXPECT_EQ(error, EINVAL);
    EXPECT_EQ(Listing(folder.Path()), (std::set<std::string>{".", "..", "plain.txt", "fifo"}));

    // An existing output is replaced in one step, keeping its permissions.
    WriteBytes(folder / "out.qndl", ToBytes("old"));
    // A mode that a new file would not get under the common umask 022, which gives 0644, so it can
    // only have been carried over from the old file.
    ASSERT_EQ(chmod((folder / "out.qndl").c_str(), 0640), 0);
    // An empty extension is not the same as a null one: null takes "txt" from the input's name,
    // while "" records none.
    EXPECT_EQ(qn_encrypt_file((folder / "plain.txt").c_str(), (folder / "out.qndl").c_str(), "", &noPassword, &error),
              QN_OK);
    struct stat st;
    ASSERT_EQ(stat((folder / "out.qndl").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    qn_info info = QN_INFO_INIT;
    ASSERT_EQ(qn_decrypt_file((folder / "out.qndl").c_str(), nullptr, 0, &out, &info, &error), QN_OK);
    EXPECT_TRUE(Taken(&out) == ToBytes("plain"));
    EXPECT_STREQ(info.extension, "") << "an extension given overrides the name's";

    // An output that is a symbolic link: its file takes the output, and the
    // link stays.
    ASSERT_EQ(symlink("out.qndl", (folder / "link.qndl").c_str()), 0);
    EXPECT_EQ(qn_encrypt_file((folder / "plain.txt").c_str(), (folder / "link.qndl").c_str(), "lnk", &noPassword,
                              &error),
              QN_OK);
    // lstat describes the link itself. stat would follow it and report a regular file even with
    // the link intact.
    ASSERT_EQ(lstat((folder / "link.qndl").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    // Reads the target by its own name. The output before it recorded an empty extension, so "lnk"
    // below proves that the write went through the link.
    ASSERT_EQ(qn_decrypt_file((folder / "out.qndl").c_str(), nullptr, 0, &out, &info, &error), QN_OK);
    EXPECT_TRUE(Taken(&out) == ToBytes("plain"));
    EXPECT_STREQ(info.extension, "lnk");
}

TEST(Library, EncryptionRemovesADeadRunsTemporaryFileSayingNothing)
{
    // What a killed job leaves on a file system without unnamed files.
    Folder folder;
    WriteBytes(folder / "plain.txt", ToBytes("plain"));
    WriteBytes(folder / "~0123456789abcdef.qndl-tmp", ToBytes("a dead run's half file"));
    // Both captures have to be running before the call, since a library must not print to its
    // caller's streams even when it cleans up.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const qn_options noPassword = NoPassword();
    const int rc = qn_encrypt_file((folder / "plain.txt").c_str(), (folder / "plain.qndl").c_str(), nullptr,
                                   &noPassword, nullptr);
    const std::string said = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, QN_OK);
    EXPECT_EQ(said, "");
    EXPECT_EQ(Listing(folder.Path()), (std::set<std::string>{".", "..", "plain.txt", "plain.qndl"}));
}

TEST(Library, ThreadsAtOnceGetOnlyRightAnswers)
{
    // Eight threads, each its own data, password and cipher, encrypting and
    // decrypting for two seconds; every eighth round also reads a shared
    // file with the wrong password.
    const Bytes shared = Protected(QN_KDF_SHA256);
    std::atomic<int> wrong{0}, rounds{0};
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // Seeded with the thread's number, so each thread draws the same sequence of sizes and
            // bytes in every run. Only the number of rounds depends on the machine.
            std::mt19937 random(static_cast<unsigned>(t));
            const std::string password = "thread password " + std::to_string(t);
            qn_options options = QN_OPTIONS_INIT;
            // Threads 3 and 7 get no password and so write files with a generated one. password is
            // declared in the thread's own function because options only points at it.
            options.password = t % 4 == 3 ? nullptr : password.c_str();
            options.password_len = options.password ? password.size() : 0;
            options.flags = options.password ? 0 : QN_NO_PASSWORD;
            // Argon2id is slow and takes much memory by design, and two seconds would hold too few
            // rounds to bring out a clash between threads.
            options.kdf = QN_KDF_SHA256;
            options.cipher = t % 2;
            for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
                // From 0 to 69999 bytes, so empty texts and lengths that are not whole blocks turn
                // up as well.
                Bytes plain(random() % 70000);
                for (unsigned char& b : plain) b = static_cast<unsigned char>(random());
                qn_buffer file = {nullptr, 0}, back = {nullptr, 0};
                // The steps stop at the first failure, so Taken frees back only after a decryption
                // that filled it. file is freed below in either case, which is harmless when it is
                // still empty.
                bool ok = qn_encrypt(plain.data(), plain.size(), "bin", &options, &file) == QN_OK
                          && qn_decrypt(file.data, file.size, options.password, options.password_len, &back,
                                        nullptr) == QN_OK
                          && Taken(&back) == plain;
                qn_buffer_free(&file);
                // Round 0 counts, so every thread that runs at all tries this. Threads 3 and 7 use
                // their password string here too, although their options hold none. After it back
                // must be null, ready for the next round.
                if (round % 8 == 0)
                    ok = ok && qn_decrypt(shared.data(), shared.size(), password.c_str(), password.size(), &back,
                                          nullptr) == QN_E_WRONG_PASSWORD_OR_DAMAGED
                         && back.data == nullptr;
                if (!ok) ++wrong;
                ++rounds;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0) << "of " << rounds.load() << " rounds";
    // Without this a run whose threads did next to nothing would pass with no wrong answers.
    EXPECT_GT(rounds.load(), 8);
}

TEST(Library, NamesEveryCode)
{
    std::set<std::string> texts;
    // Codes run downward from QN_OK to QN_E_RANDOM, the last one. A code added below that must
    // become the new end of this loop, or it goes unchecked.
    for (int code = QN_OK; code >= QN_E_RANDOM; --code) texts.insert(qn_strerror(code));
    // The set drops equal texts, so two codes that share one make it too small. With a last code
    // of -14, for example, 1u - (-14) wraps to 15, the number of codes from 0 to -14.
    EXPECT_EQ(texts.size(), 1u - QN_E_RANDOM);
    EXPECT_STREQ(qn_strerror(-999), "Unknown error code.");
    EXPECT_STREQ(qn_version(), QN_PROJECT_VERSION);
}

// Sets the language variables for a test and puts them back after it.
class LanguageEnvironment {
public:
    LanguageEnvironment()
    {
        for (const char* name : NAMES) {
            const char* value = std::getenv(name);
            // Keeps whether the variable was set apart from its value, since unset and empty are
            // not the same. The value is copied because the pointer from getenv may not outlast
            // the unsetenv that follows.
            saved_.emplace_back(value != nullptr, value ? value : "");
            unsetenv(name);
        }
    }
    ~LanguageEnvironment()
    {
        // saved_ was filled in the order of NAMES, so one index serves both. The environment
        // belongs to the whole process, so no other thread may be using it while an object of this
        // class starts or ends.
        for (size_t i = 0; i < std::size(NAMES); ++i) {
            if (saved_[i].first) setenv(NAMES[i], saved_[i].second.c_str(), 1);
            else unsetenv(NAMES[i]);
        }
    }
    static constexpr const char* NAMES[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};

private:
    std::vector<std::pair<bool, std::string>> saved_;
};

TEST(Library, NamesEveryCodeInTheCallersLanguage)
{
    const std::string wrongJa = "パスワードが違うか、ファイルが壊れています。";
    EXPECT_EQ(qn_strerror_in(QN_E_WRONG_PASSWORD_OR_DAMAGED, "ja"), wrongJa);
    EXPECT_EQ(qn_strerror_in(QN_E_WRONG_PASSWORD_OR_DAMAGED, "ja_JP.UTF-8"), wrongJa);
    EXPECT_STREQ(qn_strerror_in(QN_E_WRONG_PASSWORD_OR_DAMAGED, "en"), qn_strerror(QN_E_WRONG_PASSWORD_OR_DAMAGED));
    EXPECT_STREQ(qn_strerror_in(QN_E_WRONG_PASSWORD_OR_DAMAGED, "de_DE"), qn_strerror(QN_E_WRONG_PASSWORD_OR_DAMAGED));
    // Every code has its Japanese text, and no two share one.
    std::set<std::string> japanese;
    for (int code = QN_OK; code >= QN_E_RANDOM; --code) {
        // A code without a translation would fall back to the English text and so be equal to it
        // here.
        EXPECT_STRNE(qn_strerror_in(code, "ja"), qn_strerror(code)) << code;
        japanese.insert(qn_strerror_in(code, "ja"));
    }
    EXPECT_EQ(japanese.size(), 1u - QN_E_RANDOM);

    // No language given: the environment's, read without setlocale.
    struct Case {
        std::vector<std::pair<const char*, const char*>> variables;
        bool japanese;
    };
    // LC_ALL goes before LC_MESSAGES, and that before LANG. LANGUAGE outranks them unless the
    // locale they give is C: with LANG=ja_JP.UTF-8 and LANGUAGE=fr the answer is English, because
    // there is no French text and LANG is not asked again.
    const Case cases[] = {
        {{}, false},
        {{{"LANG", "ja_JP.UTF-8"}}, true},
        {{{"LANG", "ja_JP.UTF-8"}, {"LC_ALL", "C"}}, false},
        {{{"LANG", "ja_JP.UTF-8"}, {"LC_MESSAGES", "C.UTF-8"}}, false},
        {{{"LANG", "en_US.UTF-8"}, {"LC_MESSAGES", "ja_JP.UTF-8"}}, true},
        {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "ja:en"}}, true},
        {{{"LANG", "ja_JP.UTF-8"}, {"LANGUAGE", "fr"}}, false},
        {{{"LANG", "C"}, {"LANGUAGE", "ja"}}, false},  // gettext ignores LANGUAGE in the C locale
    };
    for (const Case& c : cases) {
        // Made anew for each case, so every case starts with all four variables unset and the
        // caller's values return before the next one.
        LanguageEnvironment environment;
        std::string what;
        for (const auto& [name, value] : c.variables) {
            setenv(name, value, 1);
            what += std::string(name) + "=" + value + " ";
        }
        EXPECT_STREQ(qn_strerror_in(QN_E_NOT_PROTECTED, nullptr),
                     c.japanese ? qn_strerror_in(QN_E_NOT_PROTECTED, "ja") : qn_strerror(QN_E_NOT_PROTECTED))
            << what;
    }
}

}  // namespace
