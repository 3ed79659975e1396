// A locale whose decimal separator is a comma, for the tests that show that
// the driver writes numbers the same way whatever the process's locale.
#pragma once

#include <gtest/gtest.h>
#include <locale.h>

#include <cstdlib>
#include <string>
#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

// An installed locale, or one built for the test when the system has the
// locale sources; null when there is neither. The caller frees it.
inline locale_t comma_locale() {
    for (const char *n : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"})
        if (locale_t loc = newlocale(LC_NUMERIC_MASK, n, locale_t(nullptr))) return loc;
    std::string dir = ::testing::TempDir() + "orvex_locales";
    std::string build = "mkdir -p '" + dir + "' && localedef -i de_DE -f UTF-8 '" + dir +
                        "/de_DE.UTF-8' >/dev/null 2>&1";
    if (system(build.c_str()) != 0) return nullptr;
    setenv("LOCPATH", dir.c_str(), 1);
#ifdef __SANITIZE_ADDRESS__
    __lsan_disable(); // the C library keeps the LOCPATH list for good
#endif
    locale_t loc = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", locale_t(nullptr));
#ifdef __SANITIZE_ADDRESS__
    __lsan_enable();
#endif
    unsetenv("LOCPATH");
    return loc;
}
