// Resource ids, shared by the resource script and the dialogs.
#pragma once

// Templates, menu, accelerators, icon and pictures.
#define IDD_ABOUTBOX 100
#define IDD_QNENCRYPT_DIALOG 102
#define IDR_MAINFRAME 128
#define IDD_PROGRESS 129
#define IDR_MENU 130
#define IDD_DETAIL 133
#define IDD_ERROR 137
#define IDR_ACCELERATOR 138
#define IDB_ENCRYPT 140
#define IDB_ENCRYPT_200 141  // the same picture at twice the size
#define IDB_DECRYPT 142
#define IDB_DECRYPT_200 143
#define IDD_WARNING 144
#define IDI_DOCUMENT 145  // the icon of .qndl files in Explorer
#define IDD_EDITOR 146
#define IDR_EDITOR_MENU 147
#define IDR_EDITOR_ACCELERATOR 148
#define IDD_EDIT_PASSWORD 149
#define IDD_REKEY 150

// Strings.
#define IDS_ABOUTBOX 101

// Controls.
#define IDC_START 1002
#define IDC_PROGRESS_STOP 1003
#define IDC_PROGRESS_BAR 1004
#define IDC_PROGRESS_TEXT 1005
#define IDC_PASSWORD 1011
#define IDC_CIPHER 1012
#define IDC_FOLDER 1014
#define IDC_BROWSE 1015
#define IDC_ERROR_MESSAGE 1019
#define IDC_ERROR_STOP 1020
#define IDC_FILE_NAME 1021
#define IDC_PICTURE 1022
#define IDC_WARNING_QUESTION 1025
#define IDC_USE_PASSWORD 1027
#define IDC_PASSWORD_LABEL 1028
#define IDC_STRONG_KEY 1029
#define IDC_STRONG_KEY_NOTE 1030
#define IDC_EXPLORER 1031
#define IDC_EXPLORER_NOTE 1032
#define IDC_EDITOR_TEXT 1033
#define IDC_EDITOR_STATUS 1034
#define IDC_EDIT_PASSWORD 1035
#define IDC_EDIT_PASSWORD_LABEL 1036
#define IDC_REKEY_FILE 1037
#define IDC_REKEY_OLD_LABEL 1038
#define IDC_REKEY_OLD 1039
#define IDC_REKEY_KEEP 1040
#define IDC_REKEY_NEW_LABEL 1041
#define IDC_REKEY_NEW 1042
#define IDC_REKEY_AGAIN_LABEL 1043
#define IDC_REKEY_AGAIN 1044
#define IDC_REKEY_STRONG 1045
#define IDC_REKEY_CIPHER 1046

// Menu commands. The version item of the system menu is a system command;
// Ctrl+V reaches it through the accelerator table.
#define IDM_ABOUTBOX 0x0010
#define ID_FILE_QUIT 32777
#define ID_OPTION_DETAIL 32778
#define ID_HELP_README 32779
#define ID_HELP_ABOUT 32780
#define ID_FILE_OPEN 32781
#define ID_FILE_EDIT 32782
#define ID_FILE_REKEY 32783
// The editor's commands.
#define ID_EDITOR_SAVE 32790
#define ID_EDITOR_CLOSE 32791
#define ID_EDITOR_UNDO 32792
#define ID_EDITOR_SELECT_ALL 32793
#define ID_EDITOR_FIND 32794
#define ID_EDITOR_FIND_NEXT 32795

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
