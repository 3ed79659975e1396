// The configuration file: reading, the key scanner, the slots and their
// range checks, and get_config's back end.
#include "base/config.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>

#include "base/debug_log.h"
#include "base/exit_codes.h"
#include "base/xalloc.h"

// Loads the start-up settings from a text file of "key : value" lines. set_defaults runs it all:
// it clears the slots, has read_config_file gather the kept lines into one buffer, and then lets a
// group of readers look up their keys there through scan_config_line. Each lookup searches the
// buffer from its start, so the keys may stand in any order in the file and the first line that
// matches wins. The buffer must outlive the last reader; the range checks need only the filled
// slots and come at the end. A bad setting prints to standard error and ends the process.
char *config_str[NUM_CONFIG_STRS];
// Indexed by slot number less BASE_CONFIG_INT: slot 15 is element 0 and slot 38 is element 23.
int32_t config_int[NUM_CONFIG_INTS];
// Element n - 1 belongs to the key external_port_n, with n from 1 to 5.
port_def_t external_port[NUM_EXTERNAL_PORTS];

// set_defaults puts this back to 120 and leaves the configured limit in its slot, from where it
// has to be copied.
int max_string_length = 120;
int trace_arguments;
int trace_locals;
int time_to_clean_up;
int time_to_swap;
int reserved_size;

// The password hash settings. Their built-in values hold also where no
// configuration file was read (and a char array initialised from a longer
// text does not compile).
#define DEFAULT_CRYPT_SALT_TEXT "kdmbjogf!hcndlaejfmbkogicnfhd`ajbmlokegin"
#define DEFAULT_CRYPT_KEY_SUFFIX "Orv#"
char crypt_salt_text[CRYPT_SALT_TEXT_LENGTH + 1] = DEFAULT_CRYPT_SALT_TEXT;
char crypt_key_suffix[CRYPT_KEY_SUFFIX_LENGTH + 1] = DEFAULT_CRYPT_KEY_SUFFIX;
// sizeof counts the terminator, so these pin the texts to exactly 41 and 4 characters. A shorter
// text would still initialise its array, but read_crypt_settings copies the array's full size from
// the literal and would read past its end.
static_assert(sizeof DEFAULT_CRYPT_SALT_TEXT == CRYPT_SALT_TEXT_LENGTH + 1);
static_assert(sizeof DEFAULT_CRYPT_KEY_SUFFIX == CRYPT_KEY_SUFFIX_LENGTH + 1);
int64_t config_file_mtime = -1;

