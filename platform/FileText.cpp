// The choice between two readings of a settings file's byte form, apart from
// the converters that make them so that it can be tested on every platform.
#include "platform/FileText.h"

namespace qn {

std::string ChooseStoredFolderReading(const FolderReading& system, const FolderReading& japanese,
                                      bool (*isFolder)(const std::string& path))
{
    // japanese.exact: the bytes are what this version writes for that folder.
    if (!japanese.exact || japanese.folder == system.folder) return system.folder;
    if (!system.exact) return japanese.folder;
    // Both are text (E9 5C is "é\\" in code page 1252 and one kanji in CP932):
    // the folder that is there decides, the system's when both are.
    if (isFolder(system.folder)) return system.folder;
    if (isFolder(japanese.folder)) return japanese.folder;
    // Neither is there (a drive not attached, a folder removed): the CP932
    // reading, which is saved again as the very same bytes, so that a later
    // run decides afresh; the system's would be saved in another form, and
    // the CP932 reading lost for good.
    return japanese.folder;
}

}  // namespace qn
