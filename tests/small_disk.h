// A small filesystem of our own for a test (a 64 KB tmpfs, when the tests run
// as root), to fill up or make read-only; unmounted when the holder goes.
#pragma once

#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

struct SmallDisk {
    std::string path;
    bool mounted = false;  // false: not root, or no tmpfs here; the test skips what needs it
    explicit SmallDisk(const std::string& at) : path(at) {
        mkdir(path.c_str(), 0755);
        mounted = geteuid() == 0 && mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallDisk() {
        if (mounted) umount2(path.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    // Takes every byte that is left.
    void fill() {
        int fd = open((path + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        std::string block(4096, 'x');
        while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
        }
        if (fd >= 0) close(fd);
    }
    bool read_only() { return mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0; }
};
