// A fresh folder per test, removed afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

class TempDir {
public:
    // `base` is where the folder is made: the system's temporary folder by default. Tests that flush
    // the file system often (every installed patch does) pass a memory file system, MemoryBase(), so a
    // flush never waits for other programs' writes to the disk.
    explicit TempDir(const std::string& name = "morix-test", const std::filesystem::path& base = {}) {
        const auto folder = base.empty() ? std::filesystem::temp_directory_path() : base;
        std::string pattern = (folder / (name + "-XXXXXX")).string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    static std::filesystem::path MemoryBase() {
        std::error_code ec;
        return std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm") : std::filesystem::path();
    }

    const std::filesystem::path& path() const { return path_; }
    // The folder with a trailing separator, as ProgramDir is.
    std::string dir() const { return path_.string() + "/"; }

    std::string Write(const std::string& name, const std::string& bytes) const {
        const auto file = path_ / name;
        std::ofstream(file, std::ios::binary) << bytes;
        return file.string();
    }
    std::string Read(const std::string& name) const { return ReadFile((path_ / name).string()); }

    static std::string ReadFile(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path path_;
};
