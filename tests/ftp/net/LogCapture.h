// The installer log of one network test, in a file of its own in the process's scratch folder.
#pragma once
#include <cstdio>
#include <string>

#include "core/InstallerCore.h"
#include "ScratchPath.h"
#include "support/ReadAll.h"

class LogCapture {
public:
    explicit LogCapture(const std::string& name) : m_path(ScratchPath(name))
    {
        std::remove(m_path.c_str());
        theCore.m_log.Close();
        theCore.m_log.Open(m_path);
    }
    ~LogCapture()
    {
        theCore.m_log.Close();
        std::remove(m_path.c_str());
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::string Text() const { return ReadAll(m_path); }

private:
    std::string m_path;
};
