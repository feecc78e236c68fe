// Helpers for transfers against real peers on a pty line.
//
//   scratch_dir     a fresh folder under the build tree for one test
//   write_random    a file of n random bytes (seeded), returned as its bytes
//   read_file       a file's bytes
//   shell_quote     a text as one word for /bin/sh
//   line_open       comm_open of "pty:cd DIR && exec COMMAND 2>DIR/peer.err"
//   peer_said       waits (generously) until the peer's messages hold a text
//   line_wait_gone  waits (generously) until the program on the line has ended
#pragma once
#include <cstdint>
#include <string>
#include <vector>

std::string scratch_dir(const std::string &name);
std::vector<uint8_t> write_random(const std::string &path, size_t n, uint32_t seed);
std::vector<uint8_t> read_file(const std::string &path);
std::string shell_quote(const std::string &s);
bool line_open(const std::string &dir, const std::string &command);
bool line_wait_gone(int seconds);
bool peer_said(const std::string &dir, const std::string &text, int seconds);
