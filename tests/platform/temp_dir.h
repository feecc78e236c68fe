// A fresh directory for a test's files, removed with everything in it afterwards.
#pragma once
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

struct temp_dir {
    std::string path;
    temp_dir() {
        char t[] = "/tmp/kob-test-XXXXXX";
        // mkdtemp fills in the X's in place, so t has to be a writable array, not a pointer to a
        // literal.
        path = mkdtemp(t);
    }
    ~temp_dir() {
        std::string cmd = "rm -rf '" + path + "'";
        (void)!std::system(cmd.c_str());
    }
    std::string file(const std::string &name) const { return path + "/" + name; }
};

// A file that cannot be opened gives an empty string, just as an empty file does; file_size tells
// the two apart with -1 and 0.
inline std::string file_bytes(const std::string &name) {
    std::ifstream f(name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline long file_size(const std::string &name) {
    struct stat st;
    return stat(name.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

inline void write_file(const std::string &name, const std::string &bytes) {
    std::ofstream f(name, std::ios::binary);
    f << bytes;
}
