// Site settings read once from the configuration file at start-up, and the
// working copies of those values that the rest of the driver reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Slots of get_config: 0..14 strings, 15..38 numbers.
enum {
    CFG_NAME = 0,
    CFG_ADDRESS_SERVER_IP,
    CFG_MUDLIB_DIRECTORY,
    CFG_BINARY_DIRECTORY,
    CFG_LOG_DIRECTORY,
    CFG_INCLUDE_DIRECTORIES,
    CFG_SAVE_BINARIES_DIRECTORY,
    CFG_MASTER_FILE,
    CFG_SIMULATED_EFUN_FILE,
    CFG_SWAP_FILE,
    CFG_DEBUG_LOG_FILE,
    CFG_DEFAULT_ERROR_MESSAGE,
    CFG_DEFAULT_FAIL_MESSAGE,
    CFG_GLOBAL_INCLUDE_FILE,
    CFG_MUD_IP,
    CFG_PORT_NUMBER = 15,
    CFG_ADDRESS_SERVER_PORT,
    CFG_TIME_TO_CLEAN_UP,
    CFG_TIME_TO_RESET,
    CFG_TIME_TO_SWAP,
    CFG_SLOT_20,
    CFG_EVALUATOR_STACK_SIZE,
    CFG_INHERIT_CHAIN_SIZE,
    CFG_MAX_EVALUATION_COST,
    CFG_MAX_LOCAL_VARIABLES,
    CFG_MAX_CALL_DEPTH,
    CFG_MAX_ARRAY_SIZE,
    CFG_MAX_BUFFER_SIZE,
    CFG_MAX_MAPPING_SIZE,
    CFG_MAX_STRING_LENGTH,
    CFG_MAX_BITS_IN_A_BITFIELD,
    CFG_MAX_BYTE_TRANSFER,
    CFG_MAX_READ_FILE_SIZE,
    CFG_RESERVED_SIZE,
    CFG_HASH_TABLE_SIZE,
    CFG_OBJECT_TABLE_SIZE,
    CFG_LIVING_HASH_SIZE,
    CFG_FD6_PORT,
    CFG_FD6_KIND,
};

constexpr int NUM_CONFIG_STRS = 15;
constexpr int NUM_CONFIG_INTS = 24;
constexpr int BASE_CONFIG_INT = 15;

extern char *config_str[NUM_CONFIG_STRS];
extern int32_t config_int[NUM_CONFIG_INTS];
inline const char *CONFIG_STR(int slot) {
    return config_str[slot];
}
inline int32_t CONFIG_INT(int slot) {
    return config_int[slot - BASE_CONFIG_INT];
}

constexpr int PORT_TELNET = 1;
constexpr int PORT_BINARY = 2;
constexpr int PORT_ASCII = 3;
constexpr int PORT_MUD = 4;
constexpr int NUM_EXTERNAL_PORTS = 5;

struct port_def_t {
    int kind;
    int port;
    int fd;
    // 64 bits: a long-running port passes 2 GiB of traffic.
    uint64_t in_packets, in_volume, out_packets, out_volume;
};
extern port_def_t external_port[NUM_EXTERNAL_PORTS];

// Working copies (start-up copies them out of the slots).
extern int max_string_length;
extern int time_to_clean_up;
extern int time_to_swap;
extern int reserved_size;
// Whether traces show the values of arguments ("arguments in traceback")
// and of locals ("locals in traceback"). Off unless the file turns them on:
// they may hold what a user typed, passwords included, and traces go to the
// debug log and to the master's error handler.
extern int trace_arguments;
extern int trace_locals;
// The password hash's fixed salt text (a hash text: 8 letters, "!", 32
// letters, each letter from 0x60 to 0x6F) and its 4-character key suffix
// ("crypt salt", "crypt key suffix"). Every stored hash depends on both, so
// a site that sets them can no longer check hashes made under the defaults.
constexpr size_t CRYPT_SALT_TEXT_LENGTH = 41;
constexpr size_t CRYPT_KEY_SUFFIX_LENGTH = 4;
extern char crypt_salt_text[CRYPT_SALT_TEXT_LENGTH + 1];
extern char crypt_key_suffix[CRYPT_KEY_SUFFIX_LENGTH + 1];

// Sets every slot to 0 (strings to null, releasing earlier copies).
void config_init();
// Reads the configuration file and fills the slots and the external ports;
// exits with EXIT_STARTUP_ERROR on a missing, bad or out-of-range setting.
void set_defaults(const char *path);
// The modification time of the configuration file set_defaults read, taken
// when it was opened (the driver changes into the mudlib afterwards, where
// a relative name no longer finds it); -1 before any was read.
extern int64_t config_file_mtime;
// Reads the kept lines of file (not comments, not empty lines) into the
// text buffer that scan_config_line searches; exits on an over-long line.
void read_config_file(FILE *file);
// Finds the value of one key: pattern is the key text, " : " and "%[^\n]"
// (destination: a char buffer of at least CONFIG_VALUE_SIZE) or "%d\n"
// (destination: an int32_t). required: 1 a missing line exits, -1 warns,
// 0 is silent. Returns 1 when found.
int scan_config_line(const char *pattern, void *destination, int required);
// Releases the text buffer.
void free_config_text();
constexpr int CONFIG_VALUE_SIZE = 128;
