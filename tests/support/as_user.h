#pragma once
// Runs a piece of a test in a child process as another user, for the cases that
// depend on file modes: CI runs as root, and root ignores them.
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

// The unprivileged user that tests of unwritable files run as: root ignores file modes.
constexpr int NOBODY_UID = 65534;

// Calls `work` in a forked child as `uid` and the group of the same number when
// this process is root, as this user otherwise; returns work()'s result (0..125),
// 126 when the user could not be taken, -1 when the child did not exit normally.
template <class Work>
int run_as_user(int uid, Work work) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (getuid() == 0) {
      const gid_t group = static_cast<gid_t>(uid);
      if (setgroups(1, &group) != 0 || setgid(group) != 0 || setuid(static_cast<uid_t>(uid)) != 0)
        _exit(126);
    }
    _exit(work());
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
