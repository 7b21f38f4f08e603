#include "SingleStart.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <system_error>
#include <thread>

namespace kestro::worker {

namespace {

// Both ways to start a program wait for the answering thread; every other call passes to the helper's own filter.
// A call of another processor's convention passes too: the helper's filter refuses it.
constexpr sock_filter startsWaitForAnAnswer[]{
    BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_execve, 2, 0),
    BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_execveat, 1, 0),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
};

// Lets the first start through as it was asked (only the helper itself can have made it), then closes the last
// descriptor of the answering end.
void answerTheFirstStart(int answers) {
    seccomp_notif start{};
    if (::ioctl(answers, SECCOMP_IOCTL_NOTIF_RECV, &start) == 0) {
        seccomp_notif_resp answer{};
        answer.id = start.id;
        answer.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
        ::ioctl(answers, SECCOMP_IOCTL_NOTIF_SEND, &answer);
    }
    ::close(answers);
}

} // namespace

void SingleStart::hold() {
    const sock_fprog filter{static_cast<unsigned short>(std::size(startsWaitForAnAnswer)),
                            const_cast<sock_filter *>(startsWaitForAnAnswer)};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        throw std::system_error(errno, std::system_category(), "PR_SET_NO_NEW_PRIVS");
    }
    const long answers = ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter);
    if (answers < 0) {
        throw std::system_error(errno, std::system_category(), "seccomp");
    }
    // Started now, the thread is outside the helper's own filter, and the start ends it.
    std::thread(answerTheFirstStart, static_cast<int>(answers)).detach();
}

} // namespace kestro::worker
