// Resource ids, shared by the resource script and the dialogs.
#pragma once

#define IDD_ABOUTBOX 100
#define IDR_MAINFRAME 128
#define IDD_ERROR 137
#define IDD_WARNING 144

#define IDC_ERROR_MESSAGE 1019
#define IDC_ERROR_STOP 1020
#define IDC_WARNING_QUESTION 1025

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