namespace {

// A line may hold this many characters, its newline counted.
constexpr size_t MAX_LINE_LENGTH = 120;
// Lines are read in pieces of at most this many characters.
constexpr int READ_BUFFER_SIZE = 480;

// The kept lines of the file, each followed by a newline.
char *config_text;
// Bytes filled and bytes allocated. The text has no terminator, so a reader must stop at
// config_text_used.
size_t config_text_used, config_text_size;

// The slot indexes config_str directly, since the string slots start at 0.
struct string_key {
    const char *key;
    int slot;
    int required; // as scan_config_line's argument
};

// Looked up in this order: the first missing required key ends start-up.
constexpr string_key string_keys[] = {
    {"global include file", CFG_GLOBAL_INCLUDE_FILE, 0},
    {"name", CFG_NAME, 1},
    {"address server ip", CFG_ADDRESS_SERVER_IP, 0},
    {"mudlib directory", CFG_MUDLIB_DIRECTORY, 1},
    {"binary directory", CFG_BINARY_DIRECTORY, 1},
    {"log directory", CFG_LOG_DIRECTORY, 1},
    {"include directories", CFG_INCLUDE_DIRECTORIES, 1},
    {"save binaries directory", CFG_SAVE_BINARIES_DIRECTORY, 1},
    {"master file", CFG_MASTER_FILE, 1},
    {"simulated efun file", CFG_SIMULATED_EFUN_FILE, 0},
    {"swap file", CFG_SWAP_FILE, 1},
    {"debug log file", CFG_DEBUG_LOG_FILE, -1},
    {"default error message", CFG_DEFAULT_ERROR_MESSAGE, 0},
    {"default fail message", CFG_DEFAULT_FAIL_MESSAGE, 0},
    {"mud ip", CFG_MUD_IP, 0},
};

// The slot is the get_config number, so BASE_CONFIG_INT comes off before it indexes config_int.
struct number_key {
    const char *key;
    int slot;
    int required;
    // Accepted range. Limits that would disable a safety check (an
    // evaluation budget that never runs out, negative sizes) or tables that
    // cannot be rounded up to a power of two are refused at start-up.
    int32_t min, max;
};

constexpr int32_t ANY_MIN = INT32_MIN, ANY_MAX = INT32_MAX;
constexpr int32_t MAX_PORT = 65535;
// The largest power of two an int32_t can hold: a size one higher would round up to 2^31 and
// overflow.
constexpr int32_t MAX_TABLE_SIZE = 1 << 30;

// An absent optional key reads as 0 and is range-checked like a given one, so the range of an
// optional key must include 0.
constexpr number_key number_keys[] = {
    {"port number", CFG_PORT_NUMBER, 0, 0, MAX_PORT},
    {"address server port", CFG_ADDRESS_SERVER_PORT, 0, 0, MAX_PORT},
    {"fd6 port", CFG_FD6_PORT, 0, 0, MAX_PORT},
    // 0 or less: never.
    {"time to clean up", CFG_TIME_TO_CLEAN_UP, 1, ANY_MIN, ANY_MAX},
    {"time to reset", CFG_TIME_TO_RESET, 1, ANY_MIN, ANY_MAX},
    {"time to swap", CFG_TIME_TO_SWAP, 1, ANY_MIN, ANY_MAX},
    {"inherit chain size", CFG_INHERIT_CHAIN_SIZE, 1, ANY_MIN, ANY_MAX},
    {"maximum evaluation cost", CFG_MAX_EVALUATION_COST, 1, 1, ANY_MAX},
    {"maximum array size", CFG_MAX_ARRAY_SIZE, 1, 0, ANY_MAX},
    {"maximum buffer size", CFG_MAX_BUFFER_SIZE, 1, 0, ANY_MAX},
    {"maximum mapping size", CFG_MAX_MAPPING_SIZE, 1, 0, ANY_MAX},
    {"maximum string length", CFG_MAX_STRING_LENGTH, 1, 0, ANY_MAX},
    {"maximum bits in a bitfield", CFG_MAX_BITS_IN_A_BITFIELD, 1, 0, ANY_MAX},
    {"maximum byte transfer", CFG_MAX_BYTE_TRANSFER, 1, 0, ANY_MAX},
    {"maximum read file size", CFG_MAX_READ_FILE_SIZE, 1, 0, ANY_MAX},
    {"reserved size", CFG_RESERVED_SIZE, 0, 0, ANY_MAX},
    {"hash table size", CFG_HASH_TABLE_SIZE, 1, 1, MAX_TABLE_SIZE},
    {"object table size", CFG_OBJECT_TABLE_SIZE, 1, 1, MAX_TABLE_SIZE},
};

// Settings beyond the slots: optional, 0 when absent.
struct setting_key {
    const char *key;
    int *value;
    int32_t min, max;
};

const setting_key setting_keys[] = {
    {"arguments in traceback", &trace_arguments, 0, 1},
    {"locals in traceback", &trace_locals, 0, 1},
};

struct kind_word {
    const char *word;
    int kind;
};
// The words are compared exactly, so "mud" is not "MUD" here. The kinds are all nonzero, which
// lets read_port_spec use 0 for a word it did not find.
constexpr kind_word port_kinds[] = {
    {"telnet", PORT_TELNET}, {"binary", PORT_BINARY}, {"ascii", PORT_ASCII}, {"MUD", PORT_MUD}};

// Callers print their message first. Because this never returns, they can go on below the check as
// if the value were good.
[[noreturn]] void config_exit() {
    exit(EXIT_STARTUP_ERROR);
}

// The copy belongs to the caller and is released with xfree, as config_init does for the slots.
char *copy_string(const char *s) {
    size_t n = strlen(s) + 1;
    return static_cast<char *>(memcpy(xalloc(n), s, n));
}

// The cast matters where char is signed: a byte of 0x80 or more would reach isspace as a negative
// number, which is undefined.
bool is_blank(char c) {
    return isspace(static_cast<unsigned char>(c)) != 0;
}

// Reads an optionally signed decimal number at text[i], after white space,
// as a scan "%d" would. Returns false when no digit follows; sets
// out_of_range when the number does not fit in 32 bits.
bool scan_number(std::string_view text, size_t &i, int32_t &value, bool &out_of_range) {
    while (i < text.size() && is_blank(text[i]))
        i++;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    size_t first = i;
    int64_t n = 0;
    for (; i < text.size() && isdigit(static_cast<unsigned char>(text[i])); i++) {
        // Once n passes 2^40 the remaining digits are consumed but not added, so no length of
        // number can overflow n. Twenty nines stop growing at 9999999999999, which is still far
        // outside 32 bits and is reported as such.
        if (n <= INT64_C(1) << 40) n = n * 10 + (text[i] - '0');
    }
    // A sign with no digit after it also ends here, with value untouched.
    if (i == first) return false;
    if (negative) n = -n;
    out_of_range = n < INT32_MIN || n > INT32_MAX;
    value = out_of_range ? 0 : static_cast<int32_t>(n);
    return true;
}

// Matches one line against a scan pattern: a blank in the pattern matches
// any run of white space (also none), "%[^\n]" takes the rest of the line
// (at least one character), "%d" a number; other characters match
// themselves. Returns the number of values converted (0 or 1).
int scan_line(std::string_view line, const char *pattern, char *str, int32_t *num,
              bool &out_of_range) {
    size_t i = 0;
    for (const char *p = pattern; *p;) {
        if (is_blank(*p)) {
            // With the pattern "name : %[^\n]" both "name:x" and "name   :   x" give "x". Blanks
            // before the value are dropped, those after it are kept.
            while (i < line.size() && is_blank(line[i]))
                i++;
            p++;
        } else if (strncmp(p, "%[^\n]", 5) == 0) {
            size_t len = line.size() - i;
            // A key with nothing after it does not match, so the caller treats the line as
            // missing.
            if (len == 0) return 0;
            if (len >= CONFIG_VALUE_SIZE) len = CONFIG_VALUE_SIZE - 1;
            memcpy(str, line.data() + i, len);
            str[len] = '\0';
            return 1;
        } else if (strncmp(p, "%d", 2) == 0) {
            // Returns without looking at the rest of the line or pattern: "3000 x" yields 3000,
            // and the newline that ends the number patterns is never compared.
            return scan_number(line, i, *num, out_of_range) ? 1 : 0;
        } else if (i < line.size() && line[i] == *p) {
            i++;
            p++;
        } else {
            return 0;
        }
    }
    return 0;
}

void append_config_line(const char *line, size_t len) {
    if (config_text_used + len + 1 > config_text_size) {
        size_t size = config_text_size ? config_text_size : 48000;
        // The 1 is for the newline added below. Doubling from the current size keeps the number of
        // reallocations small.
        while (config_text_used + len + 1 > size)
            size *= 2;
        config_text = static_cast<char *>(xrealloc(config_text, size));
        config_text_size = size;
    }
    memcpy(config_text + config_text_used, line, len);
    config_text_used += len;
    config_text[config_text_used++] = '\n';
}

FILE *open_config_file(const char *path) {
    const char *opened = path;
    FILE *f = fopen(path, "r");
    char fallback[1024];
    if (!f) {
        // A name too long for the buffer is cut by snprintf, and the cut path is not tried, as it
        // could name another file.
        int n = snprintf(fallback, sizeof fallback, "../etc/config.kfg/%s", path);
        if (n > 0 && static_cast<size_t>(n) < sizeof fallback && (f = fopen(fallback, "r")))
            opened = fallback;
    }
    if (!f) {
        fprintf(stderr, "*Error: couldn't find or open config file: '%s'\n", path);
        config_exit();
    }
    fprintf(stderr, "using config file: %s\n", opened);
    struct stat st;
    // Asks the open stream instead of the name, so the time belongs to the very file being read.
    // If that fails, the earlier value stays.
    if (fstat(fileno(f), &st) == 0) config_file_mtime = st.st_mtime;
    return f;
}

// Afterwards no string slot is null: the table covers all 15, and an absent optional key is stored
// as an empty text. quote_global_include relies on this when it looks at the first character.
void read_string_keys() {
    char pattern[80], value[CONFIG_VALUE_SIZE];
    for (const string_key &k : string_keys) {
        // "%%" leaves one "%" in the result, so the key "name" becomes the pattern "name :
        // %[^\n]".
        snprintf(pattern, sizeof pattern, "%s : %%[^\n]", k.key);
        scan_config_line(pattern, value, k.required);
        config_str[k.slot] = copy_string(value);
    }
}

void quote_global_include() {
    char *&inc = config_str[CFG_GLOBAL_INCLUDE_FILE];
    if (!*inc || *inc == '"' || *inc == '<') return;
    fprintf(stderr, "Missing '\"' or '<' around global include file name; adding quotes.\n");
    size_t n = strlen(inc);
    // Room for two quotes and the terminator: a name of 9 characters needs 12 bytes. The old text
    // is freed only after it has been copied.
    char *quoted = static_cast<char *>(xalloc(n + 3));
    quoted[0] = '"';
    memcpy(quoted + 1, inc, n);
    quoted[n + 1] = '"';
    quoted[n + 2] = '\0';
    xfree(inc);
    inc = quoted;
}

void read_fd6_kind() {
    char value[CONFIG_VALUE_SIZE];
    // Stays 0, which means disabled, when the line is absent or its word is unknown; neither ends
    // start-up.
    config_int[CFG_FD6_KIND - BASE_CONFIG_INT] = 0;
    if (!scan_config_line("fd6 kind : %[^\n]", value, 0)) return;
    // Unlike the external ports, these words are taken in any case.
    static constexpr kind_word fd6_kinds[] = {
        {"telnet", PORT_TELNET}, {"mud", PORT_MUD}, {"ascii", PORT_ASCII}, {"binary", PORT_BINARY}};
    for (const kind_word &k : fd6_kinds) {
        if (strcasecmp(value, k.word) == 0) {
            config_int[CFG_FD6_KIND - BASE_CONFIG_INT] = k.kind;
            return;
        }
    }
    fprintf(stderr, "Unknown port type for fd6 kind.  fd6 support disabled.\n");
}

// Only fills the slots. The ranges wait for check_ranges, so a missing required key is reported
// before a value out of range.
void read_number_keys() {
    char pattern[80];
    for (const number_key &k : number_keys) {
        snprintf(pattern, sizeof pattern, "%s : %%d\n", k.key);
        scan_config_line(pattern, &config_int[k.slot - BASE_CONFIG_INT], k.required);
    }
}

[[noreturn]] void bad_value(const char *key, int32_t value, int32_t min, int32_t max) {
    fprintf(stderr, "*Error in config file.  Bad value for '%s': %d (must be from %d to %d).\n",
            key, value, min, max);
    config_exit();
}

// "<kind word> <port number>" of an external_port line.
void read_port_spec(int n, const char *spec) {
    // For "telnet 3000" the word becomes "telnet", i stops at the blank, and scan_number goes on
    // from there to read 3000.
    std::string_view text(spec);
    size_t i = 0;
    while (i < text.size() && is_blank(text[i]))
        i++;
    size_t word_start = i;
    while (i < text.size() && !is_blank(text[i]))
        i++;
    std::string_view word = text.substr(word_start, i - word_start);
    int32_t port = 0;
    bool out_of_range = false;
    if (word.empty() || !scan_number(text, i, port, out_of_range)) {
        fprintf(stderr, "Syntax error in port specification\n");
        config_exit();
    }
    port_def_t &p = external_port[n - 1];
    p.kind = 0;
    for (const kind_word &k : port_kinds)
        if (word == k.word) p.kind = k.kind;
    if (!p.kind) {
        fprintf(stderr, "Unknown kind of external port: %.*s\n", static_cast<int>(word.size()),
                word.data());
        config_exit();
    }
    char key[32];
    snprintf(key, sizeof key, "external_port_%i", n);
    // Must come before the range check: scan_number sets an oversized number to 0, which would
    // pass as a port.
    if (out_of_range) {
        fprintf(stderr, "*Error in config file.  Number out of range:\n\t%s : %s\n", key, spec);
        config_exit();
    }
    if (port < 0 || port > MAX_PORT) bad_value(key, port, 0, MAX_PORT);
    p.port = port;
}

void read_external_ports() {
    // Resets every entry, so a port the file does not name keeps kind 0 and a descriptor of -1.
    for (port_def_t &p : external_port)
        p = port_def_t{0, 0, -1, 0, 0, 0, 0};
    char pattern[48], value[CONFIG_VALUE_SIZE];
    int first = 1;
    int32_t port_number;
    if (scan_config_line("port number : %d\n", &port_number, 0)) {
        external_port[0].kind = PORT_TELNET;
        // Not range-checked here: the same line also fills the CFG_PORT_NUMBER slot, which
        // check_ranges tests later.
        external_port[0].port = port_number;
        // Looked up only for the warning; the "port number" line takes precedence, and the loop
        // below then starts at 2.
        if (scan_config_line("external_port_1 : %[^\n]", value, 0))
            fprintf(stderr,
                    "Warning: external_port_1 already defined to be 'telnet %i' by the line\n"
                    "    'port number : %i'; ignoring the line 'external_port_1 : %s'\n",
                    port_number, port_number, value);
        first = 2;
    }
    for (int n = first; n <= NUM_EXTERNAL_PORTS; n++) {
        snprintf(pattern, sizeof pattern, "external_port_%i : %%[^\n]", n);
        if (scan_config_line(pattern, value, 0)) read_port_spec(n, value);
    }
}

void read_settings() {
    char pattern[80];
    for (const setting_key &k : setting_keys) {
        int32_t v = 0;
        snprintf(pattern, sizeof pattern, "%s : %%d\n", k.key);
        scan_config_line(pattern, &v, 0);
        // Checked at once because these values have no slot, so check_ranges does not see them.
        if (v < k.min || v > k.max) bad_value(k.key, v, k.min, k.max);
        *k.value = v;
    }
}

// A salt text must be a hash text: the hash derives other salts from its
// first 8 letters and would otherwise recurse.
bool is_hash_text(const char *s) {
    // The exact length comes first; it keeps the loop inside the text and lets the caller copy the
    // value with its terminator.
    if (strlen(s) != CRYPT_SALT_TEXT_LENGTH) return false;
    for (size_t i = 0; i < CRYPT_SALT_TEXT_LENGTH; i++) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // Position 8 must hold "!", every other position a character from 0x60 to 0x6F.
        if (i == 8 ? c != '!' : (c < 0x60 || c > 0x6F)) return false;
    }
    return true;
}

