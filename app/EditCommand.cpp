#include "app/EditCommand.h"

#include <chrono>
#include <cstring>
#include <vector>

#include "app/MemoryJob.h"
#include "app/Options.h"
#include "crypto/Wipe.h"
#include "engine/CryptEngine.h"
#include "engine/ErrorText.h"
#include "engine/ProtectedMemory.h"
#include "crypto/Secret.h"
#include "engine/StreamIo.h"
#include "platform/EditSpace.h"
#include "platform/File.h"
#include "platform/FileText.h"
#include "platform/Language.h"
#include "platform/Prompt.h"
#include "platform/Text.h"
#include "platform/UserFolders.h"
#include "settings/OutputNaming.h"

namespace qn {

namespace {

const char* const MSG_EDIT_PLAIN_FILE =
    N_("edit opens protected (.qndl) files; protect this one first (qndld FILE), then edit the .qndl file");
const char* const MSG_EDIT_NO_MEMORY_FOLDER =
    N_("No folder on a memory file system for the plain text (tried %s); it is never written to a disk. "
       "Set XDG_RUNTIME_DIR to a folder of your own on tmpfs.");
const char* const MSG_EDIT_NOT_STARTED = N_("The editor could not be started.");
const char* const MSG_EDIT_EDITOR_STATUS = N_("the editor ended with status %s; the file is unchanged");
const char* const MSG_EDIT_EDITOR_SIGNAL = N_("the editor was ended by signal %s; the file is unchanged");
const char* const MSG_EDIT_UNCHANGED = N_("no change; the file was not written again");
const char* const MSG_EDIT_AT_ONCE =
    N_("the editor returned at once: a graphical editor needs its wait option (code --wait, gedit -w, subl -w)");
const char* const MSG_EDIT_KEPT = N_("the edited text is kept, protected as the file was, in %s");
const char* const MSG_EDIT_LOST = N_("the edited text could not be kept anywhere: it is lost");

// An editor that ends this quickly without a change was most likely a
// graphical one that returned before its window closed.
constexpr auto AT_ONCE = std::chrono::seconds(1);

// The edit, protected as the file was, written where it cannot replace
// anything: beside the file, else in the user's own folder. False when
// neither takes it; else *where is its path.
bool KeepEdit(const std::string& path, const std::vector<uint8_t>& sealed, std::string* where)
{
    std::string home;
    const std::string beside = UnusedNameBeside(path);
    uint32_t error = 0;
    for (const std::string& candidate :
         {beside, GetDefaultOutputFolder(&home) ? UnusedNameBeside(path, home + PATH_SEPARATOR) : std::string()}) {
        if (candidate.empty()) continue;
        if (ReplaceWholeFile(candidate, sealed.data(), sealed.size(), nullptr, &error) == ReplaceResult::Done) {
            *where = candidate;
            return true;
        }
    }
    return false;
}

}  // namespace

bool IsEditCommand(const std::vector<std::string>& args)
{
    return args.size() >= 2 && args[1] == "edit";
}

std::string EditCommandHelp(const std::string& program)
{
    return program + " edit IN_FILE.qndl [-p PASSWORD | -p - | --password-file FILE]\n";
}

int RunEditCommand(const std::vector<std::string>& args, ConsoleOptions* console)
{
    Prompt& prompt = CurrentPrompt();
    if (args.size() < 3) {
        prompt.ShowMessage(Tr("Give the name of an input file."));
        return EXIT_REFUSED;
    }
    if (args.size() == 3 && (args[2] == "-h" || args[2] == "--help") && !PathEntryExists(args[2])) {
        prompt.ShowHelp(EditCommandHelp(console->programName));
        return EXIT_DONE;
    }
    const std::string& path = args[2];
    const PathParts parts = SplitPath(path, PATH_SEPARATOR, ProcessCodePage());
    // The header first: a password is read only for a file that needs one.
    std::vector<uint8_t> data;
    ProtectedInfo header;
    if (const int refused = OpenProtectedFile(path, MSG_EDIT_PLAIN_FILE, &data, &header)) return refused;
    PasswordChoice choice;
    if (!ReadPasswordOptions(args, 3, console, false, &choice)) {
        WipeString(&choice.password);
        return EXIT_REFUSED;
    }
    SecretString password(std::move(choice.password));
    WipeString(&choice.password);
    // A file that needs a password and was given none asks for it, as
    // "-p -" would: an edit is interactive.
    if (!header.embedded && !choice.given) {
        const std::vector<std::string> asked = {args[0], "edit", path, "-p", "-"};
        if (!ReadPasswordOptions(asked, 3, console, false, &choice)) {
            WipeString(&choice.password);
            return EXIT_REFUSED;
        }
        password.text.swap(choice.password);
        WipeString(&choice.password);
    }

    std::atomic<int32_t> noStop{0};
    std::atomic<int32_t>* stop = console->stopFlag ? console->stopFlag : &noStop;
    SecretBytes plain;
    ProtectedInfo info;
    const MemoryResult opened =
        UnprotectMemory(data.data(), data.size(), choice.given || !header.embedded ? &password.text : nullptr, &plain,
                        &info, stop);
    if (opened == MemoryResult::Stopped) {
        console->stopped = true;
        return EXIT_JOB_FAILED;
    }
    if (opened == MemoryResult::PasswordRules) {
        prompt.ShowFileMessage(path, Tr(MSG_NEEDS_PASSWORD));
        return EXIT_REFUSED;
    }
    if (opened != MemoryResult::Ok) {
        prompt.ShowFileErrorCode(path, ErrorCodeOf(opened));
        return EXIT_JOB_FAILED;
    }

    // Nothing is edited that could not be saved in its place.
    uint32_t error = 0;
    const ReplaceResult replaceable = CheckReplaceable(path, &error);
    if (replaceable != ReplaceResult::Done) {
        ShowReplaceFailure(path, replaceable, error);
        return EXIT_JOB_FAILED;
    }

    // The plain file under the name and extension it had, so that the
    // editor picks its mode.
    EditSpace space;
    std::string tried;
    int stale = 0;
    const EditSpace::Made made =
        space.Create(JoinFileName(parts.baseName, info.extension), plain.data(), plain.size(), &tried, &error, &stale);
    if (stale > 0) prompt.ShowNotice(StaleTemporariesNotice(stale));
    if (made == EditSpace::Made::NoMemoryFileSystem) {
        prompt.ShowMessage(TrFormat(MSG_EDIT_NO_MEMORY_FOLDER, tried));
        return EXIT_REFUSED;
    }
    if (made == EditSpace::Made::Failed) {
        ShowSystemErrorFor(path, error);
        return EXIT_JOB_FAILED;
    }

    const auto started = std::chrono::steady_clock::now();
    int editorStatus = 0;
    const EditorEnd end = RunEditor(space.FilePath(), &editorStatus);
    const bool atOnce = std::chrono::steady_clock::now() - started < AT_ONCE;
    switch (end) {
    case EditorEnd::Exited: break;
    case EditorEnd::Stopped: console->stopped = true; return EXIT_JOB_FAILED;
    case EditorEnd::NotStarted:
        prompt.ShowMessage(Tr(MSG_EDIT_NOT_STARTED));
        return EXIT_JOB_FAILED;
    case EditorEnd::Signalled:
        prompt.ShowFileMessage(path, TrFormat(MSG_EDIT_EDITOR_SIGNAL, std::to_string(editorStatus)));
        return EXIT_JOB_FAILED;
    }
    if (editorStatus != 0) {
        prompt.ShowFileMessage(path, TrFormat(MSG_EDIT_EDITOR_STATUS, std::to_string(editorStatus)));
        return EXIT_JOB_FAILED;
    }
    SecretString edited;
    if (!space.Read(&edited.text, MAX_MEMORY_JOB_BYTES, &error)) {
        ShowSystemErrorFor(space.FilePath(), error);
        return EXIT_JOB_FAILED;
    }
    space.Remove();
    if (edited.text.size() == plain.size()
        && (plain.empty() || std::memcmp(edited.text.data(), plain.data(), plain.size()) == 0)) {
        prompt.ShowFileMessage(path, Tr(atOnce ? MSG_EDIT_AT_ONCE : MSG_EDIT_UNCHANGED));
        return EXIT_DONE;
    }
    plain.Clear();

    // Written again as it was: its version, cipher, key parameters and
    // password (or the one it embeds), with a fresh IV and salt.
    ProtectOptions options;
    KeepFileSettings(info, password.text, &options);
    std::vector<uint8_t> sealed;
    const MemoryResult sealedResult =
        ProtectMemory(reinterpret_cast<const uint8_t*>(edited.text.data()), edited.text.size(), options, &sealed, stop);
    if (sealedResult == MemoryResult::Stopped) {
        console->stopped = true;
        return EXIT_JOB_FAILED;
    }
    if (sealedResult != MemoryResult::Ok) {
        prompt.ShowFileErrorCode(path, ErrorCodeOf(sealedResult));
        return EXIT_JOB_FAILED;
    }
    // Another program may have written the file meanwhile: its content is
    // not replaced by an edit of an older one. Neither is an edit thrown
    // away because the file cannot take it.
    const ReplaceResult replaced = ReplaceWholeFile(path, sealed.data(), sealed.size(), &data, &error);
    if (replaced == ReplaceResult::Done) return EXIT_DONE;
    ShowReplaceFailure(path, replaced, error);
    std::string kept;
    if (KeepEdit(path, sealed, &kept))
        prompt.ShowFileMessage(path, TrFormat(MSG_EDIT_KEPT, EscapeControlCharacters(kept)));
    else
        prompt.ShowFileMessage(path, Tr(MSG_EDIT_LOST));
    return EXIT_JOB_FAILED;
}

}  // namespace qn
