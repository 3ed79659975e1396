// The replay runner: drives a fuzz target without libFuzzer. It runs every
// seed, then --runs inputs mutated from them with a generator seeded by
// --seed, so that a run is the same every time (the smoke runs of ./test).
// A fault aborts the process: under the sanitizers with their report, and
// the input that caused it is in the file named at the start.
//   fuzz_<target> [--runs N] [--seed S] [--max-len BYTES] [--dict FILE]
//                 [--keep DIR] [--verbose] [seed file or directory]...
// --keep DIR writes every input that was run into DIR (to replay one later:
// fuzz_<target> --runs 0 --verbose DIR/input-123); --verbose leaves the
// driver's messages (compile errors, error reports) on standard error.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
// Present when the process runs under a sanitizer: where its reports go.
extern "C" void __sanitizer_set_report_fd(void *fd) __attribute__((weak));

namespace {

struct options_t {
    long runs = 1000;
    uint64_t seed = 1;
    size_t max_len = 64 * 1024;
    std::string dict, keep;
    bool verbose = false;
    std::vector<std::string> seeds;
};

[[noreturn]] void usage() {
    fprintf(stderr, "usage: fuzz_<target> [--runs N] [--seed S] [--max-len BYTES] [--dict FILE] "
                    "[--keep DIR] [--verbose] [seed file or directory]...\n");
    exit(2);
}

options_t parse_options(int argc, char **argv) {
    options_t o;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        if (a == "--runs")
            o.runs = std::stol(value());
        else if (a == "--seed")
            o.seed = std::stoull(value());
        else if (a == "--max-len")
            o.max_len = std::stoul(value());
        else if (a == "--dict")
            o.dict = value();
        else if (a == "--keep")
            o.keep = value();
        else if (a == "--verbose")
            o.verbose = true;
        else if (a.rfind("--", 0) == 0)
            usage();
        else
            o.seeds.push_back(a);
    }
    return o;
}

std::string read_whole(const std::filesystem::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Seed files, and the files of seed directories in name order.
std::vector<std::string> load_seeds(const std::vector<std::string> &paths) {
    std::vector<std::string> seeds;
    for (const std::string &path : paths) {
        std::filesystem::path p(path);
        if (std::filesystem::is_directory(p)) {
            std::vector<std::filesystem::path> files;
            for (const auto &e : std::filesystem::directory_iterator(p))
                if (e.is_regular_file()) files.push_back(e.path());
            std::sort(files.begin(), files.end());
            for (const auto &f : files)
                seeds.push_back(read_whole(f));
        } else {
            seeds.push_back(read_whole(p));
        }
    }
    if (seeds.empty()) seeds.emplace_back();
    return seeds;
}

// A dictionary in libFuzzer's format: one "quoted token" per line (an
// optional name= before it), with \\, \" and \xNN escapes; # starts a comment.
std::vector<std::string> load_dict(const std::string &path) {
    std::vector<std::string> tokens;
    if (path.empty()) return tokens;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        size_t q = line.find('"');
        if (q == std::string::npos || line[line.find_first_not_of(" \t")] == '#') continue;
        std::string t;
        for (size_t i = q + 1; i < line.size() && line[i] != '"'; i++) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                char c = line[++i];
                if (c == 'x' && i + 2 < line.size()) {
                    t += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else {
                    t += c;
                }
            } else {
                t += line[i];
            }
        }
        tokens.push_back(t);
    }
    return tokens;
}

// ==== Mutations ====

class mutator_t {
  public:
    mutator_t(uint64_t seed, const std::vector<std::string> &seeds,
              const std::vector<std::string> &dict, size_t max_len)
        : rng_(seed), seeds_(seeds), dict_(dict), max_len_(max_len) {}

    // One to four mutations of a seed picked at random.
    std::string next() {
        std::string s = seeds_[pick(seeds_.size())];
        int n = 1 + int(pick(4));
        for (int i = 0; i < n; i++)
            mutate(s);
        if (s.size() > max_len_) s.resize(max_len_);
        return s;
    }

  private:
    size_t pick(size_t n) { return n ? size_t(rng_() % n) : 0; }
    size_t position(const std::string &s) { return pick(s.size() + 1); }

    std::string token() {
        static const char *const builtin[] = {
            "(",  ")",  "{",  "}",  "({", "})", "([", "])", "(:", ":)", ";", ",", "...",
            "\"", "'",  "$1", "0",  "-1", "2147483647", "-2147483648", "\n#define X ",
            "catch", "foreach", "ref", "return", "break", "continue", "\n"};
        if (!dict_.empty() && pick(2)) return dict_[pick(dict_.size())];
        return builtin[pick(sizeof builtin / sizeof builtin[0])];
    }

