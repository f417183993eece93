#ifndef PLANEJOIN_APP_RUN_HPP
#define PLANEJOIN_APP_RUN_HPP

// Exit statuses of a run.
inline constexpr int exit_image_written = 0;
inline constexpr int exit_failure = 1;           // usage, open, memory, write
inline constexpr int exit_image_incomplete = 2;  // a plane came short

// The whole run, from the command line to the end of the process.
[[noreturn]] void run(int argc, char** argv);

#endif  // PLANEJOIN_APP_RUN_HPP
