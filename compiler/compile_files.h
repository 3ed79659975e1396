// Files of a compile as the compile driver records them: program-string file
// ids and the file table of the line-number block.
#pragma once

// Stores the name as a program string (an included file, top 0, is also
// listed with the saved program) and returns its file id.
int add_program_file(char *name, int top);
// Appends {lines, file id} to the file table.
void save_file_info(int file_id, int lines);
