// The programs at the far end of the end-to-end tests' network lines (socat, telnetd,
// ser2net), run in the background by their own command lines.
//
//   start_listener   starts a command that listens on a loopback port; true once the port's
//                    listener is that very process (not another one that had the port)
//   stop_daemon      ends it by the process number it noted
//   random_port      a port to try
#pragma once
#include <csignal>
#include <cstdlib>
#include <random>
#include <string>

#include "tests/e2e/session.h"

inline int random_port() {
    return 20000 + int(std::random_device{}() % 20000);
}

inline void stop_daemon(const std::string &pid_file) {
    std::string pid = read_file(pid_file);
    if (!pid.empty()) kill(std::atoi(pid.c_str()), SIGTERM);
}

inline bool start_listener(const std::string &cmd, const std::string &pid_file, int port) {
    std::system((cmd + " >/dev/null 2>&1 & echo $! > " + sh_quote(pid_file)).c_str());
    std::string probe = "ss -ltnp | grep '127.0.0.1:" + std::to_string(port) +
                        " ' | grep -q \"pid=$(cat " + sh_quote(pid_file) + "),\"";
    if (wait_until([&] { return std::system(probe.c_str()) == 0; }, 5000)) return true;
    stop_daemon(pid_file);
    return false;
}
