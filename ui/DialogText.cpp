#include "ui/DialogText.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/Language.h"
#include "platform/WideText.h"
#include "res/resource.h"

namespace qn {

namespace {

// A control's place in the English layout, in dialog units (as in the
// resource script). Only controls whose English text outgrows its Japanese
// size are listed; each stays within the template's margins and clear of
// its neighbours.
struct EnglishPlace {
    UINT templateId;
    int controlId;
    RECT units;  // left, top, right, bottom
};

const EnglishPlace ENGLISH_PLACES[] = {
    // The label runs to the right edge of the picture frame.
    {IDD_QNENCRYPT_DIALOG, IDC_PASSWORD_LABEL, {41, 115, 175, 123}},
    // "Browse..." takes room from the folder's edit.
    {IDD_DETAIL, IDC_FOLDER, {15, 56, 146, 70}},
    {IDD_DETAIL, IDC_BROWSE, {150, 56, 198, 70}},
    // Three lines of English need a little more height than three of
    // Japanese; the buttons start below it.
    {IDD_DETAIL, IDC_STRONG_KEY_NOTE, {24, 90, 198, 118}},
};

// text translated, or null when the catalog leaves it as it is.
const char* Translated(const std::wstring& text)
{
    if (text.empty()) return nullptr;
    const std::string source = Utf8(text);
    const char* shown = Tr(source.c_str());
    // Tr answers its own argument for a text without translation.
    return std::strcmp(shown, source.c_str()) == 0 ? nullptr : shown;
}

std::wstring TextOf(HWND window)
{
    const int length = GetWindowTextLengthW(window);
    if (length <= 0) return std::wstring();
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(window, &text[0], length + 1);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return text;
}

void TranslateWindowText(HWND window)
{
    if (const char* shown = Translated(TextOf(window))) SetWindowTextW(window, Wide(shown).c_str());
}

BOOL CALLBACK TranslateChild(HWND child, LPARAM dialog)
{
    // Only the dialog's own controls (not the inside of a combo box).
    if (GetParent(child) == reinterpret_cast<HWND>(dialog)) TranslateWindowText(child);
    return TRUE;
}

void PlaceForEnglish(HWND dialog, UINT templateId)
{
    for (const EnglishPlace& place : ENGLISH_PLACES) {
        if (place.templateId != templateId) continue;
        const HWND control = GetDlgItem(dialog, place.controlId);
        if (control == nullptr) continue;
        RECT pixels = place.units;
        MapDialogRect(dialog, &pixels);
        SetWindowPos(control, nullptr, pixels.left, pixels.top, pixels.right - pixels.left,
                     pixels.bottom - pixels.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

}  // namespace

void TranslateMenu(HMENU menu)
{
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        MENUITEMINFOW item = {};
        item.cbSize = sizeof item;
        item.fMask = MIIM_STRING | MIIM_SUBMENU | MIIM_FTYPE;
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &item)) continue;
        if (item.hSubMenu != nullptr) TranslateMenu(item.hSubMenu);
        if ((item.fType & MFT_SEPARATOR) != 0 || item.cch == 0) continue;
        std::vector<wchar_t> text(item.cch + 1, L'\0');
        item.fMask = MIIM_STRING;
        item.dwTypeData = text.data();
        item.cch = static_cast<UINT>(text.size());
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &item)) continue;
        const char* shown = Translated(text.data());
        if (shown == nullptr) continue;
        std::wstring wide = Wide(shown);
        MENUITEMINFOW change = {};
        change.cbSize = sizeof change;
        change.fMask = MIIM_STRING;
        change.dwTypeData = &wide[0];
        SetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &change);
    }
}

void TranslateDialog(HWND dialog, UINT templateId)
{
    TranslateWindowText(dialog);
    EnumChildWindows(dialog, TranslateChild, reinterpret_cast<LPARAM>(dialog));
    if (const HMENU menu = GetMenu(dialog)) {
        TranslateMenu(menu);
        DrawMenuBar(dialog);
    }
    if (!JapaneseTexts()) PlaceForEnglish(dialog, templateId);
}

}  // namespace qn
