// The network test harness: a driver on the network test world, and
// loopback clients.
#include "tests/e2e/net_harness.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <set>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <unistd.h>

namespace {

// Long enough for the sanitizer build on a busy machine; a fault shows as a
// failure instead of a hang.
constexpr int DEADLINE_MS = 30000;

std::string replace_all(std::string s, const std::string &from, const std::string &to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// True when some socket listens on port (the kernel's table of TCP sockets:
// a probe connection would become a user of the world under test).
bool listening(int port) {
    char want[8];
    snprintf(want, sizeof want, ":%04X", port);
    std::string table = read_file("/proc/net/tcp");
    for (size_t at = table.find(want); at != std::string::npos; at = table.find(want, at + 1)) {
        // "  sl  local_address rem_address   st": the state follows the remote address.
        size_t state = table.find(' ', table.find(' ', at) + 1);
        if (state != std::string::npos && table.compare(state + 1, 2, "0A") == 0) return true;
    }
    return false;
}

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// Ports below the kernel's range of ephemeral ports: there no outgoing
// connection (a thousand of them in the flood test) can take the number
// between the choice and the driver's bind.
int free_port() {
    static uint32_t seed =
        static_cast<uint32_t>(getpid()) * 2654435761u ^ static_cast<uint32_t>(now_ms());
    int low = 32768;
    if (FILE *f = fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (fscanf(f, "%d", &low) != 1) low = 32768;
        fclose(f);
    }
    const int first = 10000;
    for (int tries = 0; tries < 1000; tries++) {
        seed = seed * 1103515245u + 12345u;
        int port = low > first + 100 ? first + static_cast<int>((seed >> 8) % (low - first)) : 0;
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_ANY);
        sin.sin_port = htons(static_cast<uint16_t>(port));
        int ok = bind(fd, reinterpret_cast<sockaddr *>(&sin), sizeof sin);
        socklen_t len = sizeof sin;
        getsockname(fd, reinterpret_cast<sockaddr *>(&sin), &len);
        close(fd);
        // A port handed out before is still meant for its own driver, even
        // though nothing listens on it yet: never give it twice.
        static std::set<int> handed_out;
        if (ok == 0 && handed_out.insert(ntohs(sin.sin_port)).second) return ntohs(sin.sin_port);
    }
    throw std::runtime_error("no free port");
}

std::string iac(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

std::string mud_frame(const std::string &text) {
    uint32_t n = htonl(static_cast<uint32_t>(text.size()));
    std::string s(reinterpret_cast<const char *>(&n), 4);
    return s + text;
}

// ==== The driver ====

live_driver::live_driver(driver_options options) : options_(std::move(options)) {
    namespace fs = std::filesystem;
    std::string world = options_.world.empty()
                            ? std::string(ORVEX_SOURCE_DIR) + "/tests/e2e/net_world"
                            : options_.world;
    fs::copy(world, dir_.path(), fs::copy_options::recursive);
    // A log left in the source world is not the run's.
    fs::remove(dir_ / "mudlib/log/debug.log");
    // Nor are players saved by someone who played the source world.
    if (fs::is_directory(dir_ / "mudlib/data/players"))
        for (const auto &entry : fs::directory_iterator(dir_ / "mudlib/data/players"))
            if (entry.path().extension() == ".o") fs::remove(entry.path());
    // Another run may bind a chosen port first; the driver then stops at
    // once (exit status 3) and is started again on other ports.
    for (int attempt = 0; attempt < 5; attempt++) {
        if (start() || status_ != 3) return;
        status_ = -1000;
    }
}

bool live_driver::start() {
    if (!options_.world.empty()) return start_other_world();
    telnet_port = free_port();
    mud_port = free_port();
    ascii_port = free_port();
    binary_port = free_port();
    std::string config = read_file(dir_ / "config.template");
    config = replace_all(config, "@TELNET@", std::to_string(telnet_port));
    config = replace_all(config, "@MUD@", std::to_string(mud_port));
    config = replace_all(config, "@ASCII@", std::to_string(ascii_port));
    config = replace_all(config, "@BINARY@", std::to_string(binary_port));
    if (!options_.telnet_slot)
        config = replace_all(config,
                             "external_port_1 : telnet " + std::to_string(telnet_port) + "\n", "");
    write_file(dir_ / "config", config + options_.extra_config);

    std::vector<std::string> args = {"config", "-DMUD_PORT=" + std::to_string(mud_port),
                                     "-DASCII_PORT=" + std::to_string(ascii_port),
                                     "-DBINARY_PORT=" + std::to_string(binary_port)};
    args.insert(args.end(), options_.extra_args.begin(), options_.extra_args.end());
    launch(args);
    // The ports open in order; the binary port is the last. Connections
    // made before the main loop's first wait queue in the backlog.
    return wait_listening(binary_port);
}

void live_driver::launch(std::vector<std::string> args) {
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        int out = open((dir_ / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open((dir_ / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, 0);
        // Descriptor 6 is what the test hands over, or nothing at all.
        if (options_.fd6 >= 0) dup2(options_.fd6, 6);
        for (int fd = 3; fd < 1024; fd++)
            if (fd != 6 || options_.fd6 < 0) close(fd);
        // Room for a thousand connections; no core files.
        rlimit files{};
        getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
        rlimit no_core{};
        setrlimit(RLIMIT_CORE, &no_core);
        if (chdir(dir_.path().c_str()) != 0) _exit(126);
        std::vector<char *> argv{const_cast<char *>(ORVEX_BINARY)};
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(ORVEX_BINARY, argv.data());
        _exit(127);
    }
}

bool live_driver::start_other_world() {
    telnet_port = free_port();
    launch({options_.config, "-N", "-p" + std::to_string(telnet_port)});
    return wait_listening(telnet_port);
}

bool live_driver::wait_listening(int port) {
    int64_t deadline = now_ms() + DEADLINE_MS;
    while (now_ms() < deadline && alive()) {
        if (listening(port)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

live_driver::~live_driver() {
    if (pid_ > 0 && alive()) stop();
}

bool live_driver::running() const {
    return pid_ > 0 && status_ == -1000;
}

std::string live_driver::err() const {
    return read_file(dir_ / "err");
}

bool live_driver::alive() {
    if (pid_ <= 0 || status_ != -1000) return false;
    int status;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == 0) return true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status)
                                : -1000 - (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (status_ == -1000) status_ = -1001;
    return false;
}

int live_driver::stop() {
    if (!alive()) return status_;
    kill(pid_, SIGHUP);
    int64_t deadline = now_ms() + DEADLINE_MS;
    while (now_ms() < deadline && alive())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (alive()) {
        kill(pid_, SIGKILL);
        int status;
        waitpid(pid_, &status, 0);
        status_ = -1000;
        pid_ = -1;
        return -1000;
    }
    return status_;
}

// ==== Clients ====

net_client::net_client(int port, const char *from) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (from) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        if (bind(fd_, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
            close(fd_);
            fd_ = -1;
            return;
        }
    }
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sin.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd_, reinterpret_cast<sockaddr *>(&sin), sizeof sin) != 0) {
        close(fd_);
        fd_ = -1;
        return;
    }
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

net_client::~net_client() {
    close_now();
}

void net_client::close_now() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

void net_client::send(const std::string &bytes) {
    size_t done = 0;
    while (fd_ >= 0 && done < bytes.size()) {
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

bool net_client::fill(int timeout_ms) {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    int r = poll(&p, 1, timeout_ms);
    if (r <= 0) return false;
    char buf[65536];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    in_.append(buf, static_cast<size_t>(n));
    return true;
}

std::string net_client::read_until(const std::string &needle, bool *ok) {
    int64_t deadline = now_ms() + DEADLINE_MS;
    for (;;) {
        size_t at = in_.find(needle);
        if (at != std::string::npos) {
            std::string out = in_.substr(0, at + needle.size());
            in_.erase(0, at + needle.size());
            if (ok) *ok = true;
            return out;
        }
        int64_t left = deadline - now_ms();
        if (left <= 0 || !fill(static_cast<int>(left))) {
            if (ok) *ok = false;
            return "";
        }
    }
}

bool net_client::expect(const std::string &needle) {
    bool ok = false;
    read_until(needle, &ok);
    return ok;
}

bool net_client::wait_closed() {
    int64_t deadline = now_ms() + DEADLINE_MS;
    while (now_ms() < deadline) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(deadline - now_ms())) <= 0) return false;
        char buf[65536];
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) return true;
        in_.append(buf, static_cast<size_t>(n));
    }
    return false;
}

bool net_client::login(const std::string &name, bool greeted) {
    return (greeted || expect("Name: ")) && (send(name + "\r\n"), expect("Password: ")) &&
           (send("secret\r\n"), expect("[" + name + "]> "));
}
