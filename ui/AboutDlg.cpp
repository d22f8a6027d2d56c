/*
 * Ties the about box to its template; CDialog does the rest.
 */
#include "ui/AboutDlg.h"

#include "res/resource.h"

namespace qn {

CAboutDlg::CAboutDlg(HWND parent) : CDialog(IDD_ABOUTBOX, parent) {}

}  // namespace qn
