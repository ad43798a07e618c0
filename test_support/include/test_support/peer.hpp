#pragma once
// Helpers for tests that run peer programs: temporary folders, commands and
// files.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support::peer {

inline bool executable(const char* path) { return ::access(path, X_OK) == 0; }

// A fresh folder under /tmp, removed with its contents at scope end.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "pelk_peer") {
        std::string tmpl = "/tmp/" + prefix + "_XXXXXX";
        if (::mkdtemp(tmpl.data()) != nullptr) path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    bool ok() const { return !path_.empty(); }

private:
    std::filesystem::path path_;
};

struct Run {
    int status = -1;
    std::string out;
};

// Runs a shell command and collects its standard output.
inline Run run(const std::string& command) {
    Run r;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

inline void write_file(const std::filesystem::path& p, const std::string& text) {
    std::ofstream f(p, std::ios::binary);
    f << text;
}

inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline bool python_has(const char* module) {
    if (!executable("/usr/bin/python3")) return false;
    return run(std::string("/usr/bin/python3 -c 'import ") + module + "' 2>/dev/null").status == 0;
}

}  // namespace test_support::peer
