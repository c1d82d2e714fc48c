// Linked into each module, never into the tests: the module links against
// stub glibc libraries at their 2.17 versions (toolchain/glibc_stubs.py), and
// what glibc 2.17 lacks that our code or the static C++ runtime refers to is
// defined here, inside the module, where no old glibc needs to have it.
#include <fcntl.h>
#include <sys/stat.h>

#define VELMORA_LOCAL __attribute__((visibility("hidden")))

extern "C" {

// glibc before 2.33 exports no stat functions: its header made each an inline
// call of the versioned entry below, with the layout of struct stat (1, the
// only one on x86_64). These do the same for code compiled with newer headers.
int __xstat(int layout, const char* path, struct stat* buf) noexcept;
int __lxstat(int layout, const char* path, struct stat* buf) noexcept;
int __fxstat(int layout, int fd, struct stat* buf) noexcept;
int __fxstatat(int layout, int dirfd, const char* path, struct stat* buf, int flags) noexcept;

VELMORA_LOCAL int stat(const char* path, struct stat* buf) noexcept { return __xstat(1, path, buf); }
VELMORA_LOCAL int lstat(const char* path, struct stat* buf) noexcept { return __lxstat(1, path, buf); }
VELMORA_LOCAL int fstat(int fd, struct stat* buf) noexcept { return __fxstat(1, fd, buf); }
VELMORA_LOCAL int fstatat(int dirfd, const char* path, struct stat* buf, int flags) noexcept {
    return __fxstatat(1, dirfd, path, buf, flags);
}

// glibc 2.32's flag that lets the C++ runtime skip atomics while a process has
// one thread. Ours says "maybe more than one" always, which is right anywhere.
VELMORA_LOCAL char __libc_single_threaded = 0;

}  // extern "C"
