// qndld run as a user runs it: real files in a temporary home, the texts on
// standard error, the exit status, and what is left in the folders.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "settings/SettingsCodec.h"
#include "tests/support/WholeFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/UserWithoutHome.h"

namespace fs = std::filesystem;
using qn::test::ReadFile;
using qn::test::WriteFile;

namespace {

struct Result {
    int status = -1;
    std::string out, err;
};

std::string ReadAll(int fd)
{
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
}

std::vector<std::string> List(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// True when process pid holds a file open in folder: its output, named or
// not yet (an unnamed file shows as "folder/#N (deleted)").
bool WritesInto(pid_t pid, const std::string& folder)
{
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const std::string target = fs::read_symlink(e.path(), ec).string();
        if (!ec && target.compare(0, folder.size() + 1, folder + "/") == 0) return true;
    }
    return false;
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_home = m_dir.Path() + "/home";
        m_out = m_dir.Path() + "/out";
        m_work = m_dir.Path() + "/work";
        fs::create_directories(m_home + "/Desktop");
        fs::create_directories(m_out);
        fs::create_directories(m_work);
        m_input = m_work + "/config.txt";
        m_plain = "user = reader\npassword = example\n";
        WriteFile(m_input, m_plain);
    }

    // Runs qndld with args; stdinText is its whole standard input. When
    // onStarted is given, it runs with the child's pid while the child runs.
    Result Run(const std::vector<std::string>& args, const std::string& stdinText = "",
               const std::function<void(pid_t)>& onStarted = nullptr)
    {
        int in[2], out[2], err[2];
        if (pipe(in) || pipe(out) || pipe(err)) ADD_FAILURE() << "pipe";
        Launch launch = PrepareQndld(args);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
            ExecQndld(launch);
        }
        close(in[0]);
        close(out[1]);
        close(err[1]);
        if (!stdinText.empty() && write(in[1], stdinText.data(), stdinText.size()) < 0) ADD_FAILURE() << "write";
        close(in[1]);
        if (onStarted) onStarted(pid);
        Result r;
        std::thread readOut([&] { r.out = ReadAll(out[0]); });
        r.err = ReadAll(err[0]);
        readOut.join();
        close(out[0]);
        close(err[0]);
        r.status = Wait(pid);
        return r;
    }

    // Starts qndld with args and no input or output, and returns at once.
    pid_t Start(const std::vector<std::string>& args)
    {
        Launch launch = PrepareQndld(args);
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = open("/dev/null", O_RDWR);
            for (int fd : {0, 1, 2}) dup2(null, fd);
            ExecQndld(launch);
        }
        return pid;
    }

    static int Wait(pid_t pid)
    {
        int wstatus = 0;
        waitpid(pid, &wstatus, 0);
        return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    }

    // What a child needs to start qndld, all made before the fork: a child
    // of a process with other threads (a test's reader) may only make calls
    // that are safe after fork, since another thread may have held a lock
    // (the allocator's) at that moment.
    struct Launch {
        std::vector<std::string> argText, envText;
        std::vector<char*> argv, envp;
        std::string cwd;
        uid_t user = 0;  // the user to become, when not 0
        bool ignorePipeSignal = false;
        bool withoutProc = false;  // in a mount namespace where /proc is empty
        bool closeInput = false;   // standard input closed, as by "<&-"
        bool closeOutput = false;  // standard output closed, as by ">&-"
        bool onlyStandardStreams = false;  // every other descriptor closed
        std::string diskShm;       // bind-mounted on /dev/shm in a mount namespace
    };

    // The exit status of a child that could not hide /proc: mount
    // namespaces are not allowed here.
    static constexpr int NO_NAMESPACE = 121;

    // The caller's environment without the folders and the locale, then
    // the test's own; the locale is the test's choice, never the caller's.
    Launch PrepareQndld(const std::vector<std::string>& args) const
    {
        Launch l;
        l.argText.push_back(QNDLD_PATH);
        l.argText.insert(l.argText.end(), args.begin(), args.end());
        static const char* const kReplaced[] = {"HOME",     "XDG_CONFIG_HOME", "XDG_DESKTOP_DIR", "LC_ALL", "LC_MESSAGES",
                                                "LC_CTYPE", "LANGUAGE",        "LANG",            "VISUAL", "EDITOR",
                                                "XDG_RUNTIME_DIR"};
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            if (std::find(std::begin(kReplaced), std::end(kReplaced), name) == std::end(kReplaced))
                l.envText.push_back(entry);
        }
        if (m_withoutHome) {
            l.user = qn::test::UnknownUserId();
        } else {
            l.envText.push_back("HOME=" + m_home);
            l.envText.push_back("XDG_CONFIG_HOME=" + m_home + "/.config");
            l.envText.push_back("XDG_DESKTOP_DIR=" + m_home + "/Desktop");
        }
        l.envText.push_back("LANG=" + m_lang);
        if (!m_language.empty()) l.envText.push_back("LANGUAGE=" + m_language);
        l.envText.insert(l.envText.end(), m_env.begin(), m_env.end());
        l.ignorePipeSignal = m_ignorePipeSignal;
        for (std::string& a : l.argText) l.argv.push_back(a.data());
        l.argv.push_back(nullptr);
        for (std::string& e : l.envText) l.envp.push_back(e.data());
        l.envp.push_back(nullptr);
        l.cwd = m_cwd;
        l.withoutProc = m_withoutProc;
        l.closeInput = m_closeInput;
        l.closeOutput = m_closeOutput;
        l.onlyStandardStreams = m_onlyStandardStreams;
        l.diskShm = m_diskShm;
        return l;
    }

    // In a child: qndld itself, as prepared.
    [[noreturn]] static void ExecQndld(Launch& l)
    {
        if (!l.cwd.empty() && chdir(l.cwd.c_str()) != 0) _exit(126);
        if (l.user != 0 && !qn::test::BecomeUser(l.user)) _exit(125);
        if (l.ignorePipeSignal) signal(SIGPIPE, SIG_IGN);
        if (l.closeInput) close(0);
        if (l.closeOutput) close(1);
        if (l.onlyStandardStreams) closefrom(3);
        // As on a system without a memory file system at /dev/shm.
        if (!l.diskShm.empty() && (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                                   || mount(l.diskShm.c_str(), "/dev/shm", nullptr, MS_BIND, nullptr) != 0))
            _exit(NO_NAMESPACE);
        // As in a minimal container or a rescue system: an empty tmpfs on
        // /proc, in a mount namespace of the child's own.
        if (l.withoutProc && (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                              || mount("none", "/proc", "tmpfs", 0, nullptr) != 0))
            _exit(NO_NAMESPACE);
        // A run that hangs ends here, and the test fails instead of waiting.
        alarm(60);
        execve(QNDLD_PATH, l.argv.data(), l.envp.data());
        _exit(127);
    }

    std::string SettingsFile() const { return m_home + "/.config/VANTREL/Quindel/Quindel.ini"; }

    qn::test::TempDir m_dir;
    std::string m_home, m_out, m_work, m_input, m_plain;
    bool m_withoutHome = false;  // run as a user with no home folder at all
    bool m_withoutProc = false;  // run where /proc is not mounted
    // The runs' texts are Japanese, through LANGUAGE, which needs no
    // generated locale; a test of another language sets both. No other
    // locale variable is set unless m_env has it.
    std::string m_lang = "C.UTF-8";  // LANG of the runs
    std::string m_language = "ja";   // LANGUAGE of the runs when not empty
    std::string m_cwd;         // the runs' current folder when not empty
    std::vector<std::string> m_env;  // more "NAME=value" for the runs
    bool m_ignorePipeSignal = false;  // runs start with SIGPIPE ignored
    bool m_closeInput = false;        // runs start with standard input closed
    bool m_closeOutput = false;       // runs start with standard output closed
    bool m_onlyStandardStreams = false;  // runs start with no descriptor but 0, 1, 2
    std::string m_diskShm;            // a disk folder in place of /dev/shm
};

TEST_F(CliTest, RoundTripWithAndWithoutPassword)
{
    for (const std::vector<std::string>& passwordArgs :
         {std::vector<std::string>{}, std::vector<std::string>{"-p", "correct horse"}}) {
        fs::remove_all(m_out);
        fs::create_directories(m_out);
        std::vector<std::string> args = {m_input, "-o", m_out};
        args.insert(args.end(), passwordArgs.begin(), passwordArgs.end());
        Result enc = Run(args);
        EXPECT_EQ(enc.status, 0) << enc.err;
        EXPECT_EQ(enc.err, "");
        ASSERT_EQ(List(m_out), std::vector<std::string>{"config.qndl"});

        const std::string back = m_dir.Path() + "/back";
        fs::remove_all(back);
        fs::create_directories(back);
        std::vector<std::string> dargs = {m_out + "/config.qndl", "-o", back};
        dargs.insert(dargs.end(), passwordArgs.begin(), passwordArgs.end());
        Result dec = Run(dargs);
        EXPECT_EQ(dec.status, 0) << dec.err;
        EXPECT_EQ(ReadFile(back + "/config.txt"), m_plain);
    }
}

