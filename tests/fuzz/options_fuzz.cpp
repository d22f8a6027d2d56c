// Fuzz target: the command-line option reader. The input is split at zero
// bytes into arguments. The argument "P" stands for a plain file and "Q" for
// a protected file that exist, "D" for an existing folder, so that the
// reader gets past its input check. Every outcome shows exactly what it
// should: a refusal one message, the help one help text, a job nothing.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/Options.h"
#include "crypto/Wipe.h"
#include "settings/SetData.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

struct World : FuzzHome {
    std::string plain = root.Path() + "/plain.txt";
    std::string protectedFile = root.Path() + "/p.qndl";
    std::string folder = root.Path() + "/out";

    World()
    {
        std::filesystem::create_directories(folder);
        std::ofstream(plain) << "key=value\n";
        std::ofstream(protectedFile) << "0100 not really a protected file";
    }
};

std::string Substitute(const World& w, const std::string& arg)
{
    if (arg == "P") return w.plain;
    if (arg == "Q") return w.protectedFile;
    if (arg == "D") return w.folder;
    return arg;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World w;
    std::vector<std::string> args{"qndld"};
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(Substitute(w, current));
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    if (size > 0) args.push_back(Substitute(w, current));
    if (args.size() > 12) return 0;

    w.prompt.Clear();
    g_pSetData = new CSetData;
    const qn::OptionsResult result = qn::ReadCommandOptions(args);
    switch (result) {
    case qn::OptionsResult::Refused:
        QN_FUZZ_CHECK(w.prompt.Messages().size() == 1 && w.prompt.Shown() == 1);
        break;
    case qn::OptionsResult::HelpShown:
        QN_FUZZ_CHECK(w.prompt.Helps().size() == 1 && w.prompt.Shown() == 1);
        break;
    case qn::OptionsResult::RunJob: {
        QN_FUZZ_CHECK(w.prompt.Shown() == 0);
        QN_FUZZ_CHECK(g_pSetData->GetCipher() == 0 || g_pSetData->GetCipher() == 1);
        // A job runs with a password the key can be made from (the record
        // holds it in the files' code page): 8 to 32 bytes typed, 16
        // generated for a plain file, or none for a protected file that
        // carries its own.
        std::string password = g_pSetData->GetPassword();
        if (!password.empty()) {
            QN_FUZZ_CHECK(password.size() >= 8 && password.size() <= 32);
        } else {
            QN_FUZZ_CHECK(g_pSetData->IsProtectedInput());
        }
        WipeString(&password);
        break;
    }
    }
    delete g_pSetData;
    g_pSetData = nullptr;
    return 0;
}
