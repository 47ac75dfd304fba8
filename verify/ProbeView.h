// What the test-script probe needs of the folder page and the windows around it.
#pragma once
#include <string>

class IProbeView {
public:
    virtual ~IProbeView() = default;

    // The folder page's status line, repainted at once.
    virtual void SetStatusText(const std::string& strText) = 0;
    // A message box with an OK button; returns once the user has closed it.
    virtual void ShowMessage(const std::string& strMessage) = 0;
    // The URL prompt ("Cannot Find the Location Selected") showing strText; true when the user
    // pressed OK, strText then holding what was typed.
    virtual bool AskFolderUrl(std::string& strText) = 0;
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
};
