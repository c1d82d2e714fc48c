#include "core/files.hpp"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velmora {

const char* os_error::what() const noexcept { return std::strerror(error); }

unique_fd& unique_fd::operator=(unique_fd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

unique_fd::~unique_fd() {
    if (fd_ >= 0) ::close(fd_);
}

std::size_t file_size(int fd) {
    // The system call itself: glibc has an fstat function only since 2.33,
    // and a module built against it would not load on an older one.
    struct stat st;
    if (::syscall(SYS_fstat, fd, &st) != 0) throw os_error(errno, "");
    return static_cast<std::size_t>(st.st_size);
}

namespace {

// Reads into `data` from byte `filled` on, until it is full or the file ends;
// returns how much of it is filled.
std::size_t read_into(int fd, std::string& data, std::size_t filled) {
    while (filled < data.size()) {
        ssize_t n = ::pread(fd, &data[filled], data.size() - filled, static_cast<off_t>(filled));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw os_error(errno, "");
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    return filled;
}

}  // namespace

std::string read_all(int fd) {
    // One byte more than its size, so that the read that finds the end is the last one.
    std::string data(file_size(fd) + 1, '\0');
    std::size_t filled = 0;
    while ((filled = read_into(fd, data, filled)) == data.size()) data.resize(data.size() * 2);
    data.resize(filled);
    return data;
}

std::string read_prefix(int fd, std::size_t size) {
    std::string data(size, '\0');
    data.resize(read_into(fd, data, 0));
    return data;
}

void write_all(int fd, const std::string& data) {
    for (std::size_t done = 0; done < data.size();) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw os_error(errno, "");
        done += static_cast<std::size_t>(n);
    }
}

bool path_exists(const std::string& path) {
    struct stat st;
    return path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0;
}

std::string current_dir() {
    std::string dir(256, '\0');
    while (::getcwd(&dir[0], dir.size()) == nullptr) {
        if (errno != ERANGE) throw os_error(errno, "");
        dir.resize(dir.size() * 2);
    }
    dir.resize(std::strlen(dir.c_str()));
    return dir;
}

void make_dirs(const std::string& path) {
    if (path.empty()) throw os_error(ENOENT, path);  // as os.makedirs('') fails
    // Each prefix that ends before a '/' is a parent; the path itself comes last.
    for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        std::string dir = path.substr(0, at);
        bool last = at == std::string::npos;
        if (!dir.empty() && dir.back() != '/' && !path_exists(dir) && ::mkdir(dir.c_str(), 0777) != 0 &&
            (last || errno != EEXIST))
            throw os_error(errno, dir);
        if (last) return;
    }
}

}  // namespace velmora
