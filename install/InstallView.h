// What the installation needs of the install page and the wizard frame: the status line, the list of
// uploaded files, the progress bar, the frame's buttons, message boxes and the browser. The worker
// calls these from its own thread; an implementation carries each call out on the window thread and
// returns once it has been made, as a sent message does.
#pragma once
#include <functional>
#include <string>

class IInstallView {
public:
    virtual ~IInstallView() = default;

    // The page's status line.
    virtual void SetStatusText(const std::string& strText) = 0;
    // A message box with an OK button; returns once the user has closed it.
    virtual void ShowMessage(const std::string& strMessage) = 0;
    // Paints the page now, so that the status line and the list show what was just set.
    virtual void Repaint() = 0;

    // The list of uploaded files.
    virtual void ClearList() = 0;
    // Inserts a row with the text at nIndex and scrolls it fully into view.
    virtual void InsertListRow(int nIndex, const std::string& strText) = 0;

    // The progress bar.
    virtual void SetProgressRange(int nLower, int nUpper) = 0;
    virtual void SetProgressStep(int nStep) = 0;
    virtual void StepProgress() = 0;
    virtual void SetProgressPos(int nPos) = 0;

    // The wizard frame's "< Back" and "Finish".
    virtual void EnableBack(bool bEnable) = 0;
    virtual void EnableFinish(bool bEnable) = 0;

    // Hands the address to the user's web browser; does not wait for it.
    virtual void OpenInBrowser(const std::string& strURL) = 0;

    // Makes the calls of this view that `calls` makes, in their order, as one: an implementation that
    // carries each call out on the window thread makes them all there in one trip. For calls made
    // back to back only, with nothing else in between; whatever `calls` uses must be its own copy,
    // since a run being stopped may stop waiting for it.
    virtual void Batch(const std::function<void()>& calls) { calls(); }
};
