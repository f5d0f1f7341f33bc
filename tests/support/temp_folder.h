#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

// A folder of its own under /tmp ("/tmp/nidora-<kind>-XXXXXX"), removed with all it holds when
// the object goes.
class TempFolder
{
public:
    explicit TempFolder(const std::string& kind)
    {
        std::string pattern = "/tmp/nidora-" + kind + "-XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed for " + pattern);
        m_path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};
