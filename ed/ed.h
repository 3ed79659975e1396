// The line editor's entry points for the rest of the driver.
#pragma once

// Runs one line typed by the command giver in its editor session.
void ed_cmd(char *line);
