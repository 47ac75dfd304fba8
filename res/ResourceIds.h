// Names of the numeric ids of the resource script (installer.rc) and of the files the executable
// carries (res/CMakeLists.txt). The numbers are those of the templates; a control's number means
// something only inside its own dialog, so each dialog's controls have names of their own.
#pragma once

enum : unsigned {
    // Dialog templates.
    IDD_WIZARD = 131,
    IDD_SITE_INFO = 137,
    IDD_FOLDER = 136,
    IDD_INSTALL = 140,
    IDD_CREATE_FOLDER = 139,
    IDD_FOLDER_URL = 146,
    IDD_CERTIFICATE = 147,
    IDD_PLAIN_FTP = 148,

    // The wizard frame (131): where the pages go.
    IDC_WIZARD_PLACEHOLDER = 1010,

    // Site information (137).
    IDC_SITE_ADDRESS = 1022,
    IDC_SITE_FTP_HOST = 1023,
    IDC_SITE_USER_NAME = 1020,
    IDC_SITE_PASSWORD = 1021,
    IDC_SITE_TITLE = 1030,

    // Destination folder (136).
    IDC_FOLDER_PATH = 1017,
    IDC_FOLDER_CREATE = 1024,
    IDC_FOLDER_TREE = 1023,
    IDC_FOLDER_STATUS = 1026,

    // Installation (140).
    IDC_INSTALL_FILES = 1027,
    IDC_INSTALL_PROGRESS = 1028,
    IDC_INSTALL_STATUS = 1029,

    // Create Folder (139) and the folder's web address (146).
    IDC_CREATE_FOLDER_NAME = 1017,
    IDC_FOLDER_URL_TEXT = 1017,

    // The encryption questions: the server certificate (147) and plain FTP (148).
    IDC_SECURITY_QUESTION = 1017,
    IDC_SECURITY_DETAILS = 1018,
    IDC_SECURITY_REMEMBER = 1019,

    // Files carried by the executable, by id (and type).
    IDR_MAINFRAME = 128,       // ICON
    IDB_TREE_ALERT = 135,      // BITMAP
    IDB_TREE_FOLDER = 136,     // BITMAP
    IDB_TREE_FILE = 137,       // BITMAP
    IDR_TEST_CGI = 142,        // TESTCGI
    IDR_PACKAGE = 143,         // PACKAGE
    IDR_BANNER = 145,          // JPEG

    // String table.
    IDS_NO_INTERNET_SESSION = 1,
};
