// An installation view that shows nothing, for benchmarks of the work without a window; it keeps
// the messages it would have shown.
#pragma once
#include <string>
#include <vector>

#include "install/InstallView.h"

class CNullInstallView : public IInstallView {
public:
    void SetStatusText(const std::string&) override {}
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void Repaint() override {}
    void ClearList() override {}
    void InsertListRow(int, const std::string&) override {}
    void SetProgressRange(int, int) override {}
    void SetProgressStep(int) override {}
    void StepProgress() override {}
    void SetProgressPos(int) override {}
    void EnableBack(bool) override {}
    void EnableFinish(bool) override {}
    void OpenInBrowser(const std::string&) override {}

    std::vector<std::string> messages;
};
