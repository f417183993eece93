#ifndef PLANEJOIN_OBSERVER_HPP
#define PLANEJOIN_OBSERVER_HPP

#include <string_view>

namespace planejoin {

// What the library tells its caller while it works, besides the result:
// warnings and notes (an odd size, a short plane, a form that fits better),
// each one line as the program prints it after its name, said as it comes
// so that it stands where it belongs among the others; and the temporary
// file an image is being written into, which a caller that can be stopped
// by a signal removes itself.
class observer {
 public:
  virtual void say(std::string_view line) = 0;
  // A temporary file at `path` holds the image until it is complete; null
  // once it is gone or renamed.
  virtual void temporary_file(const char* path) { (void)path; }

 protected:
  ~observer() = default;
};

// An observer that keeps nothing.
class silent_observer final : public observer {
 public:
  void say(std::string_view) override {}
};

}  // namespace planejoin

#endif  // PLANEJOIN_OBSERVER_HPP
