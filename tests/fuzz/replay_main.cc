// Runs a fuzz target over saved inputs without libFuzzer: every file named
// on the command line, and every file in a named directory, in name order.
// With --runs it goes on with that many inputs mutated from them by a
// generator seeded with --seed (1 unless given), so that a run is the same
// every time: the smoke runs of the tests. A failing input aborts the run as
// it would abort the fuzzer.
//   <target> [--runs N] [--seed S] [--dict FILE] [--max-len BYTES]
//            [--keep DIR] [--quiet] file or directory...
// --dict adds the tokens of a libFuzzer dictionary to the mutations;
// --keep DIR writes every input that runs into DIR first (the last one
// written is the one that failed); --quiet sends what the driver writes to
// standard error (compile errors, error reports) nowhere, leaving the
// runner's lines and the sanitizers' reports.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
// Present when the process runs under a sanitizer: where its reports go.
extern "C" void __sanitizer_set_report_fd(void *fd) __attribute__((weak));
// Where a target's harness writes its own reports (see --quiet).
extern "C" {
int orvex_fuzz_report_fd = 2;
}

namespace {

struct options_t {
    long runs = 0;
    uint64_t seed = 1;
    size_t max_len = 64 * 1024;
    std::filesystem::path dict, keep;
    bool quiet = false;
    std::vector<std::filesystem::path> inputs;
};

[[noreturn]] void usage() {
    fprintf(stderr, "usage: <target> [--runs N] [--seed S] [--dict FILE] [--max-len BYTES] "
                    "[--keep DIR] [--quiet] file or directory...\n");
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
        // Paths absolute, since a target may change its working directory.
        if (a == "--runs")
            o.runs = std::stol(value());
        else if (a == "--seed")
            o.seed = std::stoull(value());
        else if (a == "--max-len")
            o.max_len = std::stoul(value());
        else if (a == "--dict")
            o.dict = std::filesystem::absolute(value());
        else if (a == "--keep")
            o.keep = std::filesystem::absolute(value());
        else if (a == "--quiet")
            o.quiet = true;
        else if (a.rfind("--", 0) == 0)
            usage();
        else
            o.inputs.push_back(std::filesystem::absolute(a));
    }
    return o;
}