void read_crypt_settings() {
    // Starts from the built-in texts, so a second read of a file without these keys does not keep
    // the values of the first.
    memcpy(crypt_salt_text, DEFAULT_CRYPT_SALT_TEXT, sizeof crypt_salt_text);
    memcpy(crypt_key_suffix, DEFAULT_CRYPT_KEY_SUFFIX, sizeof crypt_key_suffix);
    char value[CONFIG_VALUE_SIZE];
    if (scan_config_line("crypt salt : %[^\n]", value, 0)) {
        if (!is_hash_text(value)) {
            fprintf(stderr,
                    "*Error in config file.  Bad value for 'crypt salt': it must be 8 letters, "
                    "'!' and 32 letters, each letter from '`' to 'o'.\n");
            config_exit();
        }
        memcpy(crypt_salt_text, value, sizeof crypt_salt_text);
    }
    if (scan_config_line("crypt key suffix : %[^\n]", value, 0)) {
        // The whole rest of the line counts, trailing blanks included. Exactly 4 characters make
        // the 5-byte copy below end with the terminator.
        if (strlen(value) != CRYPT_KEY_SUFFIX_LENGTH) {
            fprintf(stderr,
                    "*Error in config file.  Bad value for 'crypt key suffix': it must be %zu "
                    "characters.\n",
                    CRYPT_KEY_SUFFIX_LENGTH);
            config_exit();
        }
        memcpy(crypt_key_suffix, value, sizeof crypt_key_suffix);
    }
}

