// The build's version and architecture names.
#pragma once

extern const char *const ORVEX_VERSION;
extern const char *const ORVEX_ARCH;

// Writes "Orvex <version>" into buff.
void get_version(char *buff);
