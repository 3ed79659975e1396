// Fuzz target for the path checks and the glob matcher. The input is a path
// and, after its first newline, a pattern and a name (split at the next
// newline). The canonical form must be stable and, when legal, free of
// everything legal_path exists to refuse; a legal path is accepted by the
// check without a master, in the canonical form; the matcher must end and
// agree with the plain recursive rule on short inputs.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/files.h"
#include "values/object.h"
#include "driver/paths.h"
#include "interpreter/apply.h"
#include "tests/unit/plain_glob.h"
#include "tests/fuzz/fuzz_setup.h"

namespace {

object_t *caller;

void check_path(const std::string &path) {
    std::string canon = canonical_path(path.c_str());
    if (canonical_path(canon.c_str()) != canon) abort();
    if (!legal_path(canon.c_str())) {
        if (check_valid_path(path.c_str(), caller, "read_file", 0)) abort();
        return;
    }
    if (canon == ".") return;
    std::string framed = "/" + canon;
    if (!framed.ends_with('/')) framed += '/';
    if (canon[0] == '/' || framed.find("//") != std::string::npos ||
        framed.find("/../") != std::string::npos || framed.find("/./") != std::string::npos ||
        canon.find('#') != std::string::npos)
        abort();
    // Nothing exists in the scratch directory, so nothing can lead out; only
    // names the system cannot hold are refused.
    size_t longest = 0, run = 0;
    for (char c : canon) {
        run = c == '/' ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    if (longest > 255 || canon.size() > 4000) return;
    const char *checked = check_valid_path(path.c_str(), caller, "read_file", 0);
    if (!checked || canon != checked) abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool ready = (fuzz_start(), caller = get_empty_object(0, "fuzz/caller"), true);
    (void)ready;
    std::string input(reinterpret_cast<const char *>(data), size);
    input.resize(strnlen(input.c_str(), input.size())); // C strings end at a zero byte
    size_t nl = input.find('\n');
    check_path(input.substr(0, nl));
    if (nl == std::string::npos) return 0;
    std::string rest = input.substr(nl + 1);
    size_t nl2 = rest.find('\n');
    std::string pattern = rest.substr(0, nl2);
    std::string name = nl2 == std::string::npos ? "" : rest.substr(nl2 + 1);
    int got = match_string(pattern.c_str(), name.c_str());
    if (pattern.size() <= 12 && name.size() <= 12 &&
        got != int(plain_match(pattern.c_str(), name.c_str())))
        abort();
    return 0;
}
