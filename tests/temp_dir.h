// A new folder under TMPDIR (/tmp when TMPDIR is unset or empty) for one
// test, removed with everything in it when the holder goes away, so also when
// an assertion ends the test early.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

inline std::string temp_base() {
    const char* base = std::getenv("TMPDIR");
    return base && *base ? base : "/tmp";
}

class TempDir {
public:
    // prefix: the start of the folder's name, e.g. "blip-dos-"; empty path()
    // when the folder cannot be made.
    explicit TempDir(const std::string& prefix) {
        std::string templ = temp_base() + "/" + prefix + "XXXXXX";
        std::vector<char> t(templ.begin(), templ.end());
        t.push_back(0);
        if (mkdtemp(t.data())) path_ = t.data();
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};
