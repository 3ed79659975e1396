// Reading a user's readable socket.
#pragma once

struct interactive_s;

// Reads once and handles what arrived by the port's kind. A failed read or
// an end of file closes the connection at once.
void get_user_data(interactive_s *ip);
