// What the benchmarks' engine jobs share: a prompt that prints what it is
// shown to standard error and answers every overwrite question "replace",
// and one whole job of the engine as the programs run it.
#pragma once

#include <cstdio>
#include <string>

#include "engine/CryptEngine.h"
#include "platform/Prompt.h"
#include "settings/SetData.h"

namespace qn_bench {

class ConsolePrompt : public qn::Prompt {
public:
    void ShowMessage(const std::string& text) override { std::fprintf(stderr, "message: %s\n", text.c_str()); }
    void ShowErrorCode(int32_t code) override { std::fprintf(stderr, "error code %d\n", static_cast<int>(code)); }
    qn::OverwriteAnswer AskOverwrite(const std::string&) override { return qn::OverwriteAnswer::Replace; }
    void ShowHelp(const std::string&) override {}
};

// Encrypts (AES-128) or decrypts input into outputFolder with password, on a
// fresh job record; true when the job finished.
inline bool RunEngineJob(const std::string& input, const std::string& outputFolder, const char* password)
{
    g_pSetData = new CSetData;
    bool finished = false;
    if (g_pSetData->CheckInputFile(input) == 0) {
        g_pSetData->SetOutputFolder(outputFolder);
        g_pSetData->SetNoPassword(0);
        g_pSetData->SetPassword(password);
        g_pSetData->SetCipher(0);
        CCryptEngine engine;
        engine.RunJob();
        finished = engine.GetState() == ES_FINISHED;
    }
    delete g_pSetData;
    g_pSetData = nullptr;
    return finished;
}

}  // namespace qn_bench
