// The one seam through which everything below the user interface reaches
// the user: message boxes, the engine's error dialog, the overwrite question.
// The Windows build shows real dialogs, the Linux build writes to the
// console, and tests install a recorder that captures the exact texts and
// answers questions from a script.
#pragma once

#include <cstdint>
#include <string>

namespace qn {

enum class OverwriteAnswer {
    Replace,      // "Yes": replace the existing file
    PickedOther,  // another output path was picked (SetChosenOutputPath done)
    Declined,     // the user declined; the job ends
};

// The help box's caption (a source text, shown through Tr()).
extern const char* const COMMAND_HELP_CAPTION;

class Prompt {
public:
    virtual ~Prompt() = default;
    // A message box with OK and the exclamation icon.
    virtual void ShowMessage(const std::string& text) = 0;
    // The engine's error dialog for one of its error codes.
    virtual void ShowErrorCode(int32_t code) = 0;
    // The overwrite question for an existing output file.
    virtual OverwriteAnswer AskOverwrite(const std::string& outputPath) = 0;
    // The command help: a plain box with OK and no icon (Windows; its
    // caption COMMAND_HELP_CAPTION), or standard output (Linux).
    virtual void ShowHelp(const std::string& text) = 0;
    // A message or an error code caused by the file at path. A console
    // names the file ("qndld: PATH: TEXT"); by default the text is shown as
    // it is, as the message boxes have always shown it.
    virtual void ShowFileMessage(const std::string& path, const std::string& text);
    virtual void ShowFileErrorCode(const std::string& path, int32_t code);
    // A remark that needs no answer and stops nothing, such as what a job
    // tidied up before it began: one line on standard error on Linux;
    // nothing in the Windows program, which has no console to say it on.
    virtual void ShowNotice(const std::string& text) { (void)text; }
};

// The prompt in force. Never null: a platform default until one is set.
Prompt& CurrentPrompt();
// Installs p (not owned); nullptr restores the platform default.
void SetPrompt(Prompt* p);
// The platform default: message boxes on Windows (caption: the
// executable's name without extension), "qndld: TEXT" lines on stderr on
// Linux.
Prompt& DefaultPrompt();

// The executable's file name without folder and extension: the caption of
// the program's message boxes.
std::string ProgramCaption();

// The system's text for an error code, without trailing line breaks;
// empty when the system has none.
std::string SystemErrorText(uint32_t code);

// Shows the system's text for an error code through the prompt in force.
// Used by the input check and by the engine when an open fails.
void ShowSystemError(uint32_t code);
// The same for a failure on the file at path (ShowFileMessage).
void ShowSystemErrorFor(const std::string& path, uint32_t code);
// What ShowSystemError shows for code, given the system's text for it:
// that text, or when there is none the general text
// "Unexpected error (error code N)." with N in decimal;
// for NOT_A_REGULAR_FILE (platform/File.h) a text of its own.
std::string SystemErrorMessage(uint32_t code, const std::string& systemText);

}  // namespace qn
