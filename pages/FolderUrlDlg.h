// "Cannot Find the Location Selected": asks for the web address of the chosen folder.
#pragma once
#include <string>

#include "res/ResourceIds.h"
#include "wizard/Dialog.h"

class CFolderUrlDlg : public CDialog {
public:
    CFolderUrlDlg() : CDialog(IDD_FOLDER_URL), m_strText("http://www.") {}

    std::string m_strText;

protected:
    void DoDataExchange(CDataExchange& dx) override { DDX_Text(dx, IDC_FOLDER_URL_TEXT, m_strText); }
};
