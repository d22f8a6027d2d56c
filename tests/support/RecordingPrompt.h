// A user-interface seam for tests: records every text shown and answers the
// overwrite question from a script.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/Prompt.h"

namespace qn::test {

class RecordingPrompt : public Prompt {
public:
    void ShowMessage(const std::string& text) override { m_messages.push_back(text); }
    void ShowErrorCode(int32_t code) override { m_codes.push_back(code); }
    void ShowHelp(const std::string& text) override { m_helps.push_back(text); }
    void ShowNotice(const std::string& text) override { m_notices.push_back(text); }

    // Answers from the script, in order; Declined once it is used up. An
    // answer may come with an action, run before answering (a picked path
    // is recorded there, as the real dialog does).
    OverwriteAnswer AskOverwrite(const std::string& outputPath) override
    {
        m_questions.push_back(outputPath);
        if (m_answers.empty()) return OverwriteAnswer::Declined;
        Answer a = m_answers.front();
        m_answers.pop_front();
        if (a.action) a.action();
        return a.answer;
    }

    void Script(OverwriteAnswer answer, std::function<void()> action = nullptr)
    {
        m_answers.push_back({answer, std::move(action)});
    }

    void Clear()
    {
        m_messages.clear();
        m_codes.clear();
        m_helps.clear();
        m_questions.clear();
        m_answers.clear();
        m_notices.clear();
    }

    const std::vector<std::string>& Messages() const { return m_messages; }
    const std::vector<int32_t>& Codes() const { return m_codes; }
    const std::vector<std::string>& Helps() const { return m_helps; }
    const std::vector<std::string>& Questions() const { return m_questions; }
    // Remarks, which are no dialogs: not counted by Shown().
    const std::vector<std::string>& Notices() const { return m_notices; }
    // Every dialog and message box of a job, counted together.
    size_t Shown() const { return m_messages.size() + m_codes.size() + m_helps.size(); }

private:
    struct Answer {
        OverwriteAnswer answer;
        std::function<void()> action;
    };
    std::vector<std::string> m_messages;
    std::vector<int32_t> m_codes;
    std::vector<std::string> m_helps;
    std::vector<std::string> m_questions;
    std::vector<std::string> m_notices;
    std::deque<Answer> m_answers;
};

// Installs a prompt for the life of the object.
class ScopedPrompt {
public:
    explicit ScopedPrompt(Prompt& p) { SetPrompt(&p); }
    ~ScopedPrompt() { SetPrompt(nullptr); }
    ScopedPrompt(const ScopedPrompt&) = delete;
    ScopedPrompt& operator=(const ScopedPrompt&) = delete;
};

}  // namespace qn::test
