#ifndef PLANEJOIN_TESTS_PROGRAM_EXEC_HPP
#define PLANEJOIN_TESTS_PROGRAM_EXEC_HPP

// The program under test started in place of a forked child, for the tests
// that run it.

#include <unistd.h>

#include <string>
#include <vector>

// Replaces the calling process with `program` run as `argv0` with `args`;
// where the tests run under an emulator, through it (which passes argument 0
// on). Returns only where the program cannot be started, with status 127.
[[noreturn]] inline void exec_program(const std::string& program,
                                      const std::string& argv0,
                                      const std::vector<std::string>& args) {
  std::vector<char*> argv;
#if defined(PLANEJOIN_EMULATOR)
  const char* emulator[] = {PLANEJOIN_EMULATOR};
  for (const char* word : emulator) {
    argv.push_back(const_cast<char*>(word));
  }
  argv.push_back(const_cast<char*>("-0"));
  argv.push_back(const_cast<char*>(argv0.c_str()));
  argv.push_back(const_cast<char*>(program.c_str()));
#else
  argv.push_back(const_cast<char*>(argv0.c_str()));
#endif
  for (const std::string& a : args) {
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
#if defined(PLANEJOIN_EMULATOR)
  execvp(argv[0], argv.data());
#else
  execv(program.c_str(), argv.data());
#endif
  _exit(127);
}

#endif  // PLANEJOIN_TESTS_PROGRAM_EXEC_HPP
