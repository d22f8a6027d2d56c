/*
 * Runs the system's open or save dialog for a request: the strings are widened, the filter's bars
 * become NULs, and the chosen path comes back through Utf8.
 */
#include "ui/FileDialog.h"

#include <commdlg.h>

#include <vector>

#include "platform/Text.h"
#include "platform/WideText.h"

namespace qn {

std::string FileDialogFilter(const std::string& filter, unsigned codePage)
{
    std::string out = filter;
    for (size_t i = 0; i < out.size(); ++i) {
        // A trail byte may have the value of '|', so it is skipped with its lead byte; "A|*.a|"
        // becomes A, NUL, *.a, NUL, NUL.
        if (IsLeadByte(static_cast<unsigned char>(out[i]), codePage) && i + 1 < out.size()) {
            ++i;
        } else if (out[i] == '|') {
            out[i] = '\0';
        }
    }
    out.push_back('\0');  // with the string's own terminator, the closing double NUL
    return out;
}

bool ShowFileDialog(const FileDialogRequest& request, std::string* path)
{
    // The NULs of the filter are characters of the wide text too.
    const std::wstring filter = Wide(FileDialogFilter(request.filter, ProcessCodePage()));
    std::vector<wchar_t> file(MAX_PATH, L'\0');
    const std::wstring initial = Wide(request.initialName);
    // At most 259 characters are copied, so the zero-filled buffer keeps its final NUL.
    initial.copy(file.data(), file.size() - 1);
    const std::wstring extension = request.defaultExtension != nullptr ? Wide(request.defaultExtension) : std::wstring();

    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = request.owner;
    // ofn only borrows its pointers, so the wide strings must live until the call returns.
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrDefExt = request.defaultExtension != nullptr ? extension.c_str() : nullptr;
    ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR | OFN_EXPLORER;
    const BOOL chosen = request.mode == FileDialogMode::Open ? GetOpenFileNameW(&ofn) : GetSaveFileNameW(&ofn);
    // Cancel and failure alike leave *path untouched.
    if (!chosen) return false;
    *path = Utf8(file.data());
    return true;
}

}  // namespace qn
