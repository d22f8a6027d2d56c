// The arguments "qndld edit" gives an editor it knows, so that nothing of
// the text goes outside the edit's folder: chosen by the program's name,
// whatever folder it is in; none for an editor it does not know.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/EditSpace.h"

namespace {

const char FOLDER[] = "/run/user/1000/quindel/edit-42-0a1b2c3d";

const std::string VIM_SETTINGS =
    "augroup quindel | augroup END | autocmd quindel BufNewFile,BufReadPre,BufWritePre,VimLeavePre * "
    "setlocal noswapfile noundofile | set updatecount=0 nobackup nowritebackup viminfo= viminfofile=NONE";
const std::string NVIM_SETTINGS =
    "augroup quindel | augroup END | autocmd quindel BufNewFile,BufReadPre,BufWritePre,VimLeavePre * "
    "setlocal noswapfile noundofile | set updatecount=0 nobackup nowritebackup shada= shadafile=NONE";
const std::string EMACS_SETTINGS =
    "(progn (setq make-backup-files nil backup-directory-alist nil auto-save-file-name-transforms nil "
    "auto-save-list-file-prefix nil) (when (bound-and-true-p savehist-mode) (savehist-mode -1)))";

TEST(EditorArgumentsTest, EachKnownEditorKeepsItsStateInTheEditsFolder)
{
    const std::vector<std::string> vim = {"-n", "-i", "NONE", "--cmd", VIM_SETTINGS};
    const std::vector<std::string> nvim = {"-n", "-i", "NONE", "--cmd", NVIM_SETTINGS};
    const std::vector<std::string> nano = {std::string("--backupdir=") + FOLDER};
    const std::vector<std::string> emacs = {"--eval", EMACS_SETTINGS};
    const std::vector<std::string> none;
    const struct {
        const char* program;
        const std::vector<std::string>& expected;
    } cases[] = {
        {"vi", vim},
        {"/usr/bin/vim", vim},
        // Debian's alternatives, as the links "vi" and "editor" lead to.
        {"/usr/bin/vim.basic", vim},
        {"/usr/bin/vim.tiny", vim},
        {"/usr/bin/gvim", vim},
        {"/usr/bin/nvim", nvim},
        {"nano", nano},
        {"/bin/rnano", nano},
        {"/usr/bin/emacs", emacs},
        {"/usr/bin/emacs-nox", emacs},
        // Others are started as they are: a vi that is not vim, a client of
        // a running emacs, a graphical editor, a script.
        {"/usr/bin/nvi", none},
        {"/usr/bin/emacsclient", none},
        {"/usr/bin/code", none},
        {"/home/user/bin/vim-wrapper.sh", none},
        {"/opt/vim/editor", none},
        {"", none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        EXPECT_EQ(qn::EditorStateArguments(c.program, FOLDER), c.expected);
    }
}

}  // namespace