bool read_whole(const std::filesystem::path &file, std::string *out) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// A dictionary in libFuzzer's format: one quoted token per line (an optional
// name= before it), with \\, \" and \xNN escapes; # starts a comment.
std::vector<std::string> load_dict(const std::filesystem::path &path) {
    std::vector<std::string> tokens;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        size_t first = line.find_first_not_of(" \t");
        size_t q = line.find('"');
        if (first == std::string::npos || line[first] == '#' || q == std::string::npos) continue;
        std::string t;
        for (size_t i = q + 1; i < line.size() && line[i] != '"'; i++) {
            if (line[i] != '\\' || i + 1 >= line.size()) {
                t += line[i];
            } else if (line[i + 1] == 'x' && i + 3 < line.size()) {
                t += static_cast<char>(std::stoi(line.substr(i + 2, 2), nullptr, 16));
                i += 3;
            } else {
                t += line[++i];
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
        for (int n = 1 + int(pick(4)); n > 0; n--)
            mutate(s);
        if (s.size() > max_len_) s.resize(max_len_);
        return s;
    }

  private:
    size_t pick(size_t n) { return n ? size_t(rng_() % n) : 0; }
    size_t position(const std::string &s) { return pick(s.size() + 1); }

    std::string token() {
        static const char *const builtin[] = {
            "(", ")", "{", "}", "({", "})", "([", "])", "(:", ":)", ";", ",", "...", "\"", "'",
            "\\", "\n", "\0", "0", "-1", "2147483647", "-2147483648", "#define X "};
        if (!dict_.empty() && pick(2)) return dict_[pick(dict_.size())];
        return builtin[pick(sizeof builtin / sizeof builtin[0])];
    }

    // [start, start + len) of s, at most 256 bytes long.
    std::pair<size_t, size_t> span(const std::string &s) {
        size_t start = pick(s.size() + 1);
        return {start, pick(std::min<size_t>(s.size() - start, 256) + 1)};
    }

    void mutate(std::string &s) {
        switch (pick(8)) {
        case 0: // a byte changed
            if (!s.empty()) s[pick(s.size())] = static_cast<char>(rng_());
            break;
        case 1: // a token inserted
            s.insert(position(s), token());
            break;
        case 2: { // a span dropped
            auto [at, len] = span(s);
            s.erase(at, len);
            break;
        }
        case 3: { // a span repeated
            auto [at, len] = span(s);
            std::string piece = s.substr(at, len);
            for (size_t k = pick(8); k > 0; k--)
                s.insert(at, piece);
            break;
        }
        case 4: { // a span of another input
            const std::string &other = seeds_[pick(seeds_.size())];
            auto [at, len] = span(other);
            s.insert(position(s), other.substr(at, len));
            break;
        }
        case 5: { // a span nested up to 2048 levels deep
            static const char *const pairs[][2] = {
                {"(", ")"},       {"({", "})"},      {"{", "}"}, {"([", "])"},
                {"catch(", ")"},  {"(: ", " :)"},    {"!", ""},  {"-", ""},
                {"if (1) {", "}"}, {"foreach (mixed x in ({ 1 })) {", "}"}};
            const auto &p = pairs[pick(sizeof pairs / sizeof pairs[0])];
            auto [at, len] = span(s);
            std::string open, close;
            for (size_t k = size_t(1) << pick(12); k > 0; k--) {
                open += p[0];
                close += p[1];
            }
            s.insert(at + len, close);
            s.insert(at, open);
            break;
        }
        case 6: { // a number at a limit
            static const char *const numbers[] = {"0",     "1",          "-1",
                                                  "255",   "256",        "65535",
                                                  "65536", "2147483647", "-2147483648",
                                                  "4294967296", "0x7fffffff", "1e39"};
            size_t at = position(s), end = at;
            while (end < s.size() && isdigit(static_cast<unsigned char>(s[end])))
                end++;
            s.replace(at, end - at, numbers[pick(sizeof numbers / sizeof numbers[0])]);
            break;
        }
        default: { // a line moved
            size_t a = s.find('\n', position(s)), b = s.find('\n', position(s));
            if (a == std::string::npos || b == std::string::npos || a >= b) break;
            size_t a_end = s.find('\n', a + 1);
            if (a_end == std::string::npos || a_end > b) break;
            std::string line = s.substr(a, a_end - a);
            s.erase(a, a_end - a);
            s.insert(b - line.size(), line);
            break;
        }
        }
    }

    std::mt19937_64 rng_;
    const std::vector<std::string> &seeds_;
    const std::vector<std::string> &dict_;
    size_t max_len_;
};

// The driver's messages go nowhere; the runner's lines, the harness's
// reports and the sanitizers' reports go to the real standard error.
void quiet_the_driver() {
    int real = dup(2);
    int null = open("/dev/null", O_WRONLY);
    if (real < 0 || null < 0) return;
    dup2(null, 2);
    close(null);
    orvex_fuzz_report_fd = real;
    if (__sanitizer_set_report_fd)
        __sanitizer_set_report_fd(reinterpret_cast<void *>(static_cast<intptr_t>(real)));
}

} // namespace

int main(int argc, char **argv) {
    options_t o = parse_options(argc, argv);
    std::vector<std::string> seeds;
    int failed = 0;
    for (const auto &arg : o.inputs) {
        std::vector<std::filesystem::path> files;
        if (std::filesystem::is_directory(arg)) {
            for (const auto &entry : std::filesystem::directory_iterator(arg))
                if (entry.is_regular_file()) files.push_back(entry.path());
            std::sort(files.begin(), files.end());
        } else {
            files.push_back(arg);
        }
        for (const auto &f : files) {
            std::string bytes;
            if (read_whole(f, &bytes)) {
                seeds.push_back(bytes);
            } else {
                fprintf(stderr, "cannot read %s\n", f.c_str());
                failed++;
            }
        }
    }
    std::vector<std::string> dict;
    if (!o.dict.empty()) dict = load_dict(o.dict);
    if (!o.keep.empty()) std::filesystem::create_directories(o.keep);
    if (o.quiet) quiet_the_driver();
    mutator_t mutator(o.seed, seeds, dict, o.max_len);
    long total = static_cast<long>(seeds.size()) + (seeds.empty() ? 0 : o.runs);
    for (long i = 0; i < total; i++) {
        std::string input =
            i < static_cast<long>(seeds.size()) ? seeds[size_t(i)] : mutator.next();
        if (!o.keep.empty())
            std::ofstream(o.keep / ("input-" + std::to_string(i)), std::ios::binary) << input;
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.data()), input.size());
    }
    if (o.runs)
        printf("%zu inputs replayed, %ld mutated (seed %llu)\n", seeds.size(),
               total - static_cast<long>(seeds.size()), static_cast<unsigned long long>(o.seed));
    else
        printf("%zu inputs replayed\n", seeds.size());
    return failed || seeds.empty() ? 1 : 0;
}
