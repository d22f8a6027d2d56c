// The texts of the dialog templates and of the menu in the user's
// language. The templates carry the catalog's English source texts; a
// dialog is shown in the user's language from the moment it is created.
#pragma once

#include <windows.h>

namespace qn {

// The caption, every control's text and the menu of a dialog just made
// from template templateId, through Tr(). Where the texts are English, the
// controls that the English texts outgrow take the room they need; the
// Japanese layout is the template's.
void TranslateDialog(HWND dialog, UINT templateId);

// Every item of menu and its submenus, through Tr().
void TranslateMenu(HMENU menu);

}  // namespace qn