void check_ranges() {
    for (const number_key &k : number_keys) {
        int32_t v = config_int[k.slot - BASE_CONFIG_INT];
        if (v < k.min || v > k.max) bad_value(k.key, v, k.min, k.max);
    }
    char path[DEBUG_LOG_PATH_MAX + 1];
    // start_debug_log builds the same path later; testing it here reports an over-long one as a
    // configuration error. It reads the string slots, so they must be filled by now.
    if (!make_debug_log_path(path)) {
        fprintf(stderr,
                "*Error in config file.  The debug log path (log directory, \"/\" and debug log "
                "file) is longer than %zu characters:\n\t%s/%s\n",
                DEBUG_LOG_PATH_MAX, config_str[CFG_LOG_DIRECTORY], config_str[CFG_DEBUG_LOG_FILE]);
        config_exit();
    }
}

} // namespace

void config_init() {
    for (auto &s : config_str) {
        xfree(s);
        s = nullptr;
    }
    for (auto &n : config_int)
        n = 0;
}

void read_config_file(FILE *file) {
    char line[READ_BUFFER_SIZE];
    while (fgets(line, sizeof line, file)) {
        size_t len = strlen(line);
        // The newline counts: 119 characters and a newline pass, 120 and a newline do not. A line
        // too long for the buffer arrives in pieces, but its first piece has 479 characters and
        // already exits here, so what is kept is never part of a line.
        if (len > MAX_LINE_LENGTH) {
            fprintf(stderr, "*Error in config file: line too long:\n%s...\n", line);
            config_exit();
        }
        if (line[0] == '#' || line[0] == '\n') continue;
        // The last line of the file may lack its newline. append_config_line adds one to every
        // line, so it must not be stored twice.
        if (len > 0 && line[len - 1] == '\n') len--;
        append_config_line(line, len);
    }
}

