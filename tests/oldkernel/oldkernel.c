/* Runs a program as if on Linux 3.10, the oldest kernel the modules support:

       velmora_oldkernel eisdir|eopnotsupp PROGRAM [ARG...]

   A seccomp filter, inherited by every process the program starts, makes each
   x86_64 system call numbered above 313 (finit_module, 3.10's last) answer
   ENOSYS, as a kernel without it does, and an open or openat with O_TMPFILE
   answer EISDIR (what a kernel before 3.11 answers) or EOPNOTSUPP (what a
   file system without it answers). VELMORA_OLD_KERNEL tells the tests which
   mode they run under. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#define LAST_SYSCALL_OF_3_10 313

/* The low half of argument `n` (the open flags are an int). */
#define ARG_LOW(n) (offsetof(struct seccomp_data, args) + (n) * sizeof(__u64))

#define ANSWER(error) BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ((error) & SECCOMP_RET_DATA))
#define ALLOW BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)

static int install(int tmpfile_error) {
    /* __O_TMPFILE alone: O_TMPFILE also holds O_DIRECTORY, which plain
       directory opens use. */
    const __u32 tmpfile_bit = O_TMPFILE & ~O_DIRECTORY;
    struct sock_filter filter[] = {
        /* 0 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        /* 1 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 11),
        /* 2 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        /* 3 */ BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, LAST_SYSCALL_OF_3_10, 0, 1),
        /* 4 */ ANSWER(ENOSYS),
        /* 5 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_open, 0, 2),
        /* 6 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ARG_LOW(1)),
        /* 7 */ BPF_JUMP(BPF_JMP | BPF_JA, 2, 0, 0),
        /* 8 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 4),
        /* 9 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ARG_LOW(2)),
        /* 10 */ BPF_STMT(BPF_ALU | BPF_AND | BPF_K, tmpfile_bit), /* reached from 7 too */
        /* 11 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, tmpfile_bit, 0, 1),
        /* 12 */ ANSWER(tmpfile_error),
        /* 13 */ ALLOW,
    };
    struct sock_fprog program = {(unsigned short)(sizeof filter / sizeof filter[0]), filter};
    /* prctl, not the seccomp system call, which is itself newer (3.17). */
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0) return 0;
    /* Without CAP_SYS_ADMIN a filter needs no_new_privs first. */
    if (errno != EACCES || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program);
}

int main(int argc, char** argv) {
    int tmpfile_error;
    if (argc < 3) {
        fprintf(stderr, "usage: %s eisdir|eopnotsupp PROGRAM [ARG...]\n", argv[0]);
        return 2;
    }
    if (strcmp(argv[1], "eisdir") == 0) {
        tmpfile_error = EISDIR;
    } else if (strcmp(argv[1], "eopnotsupp") == 0) {
        tmpfile_error = EOPNOTSUPP;
    } else {
        fprintf(stderr, "%s: unknown mode %s\n", argv[0], argv[1]);
        return 2;
    }
    if (setenv("VELMORA_OLD_KERNEL", argv[1], 1) != 0 || install(tmpfile_error) != 0) {
        perror("velmora_oldkernel");
        return 1;
    }
    execvp(argv[2], argv + 2);
    fprintf(stderr, "velmora_oldkernel: %s: %s\n", argv[2], strerror(errno));
    return 127;
}