    // A span of the text: [start, start + len).
    std::pair<size_t, size_t> span(const std::string &s) {
        size_t start = pick(s.size() + 1);
        size_t len = pick(std::min<size_t>(s.size() - start, 256) + 1);
        return {start, len};
    }

    void mutate(std::string &s) {
        switch (pick(8)) {
        case 0: // flip a byte
            if (!s.empty()) s[pick(s.size())] = static_cast<char>(rng_());
            break;
        case 1: // insert a token
            s.insert(position(s), token());
            break;
        case 2: { // drop a span
            auto [at, len] = span(s);
            s.erase(at, len);
            break;
        }
        case 3: { // repeat a span
            auto [at, len] = span(s);
            std::string piece = s.substr(at, len);
            for (size_t k = pick(8); k-- > 0;)
                s.insert(at, piece);
            break;
        }
        case 4: { // a span of another seed
            const std::string &other = seeds_[pick(seeds_.size())];
            auto [at, len] = span(other);
            s.insert(position(s), other.substr(at, len));
            break;
        }
        case 5: { // nest a span deeply
            static const char *const pairs[][2] = {
                {"(", ")"},   {"({", "})"}, {"{", "}"},          {"([", "])"},
                {"catch(", ")"}, {"(: ", " :)"}, {"!", ""},          {"-", ""},
                {"foreach (mixed x in ({ 1 })) {", "}"}, {"if (1) {", "}"}};
            const auto &p = pairs[pick(sizeof pairs / sizeof pairs[0])];
            auto [at, len] = span(s);
            size_t depth = size_t(1) << pick(12);
            std::string open, close;
            for (size_t k = 0; k < depth; k++) {
                open += p[0];
                close += p[1];
            }
            s.insert(at + len, close);
            s.insert(at, open);
            break;
        }
        case 6: { // a number at its limits
            static const char *const numbers[] = {"0", "1", "-1", "255", "256", "65535",
                                                  "65536", "2147483647", "-2147483648",
                                                  "4294967296", "0x7fffffff", "1e39"};
            size_t at = position(s);
            size_t end = at;
            while (end < s.size() && isdigit(static_cast<unsigned char>(s[end])))
                end++;
            s.replace(at, end - at, numbers[pick(sizeof numbers / sizeof numbers[0])]);
            break;
        }
        default: { // swap two lines
            size_t a = s.find('\n', position(s)), b = s.find('\n', position(s));
            if (a == std::string::npos || b == std::string::npos || a == b) break;
            if (a > b) std::swap(a, b);
            size_t a_end = s.find('\n', a + 1);
            if (a_end == std::string::npos || a_end > b) break;
            std::string first = s.substr(a, a_end - a);
            s.erase(a, a_end - a);
            s.insert(b - first.size(), first);
            break;
        }
        }
    }

    std::mt19937_64 rng_;
    const std::vector<std::string> &seeds_;
    const std::vector<std::string> &dict_;
    size_t max_len_;
};

// The driver's messages (compile errors, error reports) go nowhere; the
// runner's own lines and the sanitizers' reports go to the real stream.
void quiet_the_driver() {
    int real = dup(2);
    int null = open("/dev/null", O_WRONLY);
    if (real < 0 || null < 0) return;
    dup2(null, 2);
    close(null);
    fuzz_set_report_fd(real);
    if (__sanitizer_set_report_fd)
        __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<intptr_t>(real)));
}

} // namespace

int main(int argc, char **argv) {
    options_t o = parse_options(argc, argv);
    if (!o.keep.empty()) o.keep = std::filesystem::absolute(o.keep); // the harness changes directory
    std::vector<std::string> seeds = load_seeds(o.seeds);
    std::vector<std::string> dict = load_dict(o.dict);
    fuzz_boot();
    std::string last = std::filesystem::current_path() / "last-input";
    if (!o.verbose) quiet_the_driver();
    int out = fuzz_report_fd();
    dprintf(out, "fuzz: %zu seeds, %ld mutated inputs, seed %llu; each input is written to %s "
                 "before it runs\n",
            seeds.size(), o.runs, static_cast<unsigned long long>(o.seed), last.c_str());
    if (!o.keep.empty()) std::filesystem::create_directories(o.keep);
    mutator_t mutator(o.seed, seeds, dict, o.max_len);
    long total = static_cast<long>(seeds.size()) + o.runs;
    for (long i = 0; i < total; i++) {
        std::string input = i < static_cast<long>(seeds.size()) ? seeds[size_t(i)] : mutator.next();
        std::ofstream(last, std::ios::binary | std::ios::trunc) << input;
        if (!o.keep.empty())
            std::ofstream(o.keep + "/input-" + std::to_string(i), std::ios::binary) << input;
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.data()), input.size());
    }
    dprintf(out, "fuzz: %ld inputs ran\n", total);
    return 0;
}