void free_config_text() {
    xfree(config_text);
    config_text = nullptr;
    // With the counts back at 0, a later lookup finds an empty text and a later read starts a new
    // buffer.
    config_text_used = config_text_size = 0;
}

int scan_config_line(const char *pattern, void *destination, int required) {
    // The pattern alone decides how destination is written, so a "%d" pattern must come with an
    // int32_t and a "%[" pattern with a char buffer.
    bool is_string = strstr(pattern, "%[") != nullptr;
    char *str = static_cast<char *>(destination);
    int32_t *num = static_cast<int32_t *>(destination);
    // Cleared before the search, so a key that is not found leaves an empty text or 0 and callers
    // may use the result unchecked.
    if (is_string)
        *str = '\0';
    else
        *num = 0;
    std::string_view text(config_text ? config_text : "", config_text_used);
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Skips most other keys cheaply. It also means that a key must start in the first column:
        // an indented line does not match.
        if (line.empty() || line[0] != pattern[0]) continue;
        bool out_of_range = false;
        // A line with the right key but no usable value is passed over, and a later line with the
        // same key can still match.
        if (scan_line(line, pattern, str, num, out_of_range) != 1) continue;
        if (out_of_range) {
            fprintf(stderr, "*Error in config file.  Number out of range:\n\t%.*s\n",
                    static_cast<int>(line.size()), line.data());
            config_exit();
        }
        return 1;
    }
    // The key with its trailing blank, as the pattern has it before ":".
    const char *colon = strchr(pattern, ':');
    // Cuts the pattern before the colon, so the messages show the key without the conversion:
    // "name : %d" prints as "name ".
    int key_len = colon ? static_cast<int>(colon - pattern) : static_cast<int>(strlen(pattern));
    if (required == 1) {
        fprintf(stderr, "*Error in config file.  Missing line:\n\t%.*s\n", key_len, pattern);
        config_exit();
    }
    if (required == -1)
        fprintf(stderr, "*Warning: Missing line in config file:\n\t%.*s\n", key_len, pattern);
    return 0;
}

void set_defaults(const char *path) {
    max_string_length = 120;
    // Has to precede the readers, since it frees and clears the slots they fill.
    config_init();
    FILE *f = open_config_file(path);
    read_config_file(f);
    read_string_keys();
    quote_global_include();
    read_fd6_kind();
    read_number_keys();
    read_settings();
    read_crypt_settings();
    read_external_ports();
    // No lookup may follow this point; it would find every key missing.
    free_config_text();
    fclose(f);
    // These four have no key in the file, so every run gets the same values.
    config_int[CFG_EVALUATOR_STACK_SIZE - BASE_CONFIG_INT] = 1000;
    config_int[CFG_MAX_LOCAL_VARIABLES - BASE_CONFIG_INT] = 25;
    config_int[CFG_MAX_CALL_DEPTH - BASE_CONFIG_INT] = 50;
    config_int[CFG_LIVING_HASH_SIZE - BASE_CONFIG_INT] = 256;
    // Last, when all slots are filled. It covers the slots listed in number_keys, not the four
    // fixed values above.
    check_ranges();
}
