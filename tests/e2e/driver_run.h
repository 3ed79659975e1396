// Helpers of the end-to-end tests: a scratch directory, and a run of the real
// build/orvex binary with its standard output, standard error and status.
#pragma once

#include <string>
#include <vector>

struct driver_run_t {
    int exit_status = -1000; // 0..255, or -1000 when it did not exit normally
    int signal = 0;          // the signal that ended it, if any
    bool timed_out = false;
    std::string out, err;
};

// Runs ORVEX_BINARY with args in directory cwd; kills it after timeout_s.
driver_run_t run_orvex(const std::vector<std::string> &args, const std::string &cwd,
                       int timeout_s = 30);

// The same, and sends sig to the driver once its standard error first
// contains trigger (for a driver that runs until it is stopped).
driver_run_t run_orvex_signalled(const std::vector<std::string> &args, const std::string &cwd,
                                 const std::string &trigger, int sig, int timeout_s = 30);

// A fresh directory under the system's temporary directory, removed with
// the object.
class scratch_dir {
  public:
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir &) = delete;
    scratch_dir &operator=(const scratch_dir &) = delete;
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &rel) const { return path_ + "/" + rel; }

  private:
    std::string path_;
};

void write_file(const std::string &path, const std::string &text);
std::string read_file(const std::string &path); // empty when it cannot be read
void make_dirs(const std::string &path);
