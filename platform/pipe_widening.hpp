#ifndef PLANEJOIN_PLATFORM_PIPE_WIDENING_HPP
#define PLANEJOIN_PLATFORM_PIPE_WIDENING_HPP

namespace planejoin {

// When `fd` is a pipe, asks the system to widen it to the largest size an
// unprivileged process may have, so an image crosses it in fewer, larger
// writes. Anything else, and a refusal, leave it as it was. Systems without
// resizable pipes do nothing.
void widen_pipe(int fd);

}  // namespace planejoin

#endif  // PLANEJOIN_PLATFORM_PIPE_WIDENING_HPP
