// Read first by every C++ file of the Windows build (the top CMakeLists.txt has the compiler include
// it): the system's headers, then without the macros they define for names that the installer
// declares itself. Some are functions renamed to their ANSI or wide forms (GetCurrentDirectory to
// GetCurrentDirectoryA), which the installer's classes have as members (CFtpConnection,
// CInstallerApp, the dialog helpers); the others are the window styles and button ids of the dialog
// templates (wizard/DialogTemplate.h, wizard/Dialog.h, wizard/MessageBox.h), which the installer keeps
// as constants of its own with the same values. Since every file reads these headers first and they
// are read once, a name then means the same in every file whatever it includes, in whatever order.
// Code that calls one of those Windows functions names its wide form (CreateDirectoryW).
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
// Sockets first: <winsock2.h> must come before <windows.h> (Poco's headers take both).
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>

// Functions.
#undef CreateDirectory
#undef FindNextFile
#undef FindWindow
#undef FtpCommand
#undef GetClassInfo
#undef GetClassName
#undef GetCurrentDirectory
#undef GetDlgItemText
#undef GetMessage
#undef GetProfileString
#undef GetTempPath
#undef LoadString
#undef MessageBox
#undef SetCurrentDirectory
#undef SetDlgItemText
#undef WriteProfileString

// Window styles of the templates.
#undef DS_MODALFRAME
#undef DS_SETFONT
#undef ES_MULTILINE
#undef ES_PASSWORD
#undef ES_AUTOHSCROLL
#undef ES_READONLY
#undef SS_CENTER
#undef SS_RIGHT
#undef SS_TYPEMASK
#undef SS_ETCHEDFRAME
#undef SS_NOPREFIX
#undef SS_CENTERIMAGE
#undef BS_DEFPUSHBUTTON
#undef BS_AUTOCHECKBOX
#undef BS_GROUPBOX
#undef BS_TYPEMASK
#undef TVS_HASBUTTONS
#undef TVS_HASLINES
#undef TVS_LINESATROOT
#undef TVS_SHOWSELALWAYS
#undef TVS_FULLROWSELECT
#undef LVS_REPORT
#undef LVS_SINGLESEL
#undef LVS_NOSORTHEADER

// Message box styles and button ids.
#undef MB_OK
#undef MB_YESNOCANCEL
#undef IDOK
#undef IDCANCEL
#undef IDYES
#undef IDNO
