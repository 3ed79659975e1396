// Commands in the input buffer of a telnet connection: finding, cutting and
// cleaning.
#pragma once

struct interactive_s;

// Skips zero bytes and the rest of a discarded line at the front; 1 when
// unprocessed data remains.
int clean_buf(interactive_s *ip);
// 1 when a complete command waits (in character mode: any byte).
int cmd_in_buf(interactive_s *ip);
// Takes the next command, terminated in place (valid until the next read of
// the connection); null when none is complete.
char *first_cmd_in_buf(interactive_s *ip);
