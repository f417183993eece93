#ifndef PLANEJOIN_APP_RUN_HPP
#define PLANEJOIN_APP_RUN_HPP

// The whole run, from the command line to the end of the process.
[[noreturn]] void run(int argc, char** argv);

#endif  // PLANEJOIN_APP_RUN_HPP
