// The line editor's entry points for the rest of the driver.
#pragma once

struct ed_buffer_s;

// Runs one line typed by the command giver in its editor session.
void ed_cmd(char *line);
// The file that session b edits, relative to the mudlib directory (no
// leading "/"); empty when the session has none.
const char *ed_file_name(const ed_buffer_s *b);