TEST_F(CliTest, OptionsAreWrittenBackAsSettings)
{
    Result r = Run({m_input, "-o", m_out, "-c", "aes256", "-p", "12345678"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string settings = ReadFile(SettingsFile());
    std::string expected(1, static_cast<char>(m_out.size()));
    expected += m_out;
    expected += std::string("\x01\x00\x00\x00", 4);
    EXPECT_EQ(settings, expected);
    // The cipher code of the file written: AES-256.
    EXPECT_EQ(ReadFile(m_out + "/config.qndl").substr(4, 2), "01");

    // The next run without options uses them.
    fs::remove(m_out + "/config.qndl");
    r = Run({m_input});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(m_out + "/config.qndl"));
}

TEST_F(CliTest, TheStrongKeyIsChosenOnceAndTellsAWrongPasswordFromDamage)
{
    Result r = Run({m_input, "-o", m_out, "-k", "argon2id", "-p", "correct horse"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string file = ReadFile(m_out + "/config.qndl");
    EXPECT_EQ(file.substr(0, 4), "0300");
    // Stored after the cipher, and in force for the next run.
    EXPECT_EQ(ReadFile(SettingsFile()).substr(1 + m_out.size()), std::string("\0\0\0\0\x01\0\0\0", 8));
    fs::remove(m_out + "/config.qndl");
    ASSERT_EQ(Run({m_input, "-p", "correct horse"}).status, 0);
    EXPECT_EQ(ReadFile(m_out + "/config.qndl").substr(0, 4), "0300");

    const std::string input = m_out + "/config.qndl";
    const std::string back = m_dir.Path() + "/back";
    fs::create_directories(back);
    r = Run({input, "-o", back, "-p", "correct horsE"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qndld: パスワードが間違っています。\n");
    std::string damaged = ReadFile(input);
    damaged.back() ^= 1;
    WriteFile(input, damaged);
    r = Run({input, "-o", back, "-p", "correct horse"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qndld: ファイルのデータが壊れています。\n");
    EXPECT_TRUE(List(back).empty());

    // Back to the first version: the settings lose the field.
    fs::remove(input);
    ASSERT_EQ(Run({m_input, "-o", m_out, "-k", "sha256", "-p", "correct horse"}).status, 0);
    EXPECT_EQ(ReadFile(m_out + "/config.qndl").substr(0, 4), "0100");
    EXPECT_EQ(ReadFile(SettingsFile()).size(), 1 + m_out.size() + 4);
}

TEST_F(CliTest, ManyRunsSavingAtOnceAlwaysLeaveAValidSettingsFile)
{
    // All runs wrote their settings through one temporary name, so one
    // run could move another's half-written file into place.
    const std::string settingsFolder = m_home + "/.config/VANTREL/Quindel";
    constexpr int kRuns = 24;
    std::vector<std::vector<uint8_t>> written;
    std::vector<std::string> folders;
    for (int i = 0; i < kRuns; ++i) {
        // Each run its own input: a run holds its input shut while it runs.
        folders.push_back(m_dir.Path() + "/run-" + std::to_string(i));
        fs::create_directories(folders.back());
        WriteFile(folders.back() + "/config.txt", m_plain);
        written.push_back(qn::EncodeSettings(folders.back(), i % 2));
    }
    ASSERT_EQ(Run({"-h"}).status, 0);  // the file is there from now on
    // Read all the while: the file is whole every time.
    std::atomic<bool> running{true};
    std::atomic<int> damaged{0};
    std::thread reader([&] {
        while (running) {
            const std::string seen = ReadFile(SettingsFile());
            std::string folder;
            int32_t cipher = 0;
            if (!qn::DecodeSettings({seen.begin(), seen.end()}, &folder, &cipher)) ++damaged;
        }
    });
    for (int round = 0; round < 10; ++round) {
        std::vector<pid_t> runs;
        for (int i = 0; i < kRuns; ++i) {
            runs.push_back(Start({folders[i] + "/config.txt", "-o", folders[i], "-c", i % 2 ? "aes256" : "aes128",
                                  "-p", "password1"}));
        }
        for (pid_t pid : runs) EXPECT_EQ(Wait(pid), 0);
        const std::string settings = ReadFile(SettingsFile());
        const std::vector<uint8_t> bytes(settings.begin(), settings.end());
        EXPECT_NE(std::find(written.begin(), written.end(), bytes), written.end()) << "round " << round;
        EXPECT_EQ(List(settingsFolder), std::vector<std::string>{"Quindel.ini"}) << "round " << round;
        for (const std::string& folder : folders) fs::remove(folder + "/config.qndl");
    }
    running = false;
    reader.join();
    EXPECT_EQ(damaged, 0);
}

TEST_F(CliTest, HelpAndVersionGoToStandardOutput)
{
    Result r = Run({"-h"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "qndld IN_FILE [-o OUT_PATH] [-c CRYPTO] [-k KDF] [-p PASSWORD] [--password-file FILE]\n"
              "  IN_FILE\t\t入力ファイル名\n"
              "  OUT_PATH\t出力パス(- は標準出力: 復号のみ)\n"
              "  CRYPTO\t\t暗号化方式\n"
              "    aes128\t\t  AES128-CBC\n"
              "    aes256\t\t  AES256-CBC\n"
              "  KDF\t\tパスワードから鍵を作る方式(次回以降も有効)\n"
              "    sha256\t\t  SHA-256 (形式 0100: 他の環境でも開ける)\n"
              "    argon2id\t  Argon2id (形式 0300: 推測に強い; このバージョン以降でのみ開ける)\n"
              "  PASSWORD\tパスワード(8～32文字; - は端末または標準入力の1行)\n"
              "  FILE\t\t1行目がパスワードのファイル\n"
              "qndld --version | -h | --help\n"
              "qndld edit IN_FILE.qndl [-p PASSWORD | -p - | --password-file FILE]\n"
              "qndld rekey IN_FILE.qndl... [-p PASSWORD | -p - | --password-file FILE] "
              "[--new-password - | --new-password-file FILE] [-k KDF] [-c CRYPTO] [--keep-going]\n"
              "qndld exec IN_FILE.qndl [-p PASSWORD | -p - | --password-file FILE] [--stdin | --dotenv] -- "
              "COMMAND [ARG...]\n");
    m_lang = "C";
    m_language.clear();
    r = Run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "qndld IN_FILE [-o OUT_PATH] [-c CRYPTO] [-k KDF] [-p PASSWORD] [--password-file FILE]\n"
              "  IN_FILE\t\tinput file name\n"
              "  OUT_PATH\toutput path (- is standard output: decryption only)\n"
              "  CRYPTO\t\tcipher\n"
              "    aes128\t\t  AES128-CBC\n"
              "    aes256\t\t  AES256-CBC\n"
              "  KDF\t\thow the key is made from the password (kept for later runs)\n"
              "    sha256\t\t  SHA-256 (format 0100: opens everywhere)\n"
              "    argon2id\t  Argon2id (format 0300: resists guessing; opens only in this version and later)\n"
              "  PASSWORD\tpassword (8 to 32 characters; - reads one line from the terminal or standard input)\n"
              "  FILE\t\ta file whose first line is the password\n"
              "qndld --version | -h | --help\n"
              "qndld edit IN_FILE.qndl [-p PASSWORD | -p - | --password-file FILE]\n"
              "qndld rekey IN_FILE.qndl... [-p PASSWORD | -p - | --password-file FILE] "
              "[--new-password - | --new-password-file FILE] [-k KDF] [-c CRYPTO] [--keep-going]\n"
              "qndld exec IN_FILE.qndl [-p PASSWORD | -p - | --password-file FILE] [--stdin | --dotenv] -- "
              "COMMAND [ARG...]\n");
    // Settings are written back after help too.
    EXPECT_TRUE(fs::exists(SettingsFile()));

    // The version where an option name belongs, or alone.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"}, {m_input, "--version"},
                                                 {m_input, "-o", m_out, "--version"}}) {
        r = Run(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "qndld " QNDLD_VERSION "\n");
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(CliTest, AnInputOrAnOptionsValueNamedLikeHelpIsNoCommand)
{
    // A script's "qndld "$f"" with a file named -h or --version protects it.
    m_cwd = m_work;
    for (const char* name : {"-h", "--help", "--version"}) {
        WriteFile(m_work + "/" + name, m_plain);
        const Result r = Run({name});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "") << name;
        EXPECT_TRUE(fs::exists(m_home + "/Desktop/" + name + ".qndl")) << name;
    }
    // A value is the option's: the help never goes into a consumer's
    // stream, and the file of that name is read.
    m_cwd = m_dir.Path();
    ASSERT_EQ(Run({m_input, "-o", m_out, "-p", "correct horse"}).status, 0);
    Result r = Run({m_out + "/config.qndl", "-o", "-", "--password-file", "--help"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "qndld: --help: そのようなファイルやディレクトリはありません\n");
    r = Run({m_input, "-c", "-h"});
    EXPECT_EQ(r.err, "qndld: -c: オプションが不正です（暗号化方式は aes128 か aes256 です）\n");
}

TEST_F(CliTest, RefusalsGiveOneLineAndStatusTwo)
{
    // Each refusal in English (the C locale) and in Japanese. A refused
    // argument is named with its reason, a password never.
    struct Case {
        std::vector<std::string> args;
        std::string english, japanese;
    };
    const std::string missing = m_dir.Path() + "/missing";
    const auto unexpected = [](int place, bool japanese) {
        return japanese ? "オプションが不正です（" + std::to_string(place)
                              + " 番目の引数はオプションではありません。パスワードかもしれないため表示しません）"
                        : "argument " + std::to_string(place)
                              + " is not an option (it is not shown: it may be a password)";
    };
    const Case cases[] = {
        {{}, "Give the name of an input file.", "入力ファイル名を指定してください"},
        {{m_input, "-p"}, "-p: needs a value", "-p: オプションが不正です（値がありません）"},
        {{m_input, "-p", "short"}, "-p: the password must be 8 to 32 bytes long, not 5",
         "-p: オプションが不正です（パスワードが 5 バイトです。8～32 バイトにしてください）"},
        {{m_input, "-p", std::string(33, 'x')}, "-p: the password is longer than 32 bytes",
         "-p: オプションが不正です（パスワードが 32 バイトを超えています）"},
        // An option's value is never shown: it may be a password given to
        // the wrong option.
        {{m_input, "-c", "aes512"}, "-c: the cipher must be aes128 or aes256",
         "-c: オプションが不正です（暗号化方式は aes128 か aes256 です）"},
        {{m_input, "-k", "md5\x1b[2J"}, "-k: the key derivation must be sha256 or argon2id",
         "-k: オプションが不正です（鍵を作る方式は sha256 か argon2id です）"},
        {{m_input, "-o", missing}, "-o: no such folder", "-o: オプションが不正です（フォルダーが存在しません）"},
        {{m_input, "-c", "aes128", "-o", m_out, "-c", "aes128"}, "-c: already given",
         "-c: オプションが不正です（すでに指定されています）"},
        {{m_input, "-p", "secret one", "-p", "secret two"}, "-p: already given",
         "-p: オプションが不正です（すでに指定されています）"},
        // An argument where an option name belongs, and none, is named by
        // its place alone: an unquoted password with a space, one given
        // without its -p, one given to a mistyped option.
        {{m_input, "-p", "my", "Secret99"}, unexpected(4, false), unexpected(4, true)},
        {{m_input, "-o", m_out, "Passw0rdSecret"}, unexpected(4, false), unexpected(4, true)},
        {{m_input, "--password", "secret one"}, unexpected(2, false), unexpected(2, true)},
        {{m_input, "-Secret99", "x", "-c", "aes128"}, unexpected(2, false), unexpected(2, true)},
        {{m_input, "-o", m_out, "-c", "aes128", "-k", "sha256", "-p", "12345678", "-x", "y"},
         "too many options (four at most)", "オプションが不正です（オプションは 4 つまでです）"},
        {{m_input, "-p", "12345678", "-o", m_out, "-c", "aes128", "-k", "sha256", "Secret99", "z"},
         "too many options (four at most)", "オプションが不正です（オプションは 4 つまでです）"},
        {{m_work + "/missing.txt"}, m_work + "/missing.txt: No such file or directory",
         m_work + "/missing.txt: そのようなファイルやディレクトリはありません"},
        {{std::string(300, 'a')}, "The file's path is too long to open.", "ファイルパスが長すぎるため、ファイルを開けません。"},
        {{m_work + "/notes.😀"}, "The file's extension has characters that Shift-JIS cannot hold.",
         "ファイルの拡張子に日本語の文字コード(シフトJIS)で表せない文字が含まれています。"},
        {{m_input, "-p", "password😀"}, "The password has characters that Shift-JIS cannot hold.",
         "パスワードに日本語の文字コード(シフトJIS)で表せない文字が含まれています。"},
        // Names that would not come back as they are.
        {{m_work + "/notes.¥"}, "The file's extension has characters that Shift-JIS cannot hold.",
         "ファイルの拡張子に日本語の文字コード(シフトJIS)で表せない文字が含まれています。"},
        {{m_work + "/notes.a:b"}, "The file's extension has characters that are not allowed.",
         "ファイルの拡張子に使用できない文字が含まれています。"},
        {{m_work + "/notes."}, "A file whose name ends in \".\" cannot be encrypted.",
         "名前が「.」で終わるファイルは暗号化できません。"},
    };
    for (const char* name : {"/notes.😀", "/notes.¥", "/notes.a:b", "/notes."}) WriteFile(m_work + name, "x");
    for (const bool japanese : {false, true}) {
        m_lang = japanese ? "C.UTF-8" : "C";
        m_language = japanese ? "ja" : "";
        for (const Case& c : cases) {
            const std::string expected = "qndld: " + (japanese ? c.japanese : c.english) + "\n";
            Result r = Run(c.args);
            EXPECT_EQ(r.status, 2) << expected;
            EXPECT_EQ(r.err, expected);
            EXPECT_EQ(r.err.find("Secret"), std::string::npos);
            EXPECT_TRUE(List(m_out).empty());
        }
    }
}

TEST_F(CliTest, WithoutADesktopTheOutputGoesToTheHomeFolder)
{
    // First as an earlier version left it: the desktop folder stored.
    Result r = Run({m_input});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(m_home + "/Desktop/config.qndl"));

    // The desktop folder is gone (or never was, as on a server).
    fs::remove_all(m_home + "/Desktop");
    r = Run({m_input});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(fs::exists(m_home + "/config.qndl"));
    r = Run({m_home + "/config.qndl"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(m_home + "/config.txt"), m_plain);
}

TEST_F(CliTest, WithoutAnyHomeFolderNothingIsWrittenAtTheRoot)
{
    if (geteuid() != 0) GTEST_SKIP() << "only root can become a user without a password entry";
    // That user must reach the input.
    fs::permissions(m_dir.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    m_withoutHome = true;
    Result r = Run({m_input});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "qndld: 出力先のフォルダーが決まっていません。-o で出力先のフォルダーを指定してください。\n");
    EXPECT_FALSE(fs::exists("/config.qndl"));
    EXPECT_TRUE(List(m_out).empty());
}

TEST_F(CliTest, WhatIsNoRegularFileIsRefusedAtOnce)
{
    // A FIFO held qndld in open() for good; a device was read until the
    // disk was full, or gave an empty file.
    ASSERT_EQ(mkfifo((m_work + "/fifo").c_str(), 0600), 0);
    for (const std::string& input : {m_work + "/fifo", std::string("/dev/zero"), std::string("/dev/null")}) {
        Result r = Run({input, "-o", m_out});
        EXPECT_EQ(r.status, 2) << input;
        EXPECT_EQ(r.err, "qndld: " + input + ": 通常のファイルではないため、ファイルを開けません。\n") << input;
        EXPECT_TRUE(List(m_out).empty());
    }
}

TEST_F(CliTest, WrongPasswordShowsTheEngineTextAndLeavesNothing)
{
    ASSERT_EQ(Run({m_input, "-o", m_out, "-p", "right password"}).status, 0);
    const std::string back = m_dir.Path() + "/back";
    fs::create_directories(back);
    Result r = Run({m_out + "/config.qndl", "-o", back, "-p", "wrong password"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qndld: パスワードが間違っているか、ファイルのデータが壊れている可能性があります。\n");
    EXPECT_TRUE(List(back).empty());

    // With an older output there, the same and nothing more: no question
    // about a job that cannot succeed, whatever the answer would be.
    WriteFile(back + "/config.txt", "old");
    for (const std::string answers : {"", "y\n"}) {
        r = Run({m_out + "/config.qndl", "-o", back, "-p", "wrong password"}, answers);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "qndld: パスワードが間違っているか、ファイルのデータが壊れている可能性があります。\n");
        EXPECT_EQ(List(back), std::vector<std::string>{"config.txt"});
        EXPECT_EQ(ReadFile(back + "/config.txt"), "old");
    }
    // The right one: the question comes after the check; "n" and a path in
    // another folder takes the plain file written there.
    r = Run({m_out + "/config.qndl", "-o", back, "-p", "right password"}, "n\n" + m_work + "/picked.txt\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(m_work + "/picked.txt"), ReadFile(m_input));
    EXPECT_EQ(ReadFile(back + "/config.txt"), "old");
}

TEST_F(CliTest, OverwriteQuestionAnsweredYesAnotherPathOrNotAtAll)
{
    ASSERT_EQ(Run({m_input, "-o", m_out}).status, 0);
    const std::string existing = m_out + "/config.qndl";
    const std::string first = ReadFile(existing);
    const std::string question = "qndld: 暗号化したデータを出力するファイル " + existing +
                                 " は既に存在します。\n上書きしますか？ [y/N] ";

    // End of input declines: nothing changes.
    Result r = Run({m_input, "-o", m_out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(question, 0), 0u) << r.err;
    EXPECT_EQ(ReadFile(existing), first);

    // An empty line for the other path declines too.
    r = Run({m_input, "-o", m_out}, "n\n\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(ReadFile(existing), first);

    // "y" replaces it.
    r = Run({m_input, "-o", m_out}, "y\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(ReadFile(existing), first);
    EXPECT_EQ(List(m_out), std::vector<std::string>{"config.qndl"});

    // Another path: its extension becomes .qndl, as in the save-as choice.
    r = Run({m_input, "-o", m_out}, "n\n" + m_work + "/other.dat\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(m_work + "/other.qndl"));
}

TEST_F(CliTest, ARelativePathTypedAtTheQuestionIsTakenFromTheCurrentFolder)
{
    ASSERT_EQ(Run({m_input, "-o", m_out}).status, 0);
    // It was written at the root of the file system, as /copy.qndl.
    m_cwd = m_work;
    Result r = Run({m_input, "-o", m_out}, "n\ncopy.dat\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(m_work + "/copy.qndl"));
    // "~" is no home folder here: a folder of that name below this one,
    // which does not exist, so nothing is written anywhere.
    r = Run({m_input, "-o", m_out}, "n\n~/copy.dat\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("保存先のファイルが作成できませんでした。"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(m_work + "/~"));
}

TEST_F(CliTest, AnyEntryAtTheOutputNameIsAskedAboutALinkThatPointsNowhereToo)
{
    const std::string output = m_out + "/config.qndl";
    fs::create_symlink(m_dir.Path() + "/nowhere", output);
    Result r = Run({m_input, "-o", m_out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("qndld: 暗号化したデータを出力するファイル " + output + " は既に存在します。", 0), 0u) << r.err;
    EXPECT_TRUE(fs::is_symlink(output));
    r = Run({m_input, "-o", m_out}, "y\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::is_symlink(output));
    EXPECT_FALSE(fs::exists(m_dir.Path() + "/nowhere"));
}

TEST_F(CliTest, ControlCharactersInNamesAreShownEscaped)
{
    // A newline split the question in two; an escape sequence reached the
    // terminal.
    const std::string input = m_work + "/a\nb\x1b[31m.txt";
    WriteFile(input, m_plain);
    ASSERT_EQ(Run({input, "-o", m_out}).status, 0);
    Result r = Run({input, "-o", m_out}, "n\n\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qndld: 暗号化したデータを出力するファイル " + m_out +
                         "/a\\nb\\x1b[31m.qndl は既に存在します。\n上書きしますか？ [y/N] \n"
                         "qndld: 別の出力ファイルのパスを入力してください（空行で中止）: \n");
    WriteFile(m_out + "/c\td.qndl", "old");
    r = Run({input, "-o", m_out}, "n\n" + m_out + "/c\td.dat\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("qndld: " + m_out + "/c\\td.qndl は既に存在します。上書きしますか？ [y/N] "), std::string::npos)
        << r.err;
}

TEST_F(CliTest, SystemTextsFollowTheLocaleForMessagesOnly)
{
    if (!std::setlocale(LC_ALL, "ja_JP.UTF-8")) GTEST_SKIP() << "no ja_JP.UTF-8 locale here (scripts/setup.sh makes it)";
    std::setlocale(LC_ALL, "C");
    const std::string missing = m_work + "/missing.txt";
    const std::pair<const char*, const char*> cases[] = {
        {"C", ": No such file or directory\n"},
        {"ja_JP.UTF-8", ": そのようなファイルやディレクトリはありません\n"},
    };
    m_language.clear();
    for (const auto& [lang, text] : cases) {
        m_lang = lang;
        Result r = Run({missing});
        EXPECT_EQ(r.status, 2) << lang;
        EXPECT_EQ(r.err, "qndld: " + missing + text) << lang;
        Result dir = Run({m_work});
        EXPECT_EQ(dir.err, "qndld: " + m_work + (std::string(lang) == "C" ? ": Is a directory\n" : ": ディレクトリです\n"));
    }
}

// True when the system has the locale (generated, or built into the C library).
bool LocaleExists(const std::string& name)
{
    const locale_t l = newlocale(LC_ALL_MASK, name.c_str(), nullptr);
    if (l == nullptr) return false;
    freelocale(l);
    return true;
}

TEST_F(CliTest, TextsFollowGettextsOrderOfLocaleVariables)
{
    // A strong-key file tells a wrong password from damage.
    const std::string strong = m_work + "/config.qndl", damaged = m_work + "/damaged.qndl";
    ASSERT_EQ(Run({m_input, "-o", m_work, "-k", "argon2id", "-p", "correct horse"}).status, 0);
    std::string bytes = ReadFile(strong);
    bytes.back() ^= 1;
    WriteFile(damaged, bytes);
    const std::string back = m_dir.Path() + "/back";
    fs::create_directories(back);
    const std::string existing = m_out + "/config.qndl";
    ASSERT_EQ(Run({m_input, "-o", m_out, "-k", "sha256", "-p", "correct horse"}).status, 0);

    struct Case {
        const char* lang;
        const char* language;  // LANGUAGE, when not empty
        const char* lcAll;     // LC_ALL, when not empty
        bool japanese;
    };
    std::string missing;  // locales this system lacks
    const Case cases[] = {
        {"C", "", "", false},
        {"C.UTF-8", "", "", false},
        {"en_US.UTF-8", "", "", false},
        {"ja_JP.UTF-8", "", "", true},
        {"en_US.UTF-8", "ja", "", true},
        // The C locale is English whatever LANGUAGE asks; LC_ALL wins over LANG.
        {"C", "ja", "", false},
        {"ja_JP.UTF-8", "", "C", false},
    };
    for (const Case& c : cases) {
        const std::string where = std::string("LANG=") + c.lang + " LANGUAGE=" + c.language + " LC_ALL=" + c.lcAll;
        if (!LocaleExists(c.lang)) {
            missing += std::string(" ") + c.lang;
            continue;
        }
        m_lang = c.lang;
        m_language = c.language;
        m_env.clear();
        if (*c.lcAll) m_env.push_back(std::string("LC_ALL=") + c.lcAll);
        const bool ja = c.japanese;

        Result r = Run({"-h"});
        EXPECT_NE(r.out.find(ja ? "  IN_FILE\t\t入力ファイル名\n" : "  IN_FILE\t\tinput file name\n"), std::string::npos)
            << where << "\n" << r.out;
        r = Run({m_input, "-c", "aes512"});
        EXPECT_EQ(r.err, ja ? "qndld: -c: オプションが不正です（暗号化方式は aes128 か aes256 です）\n"
                            : "qndld: -c: the cipher must be aes128 or aes256\n")
            << where;
        r = Run({strong, "-o", back, "-p", "correct horsE"});
        EXPECT_EQ(r.err, ja ? "qndld: パスワードが間違っています。\n" : "qndld: Wrong password.\n") << where;
        r = Run({damaged, "-o", back, "-p", "correct horse"});
        EXPECT_EQ(r.err, ja ? "qndld: ファイルのデータが壊れています。\n" : "qndld: The file is damaged.\n") << where;
        EXPECT_TRUE(List(back).empty()) << where;

        // The question in the user's language; the answers in every language.
        const std::string question =
            "qndld: " + (ja ? "暗号化したデータを出力するファイル " + existing + " は既に存在します。\n上書きしますか？ [y/N] "
                            : "The output file " + existing + " already exists.\nReplace it with the encrypted data? [y/N] ");
        for (const char* yes : {"y", "yes", "はい"}) {
            const std::string before = ReadFile(existing);
            r = Run({m_input, "-o", m_out, "-p", "correct horse"}, std::string(yes) + "\n");
            EXPECT_EQ(r.status, 0) << where << " " << yes;
            EXPECT_EQ(r.err, question + "\n") << where << " " << yes;
            EXPECT_NE(ReadFile(existing), before) << where << " " << yes;
        }
        const std::string before = ReadFile(existing);
        r = Run({m_input, "-o", m_out, "-p", "correct horse"}, "n\n\n");
        EXPECT_EQ(r.status, 1) << where;
        EXPECT_EQ(r.err, question + "\nqndld: "
                             + (ja ? "別の出力ファイルのパスを入力してください（空行で中止）: " : "Another output path (an empty line stops): ")
                             + "\n")
            << where;
        EXPECT_EQ(ReadFile(existing), before) << where;
    }
    if (!missing.empty()) GTEST_SKIP() << "no locale" << missing << " here (scripts/setup.sh makes them)";
}

TEST_F(CliTest, NamesAndPasswordsDoNotDependOnTheLocale)
{
    // A file made under one locale opens under the other, under the same
    // name and from the same CP932 bytes.
    const std::string input = m_work + "/設定.テキスト";
    WriteFile(input, m_plain);
    const std::vector<std::string> langs = {"C", "ja_JP.UTF-8"};
    std::vector<std::string> made;
    for (const std::string& lang : langs) {
        m_lang = lang;
        fs::remove_all(m_out);
        fs::create_directories(m_out);
        ASSERT_EQ(Run({input, "-o", m_out, "-p", "パスワード１２３"}).status, 0) << lang;
        made.push_back(ReadFile(m_out + "/設定.qndl"));
        EXPECT_EQ(made.back().substr(7, 9), "\x08\x83\x65\x83\x4C\x83\x58\x83\x67") << lang;
        m_lang = lang == langs[0] ? langs[1] : langs[0];
        const std::string back = m_dir.Path() + "/back-" + lang;
        fs::create_directories(back);
        Result r = Run({m_out + "/設定.qndl", "-o", back, "-p", "パスワード１２３"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(List(back), std::vector<std::string>{"設定.テキスト"});
        EXPECT_EQ(ReadFile(back + "/設定.テキスト"), m_plain);
    }
}

TEST_F(CliTest, JapanesePasswordAndExtensionAreStoredAsShiftJis)
{
    const std::string input = m_work + "/設定.テキスト";
    WriteFile(input, m_plain);
    Result r = Run({input, "-o", m_out, "-p", "パスワード１２３"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string file = ReadFile(m_out + "/設定.qndl");
    // "0100", "00", kind 1, then the extension テキスト as CP932.
    const std::string ext = "\x83\x65\x83\x4C\x83\x58\x83\x67";
    ASSERT_GT(file.size(), 8 + ext.size() + 16 + 25);
    EXPECT_EQ(file.substr(0, 7), std::string("0100" "00" "\x01", 7));
    EXPECT_EQ(static_cast<unsigned char>(file[7]), ext.size());
    EXPECT_EQ(file.substr(8, ext.size()), ext);

    // Decrypt the body independently with the key made from the CP932 bytes.
    const std::string password = "\x83\x70\x83\x58\x83\x8F\x81\x5B\x83\x68\x82\x50\x82\x51\x82\x52";
    unsigned char key[32];
    SHA256(reinterpret_cast<const unsigned char*>(password.data()), password.size(), key);
    const size_t ivAt = 8 + ext.size(), tagAt = ivAt + 16, bodyAt = tagAt + 25;
    const std::string body = file.substr(bodyAt);
    std::string plain(body.size(), '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    EVP_DecryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key,
                       reinterpret_cast<const unsigned char*>(file.data() + ivAt));
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(&plain[0]), &n,
                      reinterpret_cast<const unsigned char*>(body.data()), static_cast<int>(body.size()));
    EVP_CIPHER_CTX_free(ctx);
    const unsigned pad = static_cast<unsigned char>(file[tagAt + 24]);
    EXPECT_EQ(plain.substr(0, plain.size() - pad), m_plain);

    // And back on this side, to the UTF-8 name.
    const std::string back = m_dir.Path() + "/back";
    fs::create_directories(back);
    r = Run({m_out + "/設定.qndl", "-o", back, "-p", "パスワード１２３"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(back + "/設定.テキスト"), m_plain);
}

TEST_F(CliTest, InterruptDuringAJobLeavesNoFile)
{
    // Large enough that the pass is still running when the signal comes.
    const std::string big = m_work + "/big.bin";
    {
        std::ofstream f(big, std::ios::binary);
        f.seekp((256 << 20) - 1);
        f.put('x');
    }
    Result r = Run({big, "-o", m_out}, "", [&](pid_t pid) {
        // The pass has begun once it holds its output open.
        for (int i = 0; i < 2000 && !WritesInto(pid, m_out); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        kill(pid, SIGINT);
    });
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(List(m_out).empty());
}

}  // namespace

namespace {

mode_t ModeOf(const std::string& path)
{
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Sets the process's umask (inherited by qndld) and restores it.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : m_old(umask(mask)) {}
    ~ScopedUmask() { umask(m_old); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_old;
};

}  // namespace

TEST_F(CliTest, OutputPermissionsAreThoseOfANewFileOrOfTheFileReplaced)
{
    const std::string protectedFile = m_work + "/config.qndl";
    ASSERT_EQ(Run({m_input, "-o", m_work, "-p", "correct horse"}).status, 0);
    struct Case {
        const char* what;
        bool decrypt;
        mode_t umask;
        mode_t existing;  // 0: no file at the output path
        mode_t expected;
    };
    const Case cases[] = {
        {"new protected file", false, 022, 0, 0644},
        {"new protected file, private umask", false, 077, 0, 0600},
        {"protected file replacing a 0640 file", false, 022, 0640, 0640},
        {"new plain file", true, 022, 0, 0644},
        {"new plain file, umask 027", true, 027, 0, 0640},
        {"plain file replacing a private one", true, 022, 0600, 0600},
        {"plain file replacing an executable", true, 077, 0755, 0755},
    };
    for (const Case& c : cases) {
        fs::remove_all(m_out);
        fs::create_directories(m_out);
        const std::string output = m_out + (c.decrypt ? "/config.txt" : "/config.qndl");
        if (c.existing != 0) {
            WriteFile(output, "old\n");
            chmod(output.c_str(), c.existing);
        }
        ScopedUmask mask(c.umask);
        Result r = c.decrypt ? Run({protectedFile, "-o", m_out, "-p", "correct horse"}, "y\n")
                             : Run({m_input, "-o", m_out, "-p", "correct horse"}, "y\n");
        ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
        EXPECT_EQ(ModeOf(output), c.expected) << c.what;
        if (c.decrypt) {
            EXPECT_EQ(ReadFile(output), m_plain) << c.what;
        }
    }
}

TEST_F(CliTest, RunAsRootAReplacedFileKeepsItsOwnerAndGroup)
{
    if (geteuid() != 0) GTEST_SKIP() << "only the superuser can give a file to another user";
    const std::string output = m_out + "/config.qndl";
    WriteFile(output, "old\n");
    ASSERT_EQ(chown(output.c_str(), 4321, 8765), 0);
    ASSERT_EQ(chmod(output.c_str(), 0640), 0);
    Result r = Run({m_input, "-o", m_out, "-p", "correct horse"}, "y\n");
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat st{};
    ASSERT_EQ(stat(output.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 8765u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_NE(ReadFile(output), "old\n");
}

TEST_F(CliTest, KilledAtAnyMomentLeavesNoTemporaryFileAndTheOldFileIntact)
{
    // Large enough that a job takes a while; the kills are spread over it.
    const std::string big = m_work + "/big.bin";
    std::string content(24 << 20, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 2654435761u) >> 13);
    WriteFile(big, content);
    ASSERT_EQ(Run({big, "-o", m_work, "-p", "correct horse"}).status, 0);
    const std::string protectedFile = m_work + "/big.qndl";
    const std::string protectedContent = ReadFile(protectedFile);
    const std::string old = "the file that was there before\n";

    for (bool decrypt : {false, true}) {
        const std::vector<std::string> args = {decrypt ? protectedFile : big, "-o", m_out, "-p", "correct horse"};
        const std::string output = m_out + (decrypt ? "/big.bin" : "/big.qndl");
        // The length of one whole job, to spread the kills over.
        fs::remove_all(m_out);
        fs::create_directories(m_out);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(Run(args).status, 0);
        const auto whole = std::chrono::steady_clock::now() - start;
        const std::string complete = ReadFile(output);

        constexpr int kKills = 24;
        for (int k = 0; k < kKills; ++k) {
            fs::remove_all(m_out);
            fs::create_directories(m_out);
            const bool replacing = k % 2 == 1;
            if (replacing) WriteFile(output, old);
            const auto delay = whole * (k + 1) / kKills;
            Result r = Run(args, "y\n", [&](pid_t pid) {
                std::this_thread::sleep_for(delay);
                kill(pid, SIGKILL);
            });
            const std::vector<std::string> left = List(m_out);
            const std::string where = std::string(decrypt ? "decryption" : "encryption") + " killed after "
                                      + std::to_string(k + 1) + "/" + std::to_string(kKills);
            if (left.empty()) {
                EXPECT_FALSE(replacing) << where << ": the old file is gone";
                continue;
            }
            ASSERT_EQ(left, std::vector<std::string>{fs::path(output).filename().string()}) << where;
            const std::string now = ReadFile(output);
            // Either the job had not replaced it yet, or it had finished:
            // never anything in between.
            // A protected file differs from run to run (fresh IV and salt),
            // but not in its length.
            const bool finished = decrypt ? now == complete : now.size() == complete.size();
            if (!finished) {
                EXPECT_TRUE(replacing && now == old) << where;
            }
        }
    }
    EXPECT_EQ(ReadFile(protectedFile), protectedContent);
}

namespace {

// A file of n bytes that no two steps repeat.
std::string Varied(size_t n)
{
    std::string content(n, '\0');
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 2654435761u) >> 13);
    return content;
}

}  // namespace

TEST_F(CliTest, APasswordFromStandardInputOrAFileNeverOnTheCommandLine)
{
    const std::string file = m_dir.Path() + "/key";
    // The line end, LF or CRLF, is no part of the password, nor is the
    // byte-order mark an editor puts before UTF-8 text.
    const std::string bomFile = m_dir.Path() + "/key-bom";
    WriteFile(file, "correct horse\r\nsecond line\n");
    WriteFile(bomFile, "\xEF\xBB\xBF" "correct horse\r\n");
    // As PowerShell pipes it: a byte-order mark before the line.
    Result r = Run({m_input, "-o", m_out, "-p", "-"}, "\xEF\xBB\xBF" "correct horse\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string made = ReadFile(m_out + "/config.qndl");
    const std::string back = m_dir.Path() + "/back";
    fs::create_directories(back);
    for (const std::vector<std::string>& how : {std::vector<std::string>{"--password-file", file},
                                                 std::vector<std::string>{"--password-file", bomFile},
                                                 std::vector<std::string>{"-p", "correct horse"}}) {
        fs::remove_all(back + "/config.txt");
        std::vector<std::string> args = {m_out + "/config.qndl", "-o", back};
        args.insert(args.end(), how.begin(), how.end());
        r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ReadFile(back + "/config.txt"), m_plain);
    }
    // The line after the password answers the overwrite question.
    r = Run({m_input, "-o", m_out, "-p", "-"}, "correct horse\ny\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(ReadFile(m_out + "/config.qndl"), made);
}

TEST_F(CliTest, APasswordReadFromInputOrFileObeysTheRulesOfTheArgument)
{
    const std::string file = m_dir.Path() + "/key";
    const std::string missing = m_dir.Path() + "/no-key";
    const auto tooShort = [](int bytes) {
        return "オプションが不正です（パスワードが " + std::to_string(bytes) + " バイトです。8～32 バイトにしてください）\n";
    };
    const std::string tooLong = "オプションが不正です（パスワードが 32 バイトを超えています）\n";
    const std::string utf16 = "オプションが不正です（ファイルが UTF-16 で書かれています。UTF-8 で保存してください）\n";
    const std::string control = "オプションが不正です（パスワードに制御文字が含まれています。入力できないパスワードは使えません）\n";
    struct Case {
        std::vector<std::string> passwordArgs;
        std::string stdinText, fileText, err;
    };
    const Case cases[] = {
        {{"-p", "-"}, "", "", "qndld: パスワードが入力されていません。\n"},
        {{"-p", "-"}, "\n", "", "qndld: -p -: " + tooShort(0)},
        {{"-p", "-"}, "seven77\n", "", "qndld: -p -: " + tooShort(7)},
        {{"-p", "-"}, std::string(33, 'x') + "\n", "", "qndld: -p -: " + tooLong},
        {{"-p", "-"}, "password😀\n", "", "qndld: パスワードに日本語の文字コード(シフトJIS)で表せない文字が含まれています。\n"},
        {{"--password-file", file}, "", "", "qndld: --password-file " + file + ": " + tooShort(0)},
        {{"--password-file", file}, "", "\r\nreal password\n", "qndld: --password-file " + file + ": " + tooShort(0)},
        {{"--password-file", file}, "", std::string(200, 'x'), "qndld: --password-file " + file + ": " + tooLong},
        // Saved as UTF-16 (either byte order), the file is refused as such.
        {{"--password-file", file}, "", std::string("\xFF\xFEp\0a\0s\0s\0w\0o\0r\0d\0\r\0\n\0", 20),
         "qndld: --password-file " + file + ": " + utf16},
        {{"--password-file", file}, "", std::string("\xFE\xFF\0p\0a\0s\0s\0w\0o\0r\0d\0\r\0\n", 20),
         "qndld: --password-file " + file + ": " + utf16},
        // Control characters make a key no one can type again: a NUL of
        // UTF-16 without its byte-order mark, the ESC of an arrow key.
        {{"--password-file", file}, "", std::string("p\0a\0s\0s\0w\0o\0r\0d\0\r\0\n\0", 20),
         "qndld: --password-file " + file + ": " + control},
        {{"-p", "-"}, "pass\x1b[Aword\n", "", "qndld: -p -: " + control},
        {{"-p", "-"}, "\xEF\xBB\xBF\tpassword\n", "", "qndld: -p -: " + control},
        {{"--password-file", missing}, "", "", "qndld: " + missing + ": そのようなファイルやディレクトリはありません\n"},
        {{"-p", "password1", "--password-file", file}, "", "password2\n", "qndld: -p と --password-file は同時に指定できません。\n"},
        {{"--password-file", file, "-p", "-"}, "password1\n", "password2\n", "qndld: -p と --password-file は同時に指定できません。\n"},
        {{"--password-file", file, "--password-file", file}, "", "password2\n",
         "qndld: --password-file: オプションが不正です（すでに指定されています）\n"},
    };
    for (const Case& c : cases) {
        WriteFile(file, c.fileText);
        std::vector<std::string> args = {m_input, "-o", m_out};
        args.insert(args.end(), c.passwordArgs.begin(), c.passwordArgs.end());
        Result r = Run(args, c.stdinText);
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(List(m_out).empty()) << c.err;
    }
}

TEST_F(CliTest, DecryptionToStandardOutputWritesOnlyCheckedBytes)
{
    // A small body is checked in memory, a larger one in a scratch file.
    const std::string big = m_work + "/big.bin";
    const std::string bigContent = Varied(3 << 20);
    WriteFile(big, bigContent);
    for (const std::string& input : {m_input, big}) ASSERT_EQ(Run({input, "-o", m_work, "-p", "correct horse"}).status, 0);
    const std::string scratch = m_dir.Path() + "/scratch";
    fs::create_directories(scratch);
    m_env = {"TMPDIR=" + scratch};
    ASSERT_EQ(Run({"-h"}).status, 0);  // the settings as they stand
    const std::string settings = ReadFile(SettingsFile());

    for (const auto& [file, content] : {std::pair{m_work + "/config.qndl", m_plain}, std::pair{m_work + "/big.qndl", bigContent}}) {
        Result r = Run({file, "-o", "-", "-p", "correct horse"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(r.out == content) << file;
        EXPECT_TRUE(List(scratch).empty());
        EXPECT_TRUE(List(m_home + "/Desktop").empty());
        // "-o -" names no folder: the settings stay as they were.
        EXPECT_EQ(ReadFile(SettingsFile()), settings);

        Result wrong = Run({file, "-o", "-", "-p", "wrong password"});
        EXPECT_EQ(wrong.status, 1);
        EXPECT_EQ(wrong.out, "");
        EXPECT_EQ(wrong.err, "qndld: パスワードが間違っているか、ファイルのデータが壊れている可能性があります。\n");
    }

    // One byte changed at the very end: nothing goes out before the check.
    std::string damaged = ReadFile(m_work + "/big.qndl");
    damaged.back() = static_cast<char>(damaged.back() ^ 1);
    WriteFile(m_work + "/damaged.qndl", damaged);
    Result r = Run({m_work + "/damaged.qndl", "-o", "-", "-p", "correct horse"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "qndld: パスワードが間違っているか、ファイルのデータが壊れている可能性があります。\n");

    // No scratch folder: the large body is refused, naming the folder.
    m_env = {"TMPDIR=" + m_dir.Path() + "/none"};
    r = Run({m_work + "/big.qndl", "-o", "-", "-p", "correct horse"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "qndld: " + m_dir.Path() + "/none: そのようなファイルやディレクトリはありません\n");
}

TEST_F(CliTest, StandardOutputIsRefusedForAnEncryptionBeforeAnythingIsWritten)
{
    Result r = Run({m_input, "-o", "-", "-p", "correct horse"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "qndld: -o - (標準出力への出力)は復号のときだけ使えます。\n");
    EXPECT_TRUE(List(m_home + "/Desktop").empty());
    EXPECT_TRUE(List(m_work) == std::vector<std::string>{"config.txt"});
}

TEST_F(CliTest, AReaderThatClosesThePipeEarlyEndsTheRunWithAFailure)
{
    const std::string big = m_work + "/big.bin";
    WriteFile(big, Varied(8 << 20));
    ASSERT_EQ(Run({big, "-o", m_work, "-p", "correct horse"}).status, 0);
    const std::string scratch = m_dir.Path() + "/scratch";
    fs::create_directories(scratch);
    m_env = {"TMPDIR=" + scratch};
    // Killed by SIGPIPE, as a Unix tool is; or, where SIGPIPE is ignored, a
    // write error.
    for (bool ignore : {false, true}) {
        m_ignorePipeSignal = ignore;
        int out[2], err[2];
        ASSERT_EQ(pipe(out), 0);
        ASSERT_EQ(pipe(err), 0);
        Launch launch = PrepareQndld({m_work + "/big.qndl", "-o", "-", "-p", "correct horse"});
        const pid_t pid = fork();
        if (pid == 0) {
            const int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
            ExecQndld(launch);
        }
        close(out[1]);
        close(err[1]);
        char first[16];
        EXPECT_EQ(read(out[0], first, sizeof first), static_cast<ssize_t>(sizeof first));
        close(out[0]);
        const std::string errText = ReadAll(err[0]);
        close(err[0]);
        const int status = Wait(pid);
        if (ignore) {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(errText, "qndld: 標準出力: ファイルにデータを書き込めませんでした。\n");
        } else {
            EXPECT_EQ(status, 128 + SIGPIPE);
            EXPECT_EQ(errText, "");
        }
        EXPECT_TRUE(List(scratch).empty());
        EXPECT_TRUE(List(m_home + "/Desktop").empty());
        EXPECT_EQ(List(m_work), (std::vector<std::string>{"big.bin", "big.qndl", "config.txt"}));
    }
}

TEST_F(CliTest, AClosedStandardOutputIsRefusedAndNothingIsDecrypted)
{
    ASSERT_EQ(Run({m_input, "-o", m_work, "-p", "correct horse"}).status, 0);
    m_closeOutput = true;
    const Result r = Run({m_work + "/config.qndl", "-o", "-", "-p", "correct horse"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "qndld: -o -: 標準出力が閉じられています。平文の出力先がありません。\n");
    // A file output needs no standard output.
    fs::remove(m_input);
    EXPECT_EQ(Run({m_work + "/config.qndl", "-o", m_work, "-p", "correct horse"}).status, 0);
    EXPECT_EQ(ReadFile(m_input), m_plain);
}

// A run waiting on another side that never comes (a FIFO no one writes to,
// a reader that stops reading) ends on a stop, having written nothing; a
// closed standard input is the end of input.
TEST_F(CliTest, EveryWaitEndsOnAStopOrTheOtherSidesEnd)
{
    const std::string fifo = m_dir.Path() + "/password-fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The password from a FIFO whose writer comes later.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::ofstream(fifo) << "correct horse\n";
    });
    Result r = Run({m_input, "-o", m_out, "--password-file", fifo});
    writer.join();
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string made = ReadFile(m_out + "/config.qndl");
    // No writer at all: SIGTERM and SIGINT end the wait, as they end a
    // prompt.
    for (int sig : {SIGTERM, SIGINT}) {
        r = Run({m_out + "/config.qndl", "-o", m_work, "--password-file", fifo}, "", [&](pid_t pid) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            kill(pid, sig);
        });
        EXPECT_EQ(r.status, 128 + sig) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(List(m_work), std::vector<std::string>{"config.txt"});
    }

    // Standard input closed: no password was given; the question declines.
    m_closeInput = true;
    r = Run({m_out + "/config.qndl", "-o", m_work, "-p", "-"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "qndld: パスワードが入力されていません。\n");
    r = Run({m_input, "-o", m_out, "-p", "correct horse"});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(ReadFile(m_out + "/config.qndl"), made);
    m_closeInput = false;

    // A reader that stops reading standard output: the stop still ends the
    // job, with nothing in any folder.
    const std::string big = m_work + "/big.bin";
    WriteFile(big, std::string(8 << 20, 'b'));
    ASSERT_EQ(Run({big, "-o", m_work, "-p", "correct horse"}).status, 0);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    Launch launch = PrepareQndld({m_work + "/big.qndl", "-o", "-", "-p", "correct horse"});
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(out[1], 1);
        dup2(null, 2);
        close(out[0]);
        close(out[1]);
        ExecQndld(launch);
    }
    close(out[1]);
    // The pipe fills within its first few writes; nothing reads it.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(pid, SIGTERM);
    EXPECT_EQ(Wait(pid), 1);
    close(out[0]);
    EXPECT_EQ(List(m_work), (std::vector<std::string>{"big.bin", "big.qndl", "config.txt"}));
}

TEST_F(CliTest, AFileThatCannotBeCreatedIsNamed)
{
    ASSERT_EQ(Run({m_input, "-o", m_work, "-p", "correct horse"}).status, 0);
    // An ordinary file given as the output folder.
    const std::string notFolder = m_dir.Path() + "/not-a-folder";
    WriteFile(notFolder, "x");
    for (const auto& [input, output] : {std::pair{m_input, notFolder + "/config.qndl"},
                                        std::pair{m_work + "/config.qndl", notFolder + "/config.txt"}}) {
        Result r = Run({input, "-o", notFolder, "-p", "correct horse"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "qndld: " + output + ": 保存先のファイルが作成できませんでした。\n");
    }
}

namespace {

// qndld on a pseudo-terminal of its own, as a user at a terminal runs it:
// standard input, output and error are the terminal, which is its
// controlling terminal, so that ^C there interrupts it.
class CliTerminalTest : public CliTest {
protected:
    void TearDown() override { CloseTerminal(); }

    void CloseTerminal()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            Wait(m_pid);
        }
        for (int fd : {m_master, m_slave})
            if (fd >= 0) close(fd);
        m_pid = m_master = m_slave = -1;
        m_screen.clear();
    }

    void StartOnTerminal(const std::vector<std::string>& args)
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(m_master, 0);
        ASSERT_EQ(grantpt(m_master), 0);
        ASSERT_EQ(unlockpt(m_master), 0);
        const std::string name = ptsname(m_master);
        // Kept open here to read the terminal's settings while qndld runs
        // and after it has ended.
        m_slave = open(name.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(m_slave, 0);
        Launch launch = PrepareQndld(args);
        m_pid = fork();
        if (m_pid == 0) {
            setsid();
            const int tty = open(name.c_str(), O_RDWR);  // the controlling terminal
            if (tty < 0) _exit(124);
            for (int fd : {0, 1, 2}) dup2(tty, fd);
            ExecQndld(launch);
        }
    }

    // What the terminal shows, read until it ends in tail or until
    // seconds pass; everything read so far is in m_screen.
    bool WaitForEnd(const std::string& tail, double seconds = 20)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            if (m_screen.size() >= tail.size() && m_screen.compare(m_screen.size() - tail.size(), tail.size(), tail) == 0)
                return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p = {m_master, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buf[4096];
            const ssize_t n = read(m_master, buf, sizeof buf);
            if (n <= 0) return false;
            m_screen.append(buf, static_cast<size_t>(n));
        }
    }

    void Type(const std::string& text) { ASSERT_EQ(write(m_master, text.data(), text.size()), static_cast<ssize_t>(text.size())); }

    bool EchoOn() const
    {
        termios t{};
        return tcgetattr(m_slave, &t) == 0 && (t.c_lflag & ECHO) != 0;
    }

    // Waits for qndld to end, reading what it still shows.
    int Finish()
    {
        WaitForEnd("\x04\x04 never shown", 0.3);
        const int status = Wait(m_pid);
        m_pid = -1;
        WaitForEnd("\x04\x04 never shown", 0.2);
        return status;
    }

    int m_master = -1, m_slave = -1;
    pid_t m_pid = -1;
    std::string m_screen;
};

}  // namespace

TEST_F(CliTerminalTest, ANewPasswordIsTypedTwiceWithoutEcho)
{
    StartOnTerminal({m_input, "-o", m_out, "-p", "-"});
    ASSERT_TRUE(WaitForEnd("パスワード: ")) << m_screen;
    EXPECT_FALSE(EchoOn());
    Type("correct horse\n");
    ASSERT_TRUE(WaitForEnd("パスワード(確認): ")) << m_screen;
    EXPECT_FALSE(EchoOn());
    Type("correct horse\n");
    EXPECT_EQ(Finish(), 0) << m_screen;
    EXPECT_EQ(m_screen.find("correct horse"), std::string::npos) << m_screen;
    EXPECT_TRUE(EchoOn());
    ASSERT_EQ(List(m_out), std::vector<std::string>{"config.qndl"});

    // A decryption asks once; the file opens with the password typed.
    const std::string back = m_dir.Path() + "/back";
    fs::create_directories(back);
    CloseTerminal();
    StartOnTerminal({m_out + "/config.qndl", "-o", back, "-p", "-"});
    ASSERT_TRUE(WaitForEnd("パスワード: ")) << m_screen;
    Type("correct horse\n");
    EXPECT_EQ(Finish(), 0) << m_screen;
    EXPECT_EQ(ReadFile(back + "/config.txt"), m_plain);
}

TEST_F(CliTerminalTest, TwoDifferentAnswersAreRefusedAndNothingIsWritten)
{
    StartOnTerminal({m_input, "-o", m_out, "-p", "-"});
    ASSERT_TRUE(WaitForEnd("パスワード: ")) << m_screen;
    Type("correct horse\n");
    ASSERT_TRUE(WaitForEnd("パスワード(確認): ")) << m_screen;
    Type("correct house\n");
    EXPECT_EQ(Finish(), 2);
    EXPECT_NE(m_screen.find("\r\nqndld: パスワードが一致しません。\r\n"), std::string::npos) << m_screen;
    EXPECT_TRUE(EchoOn());
    EXPECT_TRUE(List(m_out).empty());
}

TEST_F(CliTerminalTest, InterruptedAtThePromptTheTerminalIsRestored)
{
    StartOnTerminal({m_input, "-o", m_out, "-p", "-"});
    ASSERT_TRUE(WaitForEnd("パスワード: ")) << m_screen;
    Type("half typed");
    Type("\x03");  // ^C
    EXPECT_EQ(Finish(), 128 + SIGINT) << m_screen;
    EXPECT_TRUE(EchoOn());
    EXPECT_TRUE(List(m_out).empty());
}

TEST_F(CliTerminalTest, StoppedAtThePromptTheTerminalIsHandedBackAndQuietAgainWhenContinued)
{
    StartOnTerminal({m_input, "-o", m_out, "-p", "-"});
    ASSERT_TRUE(WaitForEnd("パスワード: ")) << m_screen;
    // The terminal drops a line cut short by ^Z: it is typed again whole.
    Type("half typed");
    Type("\x1a");  // ^Z
    int status = 0;
    ASSERT_EQ(waitpid(m_pid, &status, WUNTRACED), m_pid);
    ASSERT_TRUE(WIFSTOPPED(status));
    // Stopped: the terminal is as the shell gave it.
    EXPECT_TRUE(EchoOn());
    // Continued: quiet again before the rest is typed, and the prompt shown again.
    kill(m_pid, SIGCONT);
    for (int i = 0; i < 200 && EchoOn(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(EchoOn());
    ASSERT_TRUE(WaitForEnd("パスワード: ")) << m_screen;
    Type("correct horse\n");
    ASSERT_TRUE(WaitForEnd("パスワード(確認): ")) << m_screen;
    Type("correct horse\n");
    EXPECT_EQ(Finish(), 0) << m_screen;
    EXPECT_EQ(m_screen.find("horse"), std::string::npos) << m_screen;
    EXPECT_EQ(m_screen.find("half"), std::string::npos) << m_screen;
    EXPECT_TRUE(EchoOn());
    EXPECT_EQ(List(m_out), std::vector<std::string>{"config.qndl"});
}

TEST_F(CliTerminalTest, TheOverwriteQuestionStaysInSightWhileItWaits)
{
    ASSERT_EQ(Run({m_input, "-o", m_out}).status, 0);
    StartOnTerminal({m_input, "-o", m_out});
    const std::string question = "上書きしますか？ [y/N] ";
    ASSERT_TRUE(WaitForEnd(question)) << m_screen;
    // The progress line's ticks come every tenth of a second.
    EXPECT_FALSE(WaitForEnd("never shown", 1.2));
    EXPECT_EQ(m_screen.substr(m_screen.size() - question.size()), question) << m_screen;
    Type("y\n");
    EXPECT_EQ(Finish(), 0) << m_screen;
    EXPECT_NE(m_screen.find(question + "y\r\n"), std::string::npos) << m_screen;
}

TEST_F(CliTerminalTest, APlainFileShownOnTheTerminalHasNoProgressLineInIt)
{
    ASSERT_EQ(Run({m_input, "-o", m_work, "-p", "correct horse"}).status, 0);
    StartOnTerminal({m_work + "/config.qndl", "-o", "-", "-p", "-"});
    ASSERT_TRUE(WaitForEnd("パスワード: ")) << m_screen;
    Type("correct horse\n");
    EXPECT_EQ(Finish(), 0) << m_screen;
    EXPECT_NE(m_screen.find("user = reader\r\npassword = example\r\n"), std::string::npos) << m_screen;
    EXPECT_EQ(m_screen.find("\x1b[K"), std::string::npos) << m_screen;
}

TEST_F(CliTest, EveryJobWorksWithoutProc)
{
#ifdef __SANITIZE_ADDRESS__
    // Its runtime reads its options from /proc and its leak check fails
    // there at the end of every run: qndld alone is tested in other builds.
    GTEST_SKIP() << "the sanitizers' runtime needs /proc";
#endif
    m_withoutProc = true;
    const std::string protectedFile = m_out + "/config.qndl";
    Result r = Run({m_input, "-o", m_out, "-p", "correct horse"});
    if (r.status == NO_NAMESPACE) GTEST_SKIP() << "mount namespaces are not allowed here";
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Replacing, and the other direction.
    r = Run({m_input, "-o", m_out, "-p", "correct horse"}, "y\n");
    ASSERT_EQ(r.status, 0) << r.err;
    fs::remove(m_input);
    r = Run({protectedFile, "-o", m_work, "-p", "correct horse"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(m_input), m_plain);
    EXPECT_EQ(List(m_out), std::vector<std::string>{"config.qndl"});
    EXPECT_EQ(List(m_work), std::vector<std::string>{"config.txt"});
}

TEST_F(CliTest, TheNextJobRemovesWhatDeadRunsLeftAndSaysSoOnce)
{
    // Two files of killed runs, and one of a job still writing.
    for (const char* name : {"~0123456789abcdef.qndl-tmp", "~fedcba9876543210.qndl-tmp", "~00000000000000aa.qndl-tmp"})
        WriteFile(m_out + "/" + name, "partial plaintext");
    const int live = open((m_out + "/~00000000000000aa.qndl-tmp").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(live, LOCK_EX), 0);
    // A stale file beside the settings file goes too, silently.
    ASSERT_EQ(Run({m_input, "-o", m_work, "-p", "correct horse"}).status, 0);
    WriteFile(m_home + "/.config/VANTREL/Quindel/~0123456789abcdef.tmp", "old settings");

    Result r = Run({m_input, "-o", m_out, "-p", "correct horse"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "qndld: 中断されたジョブが残した一時ファイルを 2 個削除しました。\n");
    EXPECT_EQ(List(m_out), (std::vector<std::string>{"config.qndl", "~00000000000000aa.qndl-tmp"}));
    EXPECT_EQ(List(m_home + "/.config/VANTREL/Quindel"), std::vector<std::string>{"Quindel.ini"});
    // Nothing to remove: nothing said. Its writer gone, the last one goes.
    const std::string plain = m_dir.Path() + "/plain";
    fs::create_directories(plain);
    r = Run({m_out + "/config.qndl", "-o", plain, "-p", "correct horse"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(plain + "/config.txt"), m_plain);
    close(live);
    fs::remove(m_out + "/config.qndl");
    // English has a form of its own for one file.
    m_lang = "C";
    m_language.clear();
    r = Run({m_input, "-o", m_out, "-p", "correct horse"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "qndld: Removed a temporary file left by an interrupted job.\n");
    EXPECT_EQ(List(m_out), std::vector<std::string>{"config.qndl"});
}

namespace {

// "qndld edit": an editor is a shell script given as $EDITOR; the runtime
// folder is one of the test's own on tmpfs.
class EditTest : public CliTest {
protected:
    void SetUp() override
    {
        CliTest::SetUp();
        m_runtime = "/dev/shm/qn-edit-test-" + std::to_string(getpid()) + "-" + std::to_string(++s_count);
        fs::remove_all(m_runtime);
        ASSERT_EQ(mkdir(m_runtime.c_str(), 0700), 0);
        m_env = {"XDG_RUNTIME_DIR=" + m_runtime};
    }
    void TearDown() override { fs::remove_all(m_runtime); }

    // An editor that runs body with the file as $1, and notes where the
    // file was (path, its mode, its folder's mode) in a log.
    void UseEditor(const std::string& body)
    {
        const std::string script = m_dir.Path() + "/editor.sh";
        WriteFile(script, "#!/bin/sh\n"
                          "printf '%s %s %s %s\\n' $$ \"$1\" $(stat -c %a \"$1\") $(stat -c %a \"$(dirname \"$1\")\") >>" +
                              EditorLog() + "\n" + body + "\n");
        chmod(script.c_str(), 0755);
        m_env.erase(std::remove_if(m_env.begin(), m_env.end(), [](const std::string& e) { return e.rfind("EDITOR=", 0) == 0; }),
                    m_env.end());
        m_env.push_back("EDITOR=" + script);
    }
    std::string EditorLog() const { return m_dir.Path() + "/editor.log"; }
    // The last line of the editor's log: its process, then the path.
    std::string LastLogLine() const
    {
        const std::string log = ReadFile(EditorLog());
        if (log.size() < 2) return std::string();
        const std::size_t start = log.rfind('\n', log.size() - 2);
        return log.substr(start == std::string::npos ? 0 : start + 1);
    }
    std::string EditedPath() const
    {
        const std::string line = LastLogLine();
        const std::size_t from = line.find(' ') + 1;
        return line.substr(from, line.find(' ', from) - from);
    }
    pid_t EditorProcess() const { return static_cast<pid_t>(std::atoi(LastLogLine().c_str())); }

    std::string m_runtime;
    static int s_count;
};

int EditTest::s_count = 0;

TEST_F(EditTest, AChangeIsWrittenAgainAsTheFileWasAndTheTextNeverReachesADisk)
{
    // The text in Shift-JIS, after a UTF-8 byte-order mark, with CRLF and
    // LF line ends: every byte but the edited ones comes back as it was.
    const std::string text = "\xEF\xBB\xBF" "user = reader\r\nname = \x93\xFA\x96\x7B\nlast line";
    WriteFile(m_input, text);
    struct Case {
        std::vector<std::string> options;  // how it was encrypted
        std::vector<std::string> password;  // how edit is given the password
        const char* version;
    };
    const Case cases[] = {
        {{"-c", "aes128", "-k", "sha256", "-p", "correct horse"}, {"-p", "correct horse"}, "0100"},
        {{"-c", "aes256", "-k", "sha256"}, {}, "0200"},
        {{"-c", "aes256", "-k", "argon2id", "-p", "correct horse"}, {"--password-file", m_dir.Path() + "/key"}, "0300"},
    };
    WriteFile(m_dir.Path() + "/key", "correct horse\n");
    UseEditor("sed -i 's/reader/writer/' \"$1\"");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        std::vector<std::string> args = {m_input, "-o", m_out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(Run(args).status, 0);
        const std::string protectedFile = m_out + "/config.qndl";
        const std::string before = ReadFile(protectedFile);
        std::vector<std::string> edit = {"edit", protectedFile};
        edit.insert(edit.end(), c.password.begin(), c.password.end());
        Result r = Run(edit);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::string after = ReadFile(protectedFile);
        EXPECT_NE(after, before);
        EXPECT_EQ(after.substr(0, 4), c.version);
        // The same cipher, and the same password opens it.
        const std::size_t cipherAt = c.version == std::string("0200") ? 4 + 1 + 3 * 16 : 4;
        EXPECT_EQ(after.substr(cipherAt, 2), before.substr(cipherAt, 2));
        std::vector<std::string> back = {protectedFile, "-o", m_work};
        back.insert(back.end(), c.password.begin(), c.password.end());
        fs::remove(m_input);
        r = Run(back);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string expected = text;
        expected.replace(expected.find("reader"), 6, "writer");
        EXPECT_EQ(ReadFile(m_input), expected);
        WriteFile(m_input, text);
        fs::remove(protectedFile);
        // The editor had the file under its own name, 0600 in a 0700
        // folder on tmpfs, and nothing is left of it.
        const std::string edited = EditedPath();
        EXPECT_EQ(edited.compare(0, m_runtime.size() + 9, m_runtime + "/quindel/"), 0) << edited;
        EXPECT_EQ(fs::path(edited).filename(), "config.txt");
        EXPECT_NE(ReadFile(EditorLog()).find(" 600 700\n"), std::string::npos);
        EXPECT_FALSE(fs::exists(edited));
        EXPECT_FALSE(fs::exists(fs::path(edited).parent_path()));
    }
}

TEST_F(EditTest, NoChangeAFailedEditorOrAWrongPasswordLeaveTheFileAsItWas)
{
    ASSERT_EQ(Run({m_input, "-o", m_out, "-p", "correct horse"}).status, 0);
    const std::string protectedFile = m_out + "/config.qndl";
    const std::string before = ReadFile(protectedFile);
    // An old time, so that any write would show.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(protectedFile, old);
    struct Case {
        std::string editor;
        std::string password;
        int status;
        std::string err;
        bool started;
    };
    const Case cases[] = {
        // Long enough not to be taken for a window that returned at once.
        {"sleep 1.2", "correct horse", 0, "qndld: " + protectedFile + ": 変更はありません。ファイルは書き直していません\n", true},
        {"sed -i 's/reader/writer/' \"$1\"; exit 3", "correct horse", 1,
         "qndld: " + protectedFile + ": エディターが状態 3 で終了しました。ファイルは変更していません\n", true},
        {"echo never", "correct horsE", 1, "qndld: " + protectedFile + ": パスワードが間違っているか、ファイルのデータが壊れている可能性があります。\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.editor);
        fs::remove(EditorLog());
        UseEditor(c.editor);
        const Result r = Run({"edit", protectedFile, "-p", c.password});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(fs::exists(EditorLog()), c.started);
        EXPECT_EQ(ReadFile(protectedFile), before);
        EXPECT_EQ(fs::last_write_time(protectedFile), old);
        EXPECT_TRUE(List(m_runtime + "/quindel").empty());
    }
    // An editor that returns at once without a change: the likely cause.
    UseEditor("true");
    const Result r = Run({"edit", protectedFile, "-p", "correct horse"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("code --wait"), std::string::npos) << r.err;
    EXPECT_EQ(fs::last_write_time(protectedFile), old);
}

// A file the edit could not replace is refused before the editor starts; a
// link is written through; a save that fails after the editor ran keeps
// the edit, protected as the file was, beside the file or else in the
// user's folder.
TEST_F(EditTest, AFileThatCannotTakeTheEditIsRefusedFirstAndAFailedSaveKeepsTheEdit)
{
    ASSERT_EQ(Run({m_input, "-o", m_out, "-p", "correct horse"}).status, 0);
    const std::string file = m_out + "/config.qndl";
    const std::string before = ReadFile(file);
    const std::string second = m_work + "/second.qndl";
    const std::string edited = "user = writer\npassword = example\n";
    const auto plainOf = [&](const std::string& path) {
        const Result r = Run({path, "-o", "-", "-p", "correct horse"});
        return r.status == 0 ? r.out : "(does not open: " + r.err + ")";
    };
    const std::string sed = "sed -i 's/reader/writer/' \"$1\"";

    // Refused before the editor starts, the file as it was.
    const struct {
        const char* what;
        std::function<void()> make, undo;
        std::string err;
    } refusals[] = {
        {"read-only", [&] { chmod(file.c_str(), 0444); }, [&] { chmod(file.c_str(), 0644); },
         "qndld: " + file + ": ファイルが読み取り専用のため、上書きしません\n"},
        {"a second name", [&] { ASSERT_EQ(link(file.c_str(), second.c_str()), 0); }, [&] { fs::remove(second); },
         "qndld: " + file + ": ファイルにほかの名前 (ハードリンク) があるため、上書きしません "
                            "(新しいファイルにするとそれらの名前から切り離されます)\n"},
    };
    UseEditor(sed);
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.what);
        fs::remove(EditorLog());
        c.make();
        const Result r = Run({"edit", file, "-p", "correct horse"});
        c.undo();
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(fs::exists(EditorLog()));
        EXPECT_EQ(ReadFile(file), before);
    }

    // Through a relative link: the link stays, its file takes the edit.
    const std::string link = m_work + "/link.qndl";
    ASSERT_EQ(symlink("../out/config.qndl", link.c_str()), 0);
    Result r = Run({"edit", link, "-p", "correct horse"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(plainOf(file), edited);
    fs::remove(link);
    WriteFile(file, before);

    // The file gains a second name while the editor runs: the edit goes
    // beside it.
    UseEditor(sed + "; ln " + file + " " + second);
    r = Run({"edit", file, "-p", "correct horse"});
    EXPECT_EQ(r.status, 1);
    const std::string beside = m_out + "/config.edited.qndl";
    EXPECT_EQ(r.err, "qndld: " + file + ": ファイルにほかの名前 (ハードリンク) があるため、上書きしません "
                                        "(新しいファイルにするとそれらの名前から切り離されます)\n"
                     "qndld: " + file + ": 編集した内容は、元のファイルと同じ保護をかけて " + beside + " に保存しました\n");
    EXPECT_EQ(ReadFile(file), before);
    EXPECT_EQ(plainOf(beside), edited);
    EXPECT_EQ(List(m_out), (std::vector<std::string>{"config.edited.qndl", "config.qndl"}));
    fs::remove(second);
    fs::remove(beside);

    // Its folder is moved away meanwhile: nothing beside it takes the
    // edit, the user's folder does.
    UseEditor(sed + "; mv " + m_out + " " + m_out + ".gone");
    r = Run({"edit", file, "-p", "correct horse"});
    EXPECT_EQ(r.status, 1);
    const std::string kept = m_home + "/Desktop/config.edited.qndl";
    EXPECT_EQ(r.err, "qndld: " + file + ": 読み込んだ後でほかのプログラムがファイルを変更したため、上書きしません\n"
                     "qndld: " + file + ": 編集した内容は、元のファイルと同じ保護をかけて " + kept + " に保存しました\n");
    EXPECT_EQ(ReadFile(m_out + ".gone/config.qndl"), before);
    EXPECT_EQ(plainOf(kept), edited);
    EXPECT_FALSE(fs::exists(m_out));

    // Nor is there a folder of the user's: the message says the edit is lost.
    fs::rename(m_out + ".gone", m_out);
    fs::remove_all(m_home);
    r = Run({"edit", file, "-p", "correct horse"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qndld: " + file + ": 読み込んだ後でほかのプログラムがファイルを変更したため、上書きしません\n"
                     "qndld: " + file + ": 編集した内容をどこにも保存できませんでした。内容は失われました\n");
    EXPECT_EQ(ReadFile(m_out + ".gone/config.qndl"), before);
}

TEST_F(EditTest, AStopWhileTheEditorRunsRemovesThePlainTextAndAKilledRunsIsRemovedNextTime)
{
    ASSERT_EQ(Run({m_input, "-o", m_out, "-p", "correct horse"}).status, 0);
    const std::string protectedFile = m_out + "/config.qndl";
    const std::string before = ReadFile(protectedFile);
    UseEditor("exec sleep 30");
    const auto waitForEditor = [&](pid_t) {
        for (int i = 0; i < 1000 && !fs::exists(EditorLog()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(sig);
        fs::remove(EditorLog());
        const Result r = Run({"edit", protectedFile, "-p", "correct horse"}, "", [&](pid_t pid) {
            waitForEditor(pid);
            kill(pid, sig);
            // Nothing ends the editor of a killed run but this.
            if (sig == SIGKILL) kill(EditorProcess(), SIGKILL);
        });
        EXPECT_EQ(r.status, 128 + sig) << r.err;
        EXPECT_EQ(ReadFile(protectedFile), before);
        const std::string edited = EditedPath();
        if (sig == SIGKILL) {
            // Left on the memory file system only, until the next run.
            EXPECT_TRUE(fs::exists(edited));
            UseEditor("true");
            EXPECT_EQ(Run({"edit", protectedFile, "-p", "correct horse"}).status, 0);
            UseEditor("exec sleep 30");
        }
        EXPECT_FALSE(fs::exists(edited)) << edited;
        EXPECT_TRUE(List(m_runtime + "/quindel").empty());
    }
}

TEST_F(EditTest, RefusalsBeforeAnyEditor)
{
    UseEditor("echo never");
    ASSERT_EQ(Run({m_input, "-o", m_out}).status, 0);
    const std::string scratch = m_dir.Path() + "/disk-shm";
    fs::create_directories(scratch);
    struct Case {
        std::vector<std::string> args;
        std::string err;
        bool diskOnly;  // no memory file system at all
    };
    const Case cases[] = {
        {{"edit"}, "qndld: 入力ファイル名を指定してください\n", false},
        {{"edit", m_input},
         "qndld: " + m_input
             + ": edit で開けるのは保護されたファイル (.qndl) だけです。先に保護してから (qndld FILE) .qndl ファイルを編集してください\n",
         false},
        {{"edit", m_out + "/config.qndl", "-x", "Secret99"},
         "qndld: オプションが不正です（3 番目の引数はオプションではありません。パスワードかもしれないため表示しません）\n", false},
        {{"edit", m_out + "/config.qndl"},
         "qndld: メモリ上のファイルシステムに平文を置くフォルダーがありません (試したフォルダー: " + scratch
             + ", /dev/shm/quindel-" + std::to_string(geteuid()) + ")。平文はディスクには書きません。"
               "XDG_RUNTIME_DIR に tmpfs 上の自分のフォルダーを指定してください。\n",
         true},
    };
    for (const Case& c : cases) {
        m_env = {c.diskOnly ? "XDG_RUNTIME_DIR=" + scratch : "XDG_RUNTIME_DIR=" + m_runtime};
        UseEditor("echo never");
        m_diskShm = c.diskOnly ? scratch : "";
        fs::remove(EditorLog());
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(fs::exists(EditorLog()));
    }
    m_diskShm.clear();
    // A file named edit is "./edit".
    m_cwd = m_work;
    WriteFile(m_work + "/edit", "x");
    EXPECT_EQ(Run({"./edit", "-o", m_out}).status, 0);
    EXPECT_TRUE(fs::exists(m_out + "/edit.qndl"));
}

TEST_F(EditTest, NothingIsMadeOutsideAMemoryFileSystem)
{
    UseEditor("sed -i 's/reader/writer/' \"$1\"");
    ASSERT_EQ(Run({m_input, "-o", m_out}).status, 0);
    const std::string protectedFile = m_out + "/config.qndl";
    // A runtime folder that does not exist is not made: /dev/shm serves.
    const std::string missing = m_dir.Path() + "/missing/run";
    m_env = {"XDG_RUNTIME_DIR=" + missing};
    UseEditor("sed -i 's/reader/writer/' \"$1\"");
    Result r = Run({"edit", protectedFile});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(EditedPath().rfind("/dev/shm/quindel-" + std::to_string(geteuid()) + "/", 0), 0u) << EditedPath();
    EXPECT_FALSE(fs::exists(m_dir.Path() + "/missing"));
    // Nor, where /dev/shm is a disk folder, a folder in it.
    const std::string diskShm = m_dir.Path() + "/disk-shm";
    fs::create_directories(diskShm);
    m_diskShm = diskShm;
    fs::remove(EditorLog());
    r = Run({"edit", protectedFile});
    m_diskShm.clear();
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err, "qndld: メモリ上のファイルシステムに平文を置くフォルダーがありません (試したフォルダー: " + missing
                         + ", /dev/shm/quindel-" + std::to_string(geteuid())
                         + ")。平文はディスクには書きません。XDG_RUNTIME_DIR に tmpfs 上の自分のフォルダーを指定してください。\n");
    EXPECT_FALSE(fs::exists(EditorLog()));
    EXPECT_FALSE(fs::exists(m_dir.Path() + "/missing"));
    EXPECT_TRUE(List(diskShm).empty());
}

TEST_F(EditTest, TheEditorInheritsOnlyTheStandardStreams)
{
    ASSERT_EQ(Run({m_input, "-o", m_out}).status, 0);
    // The editor's descriptors, read from outside once it is a program of
    // its own (sleep): a shell in between holds descriptors of its own.
    UseEditor("exec sleep 2");
    m_onlyStandardStreams = true;
    std::vector<std::string> seen;
    const Result r = Run({"edit", m_out + "/config.qndl"}, "", [&](pid_t) {
        for (int i = 0; i < 1000 && !fs::exists(EditorLog()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::string proc = "/proc/" + std::to_string(EditorProcess());
        for (int i = 0; i < 1000 && ReadFile(proc + "/comm") != "sleep\n"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Past sleep's own start-up, which reads the locale's files.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(proc + "/fd", ec))
            seen.push_back(e.path().filename().string() + " " + fs::read_symlink(e.path(), ec).string());
    });
    EXPECT_EQ(r.status, 0) << r.err;
    std::sort(seen.begin(), seen.end());
    ASSERT_EQ(seen.size(), 3u) << ::testing::PrintToString(seen);
    for (int fd = 0; fd < 3; ++fd) EXPECT_EQ(seen[static_cast<std::size_t>(fd)].substr(0, 2), std::to_string(fd) + " ");
}

// The program on $PATH named name; empty when there is none.
std::string Installed(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0) return folder + "/" + name;
    return std::string();
}

// vim, told to delete a line and save, under a vimrc that asks for every
// file vim can keep (swap, undo, backup and viminfo files in the home
// folder): no file in the home folder holds any of the text afterwards.
TEST_F(EditTest, VimKeepsNothingOfTheTextInTheHomeFolder)
{
    const std::string vim = Installed("vim");
    if (vim.empty()) GTEST_SKIP() << "vim is not installed";
    WriteFile(m_input, "kept line\nsecret line to delete\nlast line\n");
    ASSERT_EQ(Run({m_input, "-o", m_out}).status, 0);
    fs::create_directories(m_home + "/.vim/swap");
    fs::create_directories(m_home + "/.vim/undo");
    fs::create_directories(m_home + "/.vim/backup");
    WriteFile(m_home + "/.vimrc",
              "set swapfile updatecount=1 directory=~/.vim/swap//\n"
              "set undofile undodir=~/.vim/undo//\n"
              "set backup writebackup backupdir=~/.vim/backup//\n"
              "set viminfo='100,<500,s100 viminfofile=~/.viminfo\n"
              "autocmd BufReadPost * setlocal swapfile\n");
    m_env = {"XDG_RUNTIME_DIR=" + m_runtime, "EDITOR=" + vim + " -c 2d -c wq", "TERM=dumb"};
    const Result r = Run({"edit", m_out + "/config.qndl"});
    ASSERT_EQ(r.status, 0) << r.err;
    fs::remove(m_input);
    ASSERT_EQ(Run({m_out + "/config.qndl", "-o", m_work}).status, 0);
    EXPECT_EQ(ReadFile(m_input), "kept line\nlast line\n");
    for (const auto& entry : fs::recursive_directory_iterator(m_home)) {
        if (!entry.is_regular_file() || entry.path() == m_home + "/.vimrc") continue;
        const std::string content = ReadFile(entry.path().string());
        for (const char* piece : {"secret line", "kept line", "last line"})
            EXPECT_EQ(content.find(piece), std::string::npos) << entry.path() << " holds " << piece;
    }
}

}  // namespace

namespace {

// "qndld rekey": files written again through memory, all or nothing.
class RekeyTest : public CliTest {
protected:
    // Protects n plain files (marked, so that a plain copy would show) in
    // m_out with options; their names.
    std::vector<std::string> Protect(int n, const std::vector<std::string>& options)
    {
        std::vector<std::string> files;
        for (int i = 0; i < n; ++i) {
            const std::string plain = m_work + "/file" + std::to_string(i) + ".txt";
            WriteFile(plain, Plain(i));
            std::vector<std::string> args = {plain, "-o", m_out};
            args.insert(args.end(), options.begin(), options.end());
            EXPECT_EQ(Run(args).status, 0);
            files.push_back(m_out + "/file" + std::to_string(i) + ".qndl");
        }
        return files;
    }
    static std::string Plain(int i) { return "PLAINTEXT-MARKER " + std::to_string(i) + "\r\nkey = value\n"; }
    // The plain bytes of file with the password options given, or "" when
    // it does not open.
    std::string Open(const std::string& file, const std::vector<std::string>& password)
    {
        std::vector<std::string> args = {file, "-o", "-"};
        args.insert(args.end(), password.begin(), password.end());
        const Result r = Run(args);
        return r.status == 0 ? r.out : std::string();
    }
};

TEST_F(RekeyTest, EachFileTakesTheNewPasswordVersionOrCipherAndKeepsItsBytes)
{
    const std::string newKey = m_dir.Path() + "/new-key";
    WriteFile(newKey, "new password\n");
    struct Case {
        const char* what;
        std::vector<std::string> made;   // how the file was encrypted
        std::vector<std::string> rekey;  // the options of the rekey
        std::string report;              // the line for the file, after its name
        std::vector<std::string> opens, doesNotOpen;
    };
    const std::vector<std::string> oldP = {"-p", "old password"}, newP = {"-p", "new password"}, none;
    const Case cases[] = {
        {"a new password", {"-k", "sha256", "-p", "old password"}, {"-p", "old password", "--new-password-file", newKey},
         "0100 → 0100", newP, oldP},
        {"a password for a file that carried its own", {"-k", "sha256"}, {"--new-password-file", newKey}, "0200 → 0100",
         newP, none},
        {"the strong key, same password", {"-k", "sha256", "-p", "old password"}, {"-p", "old password", "-k", "argon2id"},
         "0100 → 0300", oldP, newP},
        {"back to the first version", {"-k", "argon2id", "-p", "old password"}, {"-p", "old password", "-k", "sha256"},
         "0300 → 0100", oldP, newP},
        {"another cipher", {"-k", "sha256", "-c", "aes128"}, {"-c", "aes256"}, "0200 aes128 → 0200 aes256", none, oldP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_out);
        fs::create_directories(m_out);
        const std::string file = Protect(1, c.made)[0];
        std::vector<std::string> args = {"rekey", file};
        args.insert(args.end(), c.rekey.begin(), c.rekey.end());
        const Result r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, file + ": " + c.report + "\n1 個のファイルを書き直しました。\n");
        EXPECT_EQ(Open(file, c.opens), Plain(0));
        if (!c.doesNotOpen.empty()) {
            EXPECT_EQ(Open(file, c.doesNotOpen), "");
        }
        EXPECT_EQ(List(m_out), std::vector<std::string>{"file0.qndl"});
    }
}

TEST_F(RekeyTest, OneFileThatFailsItsCheckStopsEveryRewriteUnlessKeepGoing)
{
    std::vector<std::string> files = Protect(4, {"-k", "sha256", "-p", "old password"});
    // The third is made with another password; a fifth is read-only.
    WriteFile(m_work + "/other.txt", Plain(9));
    ASSERT_EQ(Run({m_work + "/other.txt", "-o", m_out, "-p", "other password"}).status, 0);
    files.insert(files.begin() + 2, m_out + "/other.qndl");
    std::vector<std::string> before;
    for (const std::string& f : files) before.push_back(ReadFile(f));
    chmod(files[4].c_str(), 0444);
    std::vector<std::string> args = {"rekey"};
    args.insert(args.end(), files.begin(), files.end());
    args.insert(args.end(), {"-p", "old password", "-k", "argon2id"});
    Result r = Run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "qndld: " + files[2] + ": パスワードが間違っているか、ファイルのデータが壊れている可能性があります。\n"
                     "qndld: " + files[4] + ": ファイルが読み取り専用のため、上書きしません\n"
                     "qndld: 何も変更していません: 確認できないファイルがありました (--keep-going でほかのファイルを書き直します)。\n");
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(ReadFile(files[i]), before[i]) << files[i];
    args.push_back("--keep-going");
    r = Run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, files[0] + ": 0100 → 0300\n" + files[1] + ": 0100 → 0300\n" + files[3]
                         + ": 0100 → 0300\n3 個のファイルを書き直しました。\n");
    EXPECT_EQ(ReadFile(files[2]), before[2]);
    EXPECT_EQ(ReadFile(files[4]), before[4]);
    EXPECT_EQ(ReadFile(files[0]).substr(0, 4), "0300");
}

TEST_F(RekeyTest, KilledAtAnyMomentEveryFileOpensWithTheOldOrTheNewPasswordAndNoPlainCopyAppears)
{
    const std::vector<std::string> files = Protect(5, {"-k", "sha256", "-p", "old password"});
    const std::string newKey = m_dir.Path() + "/new-key";
    WriteFile(newKey, "new password\n");
    const std::string scratch = m_dir.Path() + "/tmp";
    fs::create_directories(scratch);
    m_env.push_back("TMPDIR=" + scratch);
    std::vector<std::string> args = {"rekey"};
    args.insert(args.end(), files.begin(), files.end());
    args.insert(args.end(), {"-p", "old password", "--new-password-file", newKey, "-k", "argon2id"});
    // No file in the folders ever holds the marker, while the run goes on.
    std::atomic<bool> running{true};
    std::atomic<int> plainSeen{0};
    std::thread watcher([&] {
        while (running) {
            for (const std::string& folder : {m_out, scratch}) {
                std::error_code ec;
                for (const auto& e : fs::directory_iterator(folder, ec))
                    if (ReadFile(e.path().string()).find("PLAINTEXT-MARKER") != std::string::npos) ++plainSeen;
            }
        }
    });
    for (int delay : {20, 150, 300, 450, 600, 900}) {
        SCOPED_TRACE(delay);
        Run(args, "", [&](pid_t pid) {
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            kill(pid, SIGKILL);
        });
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string old = Open(files[i], {"-p", "old password"});
            EXPECT_EQ(old.empty() ? Open(files[i], {"-p", "new password"}) : old, Plain(static_cast<int>(i))) << files[i];
        }
    }
    // A whole run takes them all; nothing else is left in the folder.
    const std::string either = m_dir.Path() + "/either";
    Result r;
    for (const char* password : {"old password\n", "new password\n"}) {
        WriteFile(either, password);
        std::vector<std::string> whole = {"rekey"};
        whole.insert(whole.end(), files.begin(), files.end());
        whole.insert(whole.end(), {"--password-file", either, "--new-password-file", newKey, "--keep-going"});
        r = Run(whole);
    }
    running = false;
    watcher.join();
    EXPECT_EQ(plainSeen.load(), 0);
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(Open(files[i], {"-p", "new password"}), Plain(static_cast<int>(i)));
    EXPECT_EQ(List(m_out), (std::vector<std::string>{"file0.qndl", "file1.qndl", "file2.qndl", "file3.qndl", "file4.qndl"}));
    EXPECT_TRUE(List(scratch).empty());
}

TEST_F(RekeyTest, ALinkIsWrittenThroughAndAFileWithOtherNamesIsRefused)
{
    const std::vector<std::string> files = Protect(2, {"-k", "sha256", "-p", "old password"});
    const std::string newKey = m_dir.Path() + "/new-key";
    WriteFile(newKey, "new password\n");
    const std::string link = m_work + "/link.qndl";
    ASSERT_EQ(symlink("../out/file0.qndl", link.c_str()), 0);
    Result r = Run({"rekey", link, "-p", "old password", "--new-password-file", newKey});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, link + ": 0100 → 0100\n1 個のファイルを書き直しました。\n");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Open(files[0], {"-p", "new password"}), Plain(0));
    EXPECT_EQ(List(m_out), (std::vector<std::string>{"file0.qndl", "file1.qndl"}));

    const std::string second = m_work + "/second.qndl";
    ASSERT_EQ(::link(files[1].c_str(), second.c_str()), 0);
    const std::string before = ReadFile(files[1]);
    r = Run({"rekey", files[1], "-p", "old password", "--new-password-file", newKey});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qndld: " + files[1] + ": ファイルにほかの名前 (ハードリンク) があるため、上書きしません "
                                            "(新しいファイルにするとそれらの名前から切り離されます)\n"
                     "qndld: 何も変更していません: 確認できないファイルがありました (--keep-going でほかのファイルを書き直します)。\n");
    EXPECT_EQ(ReadFile(files[1]), before);
    EXPECT_EQ(ReadFile(second), before);
}

TEST_F(RekeyTest, RefusalsNeverShowAPassword)
{
    const std::string file = Protect(1, {"-p", "old password"})[0];
    const std::string before = ReadFile(file);
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"rekey"}, "qndld: 入力ファイル名を指定してください\n"},
        {{"rekey", file, "--new-password", "Secret99"},
         "qndld: --new-password: 新しいパスワードは端末か標準入力から読みます: - を指定してください (または --new-password-file FILE)\n"},
        {{"rekey", file, "-Secret99"},
         "qndld: オプションが不正です（3 番目の引数はオプションではありません。パスワードかもしれないため表示しません）\n"},
        {{"rekey", file, "-k", "scrypt"}, "qndld: -k: オプションが不正です（鍵を作る方式は sha256 か argon2id です）\n"},
        {{"rekey", file, "-p"}, "qndld: -p: オプションが不正です（値がありません）\n"},
        // A password split in two: its second half is no file, and is not shown.
        {{"rekey", file, "-p", "my", "secret"},
         "qndld: 5 番目の引数はファイルの名前ではありません（パスワードかもしれないため表示しません）\n"},
    };
    for (const Case& c : cases) {
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(ReadFile(file), before);
    }
    // No password where one is needed: a file check that fails.
    const Result r = Run({"rekey", file, "-k", "argon2id"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.find("qndld: " + file + ": このファイルにはパスワードが必要です"), 0u) << r.err;
}

}  // namespace

namespace {

// "qndld exec": the plain bytes reach a command (a shell script) through
// memory alone.
class ExecTest : public CliTest {
protected:
    // config.qndl in the work folder, made from content with the options;
    // the plain file it was made from is gone afterwards.
    std::string Protect(const std::string& content, const std::vector<std::string>& options)
    {
        WriteFile(m_input, content);
        fs::remove(m_work + "/config.qndl");
        std::vector<std::string> args = {m_input, "-o", m_work};
        args.insert(args.end(), options.begin(), options.end());
        EXPECT_EQ(Run(args).status, 0);
        fs::remove(m_input);
        return m_work + "/config.qndl";
    }
    // exec of file with the options, then "--" and sh -c script with args.
    Result Exec(const std::string& file, const std::vector<std::string>& options, const std::string& script,
                const std::vector<std::string>& args = {}, const std::function<void(pid_t)>& onStarted = nullptr)
    {
        std::vector<std::string> all = {"exec", file};
        all.insert(all.end(), options.begin(), options.end());
        all.insert(all.end(), {"--", "/bin/sh", "-c", script, "sh"});
        all.insert(all.end(), args.begin(), args.end());
        return Run(all, "", onStarted);
    }
};

TEST_F(ExecTest, TheCommandReadsThePlainBytesAsAFileAsItsInputOrNotAtAll)
{
    // Bytes of every value, a line end last but one.
    std::string plain;
    for (int i = 0; i < 600; ++i) plain.push_back(static_cast<char>(i * 7));
    for (const std::vector<std::string>& made : {std::vector<std::string>{"-p", "correct horse"},
                                                 std::vector<std::string>{"-k", "argon2id", "-p", "correct horse"},
                                                 std::vector<std::string>{}}) {
        SCOPED_TRACE(made.empty() ? "0200" : made.size() == 4 ? "0300" : "0100");
        const std::string file = Protect(plain, made);
        const std::vector<std::string> password =
            made.empty() ? std::vector<std::string>{} : std::vector<std::string>{"-p", "correct horse"};
        // Opened twice, read from an offset, its size asked, and the same
        // at $QUINDEL_FILE; "{}" inside an argument too.
        Result r = Exec(file, password,
                        "cat \"$1\"; cat \"$1\"; tail -c 5 \"$1\"; stat -L -c %s \"$1\"; cat \"$QUINDEL_FILE\"; "
                        "echo \"$2\"",
                        {"{}", "--config={}."});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string size = std::to_string(plain.size()) + "\n";
        const std::string expected = plain + plain + plain.substr(plain.size() - 5) + size + plain;
        ASSERT_GT(r.out.size(), expected.size());
        EXPECT_EQ(r.out.substr(0, expected.size()), expected);
        const std::string last = r.out.substr(expected.size());
        EXPECT_EQ(last.rfind("--config=/dev/fd/", 0), 0u) << last;
        EXPECT_EQ(last.substr(last.size() - 2), ".\n");
        EXPECT_EQ(r.err, "");

        // Standard input: the bytes, then its end.
        std::vector<std::string> viaInput = password;
        viaInput.push_back("--stdin");
        r = Exec(file, viaInput, "cat; echo \"[$QUINDEL_FILE]\"");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, plain + "[]\n");
    }
}

TEST_F(ExecTest, DotEnvLinesBecomeTheCommandsEnvironmentOrNothingStarts)
{
    const std::string lines = "# settings\n"
                              "export HOST=db.example\n"
                              "SECRET='p a$s \"w\"'\r\n"
                              "MULTI=\"l1\\nl2 \\\"q\\\" \\\\\"\n"
                              "URL=https://x/?a=1&b=2   # the endpoint\n"
                              "\n"
                              "EMPTY=\n"
                              "HOME=/over/written\n";
    const std::string file = Protect(lines, {"-p", "correct horse"});
    Result r = Exec(file, {"-p", "correct horse", "--dotenv"},
                    "printf '[%s]' \"$HOST\" \"$SECRET\" \"$MULTI\" \"$URL\" \"${EMPTY-unset}\" \"$HOME\" "
                    "\"${QUINDEL_FILE-unset}\"");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "[db.example][p a$s \"w\"][l1\nl2 \"q\" \\][https://x/?a=1&b=2][][/over/written][unset]");

    // A bad line is named by its number, never shown, and nothing starts.
    const std::string marker = m_dir.Path() + "/started";
    struct Case {
        std::string text;
        std::string err;
    };
    const Case cases[] = {
        {"A=1\nsecret words\n", "2 行目は NAME=VALUE の行ではありません (または引用符が閉じていません)。コマンドは起動していません"},
        {"A='secret\n", "1 行目は NAME=VALUE の行ではありません (または引用符が閉じていません)。コマンドは起動していません"},
        {"\n\n1SECRET=x\n", "3 行目: 名前に使えるのは英字、数字、_ だけで、数字では始められません。コマンドは起動していません"},
    };
    for (const Case& c : cases) {
        const std::string bad = Protect(c.text, {"-p", "correct horse"});
        r = Exec(bad, {"-p", "correct horse", "--dotenv"}, "touch " + marker);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "qndld: " + bad + ": " + c.err + "\n");
        EXPECT_EQ(r.err.find("ecret"), std::string::npos);
        EXPECT_FALSE(fs::exists(marker));
    }
}

TEST_F(ExecTest, NoFileOnADiskHoldsThePlainBytesWhileTheCommandRunsOrAfter)
{
    const std::string token = "d41d8cd98f00b204e9800998ecf8427e-exec-test";
    // grep finds nothing in the test's folders (home, work and current
    // folder among them), /var/tmp, and the files of /tmp and its first
    // level of folders (a file that other tests remove meanwhile is an
    // error of grep's, not a find).
    const std::string search = "if grep -rlsqF " + token + " " + m_dir.Path() + " /var/tmp " +
                               "$(find /tmp -maxdepth 2 -type f -size -64M 2>/dev/null); then echo found; else echo none; fi";
    m_cwd = m_work;
    struct Way {
        const char* option;
        std::string content;
    };
    const Way ways[] = {{"", "token = " + token + "\n"}, {"--stdin", "token = " + token + "\n"},
                        {"--dotenv", "TOKEN=" + token + "\n"}};
    for (const Way& way : ways) {
        SCOPED_TRACE(way.option);
        const std::string file = Protect(way.content, {"-p", "correct horse"});
        std::vector<std::string> options = {"-p", "correct horse"};
        if (*way.option) options.push_back(way.option);
        const Result r = Exec(file, options, search);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "none\n");
        EXPECT_EQ(system(("test \"$(" + search + ")\" = none").c_str()), 0) << "afterwards";
    }
}

TEST_F(ExecTest, TheCommandsStatusAndSignalsPassThrough)
{
    const std::string file = Protect("x=1\n", {"-p", "correct horse"});
    const std::vector<std::string> password = {"-p", "correct horse"};
    EXPECT_EQ(Exec(file, password, "exit 0").status, 0);
    EXPECT_EQ(Exec(file, password, "exit 3").status, 3);
    EXPECT_EQ(Exec(file, password, "kill -TERM $$").status, 128 + SIGTERM);

    // A SIGTERM sent to qndld reaches the command, which ends as it likes.
    const std::string ready = m_dir.Path() + "/ready";
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        fs::remove(ready);
        const Result r = Exec(file, password,
                              "trap 'echo got; exit 7' TERM HUP INT; touch " + ready +
                                  "; while :; do sleep 0.05; done",
                              {}, [&](pid_t pid) {
                                  for (int i = 0; i < 400 && !fs::exists(ready); ++i) usleep(25 * 1000);
                                  kill(pid, sig);
                              });
        EXPECT_EQ(r.status, 7);
        EXPECT_EQ(r.out, "got\n");
    }
}

TEST_F(ExecTest, NothingStartsWithAWrongPasswordOrACommandThatCannotRun)
{
    const std::string file = Protect("x=1\n", {"-p", "correct horse"});
    const std::string marker = m_dir.Path() + "/started";
    Result r = Exec(file, {"-p", "wrong password"}, "touch " + marker);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qndld: " + file + ": パスワードが間違っているか、ファイルのデータが壊れている可能性があります。\n");
    EXPECT_FALSE(fs::exists(marker));

    r = Run({"exec", file, "-p", "correct horse", "--", "no-such-command-of-quindel"});
    EXPECT_EQ(r.status, 127);
    EXPECT_EQ(r.err, "qndld: no-such-command-of-quindel: コマンドが見つかりません\n");
    const std::string notRunnable = m_dir.Path() + "/not-runnable";
    WriteFile(notRunnable, "#!/bin/sh\ntouch " + marker + "\n");
    chmod(notRunnable.c_str(), 0644);
    r = Run({"exec", file, "-p", "correct horse", "--", notRunnable});
    EXPECT_EQ(r.status, 126);
    EXPECT_EQ(r.err.rfind("qndld: " + notRunnable + ": ", 0), 0u) << r.err;
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(ExecTest, RefusalsBeforeAnything)
{
    const std::string file = Protect("x=1\n", {"-p", "correct horse"});
    WriteFile(m_work + "/plain.txt", "x");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"exec", file, "-p", "correct horse"}, 2, "qndld: -- のあとに実行するコマンドを指定してください。\n"},
        {{"exec", file, "-p", "correct horse", "--"}, 2, "qndld: -- のあとに実行するコマンドを指定してください。\n"},
        {{"exec", file, "--stdin", "--dotenv", "--", "true"}, 2,
         "qndld: --stdin と --dotenv は、どちらか一方だけを指定してください。\n"},
        {{"exec", file, "--", "true"}, 2, "qndld: " + file + ": このファイルにはパスワードが必要です。-p -、--password-file または -p で指定してください\n"},
        {{"exec", m_work + "/plain.txt", "--", "true"}, 2, "qndld: " + m_work + "/plain.txt: 保護されたファイル (.qndl) ではありません\n"},
        // A password option's value is never the end of the options.
        {{"exec", file, "-p", "--", "--", "true"}, 2,
         "qndld: -p: オプションが不正です（パスワードが 2 バイトです。8～32 バイトにしてください）\n"},
    };
    for (const Case& c : cases) {
        const Result r = Run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
    }
}

}  // namespace
