// The version dialog (template 100): the icon, the version text and OK.
#pragma once

#include "ui/Dialog.h"

namespace qn {

class CAboutDlg : public CDialog {
public:
    explicit CAboutDlg(HWND parent = nullptr);
};

}  // namespace qn
