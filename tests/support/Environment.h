// Environment variables for tests: set, cleared, or overridden for a scope and put back afterwards.
#pragma once
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#ifdef _WIN32
#include "core/WideText.h"
#endif

// Values are UTF-8, as the program keeps text.
inline void SetEnv(const char* name, const std::string& value)
{
#ifdef _WIN32
    // The wide call: the narrow one reads the ANSI code page. The C runtime passes the change on to the
    // process environment, where GetTempPath reads it.
    _wputenv_s(Wide(name).c_str(), Wide(value).c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

inline void UnsetEnv(const char* name)
{
#ifdef _WIN32
    _wputenv_s(Wide(name).c_str(), L""); // an empty value removes the variable
#else
    unsetenv(name);
#endif
}

inline std::optional<std::string> GetEnv(const char* name)
{
#ifdef _WIN32
    const wchar_t* value = _wgetenv(Wide(name).c_str());
    return value ? std::optional<std::string>(Utf8(value)) : std::nullopt;
#else
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
#endif
}

// The time zone rules of the C library after TZ has changed.
inline void ReadTimeZone()
{
#ifdef _WIN32
    _tzset();
#else
    tzset();
#endif
}

// A variable set to a value (or cleared) until the end of the scope, then restored.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name), m_saved(GetEnv(name))
    {
        Apply(value);
    }
    ~ScopedEnv() { Apply(m_saved); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void Set(const std::optional<std::string>& value) { Apply(value); }

private:
    void Apply(const std::optional<std::string>& value)
    {
        if (value)
            SetEnv(m_name, *value);
        else
            UnsetEnv(m_name);
        if (std::string(m_name) == "TZ")
            ReadTimeZone();
    }
    const char* m_name;
    std::optional<std::string> m_saved;
};

// The variable naming the system's temporary folder: TMPDIR here, TMP on Windows (GetTempPath reads
// TMP first).
#ifdef _WIN32
constexpr const char* kTempVariable = "TMP";
#else
constexpr const char* kTempVariable = "TMPDIR";
#endif
