// Running the driver binary from the end-to-end tests.
#include "tests/e2e/driver_run.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Starts the driver binary in a child process, collects what it prints and reports how it ended.
// Both public run functions go through run(), which forks, lets child() set up the descriptors and
// exec, reads the two pipes until they close or the deadline passes, and reaps the process last.
// The directory and file helpers prepare and read back what a run works on.
[[noreturn]] void child(const std::vector<std::string> &args, const std::string &cwd, int out_fd,
                        int err_fd) {
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd >= 0) dup2(null_fd, 0);
    // An aborting driver must not leave core files in the test directories.
    struct rlimit no_core {};
    setrlimit(RLIMIT_CORE, &no_core);
    // _exit skips the exit handlers and the stdio buffers copied from the test process. The caller
    // sees 126 for a bad directory and 127 for a failed exec.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(ORVEX_BINARY));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(ORVEX_BINARY, argv.data());
    _exit(127);
}

driver_run_t run(const std::vector<std::string> &args, const std::string &cwd, int timeout_s,
                 const std::string *trigger, int sig) {
    int out_pipe[2], err_pipe[2];
    // Close-on-exec drops these descriptors in the driver; the copies that dup2 makes on 1 and 2
    // do not carry the flag and stay open.
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) child(args, cwd, out_pipe[1], err_pipe[1]);
    // If the parent kept a write end, read would not report end of file and the loop would last
    // until the deadline.
    close(out_pipe[1]);
    close(err_pipe[1]);

    driver_run_t r;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string *sinks[2] = {&r.out, &r.err};
    int open_count = 2;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    while (open_count > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Checked before poll, which takes a negative timeout as a wait without end.
        if (left.count() <= 0) {
            r.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        int n = poll(fds, 2, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            ssize_t got = read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                sinks[i]->append(buf, static_cast<size_t>(got));
                // Searching all of r.err, not just buf, finds a trigger split over two reads;
                // clearing the pointer limits the run to one signal.
                if (trigger && i == 1 && r.err.find(*trigger) != std::string::npos) {
                    kill(pid, sig);
                    trigger = nullptr;
                }
            } else {
                close(fds[i].fd);
                // poll ignores a negative descriptor, so the other pipe can still be drained.
                fds[i].fd = -1;
                open_count--;
            }
        }
    }
    for (pollfd &f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // After a timeout kill, signal is normally SIGKILL and exit_status keeps its -1000.
    if (WIFEXITED(status)) r.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    return r;
}

} // namespace

driver_run_t run_orvex(const std::vector<std::string> &args, const std::string &cwd,
                       int timeout_s) {
    return run(args, cwd, timeout_s, nullptr, 0);
}

driver_run_t run_orvex_signalled(const std::vector<std::string> &args, const std::string &cwd,
                                 const std::string &trigger, int sig, int timeout_s) {
    return run(args, cwd, timeout_s, &trigger, sig);
}

scratch_dir::scratch_dir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvex-e2e-XXXXXX").string();
    // mkdtemp replaces the X's in tmpl itself, so path_ is set afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

scratch_dir::~scratch_dir() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void write_file(const std::string &path, const std::string &text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
    if (!f) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void make_dirs(const std::string &path) {
    std::filesystem::create_directories(path);
}
