// Helpers of the network end-to-end tests: free ports, a running driver on
// a copy of the network test world, and clients that talk to it over
// loopback as telnet and MUD clients do.
#pragma once

#include <string>
#include <vector>

#include "tests/e2e/driver_run.h"

// A TCP port nobody listens on right now (bound to port 0, then closed).
int free_port();

// Variations of the driver's start.
struct driver_options {
    std::string extra_config;            // lines added to the configuration
    std::vector<std::string> extra_args; // after the configuration file
    bool telnet_slot = true;             // false: external_port_1 is left out
    int fd6 = -1;                        // a descriptor handed over as descriptor 6
    // Another world: its directory and configuration file; the driver then
    // serves telnet on telnet_port alone (given with -p).
    std::string world, config;
};

// The driver running on a scratch copy of tests/e2e/net_world, with one
// port of each kind (or of another world, telnet only). Stopped (and its status collected) by
// stop() or by the destructor.
class live_driver {
  public:
    explicit live_driver(driver_options options = {});
    ~live_driver();
    live_driver(const live_driver &) = delete;
    live_driver &operator=(const live_driver &) = delete;

    int telnet_port = 0, mud_port = 0, ascii_port = 0, binary_port = 0;
    bool running() const;
    // What the driver wrote to standard error so far.
    std::string err() const;
    // SIGHUP and wait; the exit status (-1000 when it did not exit).
    int stop();
    // A path inside the scratch copy of the world.
    std::string path(const std::string &rel) const { return dir_ / rel; }
    // True when the process is still alive.
    bool alive();

  private:
    // Starts the driver on fresh ports; true once they listen.
    bool start();
    bool start_other_world();
    void launch(std::vector<std::string> args);
    bool wait_listening(int port);
    driver_options options_;
    scratch_dir dir_;
    int pid_ = -1;
    int status_ = -1000;
};

// One client connection. Every read waits at most a generous deadline (so a
// fault shows as a failure, not a hang); nothing measures speed.
class net_client {
  public:
    // from: the local address to connect from (any of 127.0.0.0/8), or the
    // system's choice.
    explicit net_client(int port, const char *from = nullptr);
    ~net_client();
    net_client(const net_client &) = delete;
    net_client &operator=(const net_client &) = delete;

    bool connected() const { return fd_ >= 0; }
    void send(const std::string &bytes);
    // Reads until needle has arrived; returns everything up to and
    // including it and keeps the rest. Empty (and *ok false) on a timeout
    // or a closed connection.
    std::string read_until(const std::string &needle, bool *ok = nullptr);
    // True when needle arrives.
    bool expect(const std::string &needle);
    // Reads until the peer closes; true when it did.
    bool wait_closed();
    // Everything received and not yet consumed.
    const std::string &pending() const { return in_; }
    void close_now();
    int fd() const { return fd_; }

    // Logs in through the login object and waits for the first prompt;
    // greeted: the "Name: " question was read already.
    bool login(const std::string &name, bool greeted = false);

  private:
    bool fill(int timeout_ms);
    int fd_ = -1;
    std::string in_;
};

// Bytes of telnet commands.
std::string iac(std::initializer_list<int> bytes);
// A MUD frame: the 4-byte big-endian length, then the text.
std::string mud_frame(const std::string &text);
