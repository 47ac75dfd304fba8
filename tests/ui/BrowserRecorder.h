// Stands in for the user's web browser: registers a script as the desktop's handler for http and
// https addresses (in the test's own XDG folders) and puts it first on PATH as xdg-open, so that
// whichever way the toolkit opens an address, the address is written to a file and nothing else runs.
#pragma once
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ReadAll.h"
#include "support/UiTest.h"

class BrowserRecorder {
public:
    explicit BrowserRecorder(const std::string& folder) : m_folder(folder)
    {
        namespace fs = std::filesystem;
        fs::create_directories(folder + "/bin");
        fs::create_directories(folder + "/data/applications");
        const std::string config = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : folder + "/config";
        fs::create_directories(config);
        m_record = folder + "/opened.txt";
        const std::string script = folder + "/bin/xdg-open";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << m_record << "'\n";
        chmod(script.c_str(), 0755);
        std::ofstream(folder + "/data/applications/kestrune-recorder.desktop")
            << "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" << script
            << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n";
        std::ofstream(config + "/mimeapps.list")
            << "[Default Applications]\nx-scheme-handler/http=kestrune-recorder.desktop\n"
               "x-scheme-handler/https=kestrune-recorder.desktop\n";
        Save("XDG_DATA_HOME");
        Save("PATH");
        setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
        const char* path = std::getenv("PATH");
        setenv("PATH", (folder + "/bin:" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    }
    ~BrowserRecorder()
    {
        for (const auto& [name, value, had] : m_saved) {
            if (had)
                setenv(name.c_str(), value.c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    // The addresses opened so far, waiting up to the time given for at least `count` of them (the
    // handler runs in a process of its own).
    std::vector<std::string> Opened(std::size_t count = 0, int waitMs = 5000) const
    {
        std::vector<std::string> urls;
        for (int waited = 0;; waited += 50) {
            urls.clear();
            std::ifstream in(m_record);
            for (std::string line; std::getline(in, line);)
                urls.push_back(line);
            if (urls.size() >= count || waited >= waitMs)
                return urls;
            PumpEvents(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

private:
    void Save(const char* name)
    {
        const char* v = std::getenv(name);
        m_saved.push_back({name, v ? v : "", v != nullptr});
    }
    struct Saved {
        std::string name, value;
        bool had;
    };
    std::string m_folder, m_record;
    std::vector<Saved> m_saved;
};
