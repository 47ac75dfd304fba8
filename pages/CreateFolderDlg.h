// "Create Folder": asks for the name of a new remote folder.
#pragma once
#include <string>

#include "res/ResourceIds.h"
#include "wizard/Dialog.h"

class CCreateFolderDlg : public CDialog {
public:
    CCreateFolderDlg() : CDialog(IDD_CREATE_FOLDER) {}

    std::string m_strText;

protected:
    void DoDataExchange(CDataExchange& dx) override { DDX_Text(dx, IDC_CREATE_FOLDER_NAME, m_strText); }
};
