#include "ui/FileDialog.h"

#include <commdlg.h>

#include <vector>

#include "platform/Text.h"

namespace qn {

std::string FileDialogFilter(const std::string& filter, unsigned codePage)
{
    std::string out = filter;
    for (size_t i = 0; i < out.size(); ++i) {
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
    const std::string filter = FileDialogFilter(request.filter, ProcessCodePage());
    std::vector<char> file(MAX_PATH, '\0');
    const std::string initial = request.initialName;
    initial.copy(file.data(), file.size() - 1);

    OPENFILENAMEA ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = request.owner;
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrDefExt = request.defaultExtension;
    ofn.Flags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR | OFN_EXPLORER;
    const BOOL chosen = request.mode == FileDialogMode::Open ? GetOpenFileNameA(&ofn) : GetSaveFileNameA(&ofn);
    if (!chosen) return false;
    *path = file.data();
    return true;
}

}  // namespace qn
