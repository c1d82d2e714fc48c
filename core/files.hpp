// Files and descriptors, with the interpreter's semantics where it has one.
// Every failure of the system is thrown as os_error.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <utility>

namespace velmora {

// A failed system call: its errno and the path it concerned ("" for none).
struct os_error : std::exception {
    os_error(int error, std::string path) : error(error), path(std::move(path)) {}
    const char* what() const noexcept override;
    int error;
    std::string path;
};

// An owned file descriptor, closed by its destructor.
class unique_fd {
public:
    unique_fd() = default;
    explicit unique_fd(int fd) : fd_(fd) {}
    unique_fd(unique_fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    unique_fd& operator=(unique_fd&& other) noexcept;
    unique_fd(const unique_fd&) = delete;
    unique_fd& operator=(const unique_fd&) = delete;
    ~unique_fd();

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The size of an open file, in bytes.
std::size_t file_size(int fd);

// The whole content of a file, from its beginning to its end as it is now.
std::string read_all(int fd);

// The first `size` bytes of a file, or all of it when it is shorter: what it
// held at one moment, however much a writer adds meanwhile.
std::string read_prefix(int fd, std::size_t size);

// Writes all of `data` at the descriptor's offset.
void write_all(int fd, const std::string& data);

// os.path.exists: stat() succeeds (symbolic links followed). A path that cannot
// be examined, or one holding a NUL, counts as missing.
bool path_exists(const std::string& path);

// os.getcwd(): the absolute path of the working directory.
std::string current_dir();

// os.makedirs(path) with the default mode: every missing directory of `path`,
// parents first. A failed mkdir throws with the directory it was making.
void make_dirs(const std::string& path);

}  // namespace velmora
