// What the benchmarks' engine jobs show: printed to standard error; every
// overwrite question is answered "replace".
#pragma once

#include <cstdio>
#include <string>

#include "platform/Prompt.h"

namespace qn_bench {

class ConsolePrompt : public qn::Prompt {
public:
    void ShowMessage(const std::string& text) override { std::fprintf(stderr, "message: %s\n", text.c_str()); }
    void ShowErrorCode(int32_t code) override { std::fprintf(stderr, "error code %d\n", static_cast<int>(code)); }
    qn::OverwriteAnswer AskOverwrite(const std::string&) override { return qn::OverwriteAnswer::Replace; }
    void ShowHelp(const std::string&) override {}
};

}  // namespace qn_bench
